# Shared by scripts/test and scripts/run: installs what is missing, builds.
# shellcheck shell=bash

QALT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
QALT_JOBS=${QALT_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Debian packages that building and running the programs need (./scripts/run).
QALT_BUILD_PACKAGES=(
  g++ make cmake pkg-config
  qt6-base-dev libgl-dev
  qt6-tools-dev qt6-l10n-tools  # Qt Linguist's CMake functions and lrelease: the window's Russian
  qt6-translations-l10n  # Qt's own dialogs and buttons in the user's language
  qt6-svg-dev  # the scree plot shown as it is exported
  libalglib-dev
  fonts-dejavu-core fonts-liberation  # stand-ins for the window's fonts
  libboost-math-dev libeigen3-dev  # the chi-squared tail and the symmetric eigensolver, header-only
  libfmt-dev  # Dragonbox, header-only: the shortest digits of the outputs' numbers
  libflint-arb-dev libflint-dev libmpfr-dev libgmp-dev  # the exact engine's certified arithmetic
)
# What the tests, the benchmarks, the fuzzers and the format check need
# besides (./scripts/test).
QALT_TEST_PACKAGES=(
  libgtest-dev libgmock-dev  # GTest's CMake package refers to gmock's library too
  libbenchmark-dev
  nlohmann-json3-dev  # the tests read the JSON output back
  clang libclang-rt-14-dev  # the fuzzers
  clang-format
  locales  # the comma-separator locale
  dpkg-dev librsvg2-bin desktop-file-utils  # the .deb, its icons (and the heatmap's rendering), its menu entry
)
# The comma-separator locale the tests run under besides C.UTF-8.
QALT_COMMA_LOCALE=ru_RU.UTF-8

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "error: '$*' needs root and sudo is not available" >&2
    return 1
  fi
}

package_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# ensure_packages PACKAGE...
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    package_installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

locale_available() {
  local want
  want=$(echo "$1" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$want"
}

ensure_comma_locale() {
  locale_available "$QALT_COMMA_LOCALE" && return 0
  echo "Generating locale $QALT_COMMA_LOCALE"
  as_root localedef -i "${QALT_COMMA_LOCALE%%.*}" -c -f UTF-8 "$QALT_COMMA_LOCALE"
}

# configure_and_build PRESET [cmake options...]: one of CMakePresets.json's
# configurations, built in build/PRESET.
configure_and_build() {
  local preset=$1
  shift
  (cd "$QALT_ROOT" && cmake --preset "$preset" "$@" && cmake --build --preset "$preset" -j "$QALT_JOBS")
}
