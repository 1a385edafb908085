# The boot manager publishes its platform hook record before it loads the
# driver; the driver fills it at start-up, and every byte it writes is
# checked. Sourced by run-qemu.sh (see default.sh).

expect_check boot.entry-status
expect_check hooks.stand-in
for check in usb-keyboard-0x00 ps2-keyboard-0x0f panel-0x31 \
             console-graphics console-ps2 console-ps2-second console-touch-panel console-table-0x50 \
             early-sata early-root-port early-connect-table-0x58 sata-0x60 lan-0x68 serial-0x70 \
             no-operation-0xd0 guid-0xe0 value-0x100 value-0x110 value-0x120 gaps-untouched reserved-list-kept; do
  expect_check "hooks.$check"
done
