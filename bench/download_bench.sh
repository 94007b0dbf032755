#!/usr/bin/env bash
# Downloads one 1 GiB file from nginx on loopback (plain HTTP and HTTPS with a
# throwaway certificate) with the launcher's engine (through launcher-harness),
# with aria2c -x8 -s8 -k8M and with curl, and prints wall time, throughput, CPU
# time (user + system), peak RSS and the engine's progress events per second.
# A first row copies the package with dd and flushes it: the disk's own durable
# write speed, which bounds every downloader that puts the file on the disk.
#
#   bench/download_bench.sh              # builds nothing; uses ${BUILD_DIR:-build}
#   SIZE_MIB=256 bench/download_bench.sh # a smaller file
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
harness="$build_dir/src/harness/launcher-harness"
size_mib=${SIZE_MIB:-1024}
for tool in nginx aria2c curl openssl /usr/bin/time sha256sum; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$harness" ] || { echo "missing: $harness (cmake --build $build_dir)" >&2; exit 1; }

work=$(mktemp -d /tmp/download-bench.XXXXXX)
chmod 755 "$work"
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [ -n "${BENCH_DEBUG:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
[ -n "${BENCH_DEBUG:-}" ] && set -x

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The package and its digest.
mkdir -p "$work/www" "$work/logs" "$work/out"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/www/game.zip"
digest=$(sha256sum "$work/www/game.zip" | cut -d' ' -f1)

# A throwaway CA and a certificate for 127.0.0.1 signed by it.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=bench CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > "$work/san.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -days 1 -extfile "$work/san.ext" -out "$work/server.pem" 2>/dev/null

http_port=$(free_port)
https_port=$(free_port)
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root root;"
cat > "$work/nginx.conf" <<CONF
$user_line
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 90s;
  types { application/zip zip; application/json json; }
  server {
    listen 127.0.0.1:$http_port;
    listen 127.0.0.1:$https_port ssl;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
    root $work/www;
    location = /config { default_type application/json; try_files /config-\$scheme.json =404; }
  }
}
CONF
for scheme in http https; do
  port=$http_port; [ "$scheme" = https ] && port=$https_port
  cat > "$work/www/config-$scheme.json" <<JSON
{"schema_version":1,"game":{"id":"bench","name":"Bench","version":"1.0.0",
 "package_url":"$scheme://127.0.0.1:$port/game.zip","package_size":0,"package_sha256":"$digest",
 "executable":"game.exe"},"ui":{"assets":{"logo":"","background":"","install_banner":""},
 "download_button":{},"progress_bar":{}},"media_links":[],
 "install":{"desktop_shortcut_default":false,"start_menu_shortcut_default":false,
 "auto_start_default":false,"launch_after_install_default":false},"signature":""}
JSON
done
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$http_port/config" && break; sleep 0.05; done

rows=()
timed() { /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@"; }

# measure NAME SCHEME OUTPUT command...: runs the command (which times its
# downloader with `timed`), checks the file, and adds a row.
measure() {
  local name=$1 scheme=$2 output=$3; shift 3
  rm -f "$output"
  "$@"
  read -r wall user sys rss_kib < "$work/time.txt"
  local got
  got=$(sha256sum "$output" | cut -d' ' -f1)
  [ "$got" = "$digest" ] || { echo "$name over $scheme: wrong digest $got" >&2; exit 1; }
  local events="-"
  if [ -f "$work/answers.txt" ] && [ "$name" = engine ]; then
    local n
    n=$(grep -c '"download://progress"' "$work/answers.txt" || true)
    events=$(awk -v n="$n" -v w="$wall" 'BEGIN { printf "%.0f", n / w }')
  fi
  rows+=("$(awk -v name="$name" -v scheme="$scheme" -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss_kib" \
    -v mib="$size_mib" -v ev="$events" \
    'BEGIN { printf "| %-10s | %-5s | %8.2f | %8.0f | %8.2f | %8.1f | %8s |", name, scheme, w, mib / w, u + s, r / 1024, ev }')")
  rm -f "$output"
}

# The engine: load_config, start_download, then the input stays open until the
# download has completed (the harness leaves when its input ends).
run_engine() {
  local scheme=$1 port=$2
  rm -rf "$work/engine" "$work/answers.txt"
  mkdir -p "$work/engine" "$work/home"
  # Commands run concurrently: each waits for the answer before it.
  wait_line() { while ! grep -q -e "$1" -e '"err"' -e '"download://error"' "$work/answers.txt" 2>/dev/null; do sleep 0.02; done; }
  {
    echo '{"id":1,"cmd":"load_config","args":{}}'
    wait_line '"id":1,'
    echo "{\"id\":2,\"cmd\":\"start_download\",\"args\":{\"installPath\":\"$work/engine\"}}"
    wait_line '"download://complete"'
    if grep -q -e '"err"' -e '"download://error"' "$work/answers.txt"; then
      grep -e '"err"' -e '"download://error"' "$work/answers.txt" | cut -c1-300 >&2
    fi
  } | HOME="$work/home" timed "$harness" --out "$work/answers.txt" --config-url "$scheme://127.0.0.1:$port/config" \
      --ca-file "$work/ca.pem" > "$work/engine-stdout.txt" 2> "$work/engine-stderr.txt"
}

# The package is in the page cache (it was just written), so this is the disk's speed.
measure "disk (dd)" - "$work/out/dd.zip" timed dd if="$work/www/game.zip" of="$work/out/dd.zip" bs=1M \
  conv=fdatasync status=none
for scheme in http https; do
  port=$http_port; [ "$scheme" = https ] && port=$https_port
  url="$scheme://127.0.0.1:$port/game.zip"
  measure engine "$scheme" "$work/engine/game.zip" run_engine "$scheme" "$port"
  measure aria2c "$scheme" "$work/out/aria2.zip" timed aria2c -q -x8 -s8 -k8M --ca-certificate="$work/ca.pem" \
    --allow-overwrite=true --auto-file-renaming=false -d "$work/out" -o aria2.zip "$url"
  # The engine also verifies the package; this row does the same after aria2c.
  measure aria2c+sha "$scheme" "$work/out/aria2.zip" timed bash -c "aria2c -q -x8 -s8 -k8M \
    --ca-certificate='$work/ca.pem' --allow-overwrite=true --auto-file-renaming=false -d '$work/out' -o aria2.zip \
    '$url' && openssl dgst -sha256 '$work/out/aria2.zip' > /dev/null"
  measure curl "$scheme" "$work/out/curl.zip" timed curl -s --cacert "$work/ca.pem" -o "$work/out/curl.zip" "$url"
  # The engine puts the file on the disk before it records the last chunks; this row does the same after curl.
  measure curl+sync "$scheme" "$work/out/curl.zip" timed bash -c "curl -s --cacert '$work/ca.pem' \
    -o '$work/out/curl.zip' '$url' && sync --data '$work/out/curl.zip'"
done

echo "Download of ${size_mib} MiB from nginx on 127.0.0.1 ($(nproc) cores)"
echo
echo "| tool       | proto | wall s   | MiB/s    | CPU s    | RSS MiB  | events/s |"
echo "|------------|-------|----------|----------|----------|----------|----------|"
printf '%s\n' "${rows[@]}"
echo
echo "engine: the harness process, with its SHA-256 of every chunk and of the whole file, and every event written to its answer file."
echo "aria2c+sha: aria2c, then openssl dgst -sha256 of the file (the engine's whole-file check; it also hashes each chunk)."
echo "curl+sync: curl, then fdatasync of the file (the engine flushes game.zip before it records the last chunks)."
echo "disk (dd): dd copies the package (from the page cache) with conv=fdatasync: the disk's durable write speed."
