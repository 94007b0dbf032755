#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demonstration and the
# benchmarks need. Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang clang-format clang-tidy libclang-rt-14-dev
  libgtest-dev libgmock-dev
  libcurl4-openssl-dev libssl-dev
  zlib1g-dev libdeflate-dev libbz2-dev liblzma-dev libzstd-dev
  libicu-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcpp-httplib-dev
  nginx-light openssl apache2 lighttpd lighttpd-mod-openssl
  xvfb xauth xdotool x11-utils imagemagick openbox dbus-x11
  zip unzip 7zip libarchive-tools python3 zstd xz-utils
  aria2 curl time desktop-file-utils
  chromium chromium-driver
  fonts-wqy-microhei fonts-tlwg-loma-otf fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  echo "installing ${#missing[@]} Debian packages (a few minutes on a fresh machine): ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm come with the machine (a newer Node than Debian's); the page build needs them.
command -v node >/dev/null && command -v npm >/dev/null || { echo "node and npm are required" >&2; exit 1; }
