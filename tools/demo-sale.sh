#!/usr/bin/env bash
# A short sale on the built-in printer emulator, one tamiro run per command,
# the way a point-of-sale application drives it: write TamiRO.cmd, start
# tamiro, read Status.txt. Prints each command with its status, then what
# the emulated printer printed.
#
#   tools/demo-sale.sh [path/to/tamiro]
#   tools/demo-sale.sh --folder DIR [path/to/tamiro]
#
# Without --folder the sale runs in a new temporary directory with a profile
# of its own. With --folder it runs in DIR with DIR/TAMIRO.INI as it stands
# (a rehearsal of the till's own profile), but only when the port that
# profile uses ([CONFIG] NUMPORTA, its COMn in [PORTAS]) is EMULADOR: a real
# port is refused (status 2), since the sale would go to a real printer. The
# command file and Status.txt are where the profile's PATH puts them.
set -euo pipefail

usage() {
  echo "usage: $0 [--folder DIR] [path/to/tamiro]" >&2
  exit 2
}

refuse() {
  echo "demo-sale.sh: $*" >&2
  exit 2
}

folder=""
while [ $# -gt 0 ]; do
  case "$1" in
    --folder)
      [ $# -ge 2 ] || usage
      folder=$2
      shift 2
      ;;
    --folder=*)
      folder=${1#--folder=}
      shift
      ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -le 1 ] || usage
tamiro=$(realpath "${1:-build/tamiro}")

# The value of KEY in [SECTION] of the profile FILE, as tamiro reads a key
# line: the first line of the section that begins with KEY=, cut at its
# first "#" or ";", the CR of its line end dropped. Sections match in any
# letter case. Prints nothing when there is no such line.
profile_value() {
  awk -v section="$2" -v key="$3" '
    { sub(/\r$/, "") }
    /^\[/ { inside = index(toupper($0), "[" toupper(section) "]") > 0; next }
    inside && index($0, key "=") == 1 {
      value = substr($0, length(key) + 2)
      sub(/[#;].*/, "", value)
      print value
      exit
    }' "$1"
}

if [ -n "$folder" ]; then
  [ -d "$folder" ] || refuse "$folder is not a directory"
  work=$(realpath "$folder")
  profile=$work/TAMIRO.INI
  [ -f "$profile" ] || refuse "$profile not found: --folder rehearses with the folder's own TAMIRO.INI"
  port=$(profile_value "$profile" CONFIG NUMPORTA | tr -d " \t")
  case "$port" in
    0 | 1 | 2 | 3) ;;
    *) refuse "$profile: [CONFIG] NUMPORTA is \"$port\", not 0 to 3" ;;
  esac
  com=COM$((port + 1))
  device=$(profile_value "$profile" PORTAS "$com")
  if [ "$(printf '%s' "$device" | tr '[:lower:]' '[:upper:]')" != EMULADOR ]; then
    refuse "$profile: the port $com is \"${device:-its default device}\", not EMULADOR:" \
      "the sale would go to a real printer; refusing"
  fi
  # The exchange directory: the folder itself for an empty PATH, DEFAULT or
  # one blank; otherwise PATH as written ("\" separates directories).
  path=$(profile_value "$profile" CONFIG PATH)
  case "$(printf '%s' "$path" | tr '[:lower:]' '[:upper:]')" in
    "" | DEFAULT | " ") exchange=$work ;;
    *)
      path=${path//\\//}
      case "$path" in
        /*) exchange=$path ;;
        *) exchange=$work/$path ;;
      esac
      [ -d "$exchange" ] || refuse "$profile: [CONFIG] PATH $exchange is not a directory"
      ;;
  esac
  cd "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tamiro-demo.XXXXXX")
  exchange=$work
  cd "$work"
  # COM1 is the built-in emulator; its database and paper roll lie here.
  printf '%s\r\n' '[CONFIG]' 'NUMPORTA=0' 'PATH=DEFAULT' 'ModoEscrita=1' \
    '[PORTAS]' 'COM1=EMULADOR' \
    '[TORVI]' 'INICIODIA=0' 'TOTSUPR=00000000000000' 'DATARED=000000' \
    '[CHEQUE]' 'MOEDASING=Real' 'MOEDAPLU=Reais' > TAMIRO.INI
fi

# One command: ESC, 0xFB, the command text, ESC.
run() {
  printf '\033\373%s\033' "$1" > "$exchange/TamiRO.cmd"
  "$tamiro" >/dev/null || true
  printf '%-80s  Status.txt: %s\n' "$1" "$(cat "$exchange/Status.txt" 2>/dev/null || echo none)"
}

# An item sale: code (13), description (29), tax code (2), quantity (4:
# units, or 7: thousandths), unit value (8, in centavos), item discount.
sale() {
  printf '09|%-13s|%-29s|%s|%s|%s|%s|' "$1" "$2" "$3" "$4" "$5" "$6"
}

# Only what this sale prints is shown of a roll that was there before.
printed_before=0
[ ! -f torvi-paper.txt ] || printed_before=$(wc -l < torvi-paper.txt)

echo "Working directory: $work"
run "00|"                                                              # open a coupon
run "$(sale 7891000100103 'ARROZ TIPO 1 5KG' 01 0002 00002500 0250)"   # 2 x 25,00, 2,50 % off the item
run "$(sale 7891000200200 'FEIJAO PRETO 1KG' 01 0001 00000890 0000)"   # 1 x 8,90
run "32|d|XX000000000000|"                                             # total: no discount
run "72|01|00000000006000|"                                            # pay 60,00 in cash
run "34|OBRIGADO PELA PREFERENCIA|"                                    # close with a message
echo
echo "Paper roll ($work/torvi-paper.txt):"
tail -n "+$((printed_before + 1))" torvi-paper.txt
