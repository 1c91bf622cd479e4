#!/usr/bin/env bash
# Builds and runs every test; exits non-zero on any failure. In CI it also runs
# the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --preset release -j2 --timeout 600
if [[ "${CI:-}" == "true" || "${VANTRY_SANITIZE:-}" == "1" ]]; then
  cmake --preset asan -DVANTRY_WERROR=ON >/dev/null
  cmake --build --preset asan
  ctest --preset asan -j2 --timeout 600 -LE e2e
fi
