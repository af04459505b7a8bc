#!/usr/bin/env bash
# Makes the guest's initramfs (a gzip'd newc cpio):
#
#   build_initramfs.sh OUT.cpio.gz TAMIRO [FILE...]
#
# busybox (Debian's busybox-static) as /bin/busybox, this folder's init as
# /init, this folder (the day script, the command lists, steps/) under
# /qemu, and TAMIRO and each FILE given in /bin (as tamiro and their own
# names) (another static program a step runs). Everything the guest runs
# must be static: the image has no C library.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OUT.cpio.gz TAMIRO [FILE...]" >&2; exit 2; }
out=$(realpath -m "$1")
mkdir -p "$(dirname "$out")"
shift
here=$(cd "$(dirname "$0")" && pwd)
busybox=/bin/busybox
[ -x "$busybox" ] && file -L "$busybox" | grep -q 'statically linked' ||
  { echo "$0: $busybox is not a static busybox (install busybox-static)" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,tmp,results,qemu}
cp "$busybox" "$root/bin/busybox"
tamiro=$1
shift
for program in "$tamiro" "$@"; do
  file -L "$program" | grep -q 'statically linked' ||
    { echo "$0: $program is not statically linked" >&2; exit 1; }
  cp "$program" "$root/bin/"
done
[ "$(basename "$tamiro")" = tamiro ] || mv "$root/bin/$(basename "$tamiro")" "$root/bin/tamiro"
cp "$here/init" "$root/init"
chmod 755 "$root/init"
cp -r "$here/day.sh" "$here/diag.sh" "$here"/*.commands "$here/steps" "$root/qemu/"
(cd "$root" && find . -print0 | sort -z | cpio --null -o -H newc --owner 0:0 --quiet) | gzip -1 >"$out"
