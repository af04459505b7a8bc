#!/usr/bin/env bash
# Runs one kind of the Windows build's tests under wine (ctest calls it; see
# cmake/windows.cmake).
#
#   run_under_wine.sh unit [SHARD COUNT] | com-port | e2e-builtin-emulator | e2e-torvi-emu
#                     | diag | demo-venda | leia-me | torvi-emu-exe | live-view | serve-device
#
# Only inside tests/platform/win32/wine_sandbox.sh, where /dev holds no serial
# device of the machine. WINEPREFIX must be a prefix made there (the CI
# stage makes one in the build directory). A COM port reaches a pseudo-
# terminal only through a link this script puts in WINEPREFIX/dosdevices
# and removes again. Environment (set by ctest): TAMIRO_EXE,
# TAMIRO_TESTS_EXE, TAMIRO_COM_PORT_TESTS_EXE, TAMIRO_DIAG_EXE, TAMIRO_LINUX_TOOLS_DIR
# (torvi-emu), TAMIRO_SOURCE_DIR;
# for the package's cases TAMIRO_WINDOWS_ZIP (the zip, built by the target
# windows_zip) and, for live-view, TAMIRO_BROWSER_DIR (a folder with
# puppeteer-core's node_modules, made by npm ci from tests/browser).
set -euo pipefail

kind=${1:?kind of test}
if [ "${TAMIRO_WINE_SANDBOX:-}" != "inside" ]; then
  echo "run_under_wine.sh: run inside tests/platform/win32/wine_sandbox.sh (no serial device of the machine may be reachable)" >&2
  exit 1
fi
: "${WINEPREFIX:?WINEPREFIX names the test prefix}"
export WINEDEBUG=${WINEDEBUG:--all}
dosdevices=$WINEPREFIX/dosdevices
work=$(mktemp -d)
emu_pid=""
linked=()
cleanup() {
  local link
  for link in "${linked[@]}"; do rm -f "$link"; done
  if [ -n "$emu_pid" ]; then kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts torvi-emu on a new pseudo-terminal in $work and links COM name $1
# (lower case, e.g. com5) to it.
serve_printer() {
  local com=$1 emu=${TAMIRO_LINUX_TOOLS_DIR:?the Linux build with torvi-emu}/torvi-emu
  [ -x "$emu" ] || fail "no torvi-emu at $emu"
  (cd "$work" && exec "$emu" serve --link "$work/ttyTORVI" --quiet) &
  emu_pid=$!
  for _ in $(seq 100); do [ -L "$work/ttyTORVI" ] && break; sleep 0.05; done
  [ -L "$work/ttyTORVI" ] || fail "torvi-emu did not start"
  case "$(readlink "$work/ttyTORVI")" in /dev/pts/*) ;; *) fail "torvi-emu's link is no pseudo-terminal" ;; esac
  ln -sfn "$work/ttyTORVI" "$dosdevices/$com"
  linked+=("$dosdevices/$com")
}

# Writes TamiRO.cmd for command text $1, runs tamiro.exe in $work and
# checks that Status.txt reads $2.
run_command() {
  local text=$1 want=$2 status
  printf '\033\373%s\033' "$text" > "$work/TamiRO.cmd"
  (cd "$work" && timeout 60 wine "$TAMIRO_EXE" < /dev/null > "$work/console.txt" 2>&1) || true
  status=$(cat "$work/Status.txt" 2>/dev/null || echo "(no Status.txt)")
  [ "$status" = "$want" ] || fail "$text: Status.txt $status, expected $want; console: $(cat "$work/console.txt")"
  echo "ok  $text  $status"
}

# A profile: port COM1 on the given device, the day not started.
profile() {
  printf '[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nModoEscrita=1\r\n[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n[PORTAS]\r\nCOM1=%s\r\n' "$1" > "$work/TAMIRO.INI"
}

# Runs tamiro-diag.exe (arguments $2...) in $work and checks that it exits
# with $1 and that its report holds each further text of $DIAG_WANT (one a
# line), and that it wrote no Status.txt.
run_diag() {
  local want_exit=$1 status=0 text
  shift
  rm -f "$work/Status.txt"
  (cd "$work" && timeout 90 wine "${TAMIRO_DIAG_EXE:?the tamiro-diag.exe to test}" "$@" \
    < /dev/null > "$work/diag.txt" 2>&1) || status=$?
  [ "$status" -eq "$want_exit" ] || fail "tamiro-diag.exe $*: exit $status, expected $want_exit: $(cat "$work/diag.txt")"
  while IFS= read -r text; do
    [ -z "$text" ] && continue
    grep -qaF -- "$text" "$work/diag.txt" || fail "tamiro-diag.exe $*: no \"$text\" in: $(cat "$work/diag.txt")"
  done <<<"$DIAG_WANT"
  [ ! -e "$work/Status.txt" ] || fail "tamiro-diag.exe $* wrote Status.txt"
  echo "ok  tamiro-diag.exe $*: exit $status"
}

# Unpacks the Windows zip into $work; prints the package's folder.
unpack_zip() {
  local zip=${TAMIRO_WINDOWS_ZIP:?the Windows zip (build the target windows_zip)}
  [ -f "$zip" ] || fail "no $zip: build the target windows_zip first"
  (cd "$work" && cmake -E tar xf "$zip")
  local dirs=("$work"/tamiro-*-windows-x86_64)
  [ -d "${dirs[0]}" ] || fail "$zip holds no tamiro-*-windows-x86_64 folder"
  echo "${dirs[0]}"
}

sale=(
  '00|'
  '09|7891000315507|ARROZ TIPO 1 5KG             |01|0002|00002490|0000|'
  '09|7896005800012|CAFE TORRADO 500G            |02|0001|00001590|1000|'
  '32|d|00000000000000|'
  '72|01|00000000010000|'
  '34|OBRIGADO PELA PREFERENCIA|'
)

case $kind in
  serve-device)
    # torvi-emu.exe serve --device COM8 on one end of a pseudo-terminal
    # pair (socat joins the two), tamiro.exe on COM9 at the other: a sale
    # and an X reading through torvi-emu.exe on a COM port. (COM names of
    # their own: the other cases run beside it in the same prefix.)
    command -v socat >/dev/null || fail "socat is needed (apt-get install socat)"
    socat "PTY,link=$work/ttyEMU,raw,echo=0" "PTY,link=$work/ttyPOS,raw,echo=0" &
    relay=$!
    for _ in $(seq 100); do [ -L "$work/ttyEMU" ] && [ -L "$work/ttyPOS" ] && break; sleep 0.05; done
    [ -L "$work/ttyEMU" ] && [ -L "$work/ttyPOS" ] || fail "socat made no pseudo-terminal pair"
    ln -sfn "$work/ttyEMU" "$dosdevices/com8"
    ln -sfn "$work/ttyPOS" "$dosdevices/com9"
    linked+=("$dosdevices/com8" "$dosdevices/com9")
    emu_exe=$(dirname "$TAMIRO_EXE")/torvi-emu.exe
    mkdir "$work/printer"
    (cd "$work/printer" && exec wine "$emu_exe" serve --device COM8 </dev/null >"$work/serve.txt" 2>&1) &
    emu_pid=$!
    for _ in $(seq 200); do grep -q 'modem lines' "$work/serve.txt" 2>/dev/null && break; sleep 0.05; done
    grep -q 'on the serial line COM8' "$work/serve.txt" || fail "torvi-emu.exe did not serve COM8: $(cat "$work/serve.txt")"
    profile COM9
    for text in "${sale[@]}" '06|'; do run_command "$text" 006000000; done
    kill "$emu_pid" 2>/dev/null || true
    wait "$emu_pid" 2>/dev/null || true
    emu_pid=""
    kill "$relay" 2>/dev/null || true
    wait "$relay" 2>/dev/null || true
    [ "$(grep -c ' frame .* good' "$work/serve.txt")" -ge 7 ] ||
      fail "torvi-emu.exe logged too few frames: $(cat "$work/serve.txt")"
    grep -q 'has no modem lines' "$work/serve.txt" ||
      fail "torvi-emu.exe did not say that wine's COM port has no modem lines"
    paper=$(cd "$work/printer" && wine "$emu_exe" paper </dev/null 2>&1)
    for want in "INICIO DO DIA" "CUPOM FISCAL" "CAFE TORRADO 500G" "LEITURA X"; do
      grep -q "$want" <<<"$paper" || fail "torvi-emu.exe's paper lacks \"$want\""
    done
    echo "ok  tamiro.exe on COM9, torvi-emu.exe serve --device COM8: the sale and the X reading"
    ;;
  unit)
    GTEST_SHARD_INDEX=${2:-0} GTEST_TOTAL_SHARDS=${3:-1} wine "$TAMIRO_TESTS_EXE" --gtest_brief=1
    ;;
  com-port)
    # COM5 on torvi-emu's pseudo-terminal (the Win32 port's own cases), and
    # COM12 and COM13 the two ends of a pseudo-terminal pair that socat joins
    # (the machines' shared suite, its far end on COM13; names of their own,
    # as other cases run beside it).
    serve_printer com5
    command -v socat >/dev/null || fail "socat is needed (apt-get install socat)"
    socat "PTY,link=$work/ttyPAIR6,raw,echo=0" "PTY,link=$work/ttyPAIR7,raw,echo=0" &
    relay=$!
    for _ in $(seq 100); do [ -L "$work/ttyPAIR6" ] && [ -L "$work/ttyPAIR7" ] && break; sleep 0.05; done
    [ -L "$work/ttyPAIR6" ] && [ -L "$work/ttyPAIR7" ] || fail "socat made no pseudo-terminal pair"
    ln -sfn "$work/ttyPAIR6" "$dosdevices/com12"
    ln -sfn "$work/ttyPAIR7" "$dosdevices/com13"
    linked+=("$dosdevices/com12" "$dosdevices/com13")
    status=0
    TAMIRO_TEST_COM=COM5 TAMIRO_TEST_PAIR="COM12 COM13" \
      wine "${TAMIRO_COM_PORT_TESTS_EXE:?the COM port tests}" --gtest_brief=1 || status=$?
    kill "$relay" 2>/dev/null || true
    wait "$relay" 2>/dev/null || true
    [ "$status" -eq 0 ] || fail "the COM port tests failed ($status)"
    ;;
  e2e-builtin-emulator)
    # (a) COM1=EMULADOR: the demo sale, and the paper roll shows the coupon.
    profile EMULADOR
    for text in "${sale[@]}"; do run_command "$text" 006000000; done
    roll=$work/torvi-paper.txt
    [ -s "$roll" ] || fail "no paper roll"
    for want in "INICIO DO DIA" "CUPOM FISCAL" "ARROZ TIPO 1 5KG" "CAFE TORRADO 500G" "DINHEIRO" "OBRIGADO PELA PREFERENCIA"; do
      grep -q "$want" "$roll" || fail "the paper roll lacks \"$want\""
    done
    grep -q $'INICIODIA=1\r' "$work/TAMIRO.INI" || fail "the start of day is not in the profile"
    echo "ok  the paper roll holds the coupon"
    ;;
  e2e-torvi-emu)
    # (b) COM1 on the Linux torvi-emu: a start of day (the first command
    # sends it), a coupon with two items, an X reading.
    serve_printer com1
    profile COM1
    for text in "${sale[@]}" '06|'; do run_command "$text" 006000000; done
    grep -q $'INICIODIA=1\r' "$work/TAMIRO.INI" || fail "the start of day is not in the profile"
    paper=$(cd "$work" && "$TAMIRO_LINUX_TOOLS_DIR/torvi-emu" paper)
    for want in "INICIO DO DIA" "CUPOM FISCAL" "CAFE TORRADO 500G" "LEITURA X"; do
      grep -q "$want" <<<"$paper" || fail "the printer's paper lacks \"$want\""
    done
    echo "ok  the printer printed the day, the coupon and the X reading"
    ;;
  diag)
    # tamiro-diag.exe: (a) on COM1=EMULADOR, whose line has CTS: a working
    # line, then CTS held low by the emulator's busy fault.
    emu=${TAMIRO_LINUX_TOOLS_DIR:?the Linux build with torvi-emu}/torvi-emu
    profile EMULADOR
    DIAG_WANT=$'Veredito:     linha OK\nLinhas:       CTS alto, DSR alto\nPedido 2/2:' run_diag 0 -n 2
    (cd "$work" && "$emu" fault busy 5 >/dev/null)
    DIAG_WANT=$'Veredito:     CTS baixo: impressora desligada, ocupada, ou cabo sem o fio CTS' \
      run_diag 1 -n 1
    # (b) on COM6 mapped to torvi-emu's pseudo-terminal (a COM name of its
    # own: the cases run side by side in one prefix): wine cannot tell its
    # modem lines; a working line, then a damaged reply.
    rm -f "$work"/torvi-emu.db*
    serve_printer com6
    profile COM6
    DIAG_WANT=$'Veredito:     linha OK\nlinhas de modem' run_diag 0
    (cd "$work" && "$emu" fault corrupt >/dev/null)
    DIAG_WANT=$'Veredito:     soma errada: ru' run_diag 1 -n 1
    DIAG_WANT=$'Uso: tamiro-diag [-n N]' run_diag 2 -n 0
    ;;
  demo-venda)
    # The package's demo-venda.cmd under wine's cmd, in a folder it is given:
    # each command's status, the roll, and the command file it wrote.
    pkg=$(unpack_zip)
    (cd "$work" && timeout 120 wine cmd /c "$(winepath -w "$pkg/demo-venda.cmd")" \
      "$(winepath -w "$work/demo")" </dev/null >"$work/demo.txt" 2>&1) || fail "demo-venda.cmd failed: $(cat "$work/demo.txt")"
    out=$(tr -d '\r' <"$work/demo.txt")
    [ "$(grep -c 'Status.txt: 006000000  (saida 1)$' <<<"$out")" -eq 6 ] ||
      fail "demo-venda.cmd did not carry out its six commands: $out"
    for want in "INICIO DO DIA" "CUPOM FISCAL" "ARROZ TIPO 1 5KG" "FEIJAO PRETO 1KG" "DINHEIRO" \
                "OBRIGADO PELA PREFERENCIA"; do
      grep -qF "$want" <<<"$out" || fail "demo-venda.cmd's roll lacks \"$want\": $out"
    done
    grep -qE 'TOTAL R\$ +57,65$' <<<"$out" || fail "demo-venda.cmd's roll lacks the total 57,65"
    # The last command file, byte for byte: ESC 0xFB, the text, ESC.
    want=$(printf '\033\373%s\033' '34|OBRIGADO PELA PREFERENCIA|' | od -An -tx1)
    [ "$(od -An -tx1 <"$work/demo/TamiRO.cmd")" = "$want" ] || fail "demo-venda.cmd wrote a wrong TamiRO.cmd"
    grep -q $'^INICIODIA=1\r$' "$work/demo/TAMIRO.INI" || fail "the demo's profile does not hold the start of day"
    # Its last line names the folder its printer is in; started by "cmd /c"
    # (as Explorer starts it) it then waits for a key.
    folder=$(winepath -w "$work/demo")
    last=$(grep -v '^$' <<<"$out" | grep -v 'Pressione qualquer tecla' | tail -1)
    [ "$last" = "A impressora desta demonstracao (torvi-emu.db e torvi-paper.txt) esta na pasta $folder" ] ||
      fail "demo-venda.cmd's last line does not name its folder: $last"
    grep -q '^Pressione qualquer tecla para fechar\.$' <<<"$out" ||
      fail "demo-venda.cmd started by cmd /c did not wait for a key: $out"
    echo "ok  demo-venda.cmd: six commands 006000000, the coupon on the roll"
    ;;
  leia-me)
    # LEIA-ME.txt's quick start as an integrator types it on a new till:
    # every line of its section 2 that begins with "> " (the "> " taken
    # off), in order, run by wine's cmd in the unpacked package's folder,
    # with C:\PDV a folder that does not exist yet. It must end in a sale
    # and an X reading on COM1=EMULADOR, the profile the zip ships. (Wine's
    # cmd reads only the first line of commands piped to it, so the lines
    # go into a .cmd file, which it runs line by line as a prompt would.)
    pkg=$(unpack_zip)
    pdv=$WINEPREFIX/drive_c/PDV
    rm -rf "$pdv"
    mapfile -t steps < <(sed '1s/^\xef\xbb\xbf//' "$pkg/LEIA-ME.txt" | tr -d '\r' |
      awk '/^2\. /{inside=1; next} /^3\. /{inside=0} inside' | sed -n 's/^  > //p')
    [ "${#steps[@]}" -ge 20 ] || fail "LEIA-ME.txt's section 2 has ${#steps[@]} command lines"
    runs=$(printf '%s\n' "${steps[@]}" | grep -c '^tamiro.exe')
    printf '%s\r\n' "${steps[@]}" 'exit /b 0' >"$work/passos.cmd"
    script=$(winepath -w "$work/passos.cmd" 2>"$work/winepath.txt") && [ -n "$script" ] ||
      fail "winepath gave no Windows name for $work/passos.cmd: $(cat "$work/winepath.txt")"
    status=0
    (cd "$pkg" && timeout 120 wine cmd /c "$script" </dev/null >"$work/quick.txt" 2>&1) || status=$?
    [ "$status" -eq 0 ] ||
      fail "wine cmd ended with $status on LEIA-ME's steps ($script): $(tr -d '\r' <"$work/quick.txt")"
    out=$(tr -d '\r' <"$work/quick.txt")
    [ "$(grep -o '006000000' <<<"$out" | wc -l)" -eq "$runs" ] ||
      fail "LEIA-ME's $runs runs did not all give 006000000: $out"
    grep -q $'^COM1=EMULADOR\r$' "$pdv/TAMIRO.INI" || fail "the zip's TAMIRO.INI is not on COM1=EMULADOR"
    grep -q $'^INICIODIA=1\r$' "$pdv/TAMIRO.INI" || fail "the profile does not hold the start of day"
    for want in "INICIO DO DIA" "CUPOM FISCAL" "ARROZ TIPO 1 5KG" "DINHEIRO" "OBRIGADO PELA PREFERENCIA" \
                "LEITURA X"; do
      grep -qF "$want" "$pdv/torvi-paper.txt" || fail "C:\\PDV's roll lacks \"$want\""
      grep -qF "$want" <<<"$out" || fail "torvi-emu.exe paper did not show \"$want\": $out"
    done
    grep -q 'fiscal day *open' <<<"$out" || fail "torvi-emu.exe state does not see the day: $out"
    grep -q 'made a new printer' <<<"$out" && fail "torvi-emu.exe did not find tamiro.exe's printer: $out"
    want=$(printf '\033\373%s\033' '06|' | od -An -tx1)
    [ "$(od -An -tx1 <"$pdv/TamiRO.cmd")" = "$want" ] || fail "the last TamiRO.cmd is not ESC 0xFB 06| ESC"
    rm -rf "$pdv"
    echo "ok  LEIA-ME.txt's quick start: $runs runs 006000000, the coupon and the X reading on the roll"
    ;;
  torvi-emu-exe)
    # The package's torvi-emu.exe on a sale that tamiro.exe made on EMULADOR:
    # state, paper, fault, drawer and reset work on the same database.
    pkg=$(unpack_zip)
    profile EMULADOR
    TAMIRO_EXE=$pkg/tamiro.exe
    for text in "${sale[@]}"; do run_command "$text" 006000000; done
    emu() { (cd "$work" && wine "$pkg/torvi-emu.exe" "$@" </dev/null 2>&1 | tr -d '\r'); }
    out=$(emu state)
    grep -q 'fiscal day *open' <<<"$out" || fail "torvi-emu.exe state does not see the day: $out"
    grep -q 'COO 000001' <<<"$out" || fail "torvi-emu.exe state does not see the coupon: $out"
    out=$(emu paper -n 30)
    grep -q 'CAFE TORRADO 500G' <<<"$out" || fail "torvi-emu.exe paper lacks the coupon: $out"
    # serve only on a COM port (no pseudo-terminals on Windows).
    emu help | grep -q 'serve  *Serve the printer on a COM port (--device)' ||
      fail "torvi-emu.exe's help does not offer serve on a COM port: $(emu help)"
    emu fault paper-out >/dev/null
    run_command '00|' 006128001
    emu fault paper-ok >/dev/null
    run_command '00|' 006000000
    emu drawer open >/dev/null
    emu state | grep -q 'drawer open' || fail "torvi-emu.exe drawer open is not in the state"
    emu reset >/dev/null
    out=$(emu state)
    grep -q 'COO 000000' <<<"$out" || fail "torvi-emu.exe reset left the coupons: $out"
    echo "ok  torvi-emu.exe: state, paper, fault, drawer and reset on tamiro.exe's EMULADOR"
    ;;
  live-view)
    # torvi-emu.exe web and a sale by tamiro.exe, seen in headless chromium.
    pkg=$(unpack_zip)
    browser=${TAMIRO_BROWSER_DIR:?a folder with puppeteer-core (npm ci of tests/browser)}
    [ -d "$browser/node_modules/puppeteer-core" ] || fail "no puppeteer-core in $browser/node_modules"
    cp "$TAMIRO_SOURCE_DIR/tests/browser/windows_live_view.mjs" \
      "$TAMIRO_SOURCE_DIR/tests/browser/chromium.mjs" "$browser/"
    node "$browser/windows_live_view.mjs" "$pkg" "$work" "$browser/windows-live-view.png" ||
      fail "the live view under wine"
    ;;
  *)
    fail "unknown kind $kind"
    ;;
esac
