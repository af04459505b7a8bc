#!/usr/bin/env bash
# Checks the integrator's Windows zip (the target windows_zip) as a Windows
# shop receives it:
#
#   check_windows_zip.sh ZIP
#
# - it holds the programs (tamiro.exe, torvi-emu.exe, tamiro-diag.exe), the
#   texts (LEIA-ME.txt, README.txt, PRIMEIRO-CAIXA.txt), the command
#   reference in both languages (comandos.html in Portuguese, commands.html
#   in English), the sample profile, the demo and its two byte files, and
#   nothing else;
# - every file named in LEIA-ME.txt and README.txt is in the zip, or is one
#   that tamiro.exe, the emulator or the reader makes at run time (so is
#   every file PRIMEIRO-CAIXA.txt names); every section of a reference they
#   name is in that page;
# - every link inside each reference is to an anchor of its own (no link
#   to a file, which the zip would not hold), each page says its language,
#   has the section on writing TamiRO.cmd on Windows, and keeps its code
#   blocks unwrapped (they scroll);
# - the text files end every line in CR LF, and LEIA-ME.txt and
#   PRIMEIRO-CAIXA.txt are UTF-8 with a byte order mark (Notepad's way to
#   know it);
# - the texts hold no Linux developer's material;
# - TAMIRO.INI has the five sections, every key the program only replaces,
#   [CONFIG] as its first line, and no line longer than the profile
#   reader's 80 bytes (a line end included, 78 are left for the text);
# - inicio.bin is ESC 0xFB and fim.bin is ESC.
set -euo pipefail

zip=$(realpath "${1:?the zip to check}")
[ -f "$zip" ] || { echo "FAIL: no $zip (build the target windows_zip first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

(cd "$work" && cmake -E tar xf "$zip")
tops=("$work"/*)
[ "${#tops[@]}" -eq 1 ] && [ -d "${tops[0]}" ] || { echo "FAIL: the zip holds more than one folder" >&2; exit 1; }
pkg=${tops[0]}

# What is in it, and nothing more.
expected="LEIA-ME.txt PRIMEIRO-CAIXA.txt README.txt TAMIRO.INI comandos.html commands.html demo-venda.cmd fim.bin inicio.bin tamiro-diag.exe tamiro.exe torvi-emu.exe"
actual=$(cd "$pkg" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$actual" = "$expected" ] || fail "the zip holds \"$actual\", expected \"$expected\""

# Files the texts may name that are made at run time, not shipped.
made_at_run_time=" TamiRO.cmd Status.txt Retorno.txt status.txt retorno.txt torvi-emu.db torvi-paper.txt tamiro.log texto.txt diag.txt "

for text in LEIA-ME.txt README.txt PRIMEIRO-CAIXA.txt; do
  file=$pkg/$text
  [ -f "$file" ] || continue
  for name in $(grep -aoE '[A-Za-z0-9_-]+\.(exe|txt|html|cmd|INI|ini|bin|db)(#[a-z0-9-]+)?' "$file" | sort -u); do
    base=${name%%#*}
    if [ ! -e "$pkg/$base" ] && [[ "$made_at_run_time" != *" $base "* ]]; then
      fail "$text names $base, which is not in the zip"
    fi
  done
  # A section of a reference named in quotes beside the page's name
  # ('commands.html, "Status triples"', '"Writing ..." in commands.html',
  # '"Gravar ..." em comandos.html'); its anchor as pandoc makes it: lower
  # case, blanks made "-", every character but letters (accented ones
  # too), digits, "-" and "_" dropped.
  while IFS=$'\t' read -r page section; do
    anchor=$(printf '%s' "$section" | LC_ALL=C.UTF-8 sed 's/.*/\L&/; s/ /-/g; s/[^[:alnum:]_-]//g')
    grep -q "id=\"$anchor\"" "$pkg/$page" ||
      fail "$text names the section \"$section\", not in $page"
  done < <(tr -d '\r' <"$file" | tr '\n' ' ' | tr -s ' ' |
           grep -oE '(commands|comandos)\.html, "[^"]+"|"[^"]+" (em|in) (commands|comandos)\.html' |
           sed -E 's/^((commands|comandos)\.html), "([^"]+)"$/\1\t\3/; s/^"([^"]+)" (em|in) (.*)$/\3\t\1/')
done

# Each reference: its links all stay inside the page, its language, its
# section on the bytes, and code blocks that scroll instead of wrapping.
for page in commands.html:en:writing-tamirocmd-on-windows comandos.html:pt-BR:gravar-o-tamirocmd-no-windows; do
  IFS=: read -r name lang windows <<<"$page"
  html=$pkg/$name
  [ -s "$html" ] || { fail "no $name"; continue; }
  while IFS= read -r href; do
    case $href in
      '#'*) grep -q "id=\"${href#\#}\"" "$html" || fail "$name links to $href, which it does not have" ;;
      *) fail "$name links outside itself: $href" ;;
    esac
  done < <(grep -oE '(href|src)="[^"]*"' "$html" | sed -E 's/^(href|src)="(.*)"$/\2/')
  grep -q "<html [^>]*lang=\"$lang\"" "$html" || fail "$name does not say it is in $lang"
  grep -q "id=\"$windows\"" "$html" || fail "$name has no section on writing TamiRO.cmd on Windows"
  grep -q 'WriteAllBytes' "$html" || fail "$name has no PowerShell line for the bytes"
  grep -q 'pre, pre code { white-space: pre; overflow-x: auto;' "$html" ||
    fail "$name wraps its code blocks"
  grep -q 'id="status' "$html" || fail "$name has no section on the status triples"
done

# CR LF everywhere in the texts: no LF without its CR.
for text in LEIA-ME.txt README.txt PRIMEIRO-CAIXA.txt TAMIRO.INI demo-venda.cmd commands.html comandos.html; do
  file=$pkg/$text
  [ -s "$file" ] || { fail "$text is empty or missing"; continue; }
  if [ "$(LC_ALL=C tr -cd '\n' <"$file" | wc -c)" -ne "$(LC_ALL=C grep -c $'\r$' "$file")" ]; then
    fail "$text has a line that does not end in CR LF"
  fi
  [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = "0d0a" ] || fail "$text does not end in CR LF"
done
for text in LEIA-ME.txt PRIMEIRO-CAIXA.txt; do
  [ "$(head -c 3 "$pkg/$text" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] ||
    fail "$text has no UTF-8 byte order mark"
  iconv -f UTF-8 -t UTF-8 "$pkg/$text" >/dev/null 2>&1 || fail "$text is not UTF-8"
done
LC_ALL=C grep -qP '[\x80-\xff]' "$pkg/README.txt" && fail "README.txt is not plain ASCII"

# No Linux developer's material in what a Windows shop reads.
for text in LEIA-ME.txt README.txt PRIMEIRO-CAIXA.txt TAMIRO.INI demo-venda.cmd; do
  for word in apt dialout cmake ctest printf sudo udev systemd; do
    grep -qiw -- "$word" "$pkg/$text" && fail "$text mentions \"$word\""
  done
  for part in /dev/ .deb 'torvi-emu serve' ttyUSB ttyS; do
    grep -qiF -- "$part" "$pkg/$text" && fail "$text mentions \"$part\""
  done
done

# The sample profile.
ini=$pkg/TAMIRO.INI
[ "$(head -n 1 "$ini" | tr -d '\r')" = "[CONFIG]" ] || fail "TAMIRO.INI does not begin with [CONFIG]"
for section in CONFIG PORTAS TORVI CHEQUE FORMATO; do
  [ "$(tr -d '\r' <"$ini" | grep -c "^\[$section\]$")" -eq 1 ] || fail "TAMIRO.INI lacks [$section]"
done
for key in NUMPORTA PATH ModoEscrita COM1 INICIODIA TOTSUPR DATARED MOEDASING MOEDAPLU 001; do
  tr -d '\r' <"$ini" | grep -q "^$key=" || fail "TAMIRO.INI lacks the key $key"
done
# Section headers stand alone: none in a comment, where the readers would
# still take it for one.
[ "$(grep -c '\[' "$ini")" -eq 5 ] || fail "TAMIRO.INI names a section in brackets outside its header"
while IFS= read -r line; do
  [ "${#line}" -le 78 ] || fail "TAMIRO.INI line longer than 78 bytes: $line"
done < <(LC_ALL=C tr -d '\r' <"$ini")
LC_ALL=C grep -qP '[\x80-\xff]' "$ini" && fail "TAMIRO.INI is not plain ASCII"

[ "$(od -An -tx1 "$pkg/inicio.bin" | tr -d ' \n')" = "1bfb" ] || fail "inicio.bin is not ESC 0xFB"
[ "$(od -An -tx1 "$pkg/fim.bin" | tr -d ' \n')" = "1b" ] || fail "fim.bin is not ESC"

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s) in $(basename "$zip")" >&2
  exit 1
fi
echo "ok  $(basename "$zip"): contents, references, CR LF, no Linux material, the sample profile"
