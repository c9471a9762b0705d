# Installs the Debian packages the build and the tests need, only when some
# are missing. Sourced by scripts/run and scripts/test. Besides the compilers
# and libraries: tmux and python3 for the end-to-end tests, man-db and
# groff-base to read and check the manual pages, dpkg-dev for the Debian
# package's dependencies (dpkg-shlibdeps), sqlite3 for the benchmark's peer.
# The tests also need $regform_test_packages: lintian for the Debian
# package, mandoc for the manual pages, and locales for the sources of an
# 8-bit locale that the end-to-end test of terminals makes with localedef.
regform_packages="g++ make cmake libncurses-dev libgtest-dev tmux python3
  libsqlite3-dev sqlite3 clang libclang-rt-dev man-db groff-base dpkg-dev"
regform_test_packages="lintian mandoc locales"

# regform_install_missing [PACKAGE]...: installs those of $regform_packages
# and of the packages given that are missing.
regform_install_missing() {
  local missing=""
  for p in $regform_packages "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
      || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "Installing:$missing" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null >&2 || return 1
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing </dev/null >&2
}
