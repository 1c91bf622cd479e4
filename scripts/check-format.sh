#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted as the repository's .clang-format says:
# lists the files clang-format would change and exits 1 when there is any (2 when it cannot check).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
# A tracked file removed in the working tree has nothing to check.
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' | while read -r file; do [[ -e $file ]] && echo "$file"; done)
if ((${#files[@]} == 0)); then
  echo "check-format: no tracked C++ files (is this a git checkout?)" >&2
  exit 2
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# One run over all the files (a process per file takes far longer); each difference is reported
# as "FILE:LINE:COLUMN: error: code should be clang-formatted".
status=0
clang-format --style=file --dry-run --Werror "${files[@]}" 2>"$report" || status=$?
mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$report" | sort -u)
if ((${#unformatted[@]})); then
  echo "not formatted as .clang-format says (clang-format -i FILE formats one):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
if ((status != 0)); then
  cat "$report" >&2
  echo "check-format: clang-format failed" >&2
  exit 2
fi
echo "check-format: ${#files[@]} files formatted"
