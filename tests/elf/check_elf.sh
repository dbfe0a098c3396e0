#!/bin/bash
# Checks the built filter library as a host's loader sees it.
#
#   check_elf.sh LIBRARY CLASS MACHINE FULL [OBJECT...]
#
# Always: the ELF class and machine, and the exact set of exported dynamic
# symbols with their kinds. With FULL=1 (builds without sanitizer runtimes):
# only libc is needed, only the host's services and libc's functions (and
# the usual weak toolchain hooks) are undefined, and neither the library nor
# its own objects hold writable data beyond what the toolchain adds.
# OBJECT arguments may be ;-separated lists (as CMake passes them).
set -u

if [ $# -lt 4 ]; then
    echo "usage: check_elf.sh LIBRARY CLASS MACHINE FULL [OBJECT...]" >&2
    exit 2
fi
lib=$1 want_class=$2 want_machine=$3 full=$4
shift 4
objects=()
for arg in "$@"; do
    IFS=';' read -r -a parts <<<"$arg"
    objects+=("${parts[@]}")
done

failures=0
fail() {
    echo "error: $1: $2" >&2
    failures=$((failures + 1))
}

if [ ! -r "$lib" ]; then
    echo "error: $lib: no such file" >&2
    exit 1
fi
if ! header=$(readelf -h "$lib" 2>&1); then
    echo "error: $lib: readelf cannot read it: $header" >&2
    exit 1
fi
field() { awk -F: -v key="$1" '$1 ~ "^ *" key "$" { sub(/^ +/, "", $2); sub(/ +$/, "", $2); print $2 }' <<<"$header"; }

class=$(field Class)
machine=$(field Machine)
type=$(field Type)
[ "$class" = "$want_class" ] || fail "$lib" "ELF class is '$class', expected '$want_class'"
[ "$machine" = "$want_machine" ] || fail "$lib" "machine is '$machine', expected '$want_machine'"
case "$type" in DYN*) ;; *) fail "$lib" "type is '$type', expected a shared object" ;; esac

# Dynamic symbols as "bind type size ndx name" (name with its @version, if any).
dynsyms=$(readelf --dyn-syms -W "$lib" | awk '$1 ~ /^[0-9]+:$/ && NF >= 8 { print $5, $4, $3, $7, $8 }')

functions="VwGetRtns VwAllocProc VwFreeProc VwLocalUp VwLocalDown VwSetSoRtn VwSetUser VwGetInfo VwGetData
VwSetData VwStreamTell VwStreamSeek VwStreamClose VwStreamReadRecord VwDoSpecial VwGetSectionDataFunc
VwSetSectionDataFunc SODummy VwStreamOpen VwStreamSection VwStreamRead"
declare -A objectSize=([VwGenOverlayId]=360 [filterver]=32)

expected=$( (printf '%s\n' $functions; printf '%s\n' "${!objectSize[@]}") | sort)
exported=$(awk '$4 != "UND" && ($1 == "GLOBAL" || $1 == "WEAK") { print $5 }' <<<"$dynsyms" | sort)
missing=$(comm -23 <(echo "$expected") <(echo "$exported") | tr '\n' ' ')
extra=$(comm -13 <(echo "$expected") <(echo "$exported") | tr '\n' ' ')
[ -z "$missing" ] || fail "$lib" "entry points or data not exported: $missing"
[ -z "$extra" ] || fail "$lib" "exported beyond the interface: $extra"

for name in $functions; do
    kind=$(awk -v n="$name" '$5 == n && $4 != "UND" { print $2 }' <<<"$dynsyms")
    [ -z "$kind" ] || [ "$kind" = FUNC ] || fail "$lib" "$name is exported as $kind, not as a function"
done
for name in "${!objectSize[@]}"; do
    read -r kind size < <(awk -v n="$name" '$5 == n && $4 != "UND" { print $2, $3 }' <<<"$dynsyms")
    [ -z "${kind:-}" ] && continue
    [ "$kind" = OBJECT ] || fail "$lib" "$name is exported as $kind, not as data"
    [ "$size" = "${objectSize[$name]}" ] || fail "$lib" "$name has $size bytes, expected ${objectSize[$name]}"
done

if [ "$full" = 1 ]; then
    needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' | tr '\n' ' ')
    [ "$needed" = "libc.so.6 " ] || fail "$lib" "needs '$needed', expected only libc.so.6"

    hostServices=" SYSNativeAlloc SYSNativeLock SYSNativeUnlock SYSNativeFree UTGetGlobalOption "
    toolchainWeak=" __gmon_start__ _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable __cxa_finalize "
    stray=""
    while read -r bind _ _ _ name; do
        base=${name%%@*}
        if [[ "$hostServices" == *" $name "* ]]; then continue; fi
        if [ "$bind" = WEAK ] && [[ "$toolchainWeak" == *" $base "* ]]; then continue; fi
        if [[ "$name" == *@GLIBC_* ]]; then continue; fi
        stray+="$name "
    done < <(awk '$4 == "UND" && $5 != "" { print }' <<<"$dynsyms")
    [ -z "$stray" ] || fail "$lib" "undefined symbols that neither the host nor libc provides: $stray"

    # Sections that hold writable data: .data, .bss and their thread-local and
    # named variants. Relocated constants (.data.rel.ro) become read-only at load.
    writable='^\.(data|bss|tdata|tbss)(\..*)?$'
    sections() { readelf -S -W "$1" 2>/dev/null | sed -n 's/^ *\[ *\([0-9]*\)\] /\1 /p'; }

    # The library: every symbol in a writable section must be the toolchain's.
    toolchainData=" __dso_handle __TMC_END__ completed.0 completed.1 __bss_start _edata _end "
    secs=$(sections "$lib")
    [ -n "$secs" ] || fail "$lib" "cannot read its section table"
    if ! readelf -S -W "$lib" | grep -q ' \.symtab '; then
        fail "$lib" "has no symbol table to check its writable data against"
    else
        own=$(readelf -s -W "$lib" | awk -v re="$writable" -v allowed="$toolchainData" '
            FNR == NR { name[$1] = $2; next }
            $1 ~ /^[0-9]+:$/ && $7 ~ /^[0-9]+$/ && name[$7] ~ re && name[$7] !~ /^\.data\.rel\.ro/ &&
            $8 != "" && index(allowed, " " $8 " ") == 0 { printf "%s(%s) ", $8, name[$7] }
        ' <(echo "$secs") -)
        [ -z "$own" ] || fail "$lib" "writable global data of its own: $own"
    fi

    # Its objects: no writable data section may have any content.
    for obj in "${objects[@]}"; do
        [ -n "$obj" ] || continue
        if [ ! -r "$obj" ]; then
            fail "$obj" "no such object file"
            continue
        fi
        osecs=$(sections "$obj")
        if ! grep -q ' \.text' <<<"$osecs"; then
            fail "$obj" "cannot read its section table"
            continue
        fi
        data=$(awk -v re="$writable" '$2 ~ re && $2 !~ /^\.data\.rel\.ro/ && $6 ~ /[1-9a-fA-F]/ {
                   printf "%s(0x%s bytes) ", $2, $6 }' <<<"$osecs")
        [ -z "$data" ] || fail "$obj" "writable data: $data"
    done
fi

if [ "$failures" -gt 0 ]; then
    echo "$lib: $failures check(s) failed" >&2
    exit 1
fi
echo "$lib: $class $machine, ${#objects[@]} objects, full checks: $full; all checks passed"
