#!/usr/bin/env bash
# Packaging (bounded: 3 min): man pages checked for warnings; the .deb and .tar.gz built; the .deb installed into a fresh Debian 12 tree, where tamiro /v, the demo sale, an X reading and tamiro-diag run with the installed binaries, a member of dialout writes the trace in /var/log/tamiro, and a purge removes it.
#
# The Debian 12 tree comes from debootstrap (minbase), made once and kept as
# a tarball in $TAMIRO_CI_CACHE (default /var/cache/tamiro-ci); each run
# unpacks a fresh copy of it. Without debootstrap or a Debian mirror the tree
# is made instead from the .deb itself (dpkg -x) plus the host's copies of
# the libraries and tools the checks need; that tree proves less (the
# dependencies are not resolved by dpkg), so the stage says so in an ERROR
# line and fails after running the weaker checks, unless the weaker tree
# was asked for (TAMIRO_CI_NO_DEBOOTSTRAP=1, a machine without a mirror).
set -euo pipefail
source "$(dirname "$0")/../ci_install.sh"
ci_bound 180 "$0" "$@"
cd "$(dirname "$0")/../.."

# cpack -G DEB needs file and dpkg-shlibdeps (dpkg-dev); torvi-emu needs
# pkg-config, cpp-httplib and CLI11.
ci_install cmake g++ make pkg-config libsqlite3-dev libcpp-httplib-dev libcli11-dev groff-base \
  man-db file dpkg-dev debootstrap

build=build-60-package
cache=${TAMIRO_CI_CACHE:-/var/cache/tamiro-ci}
seed=$cache/debian12-minbase.tar.gz
work=$(mktemp -d "${TMPDIR:-/tmp}/tamiro-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "60-package: FAIL: $*" >&2
  exit 1
}

# --- Manual pages: no warning from groff or man --------------------------------
for page in man/*.[1-9]; do
  warnings=$( { groff -ww -z -man "$page"; } 2>&1)
  warnings+=$( { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >/dev/null; } 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
  echo "man page $page: no warnings"
done

# --- Packages -------------------------------------------------------------------
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMIRO_BUILD_TESTS=OFF -DTAMIRO_WERROR=ON \
  -DTAMIRO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$ci_jobs" >/dev/null
(cd "$build" && cpack -G "DEB;TGZ" >/dev/null)
deb=$(ls "$build"/tamiro_*_*.deb)
tgz=$(ls "$build"/tamiro-*-Linux-*.tar.gz)
echo "built $deb and $tgz"
dpkg-deb --field "$deb" Package Version Depends
listing=$(tar -tzf "$tgz")
for entry in bin/tamiro bin/torvi-emu bin/tamiro-diag share/man/man1/tamiro.1.gz \
  share/man/man5/tamiro.ini.5.gz share/man/man1/torvi-emu.1.gz share/man/man1/tamiro-diag.1.gz \
  share/doc/tamiro/commands.md share/doc/tamiro/first-till.md \
  share/doc/tamiro/examples/TAMIRO.INI.emulador; do
  grep -q "/$entry\$" <<<"$listing" || fail "$tgz lacks $entry"
done

# cmake --install lays out the same tree under any prefix.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for entry in bin/tamiro bin/torvi-emu bin/tamiro-diag share/man/man5/tamiro.ini.5.gz \
  share/doc/tamiro/emulator/README.md share/doc/tamiro/examples/torvi-emu.service; do
  [ -e "$work/prefix/$entry" ] || fail "cmake --install did not install $entry"
done
MANPATH="$work/prefix/share/man" man --warnings -w tamiro.ini >/dev/null || fail "man cannot find tamiro.ini(5)"

# --- A fresh Debian 12 tree -------------------------------------------------------
root=$work/root
mkdir -p "$root"
if [ -n "${TAMIRO_CI_NO_DEBOOTSTRAP:-}" ]; then
  seed=/nonexistent  # the fallback below, on purpose
elif [ ! -s "$seed" ]; then
  mkdir -p "$cache"
  echo "making the Debian 12 tree with debootstrap (once; kept in $seed)"
  if timeout 120 debootstrap --variant=minbase bookworm "$work/seed" >"$work/debootstrap.log" 2>&1; then
    tar -C "$work/seed" -czf "$seed.part" . && mv "$seed.part" "$seed"
    rm -rf "$work/seed"
  else
    echo "debootstrap failed (no Debian mirror reachable?):"
    tail -3 "$work/debootstrap.log"
    rm -rf "$work/seed"
  fi
fi

# Copies into the tree the shared libraries that the programs named load
# (host paths or paths inside the tree), and the host programs themselves.
copy_libraries_of() {
  local program library
  for program in "$@"; do
    if [ "${program#"$root"}" = "$program" ]; then
      program=$(command -v "$program")
      mkdir -p "$root$(dirname "$program")"
      cp -L "$program" "$root$program"
    fi
    for library in $(ldd "$program" | grep -o '/[^ ]*'); do
      mkdir -p "$root$(dirname "$library")"
      cp -L "$library" "$root$library"
    done
  done
}

# Installs the .deb into the Debian tree: dpkg alone when the tree has every
# package it depends on, otherwise apt-get fetches the rest with the host's
# package sources. False when it cannot be installed.
install_in_debian_tree() {
  tar -C "$root" -xzf "$seed"
  cp "$deb" "$root/tmp/tamiro.deb"
  if ! chroot "$root" dpkg -i /tmp/tamiro.deb; then
    echo "the tree lacks packages the .deb depends on: apt-get installs them"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    if [ -e /etc/apt/sources.list.d ]; then
      rm -f "$root/etc/apt/sources.list"
      cp /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
      find /etc/apt/sources.list.d -maxdepth 1 \( -name '*.list' -o -name '*.sources' \) \
        -exec cp {} "$root/etc/apt/sources.list.d/" \;
    fi
    timeout 90 chroot "$root" apt-get update -q >/dev/null &&
      timeout 120 chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -f \
        --no-install-recommends || return 1
  fi
  chroot "$root" dpkg -s tamiro | grep -q '^Status: install ok installed'
}

# The tree without Debian's tools: the .deb unpacked into an empty root
# beside the host's copies of the libraries and programs the checks use.
make_unpacked_tree() {
  echo "ERROR: 60-package: WEAKER CHECK: no Debian 12 tree; the package is unpacked with dpkg -x"
  echo "ERROR: 60-package: into an empty root beside the host's libraries and tools: its"
  echo "ERROR: 60-package: dependencies are not checked"
  weakened=1
  rm -rf "$root" && mkdir -p "$root"
  # Debian 12's merged /usr, and the one device the checks use.
  mkdir -p "$root/usr/bin" "$root/usr/lib" "$root/usr/lib64" "$root/dev" "$root/tmp"
  ln -s usr/bin "$root/bin" && ln -s usr/lib "$root/lib" && ln -s usr/lib64 "$root/lib64"
  mknod -m 666 "$root/dev/null" c 1 3
  dpkg -x "$deb" "$root"
  copy_libraries_of bash sh cat rm mkdir cp grep mktemp realpath env \
    "$root/usr/bin/tamiro" "$root/usr/bin/torvi-emu" "$root/usr/bin/tamiro-diag"
  chmod 1777 "$root/tmp"
}

debian_tree=""
weakened=0
if [ -s "$seed" ] && install_in_debian_tree; then
  echo "installed $(basename "$deb") in a fresh Debian 12 tree"
  debian_tree=1
else
  [ ! -s "$seed" ] || echo "ERROR: 60-package: the .deb could not be installed in the Debian 12 tree (no mirror?)"
  make_unpacked_tree
fi

# --- The installed binaries at work ---------------------------------------------
version=$(chroot "$root" /usr/bin/tamiro /v) || fail "tamiro /v failed"
# The version line carries the package's version.
upstream=$(dpkg-deb --field "$deb" Version)
upstream=${upstream%-*}
printf '%s\n' "$version" | LC_ALL=C grep -aqF "para impressoras torvi - vers" ||
  fail "tamiro /v printed: $version"
printf '%s\n' "$version" | LC_ALL=C grep -aq " $upstream\$" ||
  fail "tamiro /v does not say version $upstream: $version"
echo "tamiro /v: $(printf '%s' "$version" | tr -d '\n' | iconv -f CP850 -t UTF-8)"
if emu_version=$(chroot "$root" /usr/bin/torvi-emu --version 2>/dev/null); then
  grep -qF "$upstream" <<<"$emu_version" || fail "torvi-emu --version does not say $upstream: $emu_version"
  echo "torvi-emu --version: $emu_version"
fi

demo=$(chroot "$root" env TMPDIR=/tmp /usr/share/doc/tamiro/examples/demo-sale.sh /usr/bin/tamiro)
printf '%s\n' "$demo"
done_steps=$(printf '%s\n' "$demo" | grep -c 'Status.txt: 006000000$' || true)
[ "$done_steps" -eq 6 ] || fail "the demo sale carried out $done_steps of its 6 steps"
printf '%s\n' "$demo" | grep -q 'EMULADOR TORVI - SEM VALOR FISCAL' || fail "no paper roll"

# An X reading with the installed example profile of the built-in emulator.
chroot "$root" /usr/bin/env bash -c '
  set -e
  mkdir /tmp/pdv && cd /tmp/pdv
  cp /usr/share/doc/tamiro/examples/TAMIRO.INI.emulador TAMIRO.INI
  printf "\033\373%s\033" "06|" > TamiRO.cmd
  status=0; /usr/bin/tamiro || status=$?
  echo "06| with TAMIRO.INI.emulador: exit $status, Status.txt $(cat Status.txt)"
  [ "$status" -eq 1 ] && [ "$(cat Status.txt)" = 006000000 ]
  grep -q "LEITURA X" torvi-paper.txt
  /usr/bin/torvi-emu state | grep "^fiscal day"
' || fail "the X reading with the example profile failed"
# The installed line check on the same profile: the built-in emulator's
# line works, and no status file is written.
said=$(chroot "$root" /usr/bin/env bash -c 'cd /tmp/pdv && rm -f Status.txt
  /usr/bin/tamiro-diag -n 2; echo "exit $?"; if [ -e Status.txt ]; then echo "Status.txt written"; fi')
printf '%s\n' "$said" | iconv -f CP850 -t UTF-8
grep -q '^Veredito: *linha OK$' <<<"$said" && grep -q '^exit 0$' <<<"$said" &&
  ! grep -q 'Status.txt written' <<<"$said" ||
  fail "tamiro-diag with the example profile did not find the line OK"
# The README's profile traces to /var/log/tamiro/tamiro.log: the package's
# postinst makes that directory the group dialout's, mode 2775, so a till's
# user in dialout writes the trace without root (and tamiro says no warning).
if [ -n "$debian_tree" ]; then
  chroot "$root" /usr/bin/env bash -c '
    set -e
    [ "$(stat -c "%G %a" /var/log/tamiro)" = "dialout 2775" ]
    useradd --create-home --groups dialout pdv
    mkdir /tmp/till
    printf "%s\r\n" "[CONFIG]" "NUMPORTA=0" "PATH=DEFAULT" "ModoEscrita=1" \
      "LOG=/var/log/tamiro/tamiro.log" "[PORTAS]" "COM1=EMULADOR" "[TORVI]" "INICIODIA=0" \
      "TOTSUPR=00000000000000" "DATARED=000000" > /tmp/till/TAMIRO.INI
    printf "\033\373%s\033" "19|" > /tmp/till/TamiRO.cmd
    chown -R pdv:pdv /tmp/till
  ' || fail "/var/log/tamiro is not the group dialout's with mode 2775"
  uid=$(chroot "$root" id -u pdv)
  gid=$(chroot "$root" id -g pdv)
  dialout=$(chroot "$root" getent group dialout | cut -d: -f3)
  said=$(chroot --userspec="$uid:$gid" --groups="$dialout" "$root" /usr/bin/env HOME=/home/pdv \
    bash -c 'cd /tmp/till && /usr/bin/tamiro </dev/null; cat Status.txt' 2>&1) ||
    fail "tamiro as a member of dialout failed: $said"
  [ "$said" = 006000000 ] || fail "tamiro as a member of dialout said: $said"
  grep -q " tamiro exit 1$" "$root/var/log/tamiro/tamiro.log" ||
    fail "no trace in /var/log/tamiro/tamiro.log"
  echo "the README's LOG=/var/log/tamiro/tamiro.log: written by a member of dialout"
  chroot "$root" dpkg --purge tamiro >/dev/null
  [ ! -e "$root/var/log/tamiro" ] || fail "dpkg --purge left /var/log/tamiro"
fi
if [ "$weakened" -eq 1 ]; then
  if [ -n "${TAMIRO_CI_NO_DEBOOTSTRAP:-}" ]; then
    echo "ERROR: 60-package: done with the WEAKER CHECK asked for (TAMIRO_CI_NO_DEBOOTSTRAP):" \
      "the .deb's dependencies were not checked"
  else
    fail "the installed binaries work, but only in the WEAKER CHECK's tree: the .deb's" \
      "dependencies were not checked (no Debian mirror?)"
  fi
else
  echo "60-package: done"
fi
