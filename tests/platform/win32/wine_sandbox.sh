#!/usr/bin/env bash
# Runs a command where wine can reach no serial device of this machine.
#
#   tests/platform/win32/wine_sandbox.sh COMMAND [ARGS...]
#
# Wine maps the machine's serial devices to COM names by itself (a fresh
# prefix links com1 to /dev/ttyS0, and a hidden COM1-COM4 only moves
# /dev/ttyS0 to the next free name). So the command runs in a private
# mount namespace (unshare -m, as root) whose /dev is a new tmpfs with
# null, zero, full, random, urandom, a new devpts instance (ptmx, pts/) and
# shm, and nothing else: the only serial lines there are the pseudo-
# terminals that the command makes itself, and COM names reach them only
# through the links the tests put in $WINEPREFIX/dosdevices.
set -euo pipefail

if [ "${TAMIRO_WINE_SANDBOX:-}" != "inside" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "wine_sandbox.sh: needs root (a mount namespace with its own /dev)" >&2
    exit 2
  fi
  exec unshare --mount --propagation private env TAMIRO_WINE_SANDBOX=inside "$0" "$@"
fi

mount -t tmpfs -o mode=0755,nosuid tmpfs /dev
mknod -m 0666 /dev/null c 1 3
mknod -m 0666 /dev/zero c 1 5
mknod -m 0666 /dev/full c 1 7
mknod -m 0666 /dev/random c 1 8
mknod -m 0666 /dev/urandom c 1 9
mkdir /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
ln -s pts/ptmx /dev/ptmx
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr

# A serial device here would defeat the point: refuse to go on.
if compgen -G "/dev/tty[SA]*" >/dev/null || compgen -G "/dev/ttyUSB*" >/dev/null; then
  echo "wine_sandbox.sh: a serial device is visible in the sandbox" >&2
  exit 2
fi
exec "$@"
