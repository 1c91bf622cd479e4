#!/usr/bin/env bash
# Builds and runs the daemon in the foreground (as root; Ctrl-C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
exec build/release/vantryd run
