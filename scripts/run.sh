#!/usr/bin/env bash
# Builds, then starts the server from dist/ on the default port (arguments pass through: [environment] [port]).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
cd dist
exec ./grade "$@"
