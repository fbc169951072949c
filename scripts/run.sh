#!/usr/bin/env bash
# Builds the program with its release configuration and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVARO_BUILD_TESTS=OFF -DTOLVARO_BUILD_BENCH=OFF >/dev/null
cmake --build build --target tolvaro-desktop
exec ./build/src/tolvaro-desktop "$@"
