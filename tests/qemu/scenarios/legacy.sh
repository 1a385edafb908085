# Legacy (BBS) options in real firmware: the application plays the legacy
# BIOS with a BBS table of the SATA boot disk, the XHCI controller (a USB
# stick gives the machine one), an embedded network device and a BEV
# device (the LPC and host bridges stand for them: the machine has no NIC), whose strings lie in real memory below 1 MiB; the refresh hook
# must give each entry its option, add nothing the second time, and drop
# the option of an entry that left the table while QV_LegacyBootOrder keeps
# the order of the others. The file legacy.on on the boot disk asks the
# application for these checks. Sourced by run-qemu.sh (see default.sh).

disk_file boot "$TARGET_DIR/src/ManageabilityDxe.efi" legacy.on
disk stick usb
disk_file stick "$TARGET_DIR/src/ManageabilityDxe.efi" data.bin

expect_check boot.entry-status
expect_check legacy.strings-below-1mib
expect_check legacy.stand-in
expect_check legacy.devices
expect_check legacy.option-per-entry
expect_check legacy.rom-devices-asked
expect_check legacy.appended-to-bootorder
expect_check legacy.second-refresh-adds-nothing
expect_check legacy.removed-entry-option-gone
expect_check legacy.platform-list-order-kept
