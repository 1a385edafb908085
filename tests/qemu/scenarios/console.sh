# The console hooks against OVMF's real console variables and console: the
# serial-over-LAN terminal joins ConIn, ConOut and ErrOut and leaves them,
# the keyboard lock empties ConIn with its backup and gives it back, and the
# text mode is chosen for serial-over-LAN. Sourced by run-qemu.sh (see
# default.sh).

expect_check boot.entry-status
for check in hook-record input-hook-stored conin-present \
             sol-conin sol-conout sol-errout sol-removed-conin sol-removed-conout sol-removed-errout \
             lock-conin-empty lock-backup lock-mark unlock-conin unlock-variables-gone \
             text-mode-kept-without-sol text-mode-sol usb-network-hook setup-entry-hook \
             rom-hooks-stored rom-hooks-without-legacy-bios; do
  expect_check "console.$check"
done
# QEMU has no ME: the warnings hook finds a status word of 0.
expect_check warnings.hook-status
