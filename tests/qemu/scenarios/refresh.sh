# The boot option refresh in real firmware: with ASF boot options present
# (the ME stand-in of the mgmt group) the boot manager calls the refresh
# hook; every whole block device OVMF exposes (the boot disk and a data disk
# on AHCI, a USB stick on XHCI) must then have one option made by the
# driver, and a second call adds nothing. The file refresh.on on the boot
# disk asks the application for these checks. Sourced by run-qemu.sh (see
# default.sh).

disk_file boot "$TARGET_DIR/src/ManageabilityDxe.efi" refresh.on
disk data ahci
disk_file data "$TARGET_DIR/src/ManageabilityDxe.efi" data.bin
disk stick usb
disk_file stick "$TARGET_DIR/src/ManageabilityDxe.efi" data.bin

expect_check boot.entry-status
expect_check refresh.stand-in-marker
expect_check refresh.option-per-disk
expect_check refresh.class-and-attributes
expect_check refresh.second-call-adds-nothing
