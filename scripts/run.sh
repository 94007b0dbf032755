#!/usr/bin/env bash
# Installs what is missing, builds and starts the launcher.
# Until the window shell exists this starts the headless harness: type one
# request a line, e.g. {"id":1,"cmd":"get_disk_info","args":{"path":"/"}},
# and read the answers and events on standard output (end with Ctrl-D).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${LAUNCHER_CMAKE_ARGS:-}
cmake --build "$build_dir" -j "$(nproc)" --target launcher-harness
exec "$build_dir/src/harness/launcher-harness" --out - "$@"
