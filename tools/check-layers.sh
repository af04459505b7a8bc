#!/usr/bin/env bash
# Checks that no translator folder includes a header of a higher layer.
#
#   tools/check-layers.sh [ROOT]
#
# The layers' order is written once, in README.md beside the layout table,
# on the line that begins "Layers, lowest first:": tiers separated by " < ",
# each tier one or more folder names in backquotes. A file in a tier's
# folder may include headers of its own tier and of lower ones; an include
# of a higher tier's header is reported with its file and line, and the
# check fails. The one exception is written on that line too: platform/
# implements link/platform.h, the door the link layer asks the machine
# through, and may include that header alone.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
order=$(grep -m1 '^Layers, lowest first:' README.md) || {
  echo "check-layers: FAIL: README.md has no line \"Layers, lowest first: ...\"" >&2
  exit 1
}
order=${order#Layers, lowest first:}
order=${order%%.*}
declare -A tier
level=0
IFS='<' read -ra tiers <<<"$order"
for t in "${tiers[@]}"; do
  level=$((level + 1))
  for name in $(grep -o '`[a-z_]*`' <<<"$t" | tr -d '`'); do tier[$name]=$level; done
done
[ "${#tier[@]}" -gt 1 ] || { echo "check-layers: FAIL: no layers read from README.md" >&2; exit 1; }

failed=0
for folder in "${!tier[@]}"; do
  [ -d "$folder" ] || { echo "check-layers: FAIL: README.md names $folder/, which is not here" >&2; failed=1; continue; }
  own=${tier[$folder]}
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    header=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$rest")
    top=${header%%/*}
    [ -n "${tier[$top]:-}" ] || continue  # not a layer of the translator
    [ "${tier[$top]}" -le "$own" ] && continue
    [ "$folder" = platform ] && [ "$header" = link/platform.h ] && continue
    echo "check-layers: $file:$line includes $header: $top/ is above $folder/" >&2
    failed=1
  done < <(grep -rn --include='*.h' --include='*.cc' '^#include "' "$folder")
done
if [ "$failed" -ne 0 ]; then
  echo "check-layers: FAIL: an include runs against the layers' order in README.md" >&2
  exit 1
fi
echo "check-layers: every include of ${!tier[*]} follows the layers' order"
