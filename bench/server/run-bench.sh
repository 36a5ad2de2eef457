#!/usr/bin/env bash
# Loopback benchmark of dms-server, side by side with nginx serving the same reply bytes.
#   bench/server/run-bench.sh [path/to/dms-server]      (DURATION=10s by default)
# Prints one RESULT line per measurement; the figures go to docs/benchmarks.md by hand.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=${1:-$root/build/bin/dms-server}
duration=${DURATION:-10s}
cores=$(nproc)
work=$(mktemp -d /tmp/dms-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
freeport() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

db="sqlite:$work/bench.sqlite3"
password=bench-password
echo "== seeding 10,000 donors and 100,000 receipts"
/usr/bin/time -f "seed: %e s" "$server" seed-demo --db "$db" --donors 10000 --receipts 100000 <<<"$password" >/dev/null

"$server" serve --db "$db" --listen 127.0.0.1:0 --threads "$cores" >"$work/server.out" 2>"$work/server.log" &
pids+=($!)
for _ in $(seq 100); do grep -q 'listening on' "$work/server.out" && break; sleep 0.1; done
base=$(sed -n 's/.*listening on //p' "$work/server.out")
api="$base/api/1.0.0"
token=$(curl -s -d "emailAddress=demo%40example.org&password=$password" "$api/clients/login.php" |
        /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["clientIdHash"])')

# nginx serves the identical donor-list bytes from a file.
mkdir -p "$work/www" "$work/nginx"
curl -s -d "clientIdHash=$token" "$api/donors/get_all_donors_for_client_redacted.php" >"$work/www/donors.json"
echo "donor list reply: $(stat -c %s "$work/www/donors.json") bytes"
nport=$(freeport)
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes $cores;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  sendfile on; tcp_nopush on; keepalive_requests 100000;
  server {
    listen 127.0.0.1:$nport;
    root $work/www;
    location / { default_type "application/json; charset=utf-8"; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
sleep 0.5

run() { # label, then wrk arguments
  local label=$1; shift
  local line
  line=$(wrk "$@" | grep '^RESULT' || true)
  echo "$label: ${line#RESULT }"
}

echo "== donor list, 10,000 donors, 32 connections, $duration, $cores cores"
BODY="clientIdHash=$token" run "dms-server donors" -t2 -c32 -d"$duration" -s "$here/post.lua" "$api/donors/get_all_donors_for_client_redacted.php"
run "nginx donors file" -t2 -c32 -d"$duration" -s "$here/get.lua" "http://127.0.0.1:$nport/donors.json"

echo "== all receipts of the client, 100,000 receipts, 4 connections"
curl -s -d "clientIdHash=$token" "$api/receipts/get_all_receipts_for_client.php" | wc -c | sed 's/^/receipts reply bytes: /'
BODY="clientIdHash=$token" run "dms-server receipts" -t2 -c4 -d"$duration" -s "$here/post.lua" "$api/receipts/get_all_receipts_for_client.php"

echo "== sign-in, production Argon2id (64 MiB, 2 passes), 8 connections"
BODY="emailAddress=demo%40example.org&password=$password" run "dms-server sign-in" -t2 -c8 -d"$duration" --timeout 10s -s "$here/post.lua" "$api/clients/login.php"
