#!/usr/bin/env bash
# Builds the demonstration game package for one version: a ZIP archive whose one
# top folder holds the game program (a small GTK window saying its version), a
# read-me and a version file.
# Usage: make-game.sh VERSION OUT_DIR   -> OUT_DIR/velmora-demo-VERSION.zip
set -euo pipefail
version=$1
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

top="$work/Velmora Demo"
mkdir -p "$top"
# shellcheck disable=SC2046
gcc -O2 -Wall -Wextra -o "$top/velmora-game" "$here/sample-game/velmora-game.c" \
  -DGAME_VERSION="\"$version\"" $(pkg-config --cflags --libs gtk+-3.0)
strip "$top/velmora-game"
printf '%s\n' "$version" > "$top/version.txt"
# Game data: pseudo-random bytes (the same for every build of a version), so the
# package is large enough for the launcher to show its progress.
mkdir -p "$top/data"
size_mb=${DEMO_PACKAGE_MB:-40}
head -c $((size_mb * 1048576)) /dev/zero |
  openssl enc -aes-128-ctr -nosalt -K "$(printf '%s' "$version" | sha256sum | cut -c1-32)" \
    -iv 00000000000000000000000000000000 > "$top/data/assets.pak"
cat > "$top/README.txt" <<TXT
Velmora Demo Game $version

A stand-in game for the launcher's demonstration: it opens one window that
says which version it is. Start it with ./velmora-game.
TXT
# Fixed times keep the archive the same from one build to the next.
find "$top" -exec touch -d '2026-01-01 00:00:00' {} +
rm -f "$out/velmora-demo-$version.zip"
(cd "$work" && zip -q -X -r -n .pak "$out/velmora-demo-$version.zip" "Velmora Demo")
echo "$out/velmora-demo-$version.zip"
