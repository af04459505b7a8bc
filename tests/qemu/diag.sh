#!/bin/sh
# Runs the till's line check as a till would, in a fresh directory whose
# TAMIRO.INI puts COM1 on DEVICE in port mode MODE:
#
#   diag.sh TAMIRO-DIAG DEVICE MODE COUNT OUT
#
# OUT/report is what it printed, OUT/exit its exit status, and OUT/files
# what the directory held after it (only TAMIRO.INI: the check writes
# nothing). Plain POSIX sh, for the guest's busybox.
set -eu
diag=$1
device=$2
mode=$3
count=$4
out=$5
mkdir -p "$out"
work=$(mktemp -d)
cd "$work"
printf '%s\r\n' '[CONFIG]' 'NUMPORTA=0' 'PATH=DEFAULT' "ModoEscrita=$mode" \
  '[PORTAS]' "COM1=$device" \
  '[TORVI]' 'INICIODIA=1' 'TOTSUPR=00000000000000' 'DATARED=000000' >TAMIRO.INI
status=0
"$diag" -n "$count" >"$out/report" 2>&1 </dev/null || status=$?
echo "$status" >"$out/exit"
ls -A >"$out/files"
cd /
rm -rf "$work"
