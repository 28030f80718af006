#!/usr/bin/env bash
# The Windows programs' lines as their users read them, under Wine, from a program directory
# named in katakana ("aikon") and with a page file under a directory named in katakana ("wiki"):
# redirected to a file, in the ANSI code page 932 with CR LF line ends; on a console (a
# terminal, which Wine's console shows in the Unix locale's UTF-8), the characters themselves,
# written with WriteConsoleW.
# Usage: windows_report_test.sh REFRESH_ICONS_EXE SET_PAGE_FILE_EXE WINEPREFIX
set -euo pipefail

exe=$1
set_page_file=$2
prefix=$3
run=$(cd "$(dirname "$0")/.." && pwd)/scripts/windows-run
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program directory holds no template: a run fails with one line that names the template.
programs=$work/$'\u30a2\u30a4\u30b3\u30f3'
wiki=$work/$'\u30a6\u30a3\u30ad'/wiki
mkdir -p "$programs" "$wiki"
page_file="Z:$wiki/A5C4A5A4A5C3A5BFA1BC.txt"
refresh=$programs/refresh-icons.exe
"$run" --prefix "$prefix" "$set_page_file" "$exe" "$page_file" --output "$refresh" >/dev/null
# The program directory as Windows names it (GetModuleFileNameW, the command line).
programs_windows="Z:${programs//\//\\}"

failures=0
fail() {
  echo "windows_report_test: $*" >&2
  failures=$((failures + 1))
}

# check NAME STREAM STATUS TEXT PROGRAM [ARGUMENTS...]: the program ends with STATUS and writes
# TEXT (UTF-8 here) on STREAM (1 standard output, 2 standard error) and nothing on the other.
check() {
  local name=$1 stream=$2 status=$3 text=$4
  shift 4
  local out=$work/$name.1 err=$work/$name.2 got=0
  "$run" --prefix "$prefix" "$@" >"$out" 2>"$err" || got=$?
  [[ $got -eq $status ]] || fail "$name, redirected: status $got, not $status"
  local written=$work/$name.$stream silent=$work/$name.$((3 - stream))
  local cp932
  cp932=$(printf '%s' "$text" | iconv -f UTF-8 -t CP932)
  LC_ALL=C grep -qF -- "$cp932" "$written" ||
    fail "$name, redirected: no code page 932 \"$text\" in: $(od -An -c "$written" | head -c 2000)"
  local lines crlf_lines
  lines=$(LC_ALL=C tr -cd '\n' <"$written" | wc -c)
  crlf_lines=$(LC_ALL=C grep -c $'\r$' "$written" || true)
  [[ $lines -gt 0 && $lines -eq $crlf_lines ]] ||
    fail "$name, redirected: $crlf_lines of $lines lines end in CR LF"
  [[ ! -s $silent ]] || fail "$name, redirected: the other stream holds: $(cat "$silent")"

  # The terminal's text: Wine's console writes a space before more text as a cursor move
  # forward, and adds other cursor commands, which go. The terminal is wide enough that no line
  # wraps.
  got=0
  script -qec "stty cols 250; exec $(printf '%q ' "$run" --prefix "$prefix" "$@")" /dev/null \
    >"$work/$name.console" || got=$?
  [[ $got -eq $status ]] || fail "$name, console: status $got, not $status"
  local shown
  shown=$(perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g' \
    "$work/$name.console" | tr -d '\r')
  [[ $shown == *"$text"* ]] || fail "$name, console: no \"$text\" in: $shown"
}

check version 1 0 "page file: $page_file" "$refresh" --version
check help 1 0 "Page file path: $page_file" "$refresh" --help
check usage 2 2 "usage: $programs_windows\\refresh-icons.exe [--dry-run | --help | --version]" \
  "$refresh" -x
check run-failure 2 1 "refresh-icons: reading the template: " "$refresh"
check run-failure-path 2 1 "$programs_windows\\template.txt" "$refresh"
check set-page-file-shows 1 0 "$page_file" "$set_page_file" "$refresh"
check set-page-file-stamps 1 0 "$programs/copy.exe: publishes to $page_file" \
  "$set_page_file" "$refresh" "$page_file" --output "$programs/copy.exe"
check set-page-file-fails 2 1 "set-page-file: cannot open executable $programs/missing.exe: " \
  "$set_page_file" "$programs/missing.exe"

[[ $failures -eq 0 ]] || exit 1
echo "windows_report_test: every line reads right redirected and on a console"
