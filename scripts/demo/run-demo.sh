# The demonstration run: installs what is missing, builds the page, starts the
# local demonstration services (nginx over HTTPS on 127.0.0.1 with a throwaway
# CA), builds the launcher against them and starts it. Without a display the
# launcher runs in a virtual one and screenshots of its main states are saved
# to $DEMO_DIR/screenshots instead; `--tour` takes that way also with a display
# (the end-to-end check: it fails when a step does not happen).
#
# The launcher started on a display runs with a home folder of its own,
# $DEMO_HOME (default $DEMO_DIR/home-player, kept between runs), so the demonstration
# writes its games folder, shortcuts and menu entry there and not into yours.
# DEMO_HOME=$HOME runs it with your own home folder.
set -euo pipefail
tour=no
[ "${1:-}" = --tour ] && tour=yes
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
export DEMO_DIR=$(realpath -m "${DEMO_DIR:-$root/.cache/demo}")
heading() { printf '\n==> %s\n' "$*"; }

heading "Debian packages"
bash scripts/install-deps.sh

heading "the launcher page (npm packages, then the build)"
bash scripts/page-deps.sh
(cd ui && npm run build)

heading "demonstration services (nginx on 127.0.0.1:${DEMO_PORT:-18443})"
bash "$here/services.sh" start
trap 'bash "$here/services.sh" stop' EXIT
eval "$(bash "$here/services.sh" env)"

heading "the launcher"
build_dir=${BUILD_DIR:-build-demo}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_BUILD_TESTS=OFF \
  -DLAUNCHER_CONFIG_HOST="$DEMO_HOST" -DLAUNCHER_EXTRA_CA_FILE="$DEMO_CA"
cmake --build "$build_dir" -j "$(nproc)" --target velmora-game-launcher
launcher="$build_dir/src/shell/velmora-game-launcher"

if [ "$tour" = no ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  home=$(realpath -m "${DEMO_HOME:-$DEMO_DIR/home-player}")
  heading "starting the launcher (home folder $home)"
  if [ "$home" != "$(realpath -m "$HOME")" ]; then
    mkdir -p "$home/Desktop"
    # The display's key stays where it is when the home folder changes.
    [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ] && export XAUTHORITY="$HOME/.Xauthority"
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache"
  fi
  "$launcher"
else
  heading "touring the launcher in a virtual display"
  bash "$here/headless-tour.sh" "$launcher" "$DEMO_DIR/screenshots"
fi
