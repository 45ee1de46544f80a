#!/usr/bin/env bash
# Adds the browser assets to an install directory: the API document viewer and the pages.
# The pages are built with Vite only when a source changed since the last build of this directory.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=$1
scripts/lay_out_swagger.sh "$dest/swagger"

page=$dest/html/index.html
stamp=$dest/html/.built
if [[ -f $stamp ]] && [[ -z $(find web/index.html web/vite.config.js web/package-lock.json web/src -newer "$stamp" -print -quit) ]]; then
  exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd web && GRADE_WEB_OUT="$out" npx --no-install vite build --logLevel warn)
rm -rf "$dest/html/static"
mkdir -p "$dest/html/static"
mv "$out/index.html" "$page"
cp -a "$out/." "$dest/html/static/"
touch "$stamp"
