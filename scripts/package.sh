#!/usr/bin/env bash
# Builds the Debian package grade_<version>_<arch>.deb with CPack from the Release build (the server and the
# pages only) and prints its path.
# Usage: scripts/package.sh [output-dir]   (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-build/package}
[[ $out == /* ]] || out=$root/$out
GRADE_SETUP_PACKAGE=1 scripts/build.sh
mkdir -p "$out"
# The copyright file, the changelog and the manual page, whatever targets the build made.
cmake --build build/release --target package_docs >"$out/docs.log" 2>&1 || { cat "$out/docs.log" >&2; exit 1; }
rm -f "$out"/grade_*.deb
cpack --config build/release/CPackConfig.cmake -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; exit 1; }
ls "$out"/grade_*.deb
