#!/usr/bin/env bash
# Adds the browser assets to an install directory: the API document viewer and the pages.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=$1
scripts/lay_out_swagger.sh "$dest/swagger"
