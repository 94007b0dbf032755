#!/usr/bin/env bash
# Decode throughput of the ZIP reader per method, side by side with `unzip -t` and
# `7zz t`, on one ~100 MB file (shared libraries of this machine: real machine code and
# data, compressible like a game's binaries).
#
#   bench/zip_decode.sh [BUILD_DIR]     (default: build; needs the zip_read_tool target)
#
# Archives are made once into $ZIP_BENCH_DIR (default /tmp/zip_decode_bench) and reused.
set -euo pipefail

build_dir=${1:-build}
tool="$(realpath "$build_dir")/tests/installer/zip_read_tool"
[ -x "$tool" ] || { echo "build the zip_read_tool target first: cmake --build $build_dir --target zip_read_tool" >&2; exit 1; }
work=${ZIP_BENCH_DIR:-/tmp/zip_decode_bench}
mkdir -p "$work"
cd "$work"

if [ ! -f payload.bin ]; then
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f | sort | xargs cat 2>/dev/null |
    head -c 104857600 > payload.bin || true
fi

make_archive() {  # method archive command...
  local archive=$1; shift
  [ -f "$archive" ] || "$@" >/dev/null
}
make_archive store.zip zip -q -Z store store.zip payload.bin
make_archive deflate.zip zip -q -Z deflate deflate.zip payload.bin
make_archive bzip2.zip zip -q -Z bzip2 bzip2.zip payload.bin
make_archive deflate64.zip 7zz a -tzip -mm=Deflate64 deflate64.zip payload.bin
make_archive lzma.zip 7zz a -tzip -mm=LZMA lzma.zip payload.bin
make_archive xz.zip 7zz a -tzip -mm=XZ xz.zip payload.bin
if [ ! -f zstd.zip ]; then
  # No archiver writes Zstandard entries: wrap `zstd -c` output in ZIP headers.
  zstd -q -19 -T0 -c payload.bin > payload.zst
  python3 - <<'PY'
import struct, zlib
crc = 0
with open('payload.bin', 'rb') as f:
    for block in iter(lambda: f.read(1 << 20), b''):
        crc = zlib.crc32(block, crc)
size = __import__('os').path.getsize('payload.bin')
data = open('payload.zst', 'rb').read()
name = b'payload.bin'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0, 93, 0, 0, crc, len(data), size, len(name), 0) + name
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, (3 << 8) | 63, 63, 0, 93, 0, 0, crc, len(data), size,
                      len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
with open('zstd.zip', 'wb') as f:
    f.write(local + data + central + end)
PY
fi

# Best of three runs: "wall user+sys" in seconds, or "-" when the tool cannot decode it.
measure() {
  local best="" times
  times=$(mktemp)
  for _ in 1 2 3; do
    if ! /usr/bin/time -o "$times" -f '%e %U %S' "$@" >/dev/null 2>&1; then
      rm -f "$times"; echo "-"; return
    fi
    best=$( { [ -z "$best" ] || echo "$best"; awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$times"; } | sort -n | head -1)
  done
  rm -f "$times"
  echo "$best"
}

size_mb=$(( $(stat -c %s payload.bin) / 1048576 ))
printf 'payload: %s MiB\n\n' "$size_mb"
printf '%-10s %8s | %-16s %9s | %-16s | %-16s\n' method "zip MiB" "ours wall/cpu s" "ours MB/s" "unzip -t wall/cpu" "7zz t wall/cpu"
for method in store deflate deflate64 bzip2 lzma xz zstd; do
  archive=$method.zip
  ours=$(measure "$tool" "$archive")
  unzip_t=$(measure unzip -tqq "$archive")
  sevenzip=$(measure 7zz t "$archive")
  rate=$(awk -v s="$(stat -c %s payload.bin)" -v t="${ours%% *}" 'BEGIN { if (t > 0) printf "%.0f", s / t / 1e6; else print "-" }')
  printf '%-10s %8s | %-16s %9s | %-16s | %-16s\n' "$method" "$(( $(stat -c %s "$archive") / 1048576 ))" \
    "${ours/ //}" "$rate" "${unzip_t/ //}" "${sevenzip/ //}"
done
