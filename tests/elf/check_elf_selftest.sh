#!/bin/bash
# Runs the ELF check on a library built to fail it and expects each fault
# to be reported.
#
#   check_elf_selftest.sh CHECK LIBRARY CLASS MACHINE FULL OBJECTS
set -u
check=$1 lib=$2 class=$3 machine=$4 full=$5 objects=$6

output=$(bash "$check" "$lib" "$class" "$machine" "$full" "$objects" 2>&1)
status=$?
failures=0
expect() {
    if ! grep -qE -- "$1" <<<"$output"; then
        echo "error: $lib: the ELF check did not report: $1" >&2
        failures=$((failures + 1))
    fi
}
if [ "$status" -ne 1 ]; then
    echo "error: $lib: the ELF check answered $status, expected 1" >&2
    failures=$((failures + 1))
fi
expect "entry points or data not exported: .*VwStreamRead"
expect "exported beyond the interface: .*NotAnEntryPoint"
if [ "$full" = 1 ]; then
    expect "needs '.*libstdc\+\+"
    expect "undefined symbols that neither the host nor libc provides: .*_Znw"
    expect "writable global data of its own: .*callCount"
    expect "bad_fixture.cpp.o: writable data: .*bss"
fi
# A class and machine that do not match are reported too.
wrong=$(bash "$check" "$lib" ELF16 "PDP-11" 0 "" 2>&1)
grep -q "ELF class is '$class', expected 'ELF16'" <<<"$wrong" || { echo "error: $lib: wrong class not reported" >&2; failures=$((failures + 1)); }
grep -q "machine is '$machine', expected 'PDP-11'" <<<"$wrong" || { echo "error: $lib: wrong machine not reported" >&2; failures=$((failures + 1)); }

if [ "$failures" -gt 0 ]; then
    echo "--- output of the ELF check:" >&2
    echo "$output" >&2
    exit 1
fi
echo "$lib: every planted fault was reported"
