#!/usr/bin/env bash
# The Linux and the Windows build of refresh-icons, run on the same template against the same
# profile pages, write the same out.txt and the same page file, byte for byte.
#
# Runs each build's end-to-end copy of the program (refresh-icons-e2e), stamped by set-page-file
# with a page file in a directory of its own, started from another working directory, with the
# Windows one under Wine; the profile pages come from the Linux build's profile-server on
# 127.0.0.1.
# Usage: tests/cross_build_test.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
linux=$(cd "${1:?usage: cross_build_test.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR}" && pwd)
windows=$(cd "${2:?usage: cross_build_test.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR}" && pwd)
page_name=A5C4A5A4A5C3A5BFA1BC.txt

work=$(mktemp -d "${TMPDIR:-/tmp}/refresh-cross-build.XXXXXX")
server_pid=
cleanup() {
  [[ -z "$server_pid" ]] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Profile pages in UTF-8: plain ASCII, a parenthesis, a Japanese file name, no image at all.
mkdir -p "$work/pages"
page() {
  printf '<html><body><img id="profile-image" src="http://a0.twimg.com/twitter_production/profile_images/%b" width="73"></body></html>\n' \
    "$2" >"$work/pages/$1"
}
page ascii '123/icon_bigger.png'
page paren '4567/icon(1)_bigger.png'
page japanese '89012/\u3055\u304f\u3089_bigger.jpg'
printf '<html><body><p>\xe3\x81\x93\xe3\x81\xae</p></body></html>\n' >"$work/pages/suspended"

"$linux/tests/profile-server" "$work/pages" "$work/port" &
server_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/port" ]] && break
  sleep 0.05
done
port=$(<"$work/port")
host="http://twitter.localhost:$port"

# The template, in code page 932 bytes: marker lines for each page, and text lines with every
# kind of code: kanji and kana, half-width katakana, the NEC row 13, IBM extensions, the
# user-defined area, bytes that are no code page 932 text (0x80, 0xA0, 0xFD to 0xFF, a lead byte
# before a line end), a lone LF inside a line, a lone CR and no line end after the last line.
{
  printf 'Example User [[%s/ascii]] $twitter_icon$\r\n' "$host"
  printf '\x8e\x52\x93\x63 [[%s/paren]] &ref($twitter_icon$);\r\n' "$host"
  printf '\x82\xb3\x82\xad\x82\xe7 [[%s/japanese]] $twitter_icon$ $twitter_icon$\r\n' "$host"
  printf '[[%s/suspended]] $twitter_icon$\r\n' "$host"
  printf '\x82\xa0\x88\x9f \xb1\xb2\xb3 \x87\x40\x87\x54 \xfa\x40\xfa\x55 \xed\x40 \xf0\x40\xf9\xfc\r\n'
  printf 'bad \x80 \xa0 \xfd\xfe\xff lead\x82\r\n'
  printf 'one\nline\rlone cr\r\n'
  printf 'last line without an end \x83\x41'
} >"$work/template.txt"

# Runs one build's program, stamped to publish in $work/NAME/wiki, and keeps what it wrote:
# NAME PROGRAM PAGE_FILE_PREFIX RUN_PREFIX... (the page file's path as the program sees it is
# PAGE_FILE_PREFIX and the path on this machine)
run_build() {
  local name=$1 program=$2 path_prefix=$3
  shift 3
  local bin=$work/$name/bin wiki=$work/$name/wiki
  mkdir -p "$bin" "$work/$name/elsewhere" "$wiki"
  local copy
  copy=$bin/$(basename "$program")
  "$linux/set-page-file" "$program" "$path_prefix$wiki/$page_name" --output "$copy" >/dev/null
  cp "$work/template.txt" "$bin/template.txt"
  (cd "$work/$name/elsewhere" && "$@" "$copy") || {
    echo "cross_build_test: the $name build failed" >&2
    return 1
  }
  cp "$bin/out.txt" "$work/$name/out.txt"
  cp "$wiki/$page_name" "$work/$name/page.txt"
}

run_build linux "$linux/tests/refresh-icons-e2e" ""
# Under Wine this machine's root is drive Z:.
run_build windows "$windows/tests/refresh-icons-e2e.exe" "Z:" \
  "$repo/scripts/windows-run" --prefix "$windows/wineprefix"

status=0
for file in out.txt page.txt; do
  if cmp -s "$work/linux/$file" "$work/windows/$file"; then
    echo "cross_build_test: $file: the same $(stat -c %s "$work/linux/$file") bytes from both builds"
  else
    echo "cross_build_test: $file differs between the builds:" >&2
    cmp "$work/linux/$file" "$work/windows/$file" >&2 || true
    status=1
  fi
done
# The run did its job: every marker line that has an image was refreshed.
if [[ $(grep -c 'nolink,73x73' "$work/linux/out.txt") -ne 3 ]]; then
  echo "cross_build_test: out.txt does not hold the three refreshed marker lines" >&2
  status=1
fi

# The HTTP clients' table of hostile responses: each row that both builds run gives the same
# text (the body, or the failure's reason) from libcurl and from WinHTTP. The rows' TLS server
# is the fixture that ctest starts; here it is started by hand for both builds.
tls=$linux/tests/tls-server
"$repo/tests/support/tls_server.sh" start "$tls"
mkdir -p "$windows/tests/tls-server"
cp "$tls/port" "$windows/tests/tls-server/port"
outcomes() { grep -a '^outcome	' | tr -d '\r'; }
"$linux/tests/platform_test" --gtest_filter='Table/HostileResponseTest.*' | outcomes \
  >"$work/linux.outcomes" || true
"$repo/scripts/windows-run" --prefix "$windows/wineprefix" "$windows/tests/platform_test.exe" \
  --gtest_filter='Table/HostileResponseTest.*' | outcomes >"$work/windows.outcomes" || true
"$repo/tests/support/tls_server.sh" stop "$tls"
rm -rf "$windows/tests/tls-server"
# Prints each row that both ran with different outcomes; ends with the count of rows that both
# ran, or fails when they differ.
if ! rows=$(awk -F '\t' 'NR == FNR { linux[$2] = $3; next }
  ($2 in linux) { ++rows; if (linux[$2] != $3) { differ = 1
    printf "  %s: Linux \"%s\", Windows \"%s\"\n", $2, linux[$2], $3 > "/dev/stderr" } }
  END { print rows + 0; exit differ }' "$work/linux.outcomes" "$work/windows.outcomes"); then
  echo "cross_build_test: the clients give a hostile response different outcomes (above)" >&2
  status=1
elif [[ $rows -eq 0 ]]; then
  echo "cross_build_test: no row of the hostile responses' table ran on both builds" >&2
  status=1
else
  echo "cross_build_test: $rows hostile responses, the same outcome in the same words from both"
fi
exit "$status"
