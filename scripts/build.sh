#!/usr/bin/env bash
# Installs what is missing, builds (Release) and lays out the install directory dist/.
# Usage: scripts/build.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
"$root/scripts/setup.sh"

build=${1:-build/release}
shift || true
jobs=${GRADE_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$jobs"

if [[ "$build" == build/release ]]; then
  # Logs and a local .env in dist/ survive a rebuild.
  mkdir -p dist
  find dist -mindepth 1 -maxdepth 1 ! -name runtime ! -name .env -exec rm -rf {} +
  cp -a "$build/dist/." dist/
fi
