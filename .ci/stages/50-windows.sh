#!/usr/bin/env bash
# Windows: tamiro.exe, torvi-emu.exe and tamiro-diag.exe cross-built with mingw-w64 and their zip, the tests, the package's checks (the live view in headless chromium) and the byte-gap benchmark under wine in a sandbox without serial devices (bounded: 6 min; the wine part within 4).
set -euo pipefail
source "$(dirname "$0")/../ci_install.sh"
ci_bound 360 "$0" "$@"
cd "$(dirname "$0")/../.."

# pandoc makes the zip's command reference; libcli11-dev and patch (with
# Debian's cpp-httplib source package, fetched by apt-get source) build
# torvi-emu.exe; chromium and node run the live view's check; socat joins the
# two COM ports of the serve --device test.
ci_install cmake g++ make libgtest-dev libgmock-dev googletest libsqlite3-dev \
  g++-mingw-w64-x86-64-posix wine wine64 util-linux pandoc patch libcli11-dev chromium socat
# npm fetches puppeteer-core; a machine may have it from Node's own
# packages, which conflict with Debian's npm.
command -v node >/dev/null || ci_install nodejs
command -v npm >/dev/null || ci_install npm

root=$PWD
linux=$root/build-50-windows-linux
win=$root/build-50-windows

# The Linux side: torvi-emu (the printer on a pseudo-terminal) and the
# benchmark that watches the line.
cmake -S . -B "$linux" -DTAMIRO_BUILD_TESTS=OFF >/dev/null
cmake --build "$linux" -j "$ci_jobs" --target torvi-emu bench_win32_command06

# tamiro.exe, torvi-emu.exe, tamiro_tests.exe and the integrator's zip
# (SQLite's amalgamation is downloaded by the configure step, pinned and
# checked).
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTAMIRO_WERROR=ON \
  -DTAMIRO_LINUX_TOOLS_DIR="$linux" >/dev/null
cmake --build "$win" -j "$ci_jobs"
cmake --build "$win" --target windows_zip
for exe in tamiro.exe torvi-emu.exe tamiro-diag.exe; do
  if x86_64-w64-mingw32-objdump -p "$win/$exe" | grep 'DLL Name' | grep -qiv 'kernel32\|msvcrt\|winmm\|ws2_32\|bcrypt'; then
    echo "$exe needs a DLL beyond the system's:" >&2
    x86_64-w64-mingw32-objdump -p "$win/$exe" | grep 'DLL Name' >&2
    exit 1
  fi
done
cmake -E tar tf "$win"/tamiro-*-windows-x86_64.zip
# The live view's check drives chromium with puppeteer-core, whose modules
# live in the build directory, never in the tree.
mkdir -p "$win/browser"
cp tests/browser/package.json tests/browser/package-lock.json "$win/browser/"
(cd "$win/browser" && timeout 120 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)

# Everything under wine runs in the sandbox: a fresh prefix, a persistent
# wine server for the run, the tests, the benchmark.
timeout 240 tests/platform/win32/wine_sandbox.sh bash -c "
  set -euo pipefail
  export WINEPREFIX='$win/wineprefix' WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES='mscoree,mshtml='
  # A wine server left from an earlier run of the prefix goes first.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf \"\$WINEPREFIX\"
  wineboot -i >/dev/null 2>&1 || { echo 'wineboot failed' >&2; exit 1; }
  rm -f \"\$WINEPREFIX\"/dosdevices/com*
  # The server wineboot started ends by itself; then one that stays for the run.
  wineserver -w
  wineserver -p >'$win/wineserver.log' 2>&1
  # The first wine program starts wine's own services (services.exe,
  # winedevice.exe, ...), which keep its standard output open as long as
  # the server lives: started here, they hold /dev/null and not the pipe of
  # whichever test would have come first (ctest would wait for it forever).
  wine cmd /c exit >/dev/null 2>&1 </dev/null
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  ctest --test-dir '$win' --output-on-failure -j 8
  # The floor at the program fails the stage; the line's figures are reported.
  '$linux/bench/bench_win32_command06' '$win/tamiro.exe' 20
"
