#!/bin/sh
# Runs a list of POS commands with tamiro, one run each, as a till does:
#
#   day.sh TAMIRO DEVICE MODE COMMANDS OUT
#
# in a fresh directory whose TAMIRO.INI puts COM1 on DEVICE in port mode
# MODE (ModoEscrita 0: the BIOS serial service, 1: the UART) with the
# trace in OUT/trace.log. For the Nth command (blank lines and lines
# beginning with # are skipped) OUT/NN.status is the Status.txt it left
# and OUT/NN.retorno its Retorno.txt, if any; OUT/summary has a line each.
# Plain POSIX sh: the same script runs on the host and in the guest's
# busybox.
set -eu
tamiro=$1
device=$2
mode=$3
commands=$4
out=$5
mkdir -p "$out"
work=$(mktemp -d)
cd "$work"
printf '%s\r\n' '[CONFIG]' 'NUMPORTA=0' 'PATH=DEFAULT' "ModoEscrita=$mode" "LOG=$out/trace.log" \
  '[PORTAS]' "COM1=$device" \
  '[TORVI]' 'INICIODIA=0' 'TOTSUPR=00000000000000' 'DATARED=000000' \
  '[CHEQUE]' 'MOEDASING=Real' 'MOEDAPLU=Reais' >TAMIRO.INI
n=0
while IFS= read -r command; do
  case $command in '' | '#'*) continue ;; esac
  n=$((n + 1))
  id=$(printf '%02d' "$n")
  rm -f Status.txt Retorno.txt
  printf '\033\373%s\033' "$command" >TamiRO.cmd
  "$tamiro" >/dev/null 2>&1 </dev/null || true
  if [ -f Status.txt ]; then cp Status.txt "$out/$id.status"; else echo none >"$out/$id.status"; fi
  if [ -f Retorno.txt ]; then cp Retorno.txt "$out/$id.retorno"; fi
  echo "$id $(cat "$out/$id.status") $command" >>"$out/summary"
done <"$commands"
cd /
rm -rf "$work"
