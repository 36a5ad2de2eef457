#!/usr/bin/env bash
# Memory of dms-server under unauthenticated logo uploads: COUNT uploads of 2 MiB with a wrong
# session token, CONCURRENCY at a time, each sending its whole body as fast as it can.
#   bench/server/upload-memory.sh [path/to/dms-server]     (COUNT=500 CONCURRENCY=50 by default)
# Prints the resident memory before, at its peak and two seconds after the load; figures go to
# docs/benchmarks.md by hand.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${1:-$root/build/bin/dms-server}
count=${COUNT:-500}
concurrency=${CONCURRENCY:-50}
work=$(mktemp -d /tmp/dms-bench.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$server" serve --db "sqlite:$work/bench.sqlite3" --listen 127.0.0.1:0 --threads 2 >"$work/server.out" 2>"$work/server.log" &
pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/server.out" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on http:\/\/127.0.0.1://p' "$work/server.out")

rss() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }
before=$(rss VmRSS)

/usr/bin/python3 - "$port" "$count" "$concurrency" <<'PY'
import socket, sys, time
from concurrent.futures import ThreadPoolExecutor
port, count, concurrency = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
head = (b'--b\r\nContent-Disposition: form-data; name="clientIdHash"\r\n\r\n' + b'a' * 64 + b'\r\n'
        b'--b\r\nContent-Disposition: form-data; name="clientId"\r\n\r\n1\r\n'
        b'--b\r\nContent-Disposition: form-data; name="txtFile"; filename="logo.png"\r\n\r\n')
body = head + b'\x89PNG\r\n\x1a\n' + b'x' * (2 * 1024 * 1024 - 8) + b'\r\n--b--\r\n'
request = (b'POST /api/1.0.0/clients/upload_client_logo.php HTTP/1.1\r\nHost: x\r\n'
           b'Content-Type: multipart/form-data; boundary=b\r\nContent-Length: %d\r\n\r\n' % len(body)) + body
def one(_):
    s = socket.create_connection(('127.0.0.1', port), timeout=60)
    try:
        try:
            s.sendall(request)
        except OSError:
            pass  # refused early: the server stopped reading
        reply = s.recv(64)
        return reply.split(b' ')[1].decode() if reply.startswith(b'HTTP/1.1 ') else 'none'
    except OSError:
        return 'reset'
    finally:
        s.close()
started = time.monotonic()
with ThreadPoolExecutor(concurrency) as pool:
    results = list(pool.map(one, range(count)))
took = time.monotonic() - started
counts = {r: results.count(r) for r in sorted(set(results))}
print(f"uploads: {count} in {took:.1f} s, replies: {counts}")
PY

peak=$(rss VmHWM)
sleep 2
after=$(rss VmRSS)
echo "RESULT rss_before_kib=$before rss_peak_kib=$peak rss_after_kib=$after"
