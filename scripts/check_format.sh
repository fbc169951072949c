#!/usr/bin/env bash
# Fails when a C++ source or header of the tree differs from what .clang-format makes of it.
# With --fix, formats those files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find platform manifest src tools tests bench \
  -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/build*' | sort)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
