#!/usr/bin/env bash
# A short sale on the built-in printer emulator, one tamiro run per command,
# the way a point-of-sale application drives it: write TamiRO.cmd, start
# tamiro, read Status.txt. Prints each command with its status, then the
# paper roll the emulated printer printed.
#
#   tools/demo-sale.sh [path/to/tamiro]
set -euo pipefail

tamiro=$(realpath "${1:-build/tamiro}")
work=$(mktemp -d "${TMPDIR:-/tmp}/tamiro-demo.XXXXXX")
cd "$work"

# COM1 is the built-in emulator; its database and paper roll lie here.
printf '%s\r\n' '[CONFIG]' 'NUMPORTA=0' 'PATH=DEFAULT' 'ModoEscrita=1' \
  '[PORTAS]' 'COM1=EMULADOR' \
  '[TORVI]' 'INICIODIA=0' 'TOTSUPR=00000000000000' 'DATARED=000000' \
  '[CHEQUE]' 'MOEDASING=Real' 'MOEDAPLU=Reais' > TAMIRO.INI

# One command: ESC, 0xFB, the command text, ESC.
run() {
  printf '\033\373%s\033' "$1" > TamiRO.cmd
  "$tamiro" >/dev/null || true
  printf '%-80s  Status.txt: %s\n' "$1" "$(cat Status.txt)"
}

# An item sale: code (13), description (29), tax code (2), quantity (4:
# units, or 7: thousandths), unit value (8, in centavos), item discount.
sale() {
  printf '09|%-13s|%-29s|%s|%s|%s|%s|' "$1" "$2" "$3" "$4" "$5" "$6"
}

echo "Working directory: $work"
run "00|"                                                              # open a coupon
run "$(sale 7891000100103 'ARROZ TIPO 1 5KG' 01 0002 00002500 0250)"   # 2 x 25,00, 2,50 % off the item
run "$(sale 7891000200200 'FEIJAO PRETO 1KG' 01 0001 00000890 0000)"   # 1 x 8,90
run "32|d|XX000000000000|"                                             # total: no discount
run "72|01|00000000006000|"                                            # pay 60,00 in cash
run "34|OBRIGADO PELA PREFERENCIA|"                                    # close with a message
echo
echo "Paper roll ($work/torvi-paper.txt):"
cat torvi-paper.txt
