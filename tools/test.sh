#!/usr/bin/env bash
# The test command: installs what is missing, builds the target, host and
# sanitizer builds, and runs every test through CTest (host tests, the image
# check and the QEMU run under the host preset; the host tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer). Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/setup.sh

# The target build comes first: the host preset's image check and QEMU tests
# read its images.
for preset in target host asan; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

failed=()
for preset in host asan; do
  echo "== tests: $preset"
  ctest --preset "$preset" -LE budget || failed+=("$preset tests")
done

# The driver image's size budget (the CTest label "budget") is checked last,
# on its own, so that its report of the size and what is left stands at the
# end of the run. An image over budget fails the run.
echo "== size budget"
ctest --preset host -L budget --output-on-failure || failed+=("size budget")

image=build/target/src/ManageabilityDxe.efi
echo "== ManageabilityDxe.efi: $(stat -c %s "$image") bytes"
if ((${#failed[@]} > 0)); then
  echo "== FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "== all tests passed"
