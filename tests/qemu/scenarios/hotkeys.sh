# The ME hotkeys, menu items and label strings in real firmware: the boot
# volume's \HOTKEYS.TAG switches the hotkeys group on. It plays the ME's
# drivers that let the hotkeys be offered, reads the labels and language
# names back through OVMF's HII String protocol, runs both menu item actions,
# and waits on OVMF's PS/2 keyboard for an F6 that this run types through the
# QEMU monitor. Sourced by run-qemu.sh (see default.sh).

disk_file boot "$HERE/scenarios/hotkeys.sh" HOTKEYS.TAG
press_key_after "INFO hotkeys: waiting for F6" f6 "INFO hotkeys: F6 "

expect_check boot.entry-status
for check in me-hobs stand-in-config stand-in-host-interface stand-in-setup-check stand-in-setup-ready mebx-setup \
             protocol hii-database hii-string hii-list languages language-names labels-en-us labels-english-only \
             cira-item me-setup-item cira-action me-setup-action prompt \
             hook-record arm ps2-keyboard keyboard-reconnected f6-reached second-f6-refused f4-after-f6-refused \
             flags-kept; do
  expect_check "hotkeys.$check"
done
