#!/usr/bin/env bash
# Lays out the API document viewer in DEST: the viewer's runtime files from web/node_modules and our own
# page and initializer, which load the document as the relative "doc.json" so that the viewer always asks
# the server (host and port) that served it.
# Usage: scripts/lay_out_swagger.sh DEST
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
  echo "usage: $0 DEST" >&2
  exit 2
fi
dest=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
src=$root/web/node_modules/swagger-ui-dist

if [[ ! -f $src/swagger-ui-bundle.js ]]; then
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
fi

mkdir -p "$dest"
# Source maps, the package's own page and initializer (which point at a remote sample document) and the
# other bundle flavours are left out.
files=(
  swagger-ui.css
  swagger-ui-bundle.js
  swagger-ui-bundle.js.LICENSE.txt
  swagger-ui-standalone-preset.js
  swagger-ui-standalone-preset.js.LICENSE.txt
  oauth2-redirect.html
  oauth2-redirect.js
  LICENSE
  NOTICE
)
for f in "${files[@]}" "$src"/favicon-*.png; do
  cp -p "$src/${f##*/}" "$dest/"
done

cat >"$dest/index.html" <<'EOF'
<!DOCTYPE html>
<html lang="zh-CN">
  <head>
    <meta charset="UTF-8">
    <title>API</title>
    <link rel="stylesheet" type="text/css" href="./swagger-ui.css" />
    <link rel="icon" type="image/png" href="./favicon-32x32.png" sizes="32x32" />
    <link rel="icon" type="image/png" href="./favicon-16x16.png" sizes="16x16" />
    <style>
      html { box-sizing: border-box; overflow-y: scroll; }
      *, *:before, *:after { box-sizing: inherit; }
      body { margin: 0; background: #fafafa; }
    </style>
  </head>
  <body>
    <div id="swagger-ui"></div>
    <script src="./swagger-ui-bundle.js" charset="UTF-8"></script>
    <script src="./swagger-ui-standalone-preset.js" charset="UTF-8"></script>
    <script src="./swagger-initializer.js" charset="UTF-8"></script>
  </body>
</html>
EOF

cat >"$dest/swagger-initializer.js" <<'EOF'
window.onload = function () {
  // Relative on purpose: the document comes from the server that served this page, whatever its port.
  window.ui = SwaggerUIBundle({
    url: "doc.json",
    dom_id: "#swagger-ui",
    deepLinking: true,
    validatorUrl: null,
    presets: [SwaggerUIBundle.presets.apis, SwaggerUIStandalonePreset],
    plugins: [SwaggerUIBundle.plugins.DownloadUrl],
    layout: "StandaloneLayout",
  });
};
EOF
