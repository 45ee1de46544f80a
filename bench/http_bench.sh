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

# Start to listening, timed by a poller that does not fork: the first start (which copies the template
# database) and a later one.
start_ms() {
  python3 - "$port" <<'PY'
import os, socket, subprocess, sys, time
port = int(sys.argv[1])
t0 = time.perf_counter()
p = subprocess.Popen(["./grade", "test", str(port)], env={**os.environ, "APPDATA": os.getcwd() + "/appdata"},
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while True:
    s = socket.socket()
    try:
        s.connect(("127.0.0.1", port))
        break
    except OSError:
        time.sleep(0.0002)
    finally:
        s.close()
print(round((time.perf_counter() - t0) * 1000, 1))
p.terminate()
p.wait()
PY
}
echo "start to listening: first $(start_ms) ms, later $(start_ms) ms"

APPDATA="$work/appdata" ./grade test "$port" >/dev/null 2>&1 &
pid=$!
until (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; do sleep 0.01; done
sleep 1
idle_kib=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)

echo "idle resident memory: ${idle_kib} KiB"
wrk -t2 -c64 -d"${seconds}s" --latency "http://127.0.0.1:$port/api/v1/manage/grade/active/html"
echo "resident memory after load: $(awk '/VmRSS/ {print $2}' /proc/$pid/status) KiB"
