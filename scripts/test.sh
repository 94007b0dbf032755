#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The page first: its build (ui/dist) is what the launcher embeds.
if [ "${LAUNCHER_SKIP_PAGE:-0}" != 1 ]; then
  bash scripts/test-page.sh
fi
build_dir=${BUILD_DIR:-build}
# A build folder configured before the page existed keeps the stand-in page in
# its cache: name the built page whenever there is one.
page_args=()
[ -f ui/dist/index.html ] && page_args=(-DLAUNCHER_PAGE_DIR="$PWD/ui/dist")
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DLAUNCHER_WERROR=${LAUNCHER_WERROR:-OFF} -DLAUNCHER_SANITIZE=${LAUNCHER_SANITIZE:-OFF} \
  "${page_args[@]}" ${LAUNCHER_CMAKE_ARGS:-}
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" -j "$(( $(nproc) * 2 ))" --output-on-failure ${CTEST_ARGS:-}
