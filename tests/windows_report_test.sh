#!/usr/bin/env bash
# The Windows build's report line as its users read it, under Wine: on a console (a terminal,
# which Wine's console shows in the Unix locale's UTF-8) the characters themselves, written with
# WriteConsoleW; redirected to a file, the ANSI code page 932.
# Usage: windows_report_test.sh REFRESH_ICONS_EXE SET_PAGE_FILE_EXE WINEPREFIX
set -euo pipefail

exe=$1
set_page_file=$2
prefix=$3
run=$(cd "$(dirname "$0")/.." && pwd)/scripts/windows-run
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A program directory named in katakana ("aikon"), without a template, and a page directory
# that exists: the run fails with one line that names the template's path.
dir=$work/$'\u30a2\u30a4\u30b3\u30f3'
mkdir "$dir" "$work/wiki"
"$run" --prefix "$prefix" "$set_page_file" "$exe" "Z:$work/wiki/A5C4A5A4A5C3A5BFA1BC.txt" \
  --output "$dir/refresh-icons.exe" >/dev/null
katakana_utf8=$'\xe3\x82\xa2\xe3\x82\xa4\xe3\x82\xb3\xe3\x83\xb3'
katakana_cp932='83 41 83 43 83 52 83 93'

status=0
"$run" --prefix "$prefix" "$dir/refresh-icons.exe" 2>"$work/error.log" || status=$?
[[ $status -eq 1 ]] || { echo "redirected: status $status, not 1" >&2; exit 1; }
bytes=$(od -An -v -tx1 "$work/error.log" | tr -s ' \n' ' ')
[[ $bytes == *" 5c $katakana_cp932 5c "* ]] || {
  echo "redirected: no code page 932 katakana in: $bytes" >&2
  exit 1
}
[[ $bytes == *" 0d 0a " ]] || { echo "redirected: the line does not end in CR LF" >&2; exit 1; }

# The terminal's bytes, without the cursor commands that Wine's console adds.
script -qec "$(printf '%q ' "$run" --prefix "$prefix" "$dir/refresh-icons.exe")" /dev/null \
  >"$work/console.txt" || true
shown=$(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console.txt" | tr -d '\r')
[[ $shown == *"refresh-icons: "*"\\$katakana_utf8\\template.txt"* ]] || {
  echo "console: no katakana in: $shown" >&2
  exit 1
}
echo "windows_report_test: console and redirected reports read right"
