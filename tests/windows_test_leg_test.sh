#!/usr/bin/env bash
# scripts/windows-test-leg against a small ctest project whose tests do what a plan file says,
# one line per run ("pass", "fail", "loader": glibc's loader assertion after a passing test, or
# "left": a process that Wine left behind, as scripts/windows-ctest lists it): only a failure of
# Wine's own is run again, and the retries are counted.
# ctest stands in for scripts/windows-ctest (WINDOWS_TEST_LEG_CTEST), so no Wine is needed.
# Usage: tests/windows_test_leg_test.sh REPO_DIR
set -euo pipefail

repo=$(cd "${1:?usage: windows_test_leg_test.sh REPO_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/step.sh" <<'STEP'
#!/bin/sh
# Takes the first line of the test's plan and does it; records that the test ran.
plan=$1
echo ran >>"$plan.runs"
step=$(head -n 1 "$plan")
tail -n +2 "$plan" >"$plan.rest" && mv "$plan.rest" "$plan"
case "$step" in
  pass) echo "[  PASSED  ] 1 test." ;;
  fail) echo "[  FAILED  ] 1 test." && exit 1 ;;
  loader)
    echo "[  PASSED  ] 1 test."
    echo "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion \`ns != LM_ID_BASE || i == nloaded' failed!" >&2
    exit 127 ;;
  left)
    echo "[ RUN      ] $(basename "$plan")"
    mkdir -p "$(dirname "$0")/build/Testing"
    echo "windows-ctest: Wine left threads of process 1 running 20 s after its main thread" \
      "ended; ended it: test.exe --gtest_filter=$(basename "$plan") " \
      >>"$(dirname "$0")/build/Testing/wine-left-threads.log"
    exit 137 ;;
  *) echo "no step left in $plan" && exit 2 ;;
esac
STEP
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(windows_test_leg_check NONE)
enable_testing()
foreach(name IN ITEMS first second third)
  add_test(NAME \${name} COMMAND sh "$work/step.sh" "$work/plan/\${name}")
endforeach()
CMAKE
cmake -S "$work/project" -B "$work/build" -G Ninja >/dev/null
cat >"$work/ctest" <<'RUNNER'
#!/bin/sh
build_dir=$1
shift
exec ctest --test-dir "$build_dir" "$@"
RUNNER
chmod +x "$work/ctest"

failures=0
# check NAME EXPECTED_STATUS EXPECTED_RETRIES "PLAN OF first" "PLAN OF second" "PLAN OF third"
#   EXPECTED_RUNS...: how often each test ran ("1 2 1").
check() {
  local name=$1 expected_status=$2 expected_retries=$3 expected_runs=$4
  shift 4
  rm -rf "$work/plan" "$work/retries" "$work/build/Testing/wine-left-threads.log" && mkdir "$work/plan"
  local test plans=("$@") i=0
  for test in first second third; do
    tr ' ' '\n' <<<"${plans[i]}" >"$work/plan/$test"
    i=$((i + 1))
  done
  local status=0
  WINDOWS_TEST_LEG_CTEST=$work/ctest "$repo/scripts/windows-test-leg" "$work/retries" \
    "$work/build" -j 3 >"$work/output" 2>&1 || status=$?
  local runs=()
  for test in first second third; do
    runs+=("$(wc -l <"$work/plan/$test.runs" 2>/dev/null || echo 0)")
  done
  local retries=none
  [[ ! -f "$work/retries" ]] || retries=$(<"$work/retries")
  if [[ $status != "$expected_status" || $retries != "$expected_retries" ||
    "${runs[*]}" != "$expected_runs" ]]; then
    echo "FAILED $name: status $status (expected $expected_status), retries $retries" \
      "(expected $expected_retries), runs ${runs[*]} (expected $expected_runs)"
    sed 's/^/    /' "$work/output"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

check "every test passes" 0 0 "1 1 1" pass pass pass
check "the loader's assertion once: that test alone runs again" 0 1 "2 1 1" \
  "loader pass" pass pass
check "the loader's assertion in two tests, one twice" 0 3 "3 2 1" \
  "loader loader pass" "loader pass" pass
check "a failure without the loader's line fails the leg and runs nothing again" 1 none \
  "1 1 1" "fail pass" pass pass
check "any such failure fails the leg, though another test has the loader's line" 1 none \
  "1 1 1" "loader pass" "fail pass" pass
check "a retry that fails otherwise fails the leg" 1 none "2 1 1" "loader fail" pass pass
check "three runs that end in the loader's assertion fail the leg" 1 none "3 1 1" \
  "loader loader loader pass" pass pass
check "a process that Wine left behind runs again too" 0 2 "2 2 1" \
  "left pass" "loader pass" pass
check "the success line names the retries" 0 1 "2 1 1" "loader pass" pass pass
grep -qx "Windows: 1 retries for Wine's own faults" "$work/output" || {
  echo "FAILED the last line: $(tail -n 1 "$work/output")"
  failures=$((failures + 1))
}
((failures == 0))
