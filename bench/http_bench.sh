#!/usr/bin/env bash
# Foundation figures of the Release build: start to listening, idle resident memory, and requests per
# second with p99 latency of a trivial route under wrk at 64 keep-alive connections.
# Usage: bench/http_bench.sh [seconds]   (after scripts/build.sh; needs wrk)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
cp -a "${GRADE_BENCH_DIST:-build/release/dist}/." "$work/"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cd "$work"

start=$(date +%s%N)
APPDATA="$work/appdata" ./grade test "$port" >/dev/null 2>&1 &
pid=$!
until (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; do sleep 0.001; done
listening=$(( ($(date +%s%N) - start) / 1000000 ))
sleep 1
idle_kib=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)

echo "start to listening: ${listening} ms"
echo "idle resident memory: ${idle_kib} KiB"
wrk -t2 -c64 -d"${seconds}s" --latency "http://127.0.0.1:$port/api/v1/manage/grade/active/html"
echo "resident memory after load: $(awk '/VmRSS/ {print $2}' /proc/$pid/status) KiB"
