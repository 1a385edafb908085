#!/usr/bin/env bash
# The layer check: every #include "folder/..." of a file under src/ must name
# the file's own folder or a folder below it in src/Layers.txt, and every
# folder under src/ must be in that list, which README.md mirrors. Prints each
# offending file and include and exits non-zero when there is one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$root/src"

declare -A rank
n=0
while read -r name _; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  rank[$name]=$n
  n=$((n + 1))
done <"$src/Layers.txt"

status=0
# README.md's layout section lists the same layers, line for line.
while IFS= read -r line; do
  [[ -z "$line" || "$line" == \#* ]] && continue
  if ! grep -qxF -- "$line" "$root/README.md"; then
    echo "README.md: the layer line '$line' of src/Layers.txt is missing"
    status=1
  fi
done <"$src/Layers.txt"

while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  own="${rel%%/*}"
  if [[ -z "${rank[$own]+x}" ]]; then
    echo "$rel: folder '$own' is not in src/Layers.txt"
    status=1
    continue
  fi
  while IFS= read -r line; do
    number="${line%%:*}"
    inc="$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${line#*:}")"
    # A quoted include is looked up beside the including file first, then
    # under src/ (the include root of every build).
    dir="$(dirname "$file")"
    if [[ -e "$dir/$inc" ]]; then
      resolved="$(realpath -m "$dir/$inc")"
    else
      resolved="$(realpath -m "$src/$inc")"
    fi
    [[ "$resolved" == "$src"/*/* ]] || { [[ "$inc" == */* ]] && echo "$rel:$number: includes \"$inc\" from outside the driver's folders" && status=1; continue; }
    target="${resolved#"$src"/}"
    target="${target%%/*}"
    if [[ -z "${rank[$target]+x}" ]]; then
      echo "$rel:$number: includes \"$inc\": folder '$target' is not in src/Layers.txt"
      status=1
    elif ((rank[$target] > rank[$own])); then
      echo "$rel:$number: includes \"$inc\": '$target' is above '$own'"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

# The simulator is an independent witness of the firmware and the peers: of
# the driver's folders it includes only platform/ (the UEFI and PI layouts
# that the QEMU runs prove), never the driver's own view of a peer.
while IFS= read -r -d '' file; do
  rel="${file#"$root"/}"
  while IFS= read -r line; do
    number="${line%%:*}"
    inc="$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${line#*:}")"
    folder="${inc%%/*}"
    if [[ "$inc" == */* && "$folder" != platform && -n "${rank[$folder]+x}" ]]; then
      echo "$rel:$number: includes \"$inc\": the simulator takes only platform/ from the driver"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$root/sim" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if ((status == 0)); then
  echo "layer check: every include of src/ stays in its layer or below, sim/ takes only platform/"
fi
exit $status
