#!/usr/bin/env bash
# Builds and runs every test; exits non-zero on any failure.
# VANTRY_SANITIZE=1 also runs the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (a second full build: about twice the time).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --preset release -j2 --timeout 600
if [[ "${VANTRY_SANITIZE:-}" == "1" ]]; then
  cmake --preset asan -DVANTRY_WERROR=ON >/dev/null
  cmake --build --preset asan
  ctest --preset asan -j2 --timeout 600 -LE e2e
fi
