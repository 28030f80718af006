#!/usr/bin/env bash
# packaging/linux/refresh-icons.service and .timer as systemd reads them: `systemd-analyze verify`
# finds nothing to say, and `systemd-analyze security` rates the service's exposure at 2.0 or
# less. The service runs the given program in place of /srv/refresh-icons/refresh-icons.
# Skipped (status 77) where systemd-analyze is not installed.
# Usage: tests/systemd_units_test.sh PROGRAM
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:?usage: systemd_units_test.sh PROGRAM}")
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd_units_test: no systemd-analyze here" >&2
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/refresh-systemd-units.XXXXXX")
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=/srv/refresh-icons/refresh-icons\$|ExecStart=$program|" \
  "$repo/packaging/linux/refresh-icons.service" >"$work/refresh-icons.service"
grep -qx "ExecStart=$program" "$work/refresh-icons.service"
cp "$repo/packaging/linux/refresh-icons.timer" "$work/"

output=$(cd "$work" && systemd-analyze verify refresh-icons.service refresh-icons.timer 2>&1)
if [[ -n "$output" ]]; then
  echo "systemd_units_test: systemd-analyze verify says:" >&2
  echo "$output" >&2
  exit 1
fi
(cd "$work" && systemd-analyze security --offline=yes --threshold=20 refresh-icons.service) |
  tail -n 1
