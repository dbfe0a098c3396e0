#!/usr/bin/env bash
# Makes sure the Debian packages a command needs are installed: installs them
# with apt-get when run as root, otherwise prints the exact command and fails.
# Usage: scripts/prereqs.sh PACKAGE...
set -u
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "prereqs: missing packages: ${missing[*]}" >&2
  echo "prereqs: run: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "prereqs: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture (libc6-dbg:i386) need it enabled first.
for pkg in "${missing[@]}"; do
  case "$pkg" in
    *:*) arch=${pkg##*:}
         dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch" ;;
  esac
done
apt-get update -qq >&2 || { echo "prereqs: apt-get update failed" >&2; exit 1; }
apt-get install -y -qq "${missing[@]}" >&2 || { echo "prereqs: apt-get install ${missing[*]} failed" >&2; exit 1; }
