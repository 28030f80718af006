@echo off
rem Runs refresh-icons.exe from this folder and adds the line of a failed run to error.log
rem beside it, after the date, the time and the exit status:
rem   2026/12/24  6:00:01.52 status 1: refresh-icons: reading the template: ...
rem The exit status is the program's, so Task Scheduler's "Last Run Result" shows it too.
setlocal
set "here=%~dp0"
"%here%refresh-icons.exe" 2>"%here%last-run.txt"
set "status=%errorlevel%"
if not "%status%"=="0" (
  for /f "usebackq delims=" %%l in ("%here%last-run.txt") do (
    >>"%here%error.log" echo %date% %time% status %status%: %%l
  )
)
exit /b %status%
