@echo off
rem Runs refresh-icons.exe from this folder and adds the line of a failed run to error.log
rem beside it, after the date, the time and the exit status:
rem   2026/12/24  6:00:01.52 status 1: refresh-icons: reading the template: ...
rem The line is copied byte for byte, in the code page the program wrote it in (the system's
rem ANSI code page, 932 on Japanese Windows), so Notepad opens error.log as it is.
rem The exit status is the program's, so Task Scheduler's "Last Run Result" shows it too.
setlocal
set "here=%~dp0"
"%here%refresh-icons.exe" 2>"%here%last-run.txt"
set "status=%errorlevel%"
if not "%status%"=="0" (
  rem SET /P writes its prompt without a line end; the program's line ends in CR LF.
  <nul set /p "=%date% %time% status %status%: " >>"%here%error.log"
  type "%here%last-run.txt" >>"%here%error.log"
  rem A program that ended without its line (a crash) still ends the log's line.
  for %%f in ("%here%last-run.txt") do if "%%~zf"=="0" echo no line on standard error>>"%here%error.log"
)
exit /b %status%
