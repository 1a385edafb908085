#!/usr/bin/env bash
# Builds ManageabilityDxe.efi twice from clean and compares the bytes: once
# from this source tree, once from a copy of it at another path, each in a
# new build folder of its own, the second link at least a second after the
# first. A time stamp, a date or a build path in the image makes the two
# differ. Only the driver image is built (the target preset's flags).
#
#   reproducible-build.sh
#
# Prints the size and SHA-256 of both images; exits 1 when they differ.
set -euo pipefail

SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/reproducible.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# What the target preset reads: the top-level lists, the toolchain, the
# driver and the QEMU applications' list (the top level adds it).
COPY=$WORK/elsewhere/ManageabilityDxe-copy
mkdir -p "$COPY/tests"
cp -r "$SOURCE/CMakeLists.txt" "$SOURCE/CMakePresets.json" "$SOURCE/cmake" "$SOURCE/src" "$COPY/"
cp -r "$SOURCE/tests/qemu" "$COPY/tests/"

build() {  # build SOURCE_TREE BUILD_FOLDER
  (cd "$1" && cmake --preset target -B "$2" >/dev/null)
  cmake --build "$2" --target ManageabilityDxe >/dev/null
  local image=$2/src/ManageabilityDxe.efi
  echo "$(stat -c %s "$image") bytes  $(sha256sum "$image" | cut -d' ' -f1)  $1 -> $2"
}

build "$SOURCE" "$WORK/first"
start=$(date +%s)
while (($(date +%s) == start)); do sleep 0.1; done
build "$COPY" "$WORK/second/build-in-a-longer-folder"

if cmp -s "$WORK/first/src/ManageabilityDxe.efi" "$WORK/second/build-in-a-longer-folder/src/ManageabilityDxe.efi"; then
  echo "PASS reproducible: both builds gave the same bytes"
else
  echo "FAIL reproducible: the two builds differ at these bytes (offset, first, second; octal):"
  cmp -l "$WORK/first/src/ManageabilityDxe.efi" "$WORK/second/build-in-a-longer-folder/src/ManageabilityDxe.efi" | head -20 || true
  exit 1
fi
