#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with `cmake --install` and checks what a
# Linux desktop needs: the executable, a desktop entry that desktop-file-validate
# accepts, and the icons in the hicolor theme at 32, 128 and 256 pixels.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/usr/local
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$stage$prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$root/bin/velmora-game-launcher" ] || fail "no executable at $prefix/bin/velmora-game-launcher"

entry="$root/share/applications/com.velmora.game-launcher.desktop"
[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
grep -qx 'Categories=Game;' "$entry" || fail "the entry has no Categories=Game;"
grep -qx "Exec=$prefix/bin/velmora-game-launcher" "$entry" || fail "Exec does not name the installed executable"
grep -qx 'Icon=com.velmora.game-launcher' "$entry" || fail "Icon does not name the theme icon"

for size in 32 128 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/com.velmora.game-launcher.png"
  [ -f "$icon" ] || fail "no ${size} pixel icon"
  dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$icon")
  [ "$dims" = "${size}x${size}" ] || fail "the ${size} pixel icon is $dims"
done

# Nothing but the launcher's own files: no test programs, no harness.
extra=$(cd "$stage" && find . -type f | grep -v -e '/bin/velmora-game-launcher$' -e '/share/applications/' -e '/share/icons/hicolor/' || true)
[ -z "$extra" ] || fail "unexpected installed files: $extra"
echo "installed layout is complete"
