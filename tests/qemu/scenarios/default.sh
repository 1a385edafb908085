# The default scenario, also the demo's: the boot manager loads and starts
# the driver from its own volume, and the driver's image is checked.
# Sourced by run-qemu.sh, which has declared the boot disk with the
# application and the driver; a scenario adds disks ("disk NAME KIND"),
# files ("disk_file NAME SOURCE DEST") and the checks that must pass.

expect_check boot.own-loaded-image
expect_check boot.own-volume
expect_check boot.driver-path
expect_check boot.load-image
expect_check boot.entry-status
expect_check image.resident
expect_check image.code-type
expect_check image.data-type
expect_check image.parent
