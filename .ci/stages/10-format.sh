#!/usr/bin/env bash
# The layers' order of every include (tools/check-layers.sh), then clang-format on the C++ lines the landing changed: HEAD against its first parent, or CI_FORMAT_BASE (bounded: 1 min).
set -euo pipefail
source "$(dirname "$0")/../ci_install.sh"
ci_bound 60 "$0" "$@"
cd "$(dirname "$0")/../.."
ci_install clang-format git

# No translator folder includes a header of a higher layer (the order is the
# README's line beside its layout table).
tools/check-layers.sh

# CI checks out a clone of main, where HEAD is the last landing and its
# first parent the one before; a shallow clone is deepened by one commit.
base=${CI_FORMAT_BASE:-HEAD~1}
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    timeout 60 git fetch -q --deepen=1 || true
  fi
fi
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  echo "10-format: FAIL: no commit $base to compare HEAD with, so no changed line could be checked"
  exit 1
fi

# Only the lines changed between the two commits; the style is .clang-format's.
changes=$(git clang-format --diff --extensions cc,h "$base" HEAD 2>&1) || {
  printf '%s\n' "$changes"
  echo "10-format: FAIL: git clang-format failed"
  exit 1
}
case "$changes" in
  "" | *"no modified files to format"* | *"did not modify any files"*)
    echo "10-format: the lines changed since $(git rev-parse --short "$base") are formatted"
    ;;
  *)
    printf '%s\n' "$changes"
    echo "10-format: FAIL: lines changed since $(git rev-parse --short "$base") are not as" \
      "clang-format writes them (git clang-format $base applies the above)"
    exit 1
    ;;
esac
