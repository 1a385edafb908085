# The management engine asks for boot options: the boot manager installs
# the ME boot-request protocol and the ASF service before it loads the
# driver, then reads the manageability protocol the driver published.
# Sourced by run-qemu.sh (see default.sh).

expect_check boot.entry-status
expect_check mgmt.stand-in-me
expect_check mgmt.stand-in-asf
expect_check mgmt.on-image-handle
expect_check mgmt.boot-options-present
expect_check mgmt.boot-options-info
expect_check mgmt.boot-options-word
expect_check mgmt.boot-options-absent
expect_check mgmt.terminal-info
expect_check mgmt.terminal-pc-ansi
expect_check mgmt.me-options-written
expect_check mgmt.terminal-info-again
expect_check mgmt.terminal-vt100plus
expect_check mgmt.sol-marker-before
expect_check mgmt.event-3
expect_check mgmt.sol-marker
expect_check mgmt.event-5
