#!/usr/bin/env bash
# The cost command: installs what is missing, builds the target images and
# the host benchmarks, and prints every benchmark table (each folder of
# tests/bench/ gives one target, bench_<folder>), the driver image's size
# against its budget, and the ratios the QEMU run measures with the
# time-stamp counter. README.md says how to read each table.
#
#   tools/bench.sh [--no-qemu]
#
# The tables are counts from the simulator and the same on every run; the
# QEMU ratios come from real firmware on this machine and move a little from
# run to run. Exits non-zero when a build, a benchmark, the size check or the
# QEMU run fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

RUN_QEMU=1
case ${1:-} in
  --no-qemu) RUN_QEMU=0 ;;
  "") ;;
  *) sed -n '8p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

tools/setup.sh

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Runs a command quietly; shows its output only when it fails.
quiet() {
  if ! "$@" >"$WORK/step.log" 2>&1; then
    cat "$WORK/step.log" >&2
    echo "== failed: $*" >&2
    exit 1
  fi
}

echo "== building the target images and the host benchmarks"
for preset in target host; do
  quiet cmake --preset "$preset"
done
quiet cmake --build --preset target
benchmarks=()
for folder in tests/bench/*/; do
  [[ -f $folder/CMakeLists.txt ]] && benchmarks+=("bench_$(basename "$folder")")
done
quiet cmake --build --preset host --target PeImageCheck

for benchmark in "${benchmarks[@]}"; do
  echo
  echo "== $benchmark"
  # The benchmark's own target runs it; ninja's progress lines are dropped.
  cmake --build --preset host --target "$benchmark" | grep -v '^\[[0-9]*/[0-9]*\] ' || {
    echo "== failed: $benchmark" >&2
    exit 1
  }
done

echo
echo "== image size"
# The size check carries the budget; its size line is the one to show. An
# image over budget is shown, and the command exits 1 at its end.
over_budget=0
ctest --preset host -R '^image\.size$' --verbose >"$WORK/image.log" 2>&1 || over_budget=1
grep -E '(PASS|FAIL) size:' "$WORK/image.log" | head -n 1 |
  sed 's/^[0-9]*: //; s/^PASS size:/ManageabilityDxe.efi:/; s/^FAIL size:/ManageabilityDxe.efi OVER BUDGET:/'

if ((RUN_QEMU)) && [[ ! -f tests/qemu/scenarios/ratios.sh ]]; then
  echo
  echo "== QEMU ratios: no ratios scenario in tests/qemu/scenarios"
elif ((RUN_QEMU)); then
  echo
  echo "== QEMU ratios (time-stamp counter, one OVMF run)"
  if ! bash tests/qemu/run-qemu.sh --target-dir build/target --scenario ratios --log "$WORK/serial.log" \
    >"$WORK/qemu.log" 2>&1; then
    cat "$WORK/qemu.log" >&2
    echo "== failed: the QEMU ratios run" >&2
    exit 1
  fi
  # The RATIO lines, and the parts the group measured for reading them.
  # (Not anchored: a cleared screen leaves terminal escapes before a line.)
  grep -a -o -E '(RATIO|INFO ratios:) [^[:cntrl:]]*' "$WORK/serial.log" |
    sed 's/^RATIO //; s/^INFO ratios: \(.*\)/  (\1)/'
  tail -n 1 "$WORK/qemu.log"
fi

if ((over_budget)); then
  echo "== ManageabilityDxe.efi is over its budget" >&2
  exit 1
fi
