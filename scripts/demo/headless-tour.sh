#!/usr/bin/env bash
# Drives the launcher through its main states in a virtual display (Xvfb) and
# saves a screenshot of each: first start with the install dialog, download,
# pause and resume, installation finished, the sample game running, a restart showing the game
# installed, and an update to a newer version offered by the services.
#
# Usage: headless-tour.sh LAUNCHER OUT_DIR
# Needs the demonstration services running (services.sh start). The launcher
# runs with a throwaway home folder under $DEMO_DIR, so each tour starts fresh.
# Exits non-zero when a step does not happen in time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
launcher=$(realpath "$1")
out=$(realpath -m "$2")
DEMO_DIR=$(realpath -m "${DEMO_DIR:-$root/.cache/demo}")
export DEMO_DIR
TITLE="Velmora Game Launcher"
STEP_TIMEOUT=${DEMO_STEP_TIMEOUT:-120}   # seconds for a download and installation
mkdir -p "$out"

home="$DEMO_DIR/home"
rm -rf "$home"
mkdir -p "$home/Desktop"
install_root="$home/VelmoraGames"

xvfb_pid="" bus_pid="" launcher_pid="" display_file=$(mktemp)
cleanup() {
  stop_launcher
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
  # The tour leaves the services offering the first version again.
  bash "$here/services.sh" offer 1.0.0 >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$display_file")"
echo "virtual display $DISPLAY"

# A session bus of the tour's own for the web view (and no accessibility bus).
bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(echo "$bus_info" | sed -n 1p)
bus_pid=$(echo "$bus_info" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1

# A window manager places the game's window beside the launcher, as on a desktop.
wm_pid=""
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm_pid=$!
fi

step() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
# A picture of the launcher's window, or with "screen" of the whole display.
shot() {
  sleep "${2:-0}"
  if [ "${3:-}" = screen ]; then
    import -window root "$out/$1.png"
  else
    import -window root -crop "1000x625+$WX+$WY" +repage "$out/$1.png"
  fi
  echo "   screenshot $out/$1.png"
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 5))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
  return 1
}

start_launcher() {
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" VELMORA_DEMO_GAME_SECONDS=20 \
    "$launcher" >>"$out/launcher.log" 2>&1 &
  launcher_pid=$!
  wait_for 30 xdotool search --onlyvisible --name "^$TITLE\$" || fail "the launcher window did not appear"
  local wid
  wid=$(xdotool search --onlyvisible --name "^$TITLE\$" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  WX=$X WY=$Y
}

stop_launcher() {
  if [ -n "$launcher_pid" ] && kill -0 "$launcher_pid" 2>/dev/null; then
    kill "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
  fi
  launcher_pid=""
}

# Clicks at a point of the page (its 1000 x 625 coordinates).
click() { xdotool mousemove $((WX + $1)) $((WY + $2)) click 1; }
MAIN_BUTTON="150 567"
START_INSTALL="650 531"

installed_version_is() { grep -rqx "$1" --include=version.txt "$install_root"; }
game_window() { xdotool search --onlyvisible --name "^Velmora Demo Game $1\$"; }

step "first start: the install dialog opens over the page"
start_launcher
shot 01-first-start 4

step "start the installation"
click $START_INSTALL
shot 02-downloading 1
step "pause and resume the download"
click $MAIN_BUTTON
shot 03-paused 1
click $MAIN_BUTTON
wait_for "$STEP_TIMEOUT" installed_version_is 1.0.0 || { shot 04-not-installed; fail "version 1.0.0 was not installed"; }
shot 04-installed 2

step "launch the game"
click $MAIN_BUTTON
wait_for 20 game_window 1.0.0 || fail "the game did not start"
shot 05-game-running 1 screen

step "restart: the launcher knows the game is installed"
stop_launcher
start_launcher
shot 06-restart-installed 4

step "a newer version is offered"
stop_launcher
bash "$here/services.sh" offer 1.1.0
start_launcher
shot 07-update-available 4
click $MAIN_BUTTON
shot 08-update-dialog 1
click $START_INSTALL
wait_for "$STEP_TIMEOUT" installed_version_is 1.1.0 || { shot 09-not-updated; fail "version 1.1.0 was not installed"; }
shot 09-updated 2
click $MAIN_BUTTON
wait_for 20 game_window 1.1.0 || fail "the updated game did not start"
shot 10-updated-game-running 1 screen

echo "tour complete; screenshots in $out"
