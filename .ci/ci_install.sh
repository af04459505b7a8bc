# Sourced by .ci/run and by every stage (each also runs on its own):
# ci_install, ci_bound and ci_ctest_failures.

# Installs the Debian packages given that are not there yet (with sudo when
# not root; apt-get update once; each apt-get call bounded): the function of
# tools/install-deps.sh, which also holds the list of the build's and the
# tests' own packages (tamiro_packages).
source "$(dirname "${BASH_SOURCE[0]}")/../tools/install-deps.sh"
ci_install() {
  tamiro_install_packages "$@"
}

# Runs the calling stage again under `timeout SECONDS` (then SIGKILL 15 s
# later), once: a stage's script calls `ci_bound SECONDS "$0" "$@"` before
# anything else, so that its whole run, installs and builds included, keeps
# the bound its first comment line states.
ci_bound() {
  local seconds=$1
  shift
  if [ -z "${CI_STAGE_BOUNDED:-}" ]; then
    CI_STAGE_BOUNDED=1 exec timeout --kill-after=15 "$seconds" bash "$@"
  fi
}

# Parallel jobs of a build (CI_JOBS; 8 on a machine of its own).
ci_jobs=${CI_JOBS:-8}

# Prints what each failed test of a ctest log (run with
# --output-on-failure) printed, up to 150 lines a test, and the summary: a
# parallel run's output is too long for its tail to show the failure.
ci_ctest_failures() {
  awk '
    /^ *[0-9]+\/[0-9]+ Test +#/ { inside = ($0 ~ /\*\*\*|Failed|Timeout|Exception|Not Run/); lines = 0 }
    inside && lines < 150 { print; ++lines }
  ' "$1"
  sed -n '/tests passed, /,$p' "$1"
}
