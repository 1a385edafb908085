# The pre-boot authentication application reports an error (0xFF0F): the
# driver shows its error dialog with the lines of its pre-boot string list,
# which OVMF's HII database must have taken beside the hotkey list (same
# package-list GUID), then boots the option asked for. Sourced by
# run-qemu.sh.

disk second ahci
disk_file second "$TARGET_DIR/tests/qemu/RemoteBootPayload.efi" EFI/BOOT/BOOTX64.EFI
disk_file second "$HERE/scenarios/remoteboot.sh" REMOTE.TAG
disk_file second "$HERE/scenarios/prebootdialog.sh" PBAERROR.TAG
disk_file second "$HERE/scenarios/prebootdialog.sh" EFI/Winmagic/wmsinit64.efi

for check in slot11-status payload-ran payload-boot-current; do
  expect_check "remote.$check"
done
for check in dialog-protocol launched-once launch-path launch-data dialog-shown dialog-lines dialog-first-line \
             dialog-enter; do
  expect_check "recovery.$check"
done
expect_line 'PAYLOAD File=\EFI\BOOT\BOOTX64.EFI Options=""'
