#!/usr/bin/env bash
# Installs the Debian packages QUELDRA BANTO needs to build, run, test and benchmark.
# Only what is missing is installed; nothing happens when everything is present.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config clang-format clang-tidy ccache
    qt6-base-dev libgl-dev libzip-dev zlib1g-dev libdeflate-dev libssl-dev
    libgtest-dev libgmock-dev
    # desktop: icon themes for the toolbar and file-type icons
    oxygen-icon-theme adwaita-icon-theme hicolor-icon-theme
    # test peers and headless display
    zip unzip python3 7zip xvfb xauth imagemagick
    # fuzzing (fuzz/run.sh): clang with libFuzzer and the sanitizer runtimes
    clang libclang-rt-dev
    # benchmark peers, timing and profiling
    libarchive-tools pigz time linux-perf
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
