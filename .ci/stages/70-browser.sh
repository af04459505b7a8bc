#!/usr/bin/env bash
# torvi-emu's live view in a real browser (headless chromium, puppeteer-core) (bounded: 3 min).
set -euo pipefail
source "$(dirname "$0")/../ci_install.sh"
ci_bound 180 "$0" "$@"
cd "$(dirname "$0")/../.."

ci_install cmake g++ make pkg-config libsqlite3-dev libcpp-httplib-dev libcli11-dev chromium
command -v node >/dev/null || ci_install nodejs
command -v npm >/dev/null || ci_install npm

build=build-70-browser
artifacts=${CI_ARTIFACTS:-$build/artifacts}/browser
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMIRO_BUILD_TESTS=OFF -DTAMIRO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$ci_jobs" --target tamiro torvi-emu

# The test's node modules live in the build directory, never in the tree.
mkdir -p "$build/browser" "$artifacts"
cp tests/browser/package.json tests/browser/package-lock.json tests/browser/live_view.mjs \
  tests/browser/chromium.mjs "$build/browser/"
(cd "$build/browser" && timeout 120 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
node "$build/browser/live_view.mjs" "$build/tamiro" "$build/torvi-emu" "$artifacts"
echo "screenshots: $artifacts"
