#!/usr/bin/env bash
# Runs the command-channel round-trip benchmark under a private Xvfb display.
# Usage: scripts/bench_ipc.sh [build-dir]
set -euo pipefail
build=${1:-build}
bin="$build/bench/ipc_roundtrip"
[ -x "$bin" ] || { echo "build $bin first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$tmp"' EXIT
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")" NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
timeout 300 "$bin"
