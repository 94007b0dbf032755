#!/usr/bin/env bash
# The launcher's shell against a minimal WebKitGTK program (bench/minimal_webkit.c,
# built here), both under one private Xvfb display, running the same injected
# script (bench/bench.js) and loading the same page (the one the launcher embeds,
# which the minimal program serves from its folder):
#   - time from exec to the first injected script,
#   - idle RSS and PSS summed over the program and its WebKit child processes,
#   - time to deliver a burst of 10,000 progress events from a worker thread,
#     and whether any was lost or reordered.
# The two programs run in turns, BENCH_ROUNDS times each (default 7): start-up is
# the fastest round (a busy machine only ever adds time), the other measures the
# median of the rounds. Single runs scatter widely on a shared machine.
# Usage: bench/shell_bench.sh [BUILD_DIR]   (default: build; needs velmora-shell-test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
launcher="$build/tests/shell/velmora-shell-test"
[ -x "$launcher" ] || { echo "build velmora-shell-test first ($launcher)" >&2; exit 1; }
rounds=${BENCH_ROUNDS:-7}
page_dir=$(sed -n 's/^LAUNCHER_PAGE_DIR:PATH=//p' "$build/CMakeCache.txt")
[ -f "$page_dir/index.html" ] || { echo "no page folder in $build/CMakeCache.txt" >&2; exit 1; }
echo "page: $page_dir"
case "$page_dir" in */standin-page) echo "note: the stand-in page; build ui/dist and configure again for the real one" >&2 ;; esac

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

gcc -O2 -o "$work/minimal-webkit" "$root/bench/minimal_webkit.c" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME

descendants() {  # the process and all its descendants
  echo "$1"
  for child in $(pgrep -P "$1" || true); do descendants "$child"; done
}
memory_kb() {  # "rss pss" summed over the process tree
  local rss=0 pss=0 r p
  for pid in $(descendants "$1"); do
    read -r r p < <(awk '/^Rss:/{r=$2} /^Pss:/{p=$2} END{print r+0, p+0}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo "0 0")
    rss=$((rss + r)); pss=$((pss + p))
  done
  echo "$rss $pss"
}

run_one() {  # name executable [args] -> one line "startup_ms rss_kb pss_kb burst_ms received reordered"
  local name=$1 exe=$2 out="$work/$1.out"
  shift 2
  rm -rf "$work/home-$name"
  mkdir -p "$work/home-$name"
  local t0 startup_ms rss_kb pss_kb burst_ms received reordered
  t0=$(date +%s%3N)
  HOME="$work/home-$name" "$exe" "$root/bench/bench.js" "$@" >"$out" 2>&1 &
  local pid=$!
  for _ in $(seq 600); do grep -q '^idle' "$out" && break; sleep 0.05; done
  sleep 0.3
  read -r rss_kb pss_kb < <(memory_kb $pid)
  for _ in $(seq 1200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  startup_ms=$(( $(awk '/^first_script_ms/{print $2}' "$out") - t0 ))
  read -r burst_ms received reordered < <(awk '/^burst_ms/{print $2, $4, $6}' "$out")
  echo "$startup_ms $rss_kb $pss_kb $burst_ms $received $reordered"
}

# One untimed run of each first: the first program on a new display pays for
# starting the session and accessibility buses, and both find their files cached.
run_one launcher "$launcher" >/dev/null
run_one minimal "$work/minimal-webkit" "$page_dir" >/dev/null
for ((round = 1; round <= rounds; round++)); do
  run_one launcher "$launcher" >>"$work/launcher.rounds"
  run_one minimal "$work/minimal-webkit" "$page_dir" >>"$work/minimal.rounds"
done
median() {  # file column -> the column's median over the rounds
  awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR] = $1} END{print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
fewest() { awk -v c="$2" 'NR == 1 || $c < v {v = $c} END{print v}' "$1"; }
most() { awk -v c="$2" 'NR == 1 || $c > v {v = $c} END{print v}' "$1"; }
l=("$(fewest "$work/launcher.rounds" 1)") m=("$(fewest "$work/minimal.rounds" 1)")
for c in 2 3 4; do l+=("$(median "$work/launcher.rounds" $c)"); m+=("$(median "$work/minimal.rounds" $c)"); done
l+=("$(fewest "$work/launcher.rounds" 5)" "$(most "$work/launcher.rounds" 6)")
m+=("$(fewest "$work/minimal.rounds" 5)" "$(most "$work/minimal.rounds" 6)")
echo "$rounds rounds: start-up the fastest, memory and burst the median; events: fewest received / most reordered in any round"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '| %-34s | %12s | %12s | %6s |\n' "measure" "launcher" "minimal" "ratio"
printf '|%s|%s|%s|%s|\n' "------------------------------------" "--------------" "--------------" "--------"
printf '| %-34s | %12s | %12s | %6s |\n' "exec to first script (ms)" "${l[0]}" "${m[0]}" "$(ratio "${l[0]}" "${m[0]}")"
printf '| %-34s | %12s | %12s | %6s |\n' "idle RSS, all processes (MiB)" "$((${l[1]%.*} / 1024))" "$((${m[1]%.*} / 1024))" "$(ratio "${l[1]}" "${m[1]}")"
printf '| %-34s | %12s | %12s | %6s |\n' "idle PSS, all processes (MiB)" "$((${l[2]%.*} / 1024))" "$((${m[2]%.*} / 1024))" "$(ratio "${l[2]}" "${m[2]}")"
printf '| %-34s | %12s | %12s | %6s |\n' "10,000 events delivered (ms)" "${l[3]}" "${m[3]}" "$(ratio "${l[3]}" "${m[3]}")"
printf '| %-34s | %12s | %12s | %6s |\n' "events received / reordered" "${l[4]} / ${l[5]}" "${m[4]} / ${m[5]}" ""
