#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  clang clang-format clang-tidy libclang-rt-14-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-webengine-dev libjs-leaflet \
  libgl-dev libxkbcommon-dev \
  libmpv-dev mpv ffmpeg \
  libusb-1.0-0-dev libumockdev-dev umockdev \
  libgsf-1-dev nlohmann-json3-dev libcli11-dev libcpp-httplib-dev \
  libturbojpeg0-dev libjpeg-dev libjpeg-turbo-progs python3-xlrd python3 \
  fonts-nanum xvfb xauth x11-utils imagemagick xdotool locales \
  dbus dbus-x11 \
  desktop-file-utils appstream dpkg-dev file man-db binutils >/dev/null

# The camera's users run a Korean desktop; the viewer is tested under it.
if ! locale -a 2>/dev/null | grep -qix 'ko_KR\.utf-\?8'; then
  if grep -q '^# *ko_KR\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i 's/^# *\(ko_KR\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^ko_KR\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'ko_KR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
