#!/usr/bin/env bash
# Installs the Debian packages that building TAMIRO and running its tests
# need, those that are not there yet (as root, or through sudo; apt-get
# update once, only when something is missing). On a fresh Debian 12
# machine the README's two commands start with it; CI (.ci/run) runs it
# before the README's test command, and its stages install their own extra
# packages with the same function (.ci/ci_install.sh).
#
#   tools/install-deps.sh            the build and the tests (the list below)
#   tools/install-deps.sh --list     print that list and install nothing
#   tools/install-deps.sh PACKAGE... these packages instead
#
# Sourced (". tools/install-deps.sh"), it only defines tamiro_packages and
# tamiro_install_packages.

# What `cmake -S . -B build && cmake --build build` and the tests need: the
# compiler and build tools, pkg-config (for cpp-httplib), SQLite (the
# emulator's store), cpp-httplib and CLI11 (torvi-emu), GoogleTest and
# GoogleMock (the suite). The one list: .ci/run installs it through this
# script, and CMake's message for a missing library names its package.
tamiro_packages=(cmake g++ make pkg-config libsqlite3-dev libcpp-httplib-dev libcli11-dev
  libgtest-dev libgmock-dev)

# Installs the packages given that are not installed yet. Each apt-get call
# is bounded, so that a mirror that stops answering ends the job instead of
# holding it.
tamiro_install_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' ok installed$' ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "install-deps.sh: ${missing[*]} missing; run this as root (or install sudo)" >&2
      return 1
    }
    sudo=(sudo)
  fi
  echo "install-deps.sh: installing ${missing[*]}"
  if [ -z "${TAMIRO_APT_UPDATED:-}" ]; then
    timeout 180 "${sudo[@]}" apt-get update -q || return 1
    TAMIRO_APT_UPDATED=1
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive timeout 300 apt-get install -y -q \
    --no-install-recommends "${missing[@]}"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    --list) printf '%s\n' "${tamiro_packages[*]}" ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' ;;
    -*) echo "usage: $0 [--list | PACKAGE...]" >&2; exit 2 ;;
    "") tamiro_install_packages "${tamiro_packages[@]}" ;;
    *) tamiro_install_packages "$@" ;;
  esac
fi
