#!/usr/bin/env bash
# scripts/page-file-name in the locales that cron, containers and users have: the same file name
# in each, every repeated byte written out, and a name that is no UTF-8 refused with status 1.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
status=0
check() {
  local locale=$1 name=$2 expected=$3 actual
  actual=$(env -i PATH="$PATH" ${locale:+LC_ALL=$locale} "$repo/scripts/page-file-name" "$name")
  if [[ "$actual" != "$expected" ]]; then
    echo "page_file_name_script_test: LC_ALL=${locale:-(none)}: got '$actual', expected '$expected'" >&2
    status=1
  fi
}
tsuitta=$(printf '%b' '\u30c4\u30a4\u30c3\u30bf\u30fc')
eight_a=$(printf '%b' '\u3042\u3042\u3042\u3042\u3042\u3042\u3042\u3042')
for locale in "" C POSIX C.UTF-8; do
  check "$locale" "$tsuitta" A5C4A5A4A5C3A5BFA1BC.txt
  check "$locale" "$eight_a" A4A2A4A2A4A2A4A2A4A2A4A2A4A2A4A2.txt
  check "$locale" "Foo Bar" 466F6F20426172.txt
done
if env -i PATH="$PATH" LC_ALL=C "$repo/scripts/page-file-name" $'caf\xe9' >/dev/null 2>&1; then
  echo "page_file_name_script_test: a name that is no UTF-8 was accepted" >&2
  status=1
fi
exit "$status"
