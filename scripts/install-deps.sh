#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (with --board,
# also the board tools'), when any is missing: apt-get directly as root,
# through sudo otherwise.
set -euo pipefail

# The build and the tests.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-tidy cppcheck libgtest-dev libbenchmark-dev valgrind gcc-arm-none-eabi
          libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm gdb-multiarch python3
          nlohmann-json3-dev neovim lld chromium wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32)
# Node.js and npm for the web page: the machine's own when it has them.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# --board: what flashing, watching and asking a real board need as well.
if [ "${1:-}" = "--board" ]; then
  packages+=(openocd picocom stlink-tools dfu-util)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: need root or sudo to install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
