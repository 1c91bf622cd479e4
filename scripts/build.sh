#!/usr/bin/env bash
# Installs what is missing and builds the release preset (daemon, tests, benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release -DVANTRY_WERROR=ON >/dev/null
cmake --build --preset release
