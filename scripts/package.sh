#!/usr/bin/env bash
# Builds the Debian package from the release preset (installing the build's packages first) and
# prints its path; the build's own output goes to standard error.
#   sudo apt install "$(scripts/package.sh)"
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake --preset release -DVANTRY_WERROR=ON >/dev/null
cmake --build --preset release --target package >&2
deb=$(ls -t build/release/vantry_*.deb | head -n 1)
echo "$PWD/$deb"
