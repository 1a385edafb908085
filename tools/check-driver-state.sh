#!/usr/bin/env bash
# The one-driver-state check: lists the writable data (.data and .bss, not
# the relocated read-only data) of every object of the host driver library
# and fails, naming object and symbol, on anything but the driver state
# gDriverState (core/DriverState.h), the firmware service tables that the
# platform layer's InitializeFirmwareServices sets (platform/Globals.cpp) and
# the host build's hardware backend (platform/host/).
# Usage: tools/check-driver-state.sh path/to/libmanageability_driver.a
set -euo pipefail
lib="${1:?usage: $0 libmanageability_driver.a}"

allowed() {  # object symbol
  case "$1:$2" in
    DriverState.cpp.o:gDriverState) return 0 ;;
    Globals.cpp.o:*) return 0 ;;
    HardwareHost.cpp.o:*) return 0 ;;
  esac
  return 1
}

status=0
object=""
while IFS= read -r line; do
  if [[ "$line" =~ ^(.+\.o):[[:space:]]+file\ format ]]; then
    object="${BASH_REMATCH[1]}"
    continue
  fi
  # "<value> <flags> <section> <size> <name>": data objects only.
  read -r -a field <<<"$line"
  ((${#field[@]} >= 5)) || continue
  section="${field[-3]}"
  name="${field[-1]}"
  [[ "$section" == .data* || "$section" == .bss* ]] || continue
  [[ "$section" == .data.rel.ro* ]] && continue
  [[ "$name" == "$section" || "$name" == .L* ]] && continue
  if ! allowed "$object" "$name"; then
    echo "$object: writable global '$name' ($section) outside gDriverState: make it a member of DRIVER_STATE"
    status=1
  fi
done < <(objdump -t "$lib")

if ((status == 0)); then
  echo "driver state check: no writable globals outside gDriverState"
fi
exit $status
