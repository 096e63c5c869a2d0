#!/usr/bin/env bash
# Installs what the project builds with, on Debian: gcc and clang (with its libFuzzer
# and sanitizer runtimes, for the fuzz targets), CMake, GoogleTest, and the libraries
# that the benchmark compares us with. Does nothing when all is there.
set -euo pipefail

packages=(cmake make g++ clang libclang-rt-14-dev pkg-config libgtest-dev libbenchmark-dev zlib1g-dev libdeflate-dev liblz4-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -q >/dev/null
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
