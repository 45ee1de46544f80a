#!/usr/bin/env bash
# Checks the source layers first (scripts/check_layers.sh), then builds and runs every test: the Release
# build with all suites, then the sanitizer build (ASan with leak checking + UBSan) of the unit, end-to-end
# and reliability suites, then the ThreadSanitizer build of the ws, live and store suites, then the browser
# tests, then the Debian package check, then each fuzz target for a bounded time. Benchmarks are built, not
# run.
#   GRADE_SKIP_SANITIZE=1 skips the sanitizer build; GRADE_SKIP_TSAN=1 the ThreadSanitizer build
#   (GRADE_TSAN_SECONDS bounds its run, default 1200); GRADE_SKIP_FUZZ=1 skips fuzzing;
#   GRADE_FUZZ_SECONDS sets each fuzz target's time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check_layers.sh  # the folders' include directions and the libraries' links; takes no time
export GRADE_SETUP_TEST=1 GRADE_TARGETS=all
[[ "${GRADE_SKIP_FUZZ:-0}" == 1 ]] || export GRADE_SETUP_FUZZ=1
scripts/build.sh

status=0
echo "== tests (Release)"
ctest --test-dir build/release --output-on-failure -j "${GRADE_TEST_JOBS:-2}" || status=1

if [[ "${GRADE_SKIP_SANITIZE:-0}" != 1 ]]; then
  echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
  scripts/build.sh build/sanitize -DCMAKE_BUILD_TYPE=Debug -DGRADE_SANITIZE=ON -DGRADE_BENCH=OFF
  # Leak checking is on, for the test programs and for every server they start: a leak fails the run.
  # What a process keeps until it ends on purpose is listed, function by function, in the suppressions.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "${GRADE_TEST_JOBS:-2}" || status=1
fi

if [[ "${GRADE_SKIP_TSAN:-0}" != 1 ]]; then
  # Races between the I/O threads, the hub, the score writer and the timers live in these three suites (and
  # in the servers they start, built the same way). ThreadSanitizer cannot share a build with ASan.
  echo "== tests (ThreadSanitizer: ws, live, store)"
  GRADE_TARGETS="test_ws test_live test_store" \
    scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=Debug -DGRADE_TSAN=ON -DGRADE_BENCH=OFF
  # halt_on_error=0: every race of a run is reported, and a race still fails the run (exit code 66, and
  # tests fail on a server that reported one). The whole run is bounded.
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=0:second_deadlock_stack=1" \
    timeout --kill-after=30 "${GRADE_TSAN_SECONDS:-1200}" \
    ctest --test-dir build/tsan -L '^(ws|live|store)$' --output-on-failure -j "${GRADE_TEST_JOBS:-2}" || status=1
fi

if [[ -d web/tests ]] && ls web/tests/*.test.mjs >/dev/null 2>&1; then
  echo "== browser tests"
  (cd web && GRADE_DIST_DIR="$PWD/../build/release/dist" node --test tests/) || status=1
fi

echo "== Debian package"
scripts/check_package.sh || status=1

if [[ "${GRADE_SKIP_FUZZ:-0}" != 1 ]]; then
  echo "== fuzz targets (${GRADE_FUZZ_SECONDS:-60} s each)"
  scripts/fuzz.sh all "${GRADE_FUZZ_SECONDS:-60}" || status=1
fi
exit $status
