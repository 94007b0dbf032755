#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over every C++ source of src/ and tests/ in the
# build's compile database; any finding fails. Usage: check-tidy.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
[ -f "$build_dir/compile_commands.json" ] || { echo "no $build_dir/compile_commands.json: build first" >&2; exit 2; }
# The build passes a few g++-only warning flags that clang does not know.
run-clang-tidy -p "$build_dir" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  "$PWD/(src|tests)/.*\.cpp$" >"$build_dir/clang-tidy.log" 2>&1 || status=$?
if [ "${status:-0}" != 0 ] || grep -q 'error:' "$build_dir/clang-tidy.log"; then
  sed 's/\x1b\[[0-9;]*m//g' "$build_dir/clang-tidy.log" | grep -E '(warning|error|note):' | sort -u
  echo "clang-tidy: findings above (whole output: $build_dir/clang-tidy.log)" >&2
  exit 1
fi
echo "clang-tidy: $(grep -c '"file"' "$build_dir/compile_commands.json") translation units checked, no findings"
