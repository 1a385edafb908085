#!/usr/bin/env bash
# Decodes the variable store that OVMF left after the QEMU refresh scenario
# and checks it against what the scenario's boot-manager application read
# from OVMF's variable services after the refresh: every "INFO after:" line
# names an option with its place in BootOrder, its attributes, optional
# data size, trailer flags and description, and bootvars must show each the
# same way.
#
#   qemu-store-check.sh BOOTVARS VARS_FILE SERIAL_LOG
set -euo pipefail
BOOTVARS=$1 VARS=$2 LOG=$3
[[ -f $VARS && -f $LOG ]] || { echo "FAIL: the refresh scenario left no store or log ($VARS, $LOG)" >&2; exit 1; }
report=$("$BOOTVARS" --store "$VARS")

# The record of one option: its "- name:" line up to the next item or field
# of the same depth.
record() {
  awk -v name="$1" '
    $0 == "  - name: " name { inside = 1; print; next }
    inside && (/^  - / || /^[^ ]/) { exit }
    inside { print }' <<<"$report"
}

failures=0 options=0
# INFO after: Boot0003 listed attr 1 data 16 trailer yes flags 10 "QEMU HARDDISK "
pattern='INFO after: (Boot[0-9A-F]{4}) (listed|unlisted) attr ([0-9A-F]+) data ([0-9]+) trailer (yes|no) flags ([0-9A-F]+) "(.*)"'
while IFS= read -r line; do
  [[ $line =~ $pattern ]] || continue
  name=${BASH_REMATCH[1]} listed=${BASH_REMATCH[2]} attr=${BASH_REMATCH[3]} data=${BASH_REMATCH[4]}
  trailer=${BASH_REMATCH[5]} flags=${BASH_REMATCH[6]} description=${BASH_REMATCH[7]}
  options=$((options + 1))
  text=$(record "$name")
  problems=()
  [[ -n $text ]] || problems+=("not shown")
  grep -qxF "    description: \"$description\"" <<<"$text" || problems+=("description")
  grep -qxF "    optionAttributes: $(printf '0x%08X' "0x$attr")" <<<"$text" || problems+=("attributes")
  if ((data == 0)); then
    grep -qxF "    optionalData: absent" <<<"$text" || problems+=("optional data")
  else
    grep -qxF "      size: $data" <<<"$text" || problems+=("optional data size")
  fi
  if [[ $listed == listed ]]; then
    ! grep -qxF "    orderPositions: none" <<<"$text" || problems+=("not in BootOrder")
  else
    grep -qxF "    orderPositions: none" <<<"$text" || problems+=("in BootOrder")
  fi
  if [[ $trailer == yes ]]; then
    grep -qxF "      platformFlags: $(printf '0x%08X' "0x$flags")" <<<"$text" || problems+=("trailer flags")
    grep -qxF "      signature: 0x51565349" <<<"$text" || problems+=("trailer signature")
  else
    grep -qxF "    trailer: absent" <<<"$text" || problems+=("trailer")
  fi
  if ((${#problems[@]} > 0)); then
    echo "FAIL: $name (\"$description\"): ${problems[*]}" >&2
    echo "$text" >&2
    failures=$((failures + 1))
  fi
done < <(LC_ALL=C sed 's/\r//g' "$LOG")

((options >= 3)) || { echo "FAIL: the log lists $options options after the refresh; expected at least 3" >&2; exit 1; }
((failures == 0)) || exit 1
echo "bootvars: the refresh scenario's store shows the $options options it wrote"
