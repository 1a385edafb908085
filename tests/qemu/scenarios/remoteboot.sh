# The management engine asks for a hard-drive boot (ASF special command 2):
# a second disk on the AHCI controller holds our payload application as its
# removable-media default file, and the driver must boot it through slot 11
# of the manageability protocol. Sourced by run-qemu.sh (see default.sh).

disk second ahci
disk_file second "$TARGET_DIR/tests/qemu/RemoteBootPayload.efi" EFI/BOOT/BOOTX64.EFI
disk_file second "$HERE/scenarios/remoteboot.sh" REMOTE.TAG

expect_check boot.entry-status
expect_check mgmt.boot-options-present
for check in payload-disk boot-option boot-order qv-uefi-boot-order qv-legacy-boot-order qv-boot-options \
             asf-record protocol slot11-status payload-ran payload-boot-current boot-current-deleted; do
  expect_check "remote.$check"
done
# The payload's own line: the BootCurrent it saw is the option it was
# booted from (whose number the option also hands it as load options).
expect_line "PAYLOAD BootCurrent=0ABC LoadOptions=0ABC (Success)"
