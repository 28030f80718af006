#!/usr/bin/env bash
# The watch of scripts/lib/wine-left-threads, as scripts/windows-ctest runs it (under set -e):
# it ends a process of its prefix whose main thread has ended while another thread stays, and
# lists it; it leaves such a process of another prefix alone; and it keeps watching while
# processes start and end under it all the time, as they do while the suite runs.
# Usage: tests/wine_left_threads_test.sh REPO_DIR LEFT_THREAD_PROCESS
set -euo pipefail

repo=$(cd "${1:?usage: wine_left_threads_test.sh REPO_DIR LEFT_THREAD_PROCESS}" && pwd)
helper=${2:?usage: wine_left_threads_test.sh REPO_DIR LEFT_THREAD_PROCESS}
# shellcheck source=scripts/lib/wine-left-threads
source "$repo/scripts/lib/wine-left-threads"
work=$(mktemp -d)
children=()
cleanup() {
  wine_left_threads_stop
  kill -KILL "${children[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Processes that end as soon as they start.
(while :; do /bin/true; done) &
children+=($!)
disown
WINEPREFIX=$work/prefix "$helper" &
left=$!
children+=("$left")
disown
WINEPREFIX=$work/other-prefix "$helper" &
other=$!
children+=("$other")
disown
for _ in $(seq 100); do
  [[ $(ps -o stat= -p "$left") == Z* && $(ps -o stat= -p "$other") == Z* ]] && break
  sleep 0.05
done

wine_left_threads_start "$work/prefix" "$work/log"
for _ in $(seq 400); do
  [[ -s "$work/log" ]] && break
  sleep 0.1
done
sleep 2

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
expected="windows-ctest: Wine left threads of process $left running 20 s after its main thread"
expected+=" ended; ended it: $helper "
[[ $(<"$work/log") == "$expected" ]] || fail "the log reads '$(<"$work/log")', not '$expected'"
# A process ended is a zombie of one thread until this shell reaps it.
threads() { ps -o nlwp= -p "$1" | tr -d ' '; }
[[ $(threads "$left") != 2 ]] || fail "the process of the prefix still runs"
[[ $(threads "$other") == 2 ]] || fail "the process of another prefix was ended"
kill -0 "$wine_left_threads_watch" 2>/dev/null || fail "the watch itself has ended"
((failures == 0)) || exit 1
echo "wine_left_threads_test: the watch ended the process that Wine would have left, and only it"
