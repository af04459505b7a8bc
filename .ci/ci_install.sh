# Sourced by .ci/run and by a stage run on its own: ci_install.

# Installs the Debian packages given that are not there yet (with sudo when
# not root; apt-get update once).
ci_install() {
  local missing=() package
  for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if [ -z "${CI_APT_UPDATED:-}" ]; then
    $sudo apt-get update -q
    CI_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
