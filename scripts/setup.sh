#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the program needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libjavascriptcoregtk-4.1-dev
  libglib2.0-dev libglib2.0-bin libgdk-pixbuf-2.0-dev libcairo2-dev libx11-dev libxi-dev
  nlohmann-json3-dev libsodium-dev libgnutls28-dev libbrotli-dev libpcre2-dev libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the formatting check
  clang-format
  # the fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizers' runtimes
  clang libclang-rt-14-dev
  # loaded at run time
  libayatana-appindicator3-1 libunity9 fonts-dejavu-core glib-networking
  # integration tests
  xvfb xauth openbox trayer xdotool wmctrl x11-utils x11-apps x11-xserver-utils dbus-daemon dbus-bin
  util-linux
  # a desktop of two monitors: X.Org with the dummy video driver, laid out with xrandr
  xserver-xorg-core xserver-xorg-video-dummy
  python3 python3-gi python3-dbusmock gir1.2-glib-2.0 gir1.2-gtk-3.0 gir1.2-webkit2-4.1
  gir1.2-ayatanaappindicator3-0.1 gir1.2-unity-7.0
  minisign openssl desktop-file-utils xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
