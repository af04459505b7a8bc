#!/usr/bin/env bash
# What the live view costs the line: bench_coupon's 20-item coupon through
# `torvi-emu serve` on its paced pseudo-terminal, without and with `--web`
# and a page open on the view (headless chromium when it is there, and an
# event-stream reader in any case), taken in turns so both see the same
# load. Prints each round's wall time of the paced coupon and the medians.
#
#   tools/bench-web-view.sh [build directory] [rounds]
set -euo pipefail

build=$(realpath "${1:-build}")
rounds=${2:-3}
bench=$build/bench/bench_coupon
[ -x "$bench" ] || { echo "no $bench (configure with -DTAMIRO_BUILD_BENCH=ON)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tamiro-bench-web.XXXXXX")
pids=()
stop_page() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
trap 'stop_page; rm -rf "$work"' EXIT

# bench_coupon runs the torvi-emu found beside the tamiro it is given: two
# directories, one whose torvi-emu adds the view.
for kind in plain view; do
  mkdir -p "$work/$kind"
  ln -s "$build/tamiro" "$work/$kind/tamiro"
done
printf '#!/bin/sh\nexec %q "$@"\n' "$build/torvi-emu" > "$work/plain/torvi-emu"
printf '#!/bin/sh\nexec %q "$@" --web 127.0.0.1:0 > %q\n' "$build/torvi-emu" "$work/serve.log" \
  > "$work/view/torvi-emu"
chmod +x "$work/plain/torvi-emu" "$work/view/torvi-emu"

# Opens the page as soon as the view says where it is.
open_page() {
  local url=""
  for _ in $(seq 500); do
    url=$(grep -o 'http://[^ ]*' "$work/serve.log" 2>/dev/null || true)
    [ -n "$url" ] && break
    sleep 0.01
  done
  [ -n "$url" ] || return 0
  curl -sN "${url}events" > "$work/events.txt" &
  pids+=($!)
  if command -v chromium >/dev/null; then
    local sandbox=()
    [ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
    chromium --headless --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync "${sandbox[@]}" \
      --user-data-dir="$(mktemp -d "$work/chromium.XXXXXX")" "$url" >/dev/null 2>&1 &
    pids+=($!)
  fi
}

# The wall time and the limit of the paced coupon (bench_coupon's last "all" line).
paced_total() { grep -E '^  all ' | tail -1 | awk '{print $2, $3}'; }

plain_ms=()
view_ms=()
for round in $(seq "$rounds"); do
  # bench_coupon exits 1 when the line misses its own target: the times still count.
  plain=$("$bench" "$work/plain/tamiro" | paced_total || true)
  rm -f "$work/serve.log" "$work/events.txt"
  "$bench" "$work/view/tamiro" > "$work/view.txt" &
  running=$!
  open_page
  wait "$running" || true
  view=$(paced_total < "$work/view.txt")
  stop_page
  events=$(grep -c '^event: state' "$work/events.txt" 2>/dev/null || true)
  echo "round $round: without the view ${plain% *} ms, with the view and a page open ${view% *} ms" \
       "(line-time limit ${plain#* } ms; the page got ${events:-0} state updates)"
  plain_ms+=("${plain% *}")
  view_ms+=("${view% *}")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]}'; }
echo "median without the view: $(median "${plain_ms[@]}") ms; with it: $(median "${view_ms[@]}") ms"
