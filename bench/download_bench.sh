#!/usr/bin/env bash
# Benchmarks the launcher's download engine (through launcher-harness) against
# aria2c -x8 -s8 -k8M and curl, from nginx on loopback, and prints tables of wall
# time, throughput, CPU time (user + system) and peak RSS. Never a timed test.
#
# Sections (BENCH_ROWS, all by default):
#   main    SIZE_MIB (1 GiB) over plain HTTP and HTTPS, with a dd row (the disk's
#           durable write speed, which bounds every downloader) and the CPU floor.
#   limited LIMITED_MIB (128 MiB, 16 chunks) over HTTPS from nginx offering
#           HTTP/2, through a relay that limits each connection to
#           LIMIT_RATE_MBPS (2 MB/s) as CDNs and long paths do.
#   resume  The same limited server: each client is killed (SIGKILL) half way,
#           then run again to the end; the bytes the relay sent twice.
#   series  The engine and curl over HTTPS for each size of SERIES_MIB
#           (64 256 1024 4096): peak RSS and CPU as the package grows.
#
#   bench/download_bench.sh                       # uses ${BUILD_DIR:-build}; builds nothing
#   CORES=2 bench/download_bench.sh               # every client under taskset -c 0,1 (a laptop)
#   REPEAT=1 bench/download_bench.sh              # one run a row (default 3: each column the median of 3)
#   BENCH_ROWS="main series" SIZE_MIB=256 SERIES_MIB="64 1024" bench/download_bench.sh
#   BASELINE_HARNESS=/tmp/old-harness bench/download_bench.sh  # adds "base" rows: another build, side by side
#   BENCH_ROWS=main ENGINE_PREFIX="perf record -g -o /tmp/engine.perf" bench/download_bench.sh  # a profile
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
harness="$build_dir/src/harness/launcher-harness"
size_mib=${SIZE_MIB:-1024}
limited_mib=${LIMITED_MIB:-128}
limit_rate_mbps=${LIMIT_RATE_MBPS:-2}
series_mib=${SERIES_MIB:-64 256 1024 4096}
bench_rows=${BENCH_ROWS:-main limited resume series}
repeat=${REPEAT:-3}
for tool in nginx aria2c curl openssl /usr/bin/time sha256sum python3 taskset; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$harness" ] || { echo "missing: $harness (cmake --build $build_dir)" >&2; exit 1; }
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "0-$((CORES - 1))")
wants() { [[ " $bench_rows " == *" $1 "* ]]; }

work=$(mktemp -d /tmp/download-bench.XXXXXX)
chmod 755 "$work"
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  [ -n "${BENCH_DEBUG:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
[ -n "${BENCH_DEBUG:-}" ] && set -x

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for_port() { for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$1/" && return; sleep 0.05; done; }
mkdir -p "$work/www" "$work/logs" "$work/out"

# A throwaway CA and a certificate for 127.0.0.1 signed by it.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=bench CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > "$work/san.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -days 1 -extfile "$work/san.ext" -out "$work/server.pem" 2>/dev/null

# nginx: plain HTTP, HTTPS over HTTP/1.1, and HTTPS offering HTTP/2 (behind the relay).
http_port=$(free_port)
https_port=$(free_port)
h2_port=$(free_port)
limited_port=$(free_port)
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
    listen 127.0.0.1:$h2_port ssl http2;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
    root $work/www;
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
servers+=($!)
python3 bench/rate_relay.py "$limited_port" "$h2_port" "$((limit_rate_mbps * 1000000))" "$work/relayed.txt" &
servers+=($!)
wait_for_port "$http_port"
for _ in $(seq 100); do [ -f "$work/relayed.txt" ] && break; sleep 0.05; done

# make_package NAME MIB: random bytes at www/NAME.zip; sets `digest`.
make_package() {
  head -c "$(($2 * 1024 * 1024))" /dev/urandom > "$work/www/$1.zip"
  digest=$(sha256sum "$work/www/$1.zip" | cut -d' ' -f1)
}

# make_config URL: the launcher's configuration for the package at URL (with
# `digest`), served at the URL that `config_url` then names.
make_config() {
  local name
  name=config-$(echo "$1" | md5sum | cut -c1-8)
  cat > "$work/www/$name.json" <<JSON
{"schema_version":1,"game":{"id":"bench","name":"Bench","version":"1.0.0",
 "package_url":"$1","package_size":0,"package_sha256":"$digest",
 "executable":"game.exe"},"ui":{"assets":{"logo":"","background":"","install_banner":""},
 "download_button":{},"progress_bar":{}},"media_links":[],
 "install":{"desktop_shortcut_default":false,"start_menu_shortcut_default":false,
 "auto_start_default":false,"launch_after_install_default":false},"signature":""}
JSON
  config_url="http://127.0.0.1:$http_port/$name.json"
}

timed() { /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "${pin[@]}" "$@"; }

# The engine: load_config, start_download, then the input stays open until the
# download has completed or failed (the harness leaves when its input ends), or
# until the file `stop` appears. Commands run concurrently: each waits for the
# answer before it.
engine_input() {
  wait_line() {
    while ! grep -q -e "$1" -e '"err"' -e '"download://error"' "$work/answers.txt" 2>/dev/null; do
      [ -e "$work/stop" ] && return
      sleep 0.02
    done
  }
  echo '{"id":1,"cmd":"load_config","args":{}}'
  wait_line '"id":1,'
  echo "{\"id\":2,\"cmd\":\"start_download\",\"args\":{\"installPath\":\"$work/engine\"}}"
  wait_line '"download://complete"'
  if grep -q -e '"err"' -e '"download://error"' "$work/answers.txt"; then
    grep -e '"err"' -e '"download://error"' "$work/answers.txt" | cut -c1-300 >&2
  fi
}
harness_args() { echo --out "$work/answers.txt" --config-url "$config_url" --ca-file "$work/ca.pem"; }
# run_engine [FRESH]: one run of the engine to the end (FRESH=keep resumes the download).
run_engine() {
  [ "${1:-}" = keep ] || rm -rf "$work/engine"
  rm -f "$work/answers.txt" "$work/stop"
  mkdir -p "$work/engine" "$work/home"
  # shellcheck disable=SC2046
  engine_input | HOME="$work/home" timed ${ENGINE_PREFIX:-} "${engine_harness:-$harness}" $(harness_args) > "$work/engine-stdout.txt" \
    2> "$work/engine-stderr.txt"
}

rows=()
# measure SECTION NAME SCHEME MIB OUTPUT command...: runs the command (which
# times its downloader with `timed`), checks the file, and adds a row.
measure() {
  local section=$1 name=$2 scheme=$3 mib=$4 output=$5; shift 5
  local got runs=$repeat
  [ "${keep_output:-}" = 1 ] && runs=1  # a resume runs once: its first half is gone after it
  : > "$work/times.txt"
  for _ in $(seq "$runs"); do
    [ "${keep_output:-}" = 1 ] || rm -f "$output"
    "$@"
    got=$(sha256sum "$output" | cut -d' ' -f1)
    [ "$got" = "$digest" ] || { echo "$name over $scheme: wrong digest $got" >&2; exit 1; }
    awk '{ print $1, $2 + $3, $4 }' "$work/time.txt" >> "$work/times.txt"
  done
  # The median of each column (wall, CPU, RSS) over the runs.
  read -r wall last_cpu rss_kib < <(for column in 1 2 3; do
    cut -d' ' -f"$column" "$work/times.txt" | sort -g | awk '{ v[NR] = $1 } END { printf "%s ", v[int((NR + 1) / 2)] }'
  done; echo)
  echo "$section $name $scheme: $(tr '\n' ';' < "$work/times.txt")" >&2
  rows+=("$(awk -v sec="$section" -v name="$name" -v scheme="$scheme" -v w="$wall" -v c="$last_cpu" \
    -v r="$rss_kib" -v mib="$mib" \
    'BEGIN { printf "| %-7s | %-10s | %-5s | %6d | %8.2f | %8.0f | %8.2f | %8.1f |", sec, name, scheme, mib, w, mib / w, c, r / 1024 }')")
  rm -f "$output"
}

# measure_engine SECTION SCHEME MIB: the engine's row, and the baseline build's when one is given.
measure_engine() {
  if [ -n "${BASELINE_HARNESS:-}" ]; then
    engine_harness=$BASELINE_HARNESS measure "$1" base "$2" "$3" "$work/engine/game.zip" run_engine
  fi
  measure "$1" engine "$2" "$3" "$work/engine/game.zip" run_engine
}

# The CPU floor of a download with verification: curl's CPU for the transfer plus
# two SHA-256 passes over the package (the chunk hashes and the whole-file check).
floor_notes=()
sha_cpu() {
  /usr/bin/time -f "%U %S" -o "$work/sha-time.txt" "${pin[@]}" openssl dgst -sha256 "$1" > /dev/null
  awk '{ print $1 + $2 }' "$work/sha-time.txt"
}
note_floor() {  # LABEL ENGINE_CPU CURL_CPU SHA_CPU
  floor_notes+=("$(awk -v l="$1" -v e="$2" -v c="$3" -v s="$4" \
    'BEGIN { printf "%s: floor %.2f s (curl %.2f + 2 x sha256 %.2f); engine %.2f s = %.2fx", l, c + 2 * s, c, s, e, e / (c + 2 * s) }')")
}

aria2="aria2c -q -x8 -s8 -k8M --ca-certificate='$work/ca.pem' --allow-overwrite=true --auto-file-renaming=false \
  -d '$work/out' -o aria2.zip"

if wants main; then
  make_package game "$size_mib"
  sha=$(sha_cpu "$work/www/game.zip")
  # The package is in the page cache (it was just written), so this is the disk's speed.
  measure main "disk (dd)" - "$size_mib" "$work/out/dd.zip" timed dd if="$work/www/game.zip" of="$work/out/dd.zip" \
    bs=1M conv=fdatasync status=none
  for scheme in http https; do
    port=$http_port; [ "$scheme" = https ] && port=$https_port
    url="$scheme://127.0.0.1:$port/game.zip"
    make_config "$url"
    measure_engine main "$scheme" "$size_mib"
    engine_cpu=$last_cpu
    measure main aria2c "$scheme" "$size_mib" "$work/out/aria2.zip" timed bash -c "exec $aria2 '$url'"
    # The engine also verifies the package; this row does the same after aria2c.
    measure main aria2c+sha "$scheme" "$size_mib" "$work/out/aria2.zip" timed bash -c "$aria2 '$url' && openssl dgst -sha256 '$work/out/aria2.zip' > /dev/null"
    measure main curl "$scheme" "$size_mib" "$work/out/curl.zip" timed curl -s --cacert "$work/ca.pem" \
      -o "$work/out/curl.zip" "$url"
    note_floor "main $scheme" "$engine_cpu" "$last_cpu" "$sha"
    # The engine puts the file on the disk before it records the last chunks; this row does the same after curl.
    measure main curl+sync "$scheme" "$size_mib" "$work/out/curl.zip" timed bash -c "curl -s --cacert '$work/ca.pem' \
      -o '$work/out/curl.zip' '$url' && sync --data '$work/out/curl.zip'"
  done
fi

limited_url="https://127.0.0.1:$limited_port/limited.zip"
if wants limited || wants resume; then
  make_package limited "$limited_mib"
  make_config "$limited_url"
fi
if wants limited; then
  measure_engine limited h2 "$limited_mib"
  measure limited aria2c https "$limited_mib" "$work/out/aria2.zip" timed bash -c "exec $aria2 '$limited_url'"
  measure limited curl h2 "$limited_mib" "$work/out/curl.zip" timed curl -s --cacert "$work/ca.pem" \
    -o "$work/out/curl.zip" "$limited_url"
fi

# Resume: the client is killed once the relay has sent half the package, then
# run to the end; bytes fetched twice = all bytes relayed - the package's size.
resume_rows=()
relayed() { cat "$work/relayed.txt"; }
kill_half_way() {  # PID BASE: SIGKILL once half the package has been relayed since BASE
  local half=$((limited_mib * 1024 * 1024 / 2))
  while [ $(($(relayed) - $2)) -lt "$half" ]; do
    kill -0 "$1" 2>/dev/null || return
    sleep 0.02
  done
  kill -9 "$1" 2>/dev/null || true
}
resume_row() {  # NAME BASE KILLED_AT
  local all=$(($(relayed) - $2))
  read -r wall _ _ _ < "$work/time.txt"
  resume_rows+=("$(awk -v n="$1" -v k="$3" -v a="$all" -v s="$((limited_mib * 1048576))" -v w="$wall" \
    'BEGIN { printf "| %-10s | %9.1f | %9.1f | %11.1f | %8.2f |", n, k / 1048576, a / 1048576, (a - s) / 1048576, w }')")
}
if wants resume; then
  # The engine, killed half way, then started again over the same folder.
  base=$(relayed)
  rm -rf "$work/engine" "$work/answers.txt" "$work/stop"
  mkdir -p "$work/engine" "$work/home"
  # shellcheck disable=SC2046
  engine_input | HOME="$work/home" "${pin[@]}" "$harness" $(harness_args) > /dev/null 2>&1 &
  harness_pid=$!
  kill_half_way "$harness_pid" "$base"
  touch "$work/stop"
  wait "$harness_pid" 2>/dev/null || true
  killed_at=$(($(relayed) - base))
  keep_output=1 measure resume engine h2 "$limited_mib" "$work/engine/game.zip" run_engine keep
  resume_row engine "$base" "$killed_at"

  # aria2c keeps its control file beside the file; it saves it every second here (60 s by default).
  base=$(relayed)
  rm -f "$work/out/aria2.zip" "$work/out/aria2.zip.aria2"
  "${pin[@]}" aria2c -q -x8 -s8 -k8M --auto-save-interval=1 --ca-certificate="$work/ca.pem" \
    --auto-file-renaming=false -d "$work/out" -o aria2.zip "$limited_url" &
  aria2_pid=$!
  kill_half_way "$aria2_pid" "$base"
  wait "$aria2_pid" 2>/dev/null || true
  killed_at=$(($(relayed) - base))
  keep_output=1 measure resume aria2c https "$limited_mib" "$work/out/aria2.zip" timed aria2c -q -x8 -s8 -k8M \
    --auto-save-interval=1 --ca-certificate="$work/ca.pem" --auto-file-renaming=false -d "$work/out" \
    -o aria2.zip "$limited_url"
  resume_row aria2c "$base" "$killed_at"
fi

if wants series; then
  for mib in $series_mib; do
    make_package series "$mib"
    sha=$(sha_cpu "$work/www/series.zip")
    url="https://127.0.0.1:$https_port/series.zip"
    make_config "$url"
    measure_engine series https "$mib"
    engine_cpu=$last_cpu
    measure series curl https "$mib" "$work/out/curl.zip" timed curl -s --cacert "$work/ca.pem" \
      -o "$work/out/curl.zip" "$url"
    note_floor "series $mib MiB" "$engine_cpu" "$last_cpu" "$sha"
    rm -f "$work/www/series.zip"
  done
fi

cores="$(nproc) cores"
[ -n "${CORES:-}" ] && cores="clients on $CORES cores (taskset -c 0-$((CORES - 1))) of $(nproc)"
echo "Downloads from nginx on 127.0.0.1, $cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| section | tool       | proto |    MiB |   wall s |    MiB/s |    CPU s |  RSS MiB |"
echo "|---------|------------|-------|--------|----------|----------|----------|----------|"
printf '%s\n' "${rows[@]}"
if [ ${#floor_notes[@]} -gt 0 ]; then
  echo
  printf '%s\n' "${floor_notes[@]}"
fi
if [ ${#resume_rows[@]} -gt 0 ]; then
  echo
  echo "Kill at half way, then resume ($limited_mib MiB, $limit_rate_mbps MB/s a connection)"
  echo
  echo "| tool       | killed at | relayed   | fetched 2x  | resume s |"
  echo "|------------|-----------|-----------|-------------|----------|"
  printf '%s\n' "${resume_rows[@]}"
fi
echo
echo "engine: the harness process, with its SHA-256 of every chunk and of the whole file, and every event written to its answer file."
echo "aria2c+sha: aria2c, then openssl dgst -sha256 of the file (the engine's whole-file check; it also hashes each chunk)."
echo "curl+sync: curl, then fdatasync of the file (the engine flushes game.zip before it records the last chunks)."
echo "disk (dd): dd copies the package (from the page cache) with conv=fdatasync: the disk's durable write speed."
echo "limited: nginx offers HTTP/2 (h2) over TLS; aria2c speaks HTTP/1.1; each connection gets $limit_rate_mbps MB/s."
echo "resume: MiB, counted by the relay; fetched 2x = relayed in both runs - the package's size."
