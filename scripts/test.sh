#!/usr/bin/env bash
# Builds and runs every test: the Release build with all suites, then the sanitizer build (ASan + UBSan)
# of the unit and end-to-end suites, then the browser tests, then the Debian package check. Benchmarks are
# built, not run.
set -euo pipefail
cd "$(dirname "$0")/.."
export GRADE_SETUP_TEST=1 GRADE_TARGETS=all
scripts/build.sh

status=0
echo "== tests (Release)"
ctest --test-dir build/release --output-on-failure -j "${GRADE_TEST_JOBS:-2}" || status=1

if [[ "${GRADE_SKIP_SANITIZE:-0}" != 1 ]]; then
  echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
  scripts/build.sh build/sanitize -DCMAKE_BUILD_TYPE=Debug -DGRADE_SANITIZE=ON -DGRADE_BENCH=OFF
  # Leak checking stays off: process-lifetime singletons (the hub, the logger) are freed by the OS at exit.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "${GRADE_TEST_JOBS:-2}" || status=1
fi

if [[ -d web/tests ]] && ls web/tests/*.test.mjs >/dev/null 2>&1; then
  echo "== browser tests"
  (cd web && GRADE_DIST_DIR="$PWD/../build/release/dist" node --test tests/) || status=1
fi

echo "== Debian package"
scripts/check_package.sh || status=1
exit $status
