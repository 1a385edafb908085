#!/usr/bin/env bash
# Makes sure everything the build, the tests and the demo need is installed.
# On a Debian machine as root it installs what is missing with apt-get; as
# any other user it prints the one command that would install it and fails.
# Quick and silent (one line) when everything is already there.
set -euo pipefail

# What each package is for:
#   clang, lld            both builds; lld-link links the PE32+ images
#   libclang-rt-dev       AddressSanitizer, UBSan and libFuzzer runtimes
#   cmake, ninja-build    the build system
#   libgtest-dev          GoogleTest for the host tests
#   qemu-system-x86, ovmf the real-firmware run
#   mtools, dosfstools    the FAT disk images QEMU boots from
REQUIRED_PACKAGES=(
  clang lld libclang-rt-dev cmake ninja-build libgtest-dev
  qemu-system-x86 ovmf mtools dosfstools
)

package_installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" == installed ]]
}

missing=()
for package in "${REQUIRED_PACKAGES[@]}"; do
  package_installed "$package" || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  echo "setup: all required packages are installed"
  exit 0
fi

if ((EUID != 0)); then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
