#!/usr/bin/env bash
# The Windows zip as an operator meets it, under Wine: it unpacks into one folder; both guides
# have CRLF line ends and name the page file, the Japanese one with a UTF-8 byte order mark;
# every command of the guides, typed into cmd.exe in C:\refresh-icons, gives the program it
# starts the arguments the guides mean (print-arguments.exe stands in for each program);
# set-page-file.exe from the zip points refresh-icons.exe from the zip at a wiki directory whose
# name holds a space and Japanese, given as a Windows path with backslashes; refresh-icons.exe
# then publishes there; refresh-icons-logged.cmd logs a failed run with its date, time and
# status, its Japanese in code page 932.
# Usage: tests/windows_package_test.sh WINDOWS_BUILD_DIR ZIP_FILE
# (within windows_env_start/windows_env_stop of scripts/windows-env, or it starts one itself)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: windows_package_test.sh WINDOWS_BUILD_DIR ZIP_FILE}" && pwd)
zip_file=$(realpath "${2:?usage: windows_package_test.sh WINDOWS_BUILD_DIR ZIP_FILE}")
export LC_ALL=C.UTF-8

# shellcheck source=scripts/windows-env
source "$repo/scripts/windows-env"
work=$(mktemp -d "${TMPDIR:-/tmp}/refresh-windows-package.XXXXXX")
cleanup() {
  windows_env_stop
  rm -rf "$work"
}
trap cleanup EXIT
# A server that an earlier program started without a persistent one lingers for a few seconds
# after it; the persistent server cannot start beside it, so it goes first.
WINEPREFIX=$build/wineprefix /usr/lib/wine/wineserver -w
windows_env_start "$build" >/dev/null

fail() {
  echo "windows_package_test: $*" >&2
  exit 1
}
run_windows() { "$repo/scripts/windows-run" --prefix "$build/wineprefix" "$@"; }

# One folder of its own.
(cd "$work" && cmake -E tar xf "$zip_file")
folder=$(basename "$zip_file" .zip)
[[ $(ls "$work") == "$folder" ]] || fail "the zip does not unpack into $folder alone: $(ls "$work")"
dir=$work/$folder
for file in refresh-icons.exe set-page-file.exe refresh-icons-logged.cmd DEPLOY.txt DEPLOY.ja.txt; do
  [[ -f "$dir/$file" ]] || fail "$folder lacks $file"
done
for file in DEPLOY.txt DEPLOY.ja.txt refresh-icons-logged.cmd; do
  ! grep -qv $'\r$' "$dir/$file" || fail "$file has lines that do not end in CR LF"
done
[[ $(head -c 3 "$dir/DEPLOY.ja.txt") == $'\xef\xbb\xbf' ]] || fail "DEPLOY.ja.txt has no byte order mark"
built_in=$(run_windows "$dir/set-page-file.exe" 'Z:'"$dir"'\refresh-icons.exe' | tr -d '\r')
for file in DEPLOY.txt DEPLOY.ja.txt; do
  grep -qF "    $built_in"$'\r' "$dir/$file" || fail "$file does not name the page file $built_in"
done

# Every command of the guides, as typed at a command prompt in C:\refresh-icons, where a copy of
# print-arguments.exe stands in for each program that a command starts.
commands=$build/packaging/deploy-commands.txt
while IFS= read -r command; do
  for file in DEPLOY.txt DEPLOY.ja.txt; do
    grep -qxF "    $command"$'\r' "$dir/$file" || fail "$file does not show the command: $command"
  done
done <"$commands"
# The folder lies in the build tree's own Wine prefix, where nothing else uses it; one that a
# killed run of this test left is made afresh.
typed=$build/wineprefix/drive_c/refresh-icons
rm -rf "$typed"
mkdir "$typed"
trap 'rm -rf "$typed"; cleanup' EXIT
for program in schtasks.exe set-page-file.exe refresh-icons.exe; do
  cp "$build/tests/print-arguments.exe" "$typed/$program"
done
# cmd.exe's own messages are in code page 932.
cmd_said() { iconv -f CP932 -t UTF-8 "$work/typed-errors.txt" 2>/dev/null || cat "$work/typed-errors.txt"; }
(cd "$typed" && run_windows "$build/tests/run-in-cmd.exe" 'Z:'"$(tr / '\\' <<<"$commands")") \
  >"$work/typed.txt" 2>"$work/typed-errors.txt" || fail "run-in-cmd.exe failed: $(cmd_said)"
diff -u "$build/packaging/deploy-commands.expected" "$work/typed.txt" >&2 ||
  fail "the guides' commands give their programs other arguments than meant (above; cmd.exe" \
    "said: $(cmd_said))"
cat "$work/typed.txt"

# A wiki directory named "wiki place" (Japanese) with a space, as a Windows path.
wiki_name=$(printf '%b' '\u30a6\u30a3\u30ad \u7f6e\u304d\u5834')
wiki_unix=$work/$wiki_name/wiki
mkdir -p "$wiki_unix"
wiki_windows="Z:$(tr / '\\' <<<"$wiki_unix")"
page_name=$(printf '%b' '\u30c4\u30a4\u30c3\u30bf\u30fc')
run_windows "$dir/set-page-file.exe" 'Z:'"$dir"'\refresh-icons.exe' --wiki-dir "$wiki_windows" \
  --page "$page_name" >/dev/null || fail "set-page-file.exe failed"
expected="$wiki_windows\\A5C4A5A4A5C3A5BFA1BC.txt"
# The programs write to a pipe in the ANSI code page, 932 in the prefix.
version=$(cd "$work" && run_windows "$dir/refresh-icons.exe" --version | iconv -f CP932 -t UTF-8 |
  tr -d '\r')
[[ "$version" == *"page file: $expected" ]] || fail "refresh-icons.exe --version says: $version"

# A run from another working directory publishes the template there.
printf 'a\r\n\x82\xa0\r\n' >"$dir/template.txt"
(cd / && run_windows "$dir/refresh-icons.exe") || fail "refresh-icons.exe failed"
[[ $(od -An -v -tx1 "$wiki_unix/A5C4A5A4A5C3A5BFA1BC.txt" | tr -d ' \n') == 610d0aa4a20d0a ]] ||
  fail "the page file does not hold the page in EUC-JP"

# A failed run through refresh-icons-logged.cmd: status 1, and a line with the time in error.log.
rm "$dir/template.txt"
status=0
(cd / && run_windows cmd.exe /c 'Z:'"$(tr / '\\' <<<"$dir")"'\refresh-icons-logged.cmd') ||
  status=$?
((status == 1)) || fail "refresh-icons-logged.cmd ended with status $status, not 1"
line=$(tr -d '\r' <"$dir/error.log")
[[ "$line" =~ [0-9]+:[0-9]+.*\ status\ 1:\ refresh-icons:\ .*template ]] ||
  fail "error.log holds: $line"
# A failure that names the Japanese wiki directory: the line appended to error.log holds its name
# in code page 932, byte for byte as the program wrote it, and ends in CR LF.
printf 'a\r\n' >"$dir/template.txt"
mv "$wiki_unix" "$wiki_unix.away"
status=0
(cd / && run_windows cmd.exe /c 'Z:'"$(tr / '\\' <<<"$dir")"'\refresh-icons-logged.cmd') ||
  status=$?
mv "$wiki_unix.away" "$wiki_unix"
((status == 1)) || fail "refresh-icons-logged.cmd ended with status $status, not 1"
name_cp932=$(printf %s "$wiki_name" | iconv -f UTF-8 -t CP932 | od -An -v -tx1 | tr -s ' \n' ' ')
logged=$(sed -n 2p "$dir/error.log" | od -An -v -tx1 | tr -s ' \n' ' ')
[[ "$logged" == *"${name_cp932% }"* && "$logged" == *" 0d 0a " ]] ||
  fail "error.log's second line does not hold the wiki directory in code page 932: $(sed -n 2p "$dir/error.log")"
[[ $(wc -l <"$dir/error.log") -eq 2 ]] || fail "error.log does not hold two lines: $(<"$dir/error.log")"
echo "windows_package_test: $folder deploys; a stamped refresh-icons.exe publishes to $expected"
