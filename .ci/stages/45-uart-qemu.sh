#!/usr/bin/env bash
# A real UART driver: the static tamiro in a Debian 12 kernel under QEMU (TCG) on the guest's 16550 (ttyS1, the 8250 driver), torvi-emu serve --device on the host end; a fiscal day in both port modes equal to the same day on a pseudo-terminal, CTS held low, tamiro-diag's verdicts, the byte gaps reported (bounded: 4 min).
set -euo pipefail
source "$(dirname "$0")/../ci_install.sh"
ci_bound 240 "$0" "$@"
cd "$(dirname "$0")/../.."
begun=$SECONDS

ci_install cmake g++ make pkg-config libsqlite3-dev libcpp-httplib-dev libcli11-dev \
  qemu-system-x86 busybox-static cpio file

root=$PWD
build=$root/build-45-uart-qemu
work=$build/run
cmake -S . -B "$build" -DTAMIRO_BUILD_TESTS=OFF -DTAMIRO_WERROR=ON >/dev/null
cmake --build "$build" -j "$ci_jobs" --target tamiro torvi-emu tamiro-diag
tamiro=$build/tamiro
diag=$build/tamiro-diag
emu=$build/torvi-emu
for program in "$tamiro" "$diag"; do
  file -L "$program" | grep -q 'statically linked' || { echo "FAIL: $program is not static" >&2; exit 1; }
done

# Debian's kernel: the package linux-image-amd64 depends on now, fetched
# once with apt-get download and its vmlinuz kept in the cache (as stage
# 60 keeps its Debian tree).
cache=${TAMIRO_CI_CACHE:-/var/cache/tamiro-ci}
mkdir -p "$cache"
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
  sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -1)
if [ -z "$package" ]; then
  echo "FAIL: apt-cache names no kernel package for linux-image-amd64 (run apt-get update)" >&2
  exit 1
fi
kernel=$cache/$package.vmlinuz
if [ ! -s "$kernel" ]; then
  fetch=$(mktemp -d)
  chmod 755 "$fetch"  # apt-get download hands the file to its own user
  (cd "$fetch" && timeout 120 apt-get download "$package" >/dev/null)
  dpkg-deb -x "$fetch"/"$package"_*.deb "$fetch/x"
  cp "$fetch/x/boot/vmlinuz-${package#linux-image-}" "$kernel.new"
  mv "$kernel.new" "$kernel"
  rm -rf "$fetch"
fi
echo "kernel: $package"

rm -rf "$work"
mkdir -p "$work"
# The servers this script starts are stopped, by their process ids,
# however it ends.
servers=()
stop_servers() {
  local pid
  for pid in "${servers[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
  servers=()
}
trap stop_servers EXIT
trap 'exit 143' TERM INT
tests/qemu/build_initramfs.sh "$work/initrd.gz" "$tamiro" "$diag"
guest() { # NAME STEPS APPEND LINE-OPTION LINE-VALUE
  tests/qemu/run_guest.sh --kernel "$kernel" --initrd "$work/initrd.gz" --steps "$2" \
    --append "$3" --out "$work/$1" --seconds 150 "$4" "$5"
}
serve_device() { # NAME: the printer on QEMU's pseudo-terminal, a database of its own
  echo "exec '$emu' serve --device \"\$LINE\" --db '$work/$1.db' --paper '$work/$1.paper'"
}

# The same day on the host, on torvi-emu's own pseudo-terminal, in each
# mode: the reference.
host_day() { # MODE
  local name=host$1
  "$emu" serve --link "$work/tty-$name" --db "$work/$name.db" --paper "$work/$name.paper" \
    --quiet >"$work/$name.serve.log" 2>&1 &
  servers=($!)
  trap stop_servers EXIT
  for _ in $(seq 100); do [ -e "$work/tty-$name" ] && break; sleep 0.05; done
  sh tests/qemu/day.sh "$tamiro" "$work/tty-$name" "$1" "$root/tests/qemu/day.commands" "$work/$name"
}

# The host end that holds CTS low: torvi-emu's own pseudo-terminal, opened
# by QEMU as a serial device (a pseudo-terminal's modem lines read 0).
"$emu" serve --link "$work/tty-low" --db "$work/low.db" --paper "$work/low.paper" \
  >"$work/low.serve.log" 2>&1 &
servers+=($!)
for _ in $(seq 100); do [ -e "$work/tty-low" ] && break; sleep 0.05; done

# Everything at once: three guests and the two reference days.
pids=()
guest day0 day tamiro.mode=0 --line-pty "$(serve_device day0)" & pids+=($!)
guest day1 day tamiro.mode=1 --line-pty "$(serve_device day1)" & pids+=($!)
guest low cts-low "" --line-tty "$(readlink "$work/tty-low")" & pids+=($!)
host_day 0 & pids+=($!)
host_day 1 & pids+=($!)
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
stop_servers
[ "$failed" -eq 0 ] || { echo "FAIL: a guest or a reference day did not finish" >&2; exit 1; }
for name in day0 day1 low; do grep '^=== guest: step' "$work/$name/console.log" | sed "s/^/$name: /"; done

# The day in the guest equals the day on the pseudo-terminal, file by file.
for mode in 0 1; do
  guest_day=$work/day$mode/results/day
  host=$work/host$mode
  [ "$(cat "$guest_day/rc")" = 0 ] || { echo "FAIL: the guest's day (mode $mode) failed:" >&2; cat "$guest_day/out" >&2; exit 1; }
  files=$(cd "$host" && ls -- *.status *.retorno)
  [ "$files" = "$(cd "$guest_day" && ls -- *.status *.retorno)" ] ||
    { echo "FAIL: mode $mode: the guest's day left other files than the host's" >&2; exit 1; }
  for f in $files; do
    cmp -s "$host/$f" "$guest_day/$f" || {
      echo "FAIL: mode $mode: $f differs from the pseudo-terminal's day" >&2
      diff <(od -c "$host/$f") <(od -c "$guest_day/$f") | head -20 >&2
      exit 1
    }
  done
  if grep -v ' 006000000 ' "$guest_day/summary"; then
    echo "FAIL: mode $mode: a command of the day did not answer 006000000" >&2
    exit 1
  fi
  echo "mode $mode: $(echo "$files" | grep -c status) commands, $(echo "$files" | grep -c retorno)" \
    "Retorno.txt, every Status.txt and Retorno.txt equal to the pseudo-terminal's"
done

# CTS held low: every run ends with 006016001 and its trace says why.
for mode in 0 1; do
  low=$work/low/results/low$mode
  if grep -v ' 006016001 ' "$low/summary"; then
    echo "FAIL: CTS low, mode $mode: a command did not end with 006016001" >&2
    exit 1
  fi
  runs=$(wc -l <"$low/summary")
  kept=$(grep -c 'kept CTS down' "$low/trace.log" || true)
  sent=$(grep -c 'sent; gaps' "$low/trace.log" || true)
  [ "$kept" -ge "$runs" ] && [ "$sent" -eq 0 ] || {
    echo "FAIL: CTS low, mode $mode: $runs runs, $kept frames not sent for CTS, $sent sent" >&2
    exit 1
  }
  echo "CTS low, mode $mode: $runs runs, each 006016001, $kept frames not sent; the trace: $(grep -o 'the printer kept CTS down[^|]*' "$low/trace.log" | head -1)"
done
if grep -q ' frame ' "$work/low.serve.log"; then
  echo "FAIL: CTS low: a frame reached the host end" >&2
  exit 1
fi

# The byte gaps: as the host end received them (QEMU's, not a wire's:
# reported, never failed on), and as tamiro in the guest timed its sends.
for mode in 0 1; do
  received=$(grep -o 'received, gaps [0-9.]*-[0-9.]* ms, median [0-9.]*' "$work/day$mode/line.log" |
    awk '{ split($3, r, "-"); print r[1], r[2], $6 }')
  sent=$(grep -o 'sent; gaps [0-9.]*-[0-9.]*' "$work/day$mode/results/day/trace.log" |
    awk '{ split($3, r, "-"); print r[1], r[2] }')
  frames=$(echo "$received" | wc -l)
  echo "gaps at the host end, mode $mode ($frames frames): least $(echo "$received" | sort -n -k1 | head -1 | cut -d' ' -f1) ms," \
    "greatest $(echo "$received" | sort -n -k2 | tail -1 | cut -d' ' -f2) ms," \
    "median of the frames' medians $(echo "$received" | sort -n -k3 | sed -n "$(((frames + 1) / 2))p" | cut -d' ' -f3) ms"
  echo "gaps at tamiro in the guest, mode $mode: least $(echo "$sent" | sort -n -k1 | head -1 | cut -d' ' -f1) ms," \
    "greatest $(echo "$sent" | sort -n -k2 | tail -1 | cut -d' ' -f2) ms"
done
# The till's line check in the guest: a working line after the day in
# each mode (exit 0, "linha OK", CTS and DSR up), CTS held low in both
# (exit 1, its verdict); it leaves nothing but the profile behind.
check_diag() { # RESULTS EXIT VERDICT LINES
  local result=$1
  [ "$(cat "$result/rc")" = 0 ] || { echo "FAIL: $result: the step failed" >&2; cat "$result/out" >&2; exit 1; }
  iconv -f CP850 -t UTF-8 "$result/report" | sed 's/^/    /'  # the console's code page
  [ "$(cat "$result/exit")" = "$2" ] || { echo "FAIL: $result: tamiro-diag's exit $(cat "$result/exit"), not $2" >&2; exit 1; }
  grep -q "^Veredito: *$3\$" "$result/report" || { echo "FAIL: $result: no verdict \"$3\"" >&2; exit 1; }
  grep -q "^Linhas: *$4" "$result/report" || { echo "FAIL: $result: the lines are not \"$4\"" >&2; exit 1; }
  [ "$(cat "$result/files")" = TAMIRO.INI ] || { echo "FAIL: $result: tamiro-diag left $(tr '\n' ' ' <"$result/files")" >&2; exit 1; }
}
for mode in 0 1; do
  echo "tamiro-diag, CTS up, mode $mode:"
  check_diag "$work/day$mode/results/diag" 0 'linha OK' 'CTS alto, DSR alto'
  echo "tamiro-diag, CTS low, mode $mode:"
  check_diag "$work/low/results/diag$mode" 1 'CTS baixo: impressora desligada, ocupada, ou cabo sem o fio CTS' 'CTS baixo, DSR baixo'
done
echo "45-uart-qemu: $((SECONDS - begun)) s"
