#!/usr/bin/env bash
# The bootvars command as a user runs it: exit status 0 for a source it
# could read (malformed variables included), 2 for one it could not or a
# wrong command line; a store written out as an efivarfs directory reads
# back with the same variables; --json gives the same report as JSON.
#
#   command-test.sh BOOTVARS STORE_FILE WORK_DIR
set -euo pipefail
BOOTVARS=$1 STORE=$2 WORK=$3
rm -rf "$WORK" && mkdir -p "$WORK"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

expect_status() {
  local want=$1 status=0
  shift
  "$BOOTVARS" "$@" >"$WORK/out" 2>"$WORK/err" || status=$?
  ((status == want)) || fail "bootvars $* exited $status, expected $want ($(head -c 300 "$WORK/err"))"
}

expect_status 2 --store "$WORK/absent.fd"
grep -q "cannot be opened" "$WORK/err" || fail "a missing store file is not said plainly"
expect_status 2 --efivarfs "$WORK/absent"
expect_status 2 --bogus
expect_status 2 --write-efivarfs "$WORK/dir"            # needs a store
expect_status 2 --store "$STORE" --efivarfs "$WORK"     # one source at a time
head -c 4096 /dev/urandom >"$WORK/noise.fd"
expect_status 2 --store "$WORK/noise.fd"
grep -q "no firmware volume" "$WORK/err" || fail "a file that is no store is not said plainly"

expect_status 0 --store "$STORE"
cp "$WORK/out" "$WORK/store.txt"
grep -q '^  - name: Boot0003$' "$WORK/store.txt" || fail "the store's Boot0003 is not shown"
expect_status 0 --store "$STORE" --json
head -c 1 "$WORK/out" | grep -q '{' || fail "--json does not print a JSON object"
grep -q '"platformFlags": 16,' "$WORK/out" || fail "--json lacks the fixed-device trailer"

# The store written out reads back as the same machine; only the source differs.
expect_status 0 --store "$STORE" --write-efivarfs "$WORK/efivars"
expect_status 0 --efivarfs "$WORK/efivars"
diff <(sed '1,/^BootOrder:/d' "$WORK/store.txt") <(sed '1,/^BootOrder:/d' "$WORK/out") >"$WORK/diff" ||
  fail "the efivarfs copy of the store reads differently: $(head -20 "$WORK/diff")"

# A malformed variable is reported, not fatal.
printf '\x07\x00\x00\x00\x01\x00\x00\x00\x04\x00' >"$WORK/efivars/Boot0009-8be4df61-93ca-11d2-aa0d-00e098032b8c"
expect_status 0 --efivarfs "$WORK/efivars"
grep -q 'problem: not a valid load option: holds 6 bytes' "$WORK/out" || fail "the malformed Boot0009 is not reported"

((failures == 0)) && echo "bootvars command: all checks passed"
exit $((failures > 0))
