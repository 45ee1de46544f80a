#!/usr/bin/env bash
# Installs whatever is missing for building, running and testing: Debian packages and npm packages.
# Quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config sqlite3 libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libboost-stacktrace1.81-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev libspdlog-dev libfmt-dev
  libyaml-cpp-dev libxlsxwriter-dev libzip-dev zipcmp zipmerge ziptool libpugixml-dev libexpat1-dev zlib1g-dev
  libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev)
if [[ "${GRADE_SETUP_TEST:-0}" == 1 ]]; then
  # A CJK font, so that the browser tests' screenshots show the pages' Chinese text.
  # poppler-utils: pdftotext, with which the print tests read back the PDFs the browser renders.
  packages+=(chromium wrk fonts-wqy-zenhei poppler-utils)
fi
if [[ "${GRADE_SETUP_TEST:-0}" == 1 || "${GRADE_SETUP_PACKAGE:-0}" == 1 ]]; then
  # dpkg-shlibdeps, which computes the Debian package's dependencies from the libraries the program links;
  # help2man, which makes the package's manual page from grade --help.
  packages+=(dpkg-dev help2man)
fi
if [[ "${GRADE_SETUP_TEST:-0}" == 1 || "${GRADE_SETUP_LINT:-0}" == 1 ]]; then
  # Debian's package checker, run on the package by scripts/check_package.sh.
  packages+=(lintian)
fi
if [[ "${GRADE_SETUP_FUZZ:-0}" == 1 ]]; then
  # The fuzz targets: clang 14 with its sanitizer runtimes and libFuzzer.
  packages+=(clang-14 libclang-rt-14-dev libfuzzer-14-dev)
fi

# One query for all of them: a query per package costs seconds at every start.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | awk '/install ok installed/ {print $1}' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) == 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Browser assets: installed from the lock file, only when it changed since the last install.
if [[ -f web/package.json ]]; then
  command -v npm >/dev/null || { echo "setup: npm is missing (Node.js 20 with npm is expected)"; exit 1; }
  stamp=web/node_modules/.grade-installed
  lock=web/package-lock.json
  if [[ ! -f $stamp || ( -f $lock && $lock -nt $stamp ) || web/package.json -nt $stamp ]]; then
    echo "setup: installing npm packages"
    (cd web && if [[ -f package-lock.json ]]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi)
    touch "$stamp"
  fi
fi
