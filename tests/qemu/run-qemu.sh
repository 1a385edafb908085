#!/usr/bin/env bash
# Boots the boot-manager application and ManageabilityDxe.efi in OVMF under
# QEMU and reads the application's check lines from the serial console.
#
#   run-qemu.sh [--target-dir DIR] [--scenario NAME] [--log FILE]
#               [--keep-vars FILE] [--timeout SECONDS] [--show]
#
#   --target-dir  build folder of the target preset (default: build/target)
#   --scenario    tests/qemu/scenarios/NAME.sh: extra disks and the checks
#                 that must pass (default: default)
#   --log         where to keep the raw serial log (default: a temporary file)
#   --keep-vars   copy the machine's variable store here after the run
#   --timeout     QEMU is killed after this many seconds (default: 120)
#   --show        print the serial console live, cleaned of terminal escapes
#
# The machine: q35, 256 MiB, OVMF as pflash (code read-only, a private copy
# of the variable store), no network, headless. The boot disk on AHCI port 0
# holds the application as \EFI\BOOT\BOOTX64.EFI, which OVMF's removable-
# media fallback boots, and \ManageabilityDxe.efi. A scenario may put more
# files on it and add disks (see the "disk" and "disk_file" functions).
#
# Fails unless QEMU powers off by itself in time, every CHECK line says PASS,
# every check the scenario expects is there, and the SUMMARY line agrees.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TARGET_DIR=$HERE/../../build/target
SCENARIO=default
LOG=
KEEP_VARS=
TIMEOUT=120
SHOW=0

usage() { sed -n '4,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }

while (($# > 0)); do
  case $1 in
    --target-dir) TARGET_DIR=$2; shift 2 ;;
    --scenario) SCENARIO=$2; shift 2 ;;
    --log) LOG=$2; shift 2 ;;
    --keep-vars) KEEP_VARS=$2; shift 2 ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    --show) SHOW=1; shift ;;
    *) usage ;;
  esac
done

OVMF_CODE=${OVMF_CODE:-/usr/share/OVMF/OVMF_CODE_4M.fd}
OVMF_VARS=${OVMF_VARS:-/usr/share/OVMF/OVMF_VARS_4M.fd}
MKFS_FAT=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
export MTOOLS_SKIP_CHECK=1

fail() { echo "qemu: $*" >&2; exit 1; }

for tool in qemu-system-x86_64 mcopy mmd "$MKFS_FAT"; do
  command -v "$tool" >/dev/null || fail "$tool not found (run tools/setup.sh)"
done
for file in "$OVMF_CODE" "$OVMF_VARS"; do
  [[ -f $file ]] || fail "$file not found (run tools/setup.sh)"
done
SCENARIO_FILE=$HERE/scenarios/$SCENARIO.sh
[[ -f $SCENARIO_FILE ]] || fail "no scenario $SCENARIO_FILE"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qemu-run.XXXXXX")
QEMU_PID=
cleanup() {
  [[ -n $QEMU_PID ]] && kill "$QEMU_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
LOG=${LOG:-$WORK/serial.log}

# ---------------------------------------------------------------------------
# Disks. A disk is a FAT image made from a list of files and attached to the
# machine as its kind says:
#   boot  AHCI port 0, first in the firmware's boot order (one per machine)
#   ahci  the next free port of the q35 AHCI controller
#   gpt   the same, partitioned: a GUID partition table whose one basic-data
#         partition holds the FAT volume
#   usb   a USB stick on an XHCI controller
#   nvme  an NVMe namespace
# ---------------------------------------------------------------------------
DISKS=()
declare -A DISK_KIND=() DISK_FILES=()
EXPECTED_CHECKS=()

# disk NAME KIND: declares a disk.
disk() {
  [[ -z ${DISK_KIND[$1]+set} ]] || fail "disk $1 declared twice"
  case $2 in boot | ahci | gpt | usb | nvme) ;; *) fail "disk $1: unknown kind $2" ;; esac
  DISKS+=("$1")
  DISK_KIND[$1]=$2
  DISK_FILES[$1]=
}

# disk_file NAME SOURCE DEST: puts SOURCE on disk NAME at path DEST (forward
# slashes, no leading slash, e.g. EFI/BOOT/BOOTX64.EFI).
disk_file() {
  [[ -n ${DISK_KIND[$1]+set} ]] || fail "disk_file: no disk $1"
  [[ -f $2 ]] || fail "disk_file: $2 not found (has the target preset been built?)"
  DISK_FILES[$1]+="$2|$3"$'\n'
}

# expect_check NAME: the run fails unless "CHECK NAME: PASS" appears.
expect_check() { EXPECTED_CHECKS+=("$1"); }

# expect_line TEXT: the run fails unless a console line (of the application
# or of an image it had started) contains TEXT.
EXPECTED_LINES=()
expect_line() { EXPECTED_LINES+=("$1"); }

# press_key_after LINE KEY DONE: once a console line contains LINE, types
# KEY (a QEMU key name such as f6) on the machine's keyboard through the
# QEMU monitor, and types it again every second until a line contains DONE.
# The application prints LINE when it is ready for the key and DONE when it
# has seen it; a key typed while the firmware's keyboard driver is still
# starting is lost, and the next one is not.
KEY_PRESSES=()
press_key_after() { KEY_PRESSES+=("$1|$2|$3"); }

# make_fat_image NAME [IMAGE [KIB]]: the FAT volume of disk NAME, KIB
# kilobytes (32 MiB unless given), in IMAGE ($WORK/NAME.img unless given).
make_fat_image() {
  local name=$1 image=${2:-$WORK/$1.img} source dest dir
  "$MKFS_FAT" -C -n "${name^^}" "$image" "${3:-32768}" >/dev/null
  while IFS='|' read -r source dest; do
    [[ -n $source ]] || continue
    dir=
    local parts
    IFS=/ read -ra parts <<<"$(dirname "$dest")"
    for part in "${parts[@]}"; do
      [[ $part == . ]] && continue
      dir+=/$part
      mmd -i "$image" "::$dir" 2>/dev/null || true
    done
    mcopy -o -i "$image" "$source" "::/$dest"
  done <<<"${DISK_FILES[$name]}"
}

# Little-endian bytes of a number, as printf escapes: le VALUE BYTES.
le() {
  local value=$1 count=$2 index
  for ((index = 0; index < count; index++)); do
    printf '\\x%02x' $(((value >> (8 * index)) & 0xFF))
  done
}
# put IMAGE OFFSET ESCAPES: writes the bytes at OFFSET of IMAGE.
put() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# The CRC-32 of a file, as gzip's trailer carries it (little-endian).
crc32_of() { gzip -c <"$1" | tail -c8 | head -c4; }

# make_gpt_image NAME: a 32 MiB disk with a protective MBR, the primary and
# backup GUID partition tables (CRCs included, as the firmware checks
# them) and one basic-data partition from LBA 2048 holding the FAT volume.
GPT_SECTORS=65536
make_gpt_image() {
  local name=$1 image=$WORK/$1.img volume=$WORK/$1.part entries=$WORK/$1.entries header=$WORK/$1.header
  local last=$((GPT_SECTORS - 1)) part_sectors=$((GPT_SECTORS - 2048 - 34))
  make_fat_image "$name" "$volume" $((part_sectors / 2))
  truncate -s $((GPT_SECTORS * 512)) "$image"
  dd if="$volume" of="$image" bs=512 seek=2048 conv=notrunc status=none
  # Protective MBR: one entry of type 0xEE over the whole disk.
  put "$image" 446 "\\x00\\x00\\x02\\x00\\xee\\xff\\xff\\xff$(le 1 4)$(le "$last" 4)"
  put "$image" 510 '\x55\xaa'
  # Entry 1: basic-data type EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, its own
  # unique GUID, first and last LBA.
  truncate -s 0 "$entries"
  truncate -s 16384 "$entries"
  put "$entries" 0 '\xa2\xa0\xd0\xeb\xe5\xb9\x33\x44\x87\xc0\x68\xb6\xb7\x26\x99\xc7'
  put "$entries" 16 '\x5c\x0e\x2a\x71\x9d\x41\x4b\x4e\x8f\x36\x12\xc4\x0b\x5e\x93\xa7'
  put "$entries" 32 "$(le 2048 8)$(le $((2048 + part_sectors - 1)) 8)"
  # Header: signature, revision 1.0, size 92, CRC (0 while it is computed),
  # my LBA, alternate LBA, usable range, disk GUID, entries LBA, 128 entries
  # of 128 bytes, the entries' CRC.
  write_gpt_header() {
    local my=$1 alternate=$2 entries_lba=$3 offset=$4
    truncate -s 0 "$header"
    truncate -s 92 "$header"
    put "$header" 0 "EFI PART$(le 0x00010000 4)$(le 92 4)$(le 0 4)$(le 0 4)$(le "$my" 8)$(le "$alternate" 8)"
    put "$header" 40 "$(le 34 8)$(le $((GPT_SECTORS - 34)) 8)"
    put "$header" 56 '\x6d\x51\x3c\x12\x88\x4e\x47\x40\xa1\x0b\x2f\x65\x19\xd3\x7e\x44'
    put "$header" 72 "$(le "$entries_lba" 8)$(le 128 4)$(le 128 4)"
    crc32_of "$entries" | dd of="$header" bs=1 seek=88 conv=notrunc status=none
    crc32_of "$header" | dd of="$header" bs=1 seek=16 conv=notrunc status=none
    dd if="$header" of="$image" bs=1 seek="$offset" conv=notrunc status=none
  }
  write_gpt_header 1 "$last" 2 512
  write_gpt_header "$last" 1 $((GPT_SECTORS - 33)) $((last * 512))
  dd if="$entries" of="$image" bs=512 seek=2 conv=notrunc status=none
  dd if="$entries" of="$image" bs=512 seek=$((GPT_SECTORS - 33)) conv=notrunc status=none
  rm -f "$volume" "$entries" "$header"
}

QEMU_DISK_ARGS=()
attach_disks() {
  local name image ahci_port=1 have_xhci=0
  for name in "${DISKS[@]}"; do
    image=$WORK/$name.img
    QEMU_DISK_ARGS+=(-drive "if=none,id=$name,format=raw,file=$image")
    case ${DISK_KIND[$name]} in
      boot) QEMU_DISK_ARGS+=(-device "ide-hd,drive=$name,bus=ide.0,bootindex=0") ;;
      ahci | gpt) QEMU_DISK_ARGS+=(-device "ide-hd,drive=$name,bus=ide.$ahci_port"); ahci_port=$((ahci_port + 1)) ;;
      usb)
        ((have_xhci)) || QEMU_DISK_ARGS+=(-device qemu-xhci,id=xhci)
        have_xhci=1
        QEMU_DISK_ARGS+=(-device "usb-storage,bus=xhci.0,drive=$name,removable=on") ;;
      nvme) QEMU_DISK_ARGS+=(-device "nvme,drive=$name,serial=QEMU-$name") ;;
    esac
  done
}

# Every scenario boots the application from the boot disk; the application
# loads the driver from the same volume.
disk boot boot
disk_file boot "$TARGET_DIR/tests/qemu/BootManagerApp.efi" EFI/BOOT/BOOTX64.EFI
disk_file boot "$TARGET_DIR/src/ManageabilityDxe.efi" ManageabilityDxe.efi
# shellcheck source=scenarios/default.sh
source "$SCENARIO_FILE"
for name in "${DISKS[@]}"; do
  if [[ ${DISK_KIND[$name]} == gpt ]]; then make_gpt_image "$name"; else make_fat_image "$name"; fi
done
attach_disks

# ---------------------------------------------------------------------------
# The run.
# ---------------------------------------------------------------------------
clean_log() {
  # CSI sequences, other two-byte escapes, then the remaining control
  # characters (CR included) apart from tab and newline. Unbuffered, so the
  # demo shows each line as it comes.
  LC_ALL=C sed -u -E $'s|\x1b\\[[0-?]*[ -/]*[@-~]||g; s|\x1b[()][0-9A-Za-z]||g; s|\x1b[@-_]||g; s|[\x01-\x08\x0b-\x1f]||g' "$@"
}

# KVM when /dev/kvm is usable, else TCG; QEMU_ACCEL=tcg (or kvm) forces one.
# Some hosts offer a /dev/kvm that cannot run OVMF's flash-resident code
# (nested virtualisation): QEMU then reports a KVM internal error and stops
# the guest, and the run is repeated under TCG.
choose_accel() {
  if [[ -n ${QEMU_ACCEL:-} ]]; then
    echo "$QEMU_ACCEL"
  elif [[ -r /dev/kvm && -w /dev/kvm ]]; then
    echo kvm
  else
    echo tcg
  fi
}

# The console as the application wrote it so far contains TEXT. (grep reads
# to the end: a grep -q that stopped early would fail the pipe's writer.)
console_has() { clean_log "$LOG" | grep -aF -- "$1" >/dev/null; }

# type_keys QEMU_PID: works through KEY_PRESSES while QEMU runs. The monitor
# is a pair of FIFOs that QEMU holds open for reading and writing, so a write
# never waits for QEMU; one that could (QEMU gone) is given up after 2 s.
type_keys() {
  local qemu=$1 entry line key done_line
  for entry in "${KEY_PRESSES[@]}"; do
    IFS='|' read -r line key done_line <<<"$entry"
    until console_has "$line"; do
      kill -0 "$qemu" 2>/dev/null || return 0
      sleep 0.2
    done
    until console_has "$done_line"; do
      kill -0 "$qemu" 2>/dev/null || return 0
      timeout 2 bash -c "echo 'sendkey $key' >'$WORK/monitor.in'" || true
      echo "sendkey $key" >>"$WORK/keys.log"
      sleep 1
    done
  done
}

# run_qemu ACCEL: one boot of the machine; sets qemu_status (124 on timeout,
# 125 when KVM failed).
run_qemu() {
  local accel=$1 tail_pid= typist_pid= monitor_pid= monitor=(-monitor none)
  cp "$OVMF_VARS" "$WORK/vars.fd"
  : >"$LOG"
  if ((${#KEY_PRESSES[@]} > 0)); then
    rm -f "$WORK/monitor.in" "$WORK/monitor.out"
    mkfifo "$WORK/monitor.in" "$WORK/monitor.out"
    monitor=(-monitor "pipe:$WORK/monitor")
  fi
  timeout --kill-after=5 "$TIMEOUT" qemu-system-x86_64 \
    -machine q35 -m 256 -nographic -no-reboot -accel "$accel" \
    -drive "if=pflash,format=raw,unit=0,readonly=on,file=$OVMF_CODE" \
    -drive "if=pflash,format=raw,unit=1,file=$WORK/vars.fd" \
    -serial "file:$LOG" "${monitor[@]}" -parallel none -net none \
    "${QEMU_DISK_ARGS[@]}" </dev/null >"$WORK/qemu.out" 2>&1 &
  QEMU_PID=$!
  if ((${#KEY_PRESSES[@]} > 0)); then
    # QEMU's answers are read so that its side of the pipe never fills.
    timeout --kill-after=5 "$TIMEOUT" cat "$WORK/monitor.out" >"$WORK/monitor.log" &
    monitor_pid=$!
    type_keys "$QEMU_PID" &
    typist_pid=$!
  fi
  if ((SHOW)); then
    tail -n +1 -f --pid="$QEMU_PID" "$LOG" 2>/dev/null | clean_log &
    tail_pid=$!
  fi
  qemu_status=0
  while kill -0 "$QEMU_PID" 2>/dev/null; do
    if [[ $accel == kvm ]] && grep -q 'KVM internal error' "$WORK/qemu.out"; then
      kill "$QEMU_PID" 2>/dev/null || true
      wait "$QEMU_PID" || true
      QEMU_PID=
      [[ -z $tail_pid ]] || wait "$tail_pid" || true
      [[ -z $typist_pid ]] || wait "$typist_pid" || true
      [[ -z $monitor_pid ]] || { kill "$monitor_pid" 2>/dev/null || true; wait "$monitor_pid" || true; }
      qemu_status=125
      return
    fi
    sleep 0.2
  done
  wait "$QEMU_PID" || qemu_status=$?
  QEMU_PID=
  [[ -z $tail_pid ]] || wait "$tail_pid" || true
  [[ -z $typist_pid ]] || wait "$typist_pid" || true
  [[ -z $monitor_pid ]] || { kill "$monitor_pid" 2>/dev/null || true; wait "$monitor_pid" || true; }
}

start_ns=$(date +%s%N)
accel=$(choose_accel)
run_qemu "$accel"
if ((qemu_status == 125)); then
  echo "qemu: KVM cannot run this guest here, running it under TCG" >&2
  accel=tcg
  run_qemu tcg
fi
[[ -z $KEEP_VARS ]] || cp "$WORK/vars.fd" "$KEEP_VARS"
elapsed_ds=$((($(date +%s%N) - start_ns) / 100000000))
elapsed=$((elapsed_ds / 10)).$((elapsed_ds % 10))

# ---------------------------------------------------------------------------
# The verdict.
# ---------------------------------------------------------------------------
CLEAN=$WORK/serial.txt
clean_log "$LOG" >"$CLEAN"
problems=()
if ((qemu_status == 124 || qemu_status == 137)); then
  problems+=("QEMU did not power off within $TIMEOUT s")
elif ((qemu_status != 0)); then
  problems+=("QEMU exited with status $qemu_status: $(tr '\n' ' ' <"$WORK/qemu.out")")
fi
mapfile -t check_lines < <(grep -aoE 'CHECK [A-Za-z0-9_.-]+: (PASS|FAIL).*' "$CLEAN" || true)
for line in "${check_lines[@]}"; do
  [[ $line == *": PASS" ]] || problems+=("failed: ${line#CHECK }")
done
for name in "${EXPECTED_CHECKS[@]}"; do
  # Not grep -q: stopping at the first match would leave printf writing into
  # a closed pipe, and pipefail would count the check as missing.
  printf '%s\n' "${check_lines[@]}" | grep -xF "CHECK $name: PASS" >/dev/null || problems+=("missing: CHECK $name")
done
for text in "${EXPECTED_LINES[@]}"; do
  grep -aqF -- "$text" "$CLEAN" || problems+=("missing: a line with \"$text\"")
done
summary=$(grep -aoE 'SUMMARY: [0-9]+ checks, [0-9]+ passed, [0-9]+ failed' "$CLEAN" | tail -n 1 || true)
if [[ -z $summary ]]; then
  problems+=("no SUMMARY line")
elif [[ $summary != "SUMMARY: ${#check_lines[@]} checks, ${#check_lines[@]} passed, 0 failed" ]]; then
  problems+=("summary \"$summary\" does not match the ${#check_lines[@]} CHECK lines, all passing")
fi

if ((${#problems[@]} > 0)); then
  if ((!SHOW)); then
    echo "---- serial console (cleaned) ----"
    cat "$CLEAN"
    echo "----------------------------------"
  fi
  printf 'qemu: %s\n' "${problems[@]}" >&2
  echo "qemu: scenario $SCENARIO FAILED after $elapsed s ($accel)" >&2
  exit 1
fi
typed=
[[ ! -f $WORK/keys.log ]] || typed=", $(wc -l <"$WORK/keys.log") key press(es) typed"
echo "qemu: scenario $SCENARIO: ${#check_lines[@]} checks passed, QEMU ($accel) ran $elapsed s$typed"
