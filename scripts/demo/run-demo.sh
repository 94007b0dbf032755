#!/usr/bin/env bash
# The demonstration run: installs what is missing, builds the page, starts the
# local demonstration services (nginx over HTTPS on 127.0.0.1 with a throwaway
# CA), builds the launcher against them and starts it. Without a display the
# launcher runs in a virtual one and screenshots of its main states are saved
# to $DEMO_DIR/screenshots instead; `--tour` takes that way also with a display
# (the end-to-end check: it fails when a step does not happen).
set -euo pipefail
tour=no
[ "${1:-}" = --tour ] && tour=yes
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
export DEMO_DIR=$(realpath -m "${DEMO_DIR:-$root/.cache/demo}")

bash scripts/install-deps.sh
(cd ui && npm ci --no-audit --no-fund && npm run build)

bash "$here/services.sh" start
trap 'bash "$here/services.sh" stop' EXIT
eval "$(bash "$here/services.sh" env)"

build_dir=${BUILD_DIR:-build-demo}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_BUILD_TESTS=OFF \
  -DLAUNCHER_CONFIG_HOST="$DEMO_HOST" -DLAUNCHER_EXTRA_CA_FILE="$DEMO_CA"
cmake --build "$build_dir" -j "$(nproc)" --target velmora-game-launcher
launcher="$build_dir/src/shell/velmora-game-launcher"

if [ "$tour" = no ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$launcher"
else
  echo "touring the launcher in a virtual display"
  bash "$here/headless-tour.sh" "$launcher" "$DEMO_DIR/screenshots"
fi
