#!/usr/bin/env bash
# Builds and runs every test; exits non-zero on any failure:
#  1. the release preset: unit tests, the fuzz targets' seed corpora, the packaging check and the
#     end-to-end tests (which skip themselves without root);
#  2. the asan preset (AddressSanitizer + UndefinedBehaviorSanitizer, a second full build): the
#     same without the end-to-end tests. VANTRY_SANITIZE=0 skips it for a quicker local run.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tests run side by side, one per core up to eight: the end-to-end tests spend most of their
# time waiting on the daemon's ticks, each in a sandbox of its own.
jobs=$(nproc)
if ((jobs > 8)); then jobs=8; fi
scripts/build.sh
ctest --preset release -j"$jobs" --timeout 600
if [[ "${VANTRY_SANITIZE:-1}" != "0" ]]; then
  cmake --preset asan -DVANTRY_WERROR=ON >/dev/null
  cmake --build --preset asan
  ctest --preset asan -j"$jobs" --timeout 600 -LE e2e
fi
