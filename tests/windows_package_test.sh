#!/usr/bin/env bash
# The Windows zip as an operator meets it, under Wine: it unpacks into one folder; DEPLOY.txt has
# CRLF line ends and names the page file; set-page-file.exe from the zip points refresh-icons.exe
# from the zip at a wiki directory whose name holds a space and Japanese, given as a Windows path
# with backslashes; refresh-icons.exe then publishes there; refresh-icons-logged.cmd logs a
# failed run with its date, time and status.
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
for file in refresh-icons.exe set-page-file.exe refresh-icons-logged.cmd DEPLOY.txt; do
  [[ -f "$dir/$file" ]] || fail "$folder lacks $file"
done
grep -q $'\r$' "$dir/DEPLOY.txt" || fail "DEPLOY.txt has no CRLF line ends"
grep -q $'\r$' "$dir/refresh-icons-logged.cmd" || fail "refresh-icons-logged.cmd has no CRLF line ends"
built_in=$(run_windows "$dir/set-page-file.exe" 'Z:'"$dir"'\refresh-icons.exe' | tr -d '\r')
grep -qF "    $built_in" "$dir/DEPLOY.txt" || fail "DEPLOY.txt does not name the page file $built_in"

# A wiki directory named "wiki place" (Japanese) with a space, as a Windows path.
wiki_unix=$work/$(printf '%b' '\u30a6\u30a3\u30ad \u7f6e\u304d\u5834')/wiki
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
echo "windows_package_test: $folder deploys; a stamped refresh-icons.exe publishes to $expected"
