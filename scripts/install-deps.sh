#!/usr/bin/env bash
# Installs what building, testing and running Kelvara needs on Debian 12.
set -euo pipefail

# Debian's qt6-charts-dev leaves out libqt6opengl6-dev, without which CMake does not find Qt Charts.
packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  libsndfile1-dev sox nlohmann-json3-dev libcli11-dev groff-base
  qt6-base-dev qt6-svg-dev qt6-charts-dev libqt6opengl6-dev qt6-multimedia-dev libgl-dev fonts-dejavu-core
  python3-dev pybind11-dev python3-numpy python3-pytest python3-dask python3-distributed python3-pip python3-venv
  python3-setuptools
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
