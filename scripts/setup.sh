#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the headless GUI need.
# Idempotent: packages already present are left alone. Runs as root, or through sudo.
#   bash scripts/setup.sh [EXTRA-PACKAGE]...   also installs the given packages (the race's peers)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkgconf ccache patch
  libfftw3-dev libkissfft-dev
  juce-modules-source
  libgtest-dev libgmock-dev libbenchmark-dev
  libasound2-dev libjack-jackd2-dev
  libfreetype-dev libfontconfig-dev fontconfig-config libpng-dev libjpeg-dev zlib1g-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  xvfb xauth xdotool imagemagick
  lilv-utils lv2-dev sordi sox
  libflac-dev
  jackd2
  clang-14 libclang-rt-14-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
