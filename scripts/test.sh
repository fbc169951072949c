#!/usr/bin/env bash
# Builds the test build and runs every test, unit and integration, from a fresh clone.
#
# The test build points the compiled-in addresses at loopback and the update verification key at
# a key pair made here for this build; the release values stay the defaults of a normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

build=${TOLVARO_TEST_BUILD_DIR:-build-test}
hosted_port=${TOLVARO_TEST_HOSTED_PORT:-27811}
update_port=${TOLVARO_TEST_UPDATE_PORT:-27812}
mkdir -p "$build/keys"
if [ ! -f "$build/keys/test.pub" ]; then
  # An unencrypted key pair for this build only; the secret key never leaves the build folder.
  minisign -G -W -f -p "$build/keys/test.pub" -s "$build/keys/test.key" >/dev/null
fi

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVARO_HOSTED_APP_URL="http://127.0.0.1:$hosted_port" \
  -DTOLVARO_UPDATE_MANIFEST_URL="https://127.0.0.1:$update_port/downloads/desktop/latest.json" \
  -DTOLVARO_UPDATE_PUBKEY_FILE="$PWD/$build/keys/test.pub" \
  -DTOLVARO_IDENTIFIER="com.tolvaro.desktop.test" \
  -DTOLVARO_DEVTOOLS=ON \
  -DTOLVARO_TEST_HOSTED_PORT="$hosted_port" \
  -DTOLVARO_TEST_UPDATE_PORT="$update_port" >/dev/null
cmake --build "$build"
# The fuzz targets run briefly too, built with clang in a folder of their own: on a full run (no
# ctest arguments) and in CI. TOLVARO_FUZZ_SECONDS sets the time per target; 0 skips them.
fuzz_seconds=${TOLVARO_FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" != 0 ] && { [ $# -eq 0 ] || [ "${CI:-}" = true ]; }; then
  TOLVARO_FUZZ_BUILD_DIR="$build-fuzz" ./scripts/fuzz.sh "$fuzz_seconds"
fi
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
