# As recovery.sh, but the GPT volume holds only the operating system's boot
# manager: the platform's copy is missing, and the driver must start the
# operating system's one with the load options " /RecoveryBCD". Sourced by
# run-qemu.sh.

disk second ahci
disk_file second "$TARGET_DIR/tests/qemu/RemoteBootPayload.efi" EFI/BOOT/BOOTX64.EFI
disk_file second "$HERE/scenarios/remoteboot.sh" REMOTE.TAG
disk_file second "$HERE/scenarios/recovery.sh" EFI/Winmagic/wmsinit64.efi
disk recovery gpt
disk_file recovery "$TARGET_DIR/tests/qemu/RemoteBootPayload.efi" EFI/Microsoft/Boot/bootmgfw.efi
disk_file recovery "$HERE/scenarios/recovery.sh" RECOVERY.TAG

for check in slot11-status payload-ran payload-boot-current; do
  expect_check "remote.$check"
done
for check in launched-once launch-path launch-data launch-tpl gpt-handle; do
  expect_check "recovery.$check"
done
expect_line 'PAYLOAD File=EFI\Microsoft\Boot\bootmgfw.efi Options=" /RecoveryBCD"'
