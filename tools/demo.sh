#!/usr/bin/env bash
# The demo: installs what is missing, builds ManageabilityDxe.efi and our
# boot-manager application, and boots them in OVMF under QEMU with the
# default scenario, printing the serial console as it comes. The application
# loads and starts the driver, reports its checks and powers the machine off;
# a timeout ends QEMU in any case.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/setup.sh

echo "== building the target images (build/target)"
build_log=$(mktemp)
trap 'rm -f "$build_log"' EXIT
if ! { cmake --preset target && cmake --build --preset target; } >"$build_log" 2>&1; then
  cat "$build_log"
  echo "== the target build failed" >&2
  exit 1
fi
echo "== ManageabilityDxe.efi: $(stat -c %s build/target/src/ManageabilityDxe.efi) bytes"
echo "== booting OVMF under QEMU; the serial console follows"
echo
exec bash tests/qemu/run-qemu.sh --target-dir build/target --scenario default --show
