# Pre-boot authentication asks for recovery: the remote group's hard-drive
# boot (see remoteboot.sh) boots the second disk's option, which also holds
# the vendor's application; the recovery group's launcher answers 0xFF01,
# and the driver must boot the platform's copy of the boot manager from the
# GPT disk's volume before the option asked for. Sourced by run-qemu.sh.

disk second ahci
disk_file second "$TARGET_DIR/tests/qemu/RemoteBootPayload.efi" EFI/BOOT/BOOTX64.EFI
disk_file second "$HERE/scenarios/remoteboot.sh" REMOTE.TAG
disk_file second "$HERE/scenarios/recovery.sh" EFI/Winmagic/wmsinit64.efi
disk recovery gpt
disk_file recovery "$TARGET_DIR/tests/qemu/RemoteBootPayload.efi" EFI/QV/SystemRecovery/bootmgfw.efi
disk_file recovery "$HERE/scenarios/recovery.sh" RECOVERY.TAG

for check in slot11-status payload-ran payload-boot-current; do
  expect_check "remote.$check"
done
for check in filter-armed vendor-protocols vendor-data launched-once launch-path launch-data launch-tpl \
             filter-support filter-support-value gpt-handle; do
  expect_check "recovery.$check"
done
# The recovery loader ran from the recovery volume with no load options,
# then the option asked for booted its removable-media file.
expect_line 'PAYLOAD File=EFI\QV\SystemRecovery\bootmgfw.efi Options=""'
expect_line 'PAYLOAD File=\EFI\BOOT\BOOTX64.EFI Options=""'
