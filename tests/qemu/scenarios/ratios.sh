# What the driver's boot and refresh cost in real firmware, as ratios of
# time-stamp counter readings in one run (the ratios group, asked for by
# ratios.on on the boot disk): the payload disk of the remote-boot scenario,
# booted by the driver and by a bare LoadImage + StartImage, and the disks
# of the refresh scenario, refreshed and enumerated. tools/bench.sh prints
# the RATIO lines. Sourced by run-qemu.sh (see default.sh).

disk_file boot "$TARGET_DIR/src/ManageabilityDxe.efi" ratios.on
disk second ahci
disk_file second "$TARGET_DIR/tests/qemu/RemoteBootPayload.efi" EFI/BOOT/BOOTX64.EFI
disk_file second "$HERE/scenarios/ratios.sh" REMOTE.TAG
disk data ahci
disk_file data "$TARGET_DIR/src/ManageabilityDxe.efi" data.bin
disk stick usb
disk_file stick "$TARGET_DIR/src/ManageabilityDxe.efi" data.bin

expect_check boot.entry-status
for check in payload-disk boot-option boot-order asf-record protocol slot11-status payload-ran; do
  expect_check "remote.$check"
done
for check in payload-disk protocol boot-setup boot-ran refresh-ran; do
  expect_check "ratios.$check"
done
expect_line "RATIO boot: "
expect_line "RATIO refresh: "
