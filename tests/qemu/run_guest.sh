#!/usr/bin/env bash
# Boots the guest once under QEMU (TCG, no KVM) and collects what its steps
# left:
#
#   run_guest.sh --kernel VMLINUZ --initrd INITRD --steps NAME --out DIR
#                [--append "WORDS"] [--seconds N]
#                (--line-pty COMMAND | --line-tty DEVICE)
#
# The guest's ttyS0 (the console) goes to DIR/console.log, its ttyS2 (the
# results) to DIR/results.b64, unpacked into DIR/results/. Its ttyS1, the
# 16550 that the kernel's 8250 driver runs and tamiro uses, is the line
# under test, and its host end is either
#   --line-pty COMMAND  a pseudo-terminal QEMU makes (QEMU gives the guest
#                       CTS, DSR and DCD up, since it has no modem lines to
#                       read); COMMAND runs in the background with LINE set
#                       to the pseudo-terminal's device (torvi-emu serve
#                       --device "$LINE"), its output in DIR/line.log, and
#                       is stopped (by its process id) when the guest ends;
#   --line-tty DEVICE   a tty that exists, which QEMU opens as a serial
#                       device: a pseudo-terminal there has no modem lines
#                       to read, so the guest reads CTS and DSR low.
# The kernel's command line gets tamiro.steps=NAME and the --append words.
# Exit status: 0 when the guest ended and its results came back, else 1.
set -euo pipefail
kernel="" initrd="" steps="" out="" append="" seconds=120 line_pty="" line_tty=""
while [ $# -gt 0 ]; do
  case $1 in
    --kernel) kernel=$2 ;;
    --initrd) initrd=$2 ;;
    --steps) steps=$2 ;;
    --out) out=$2 ;;
    --append) append=$2 ;;
    --seconds) seconds=$2 ;;
    --line-pty) line_pty=$2 ;;
    --line-tty) line_tty=$2 ;;
    *) echo "$0: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ -n "$kernel" ] && [ -n "$initrd" ] && [ -n "$steps" ] && [ -n "$out" ] || {
  echo "$0: --kernel, --initrd, --steps and --out are needed" >&2
  exit 2
}
mkdir -p "$out"
rm -rf "$out/results" "$out/results.b64" "$out/console.log"
if [ -n "$line_tty" ]; then
  line=(-chardev "serial,id=line,path=$line_tty")
else
  line=(-chardev pty,id=line)
fi
timeout --kill-after=5 "$seconds" qemu-system-x86_64 -accel tcg -m 256 -smp 1 -display none \
  -monitor none -no-reboot -nodefaults \
  -kernel "$kernel" -initrd "$initrd" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 tamiro.steps=$steps $append" \
  -serial "file:$out/console.log" -serial chardev:line -serial "file:$out/results.b64" \
  "${line[@]}" >"$out/qemu.err" 2>&1 &
qemu=$!
served=""
# The line's server and QEMU are stopped, by their process ids, however
# this script ends.
trap '[ -z "$served" ] || kill -TERM "$served" 2>/dev/null || true; [ -z "$qemu" ] || kill "$qemu" 2>/dev/null || true' EXIT
trap 'exit 143' TERM INT
if [ -n "$line_pty" ]; then
  # QEMU names its pseudo-terminal on standard error as it starts.
  device=""
  for _ in $(seq 100); do
    device=$(sed -n 's/.*char device redirected to \(\/dev\/pts\/[0-9]*\) (label line).*/\1/p' "$out/qemu.err")
    [ -n "$device" ] && break
    kill -0 "$qemu" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$device" ]; then
    echo "$0: QEMU named no pseudo-terminal:" >&2
    cat "$out/qemu.err" >&2
    exit 1
  fi
  echo "$device" >"$out/line-device"
  LINE=$device bash -c "$line_pty" >"$out/line.log" 2>&1 &
  served=$!
fi
status=0
wait "$qemu" || status=$?
qemu=""
if [ -n "$served" ]; then
  kill -TERM "$served" 2>/dev/null || true
  wait "$served" || true
  served=""
fi
if [ "$status" -ne 0 ]; then
  echo "$0: QEMU ended with status $status" >&2
  cat "$out/qemu.err" >&2
fi
mkdir -p "$out/results"
if ! sed -n '/^=== results begin/,/^=== results end/p' "$out/results.b64" | tr -d '\r' |
  sed '1d;$d' | base64 -d | tar xf - -C "$out/results"; then
  echo "$0: the guest's results did not come back; its console:" >&2
  tail -40 "$out/console.log" >&2
  exit 1
fi
exit 0
