#!/usr/bin/env bash
# Extraction benchmark: a Deflate package of a few thousand files, 1 GiB unpacked,
# unpacked by install_game through launcher-harness, by Info-ZIP unzip and by
# bsdtar, side by side: wall time and CPU time (user + system) of each.
#
#   bench/install_bench.sh [BUILD_DIR]      (default: build)
#
# Work files go to $BENCH_DIR (default: a fresh folder under /tmp), removed at
# the end unless KEEP=1. The package is kept between runs in $BENCH_CACHE
# (default: /tmp/launcher-bench-cache) since making it takes a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
harness=$(realpath "$build/src/harness/launcher-harness")
[ -x "$harness" ] || { echo "build the harness first: $harness" >&2; exit 1; }
for tool in unzip bsdtar zip openssl python3; do
  command -v $tool >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

cache=${BENCH_CACHE:-/tmp/launcher-bench-cache}
work=${BENCH_DIR:-$(mktemp -d /tmp/launcher-bench-XXXXXX)}
mkdir -p "$cache" "$work"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
  [ "${KEEP:-0}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

package=$cache/package.zip
files=${BENCH_FILES:-3000}
total_mib=${BENCH_MIB:-1024}

# ---- the package: Game/ with nested folders, file sizes spread around the mean;
# content drawn from a 64-symbol alphabet, so Deflate shrinks it to about 3/4.
if [ ! -f "$package" ]; then
  echo "making the package ($files files, $total_mib MiB) ..." >&2
  rm -rf "$cache/src"
  python3 - "$cache/src" "$files" "$total_mib" <<'PY'
import os, random, sys
root, count, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
table = bytes((b % 64) + 48 for b in range(256))
total = mib * 1024 * 1024
weights = [random.uniform(0.2, 1.8) for _ in range(count)]
scale = total / sum(weights)
sizes = [int(w * scale) for w in weights]
sizes[-1] += total - sum(sizes)
for i, size in enumerate(sizes):
    folder = os.path.join(root, "Game", "data%02d" % (i % 40), "part%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "asset%05d.bin" % i), "wb") as f:
        f.write(os.urandom(size).translate(table))
with open(os.path.join(root, "Game", "game.exe"), "wb") as f:
    f.write(b"MZ" + os.urandom(4096))
PY
  (cd "$cache/src" && zip -q -r -6 "$package.tmp" Game)
  mv "$package.tmp" "$package"
  rm -rf "$cache/src"
fi
entries=$(python3 -c "import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))" "$package")
size_mib=$(( $(stat -c %s "$package") / 1024 / 1024 ))

# ---- a local configuration service (HTTPS on 127.0.0.1 with a throwaway CA).
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
cat > "$work/config.json" <<JSON
{"schema_version":1,"language":null,
 "game":{"id":"bench-1","name":"Bench Game","version":"1.0.0","package_url":"https://127.0.0.1/game.zip",
         "package_size":$(stat -c %s "$package"),"package_sha256":"","executable":"game.exe"},
 "ui":{"assets":{"logo":"","background":"","install_banner":""},"download_button":{},"progress_bar":{}},
 "media_links":[],
 "install":{"desktop_shortcut_default":false,"start_menu_shortcut_default":false,
            "auto_start_default":false,"launch_after_install_default":false},
 "signature":""}
JSON
python3 - "$work" > "$work/port" <<'PY' &
import http.server, ssl, sys, os
work = sys.argv[1]
body = open(os.path.join(work, "config.json"), "rb").read()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(work, "cert.pem"), os.path.join(work, "key.pem"))
s.socket = ctx.wrap_socket(s.socket, server_side=True)
print(s.server_address[1], flush=True)
s.serve_forever()
PY
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
config_url="https://127.0.0.1:$(cat "$work/port")/quarn/v1/ucenter/api/other/pc-downloader.php"

# Reads the package once so that every tool starts from the same warm cache.
cat "$package" > /dev/null

results=()
measure() {  # name, then the command; appends "name wall cpu"
  local name=$1; shift
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@"
  read -r wall user sys < "$work/time"
  results+=("$name $wall $(python3 -c "print(f'{$user + $sys:.2f}')")")
}

# install_game through the harness: load_config first, then install_game once
# its answer is in; the harness exits when its input ends and all is answered.
mkdir -p "$work/harness" "$work/home"
cp "$package" "$work/harness/game.zip"
: > "$work/answers"
cat > "$work/run_harness.sh" <<RUN
{
  echo '{"id":1,"cmd":"load_config","args":{}}'
  until grep -q '"id":1' "$work/answers"; do sleep 0.01; done
  echo '{"id":2,"cmd":"install_game","args":{"installBasePath":"$work/harness","options":[false,false,false,false]}}'
} | env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$work/home" \
    "$harness" --out "$work/answers" --config-url "$config_url" --ca-file "$work/cert.pem" \
    > "$work/harness.out" 2> "$work/harness.err"
RUN
measure "install_game (harness)" bash "$work/run_harness.sh"
if ! grep -q '"id":2,"ok"' "$work/answers"; then
  echo "install_game failed:" >&2; grep -v progress "$work/answers" >&2; exit 1
fi
installed=$(find "$work/harness/BenchGame" -type f | wc -l)
rm -rf "$work/harness"

mkdir -p "$work/unzip"
measure "unzip" unzip -q "$package" -d "$work/unzip"
rm -rf "$work/unzip"

mkdir -p "$work/bsdtar"
measure "bsdtar" bsdtar -xf "$package" -C "$work/bsdtar"
rm -rf "$work/bsdtar"

echo
echo "package: $size_mib MiB compressed, $entries entries (Deflate); install_game left $installed files"
printf '%-24s %10s %10s\n' "extractor" "wall (s)" "CPU (s)"
for r in "${results[@]}"; do
  name=${r% * *}; rest=${r##"$name "}
  printf '%-24s %10s %10s\n' "$name" ${rest}
done
