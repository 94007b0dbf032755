#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with `cmake --install` and checks what a
# Linux desktop needs: the executable, a desktop entry that desktop-file-validate
# accepts and whose Exec= names the installed executable, and the icons in the hicolor
# theme at 32, 128 and 256 pixels. The prefix is given at install time, as a packager
# does, and is never the one the build was configured with; a prefix with a space
# shows the quoting of Exec=.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$configured" = /usr ]; then packaged=/opt/velmora; else packaged=/usr; fi

# install_into PREFIX EXPECTED_EXEC_LINE
install_into() {
  local prefix=$1 exec_line=$2
  local dest="$stage/${prefix//[^a-z]/_}"
  DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >/dev/null
  local root="$dest$prefix"

  [ -x "$root/bin/velmora-game-launcher" ] || fail "no executable at $prefix/bin/velmora-game-launcher"

  local entry="$root/share/applications/com.velmora.game-launcher.desktop"
  [ -f "$entry" ] || fail "no desktop entry at $entry"
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry installed under $prefix"
  grep -qx 'Categories=Game;' "$entry" || fail "the entry has no Categories=Game;"
  grep -qxF "$exec_line" "$entry" ||
    fail "installed under $prefix (configured for $configured): $(grep '^Exec=' "$entry"), expected $exec_line"
  grep -qx 'Icon=com.velmora.game-launcher' "$entry" || fail "Icon does not name the theme icon"

  for size in 32 128 256; do
    local icon="$root/share/icons/hicolor/${size}x${size}/apps/com.velmora.game-launcher.png"
    [ -f "$icon" ] || fail "no ${size} pixel icon"
    local dims
    dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$icon")
    [ "$dims" = "${size}x${size}" ] || fail "the ${size} pixel icon is $dims"
  done

  # Nothing but the launcher's own files: no test programs, no harness.
  local extra
  extra=$(cd "$dest" && find . -type f | grep -v -e '/bin/velmora-game-launcher$' -e '/share/applications/' -e '/share/icons/hicolor/' || true)
  [ -z "$extra" ] || fail "unexpected installed files: $extra"
  echo "installed under $prefix: $exec_line"
}

install_into "$packaged" "Exec=$packaged/bin/velmora-game-launcher"
install_into "/opt/Velmora Games" 'Exec="/opt/Velmora Games/bin/velmora-game-launcher"'
echo "installed layout is complete"
