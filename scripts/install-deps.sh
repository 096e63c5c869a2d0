#!/usr/bin/env bash
# Installs what the project builds with, on Debian: gcc and clang (with its libFuzzer
# and sanitizer runtimes, for the fuzz targets), CMake, nasm for the
# DOS stub and DOSBox to test it, the aarch64 cross compiler for the aarch64 stub and
# qemu's user-mode emulator to test it, mingw-w64 for the Windows stub and Wine to test
# it, GoogleTest, the sfx tool's command-line and JSON
# libraries, the libraries that the benchmarks compare us with, and the peers' own
# programs that bench/peers.sh runs. Does nothing when all is there.
set -euo pipefail

packages=(cmake make g++ clang libclang-rt-14-dev pkg-config nasm dosbox g++-aarch64-linux-gnu qemu-user-static libgtest-dev libcli11-dev nlohmann-json3-dev libbenchmark-dev
          zlib1g-dev libdeflate-dev liblz4-dev libzstd-dev gzip zip libdeflate-tools lz4 zstd arj jlha-utils)
# sfx's counts with their thousands parted.
packages+=(libfmt-dev)
# GNU time, for the peak memory that bench/build_memory.sh reads.
packages+=(time)
# The Windows stub: mingw-w64 builds it, Wine runs it in the tests.
packages+=(g++-mingw-w64-x86-64 wine wine64)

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
