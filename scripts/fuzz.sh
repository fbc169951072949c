#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, address and undefined-behaviour
# sanitizers) in a build folder of their own and runs each for a while, seeded from the
# web-platform-tests vectors and fuzz/seeds/. Fails on any finding; a crashing input is left in
# the build folder as crash-*, leak-* or timeout-* and named in the output.
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#   SECONDS_PER_TARGET  default 25 (CI); pass e.g. 3600 for a long run
#   TARGET              url_parse, url_host or urlpattern; default all three
# Environment: TOLVARO_FUZZ_BUILD_DIR (default build-fuzz), TOLVARO_WPT_DIR (default
# ../shared/testdata/wpt-current), TOLVARO_FUZZ_JOBS (fuzzing processes per target, default 1;
# more run libFuzzer's fork mode).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-25}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(url_parse url_host urlpattern)
build=${TOLVARO_FUZZ_BUILD_DIR:-build-fuzz}
wpt=${TOLVARO_WPT_DIR:-$PWD/../shared/testdata/wpt-current}
jobs=${TOLVARO_FUZZ_JOBS:-1}

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >/dev/null
cmake --build "$build"

# The seeds: the vectors' inputs (written into the build folder, never into the tree) and ours.
/usr/bin/python3 scripts/fuzz_seeds.py "$wpt" "$build/seeds"
for target in url_parse url_host urlpattern; do
  for seed in fuzz/seeds/"$target"-*; do
    [ -e "$seed" ] && cp "$seed" "$build/seeds/$target/"
  done
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
passed=0
failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/findings/$target"
  echo "fuzzing $target for ${seconds}s"
  # -timeout: an input that takes this long counts as a finding (a hang). -rss_limit_mb leaves
  # room for 1 MB inputs through the sanitizers.
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
  if "$build/fuzz_$target" "$corpus" "$build/seeds/$target" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 "${parallel[@]}" \
    -artifact_prefix="$build/findings/$target/" >"$build/$target.log" 2>&1; then
    passed=$((passed + 1))
    grep -E "^stat::number_of_executed_units|oom/timeout/crash" "$build/$target.log" | tail -1 || true
  else
    failed=$((failed + 1))
    echo "fuzz_$target found a fault; the log is $build/$target.log, the input:"
    ls "$build/findings/$target/" || true
    grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$build/$target.log" | head -20 || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
