#!/usr/bin/env bash
# Installs what is missing, builds (Release) and lays out the install directory dist/.
# Builds what running needs (the server, the template database, the pages); GRADE_TARGETS=all builds the
# test suites and benchmarks too, or name the targets (GRADE_TARGETS="grade test_e2e").
# Usage: scripts/build.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
"$root/scripts/setup.sh"

build=${1:-build/release}
shift || true
jobs=${GRADE_JOBS:-$(nproc)}
# Configured once per build directory and set of arguments: Ninja reruns CMake itself when a CMakeLists.txt
# changes, and a configure run at every start would cost seconds.
wanted="-DCMAKE_BUILD_TYPE=Release $*"
if [[ ! -f $build/build.ninja || "$(cat "$build/.grade-configured" 2>/dev/null)" != "$wanted" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  printf '%s' "$wanted" >"$build/.grade-configured"
fi
read -r -a targets <<<"${GRADE_TARGETS:-grade template_db dist_files}"
if [[ "${targets[*]}" == all ]]; then
  cmake --build "$build" -j "$jobs"
else
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi

if [[ "$build" == build/release ]]; then
  # Logs and a local .env in dist/ survive a rebuild.
  mkdir -p dist
  find dist -mindepth 1 -maxdepth 1 ! -name runtime ! -name .env -exec rm -rf {} +
  cp -a "$build/dist/." dist/
fi
