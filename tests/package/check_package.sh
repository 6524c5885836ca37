#!/usr/bin/env bash
# Checks what users get from a build tree:
#   check_package.sh install   an install to a fresh prefix (with a space in it)
#   check_package.sh deb       the Debian package: contents and control fields
# Environment: QALT_BUILD_DIR, QALT_SOURCE_DIR, QALT_VERSION, CMAKE_COMMAND,
# CPACK_COMMAND.
set -euo pipefail
# The tools' messages are parsed below: keep them untranslated.
export LC_ALL=C.UTF-8

APPDIR=lib/qalt
ICON_SIZES=(16 22 24 32 48 64 128 256)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expect_eq() {  # what actual expected
  [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

samples() {
  (cd "$QALT_SOURCE_DIR/Data" && ls -- *.txt)
}

# The PNG header holds the width and height as 32-bit big-endian numbers.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

desktop_value() {  # file key
  sed -n "s/^$2=//p" "$1"
}

validate_desktop_entry() {
  local entry=$1 report
  if ! command -v desktop-file-validate >/dev/null; then
    fail "desktop-file-validate not found (Debian package desktop-file-utils)"
    return
  fi
  # Hints are advice (two main categories are on purpose); errors and
  # warnings are faults.
  if ! report=$(desktop-file-validate "$entry" 2>&1) || grep -Eq ': (error|warning):' <<<"$report"; then
    fail "desktop-file-validate: $report"
  fi
  expect_eq "Icon" "$(desktop_value "$entry" Icon)" "qalt"
  expect_eq "Categories" "$(desktop_value "$entry" Categories)" "Education;Science;Math;"
  expect_eq "MimeType" "$(desktop_value "$entry" MimeType)" "text/plain;"
}

# Checks an installed tree: ROOT is where PREFIX's files are (the prefix
# itself, or the folder a package was unpacked into).
check_tree() {  # root prefix
  local root=$1 prefix=$2 program sample size
  for program in qalt qalt-report; do
    [ -x "$root/$APPDIR/$program" ] || fail "$APPDIR/$program missing or not executable"
    expect_eq "bin/$program" "$(readlink "$root/bin/$program" || true)" "../$APPDIR/$program"
    expect_eq "bin/$program resolves to" "$(readlink -f "$root/bin/$program" || true)" \
      "$(readlink -f "$root/$APPDIR/$program")"
  done
  while read -r sample; do
    cmp -s "$QALT_SOURCE_DIR/Data/$sample" "$root/$APPDIR/Data/$sample" ||
      fail "sample $APPDIR/Data/$sample missing or changed"
  done < <(samples)
  [ -d "$root/$APPDIR/Result" ] || fail "$APPDIR/Result missing"
  [ -z "$(ls -A "$root/$APPDIR/Result" 2>/dev/null)" ] || fail "$APPDIR/Result is not empty"

  [ -f "$root/share/icons/hicolor/scalable/apps/qalt.svg" ] || fail "scalable icon missing"
  if command -v rsvg-convert >/dev/null; then
    for size in "${ICON_SIZES[@]}"; do
      local png="$root/share/icons/hicolor/${size}x${size}/apps/qalt.png"
      if [ -f "$png" ]; then
        expect_eq "icon ${size}x${size}" "$(png_size "$png")" "${size}x${size}"
      else
        fail "icon ${size}x${size} missing"
      fi
    done
  fi

  local man="$root/share/man/man1/qalt-report.1.gz"
  if [ -f "$man" ]; then
    gzip -dc "$man" | grep -q '^\.TH QALT-REPORT 1' || fail "man page is not a qalt-report(1) page"
  else
    fail "man page missing"
  fi

  local entry="$root/share/applications/qalt.desktop"
  if [ -f "$entry" ]; then
    validate_desktop_entry "$entry"
    expect_eq "TryExec" "$(desktop_value "$entry" TryExec)" "$prefix/bin/qalt"
  else
    fail "desktop entry missing"
  fi

  "$root/bin/qalt-report" --version >/dev/null || fail "bin/qalt-report does not run"
  # The exact engine lives in the module beside the programs, loaded when
  # first needed.
  [ -f "$root/$APPDIR/qalt_precise.so" ] || fail "$APPDIR/qalt_precise.so missing"
  "$root/bin/qalt-report" --exact "$root/$APPDIR/Data/example.txt" >/dev/null ||
    fail "bin/qalt-report --exact does not find its module"
}

check_install() {
  local prefix="$work/pre fix" program runpath
  "$CMAKE_COMMAND" --install "$QALT_BUILD_DIR" --prefix "$prefix" >/dev/null
  check_tree "$prefix" "$prefix"
  # The path holds a space, so the launcher must stand in quotes.
  expect_eq "Exec" "$(desktop_value "$prefix/share/applications/qalt.desktop" Exec)" \
    "\"$prefix/bin/qalt\" %f"
  for program in qalt qalt-report; do
    runpath=$(readelf -d "$prefix/$APPDIR/$program" | grep -E 'R(UN)?PATH' || true)
    [ -z "$runpath" ] || fail "$program keeps a library path of the build tree: $runpath"
  done
}

check_deb() {
  local arch deb listing root="$work/root"
  arch=$(dpkg --print-architecture)
  "$CPACK_COMMAND" -G DEB -B "$work/out" --config "$QALT_BUILD_DIR/CPackConfig.cmake" >/dev/null
  deb="$work/out/qalt_${QALT_VERSION}_${arch}.deb"
  if [ ! -f "$deb" ]; then
    fail "no package $(basename "$deb"); found: $(ls "$work/out")"
    return
  fi

  expect_eq "Package" "$(dpkg-deb -f "$deb" Package)" "qalt"
  expect_eq "Version" "$(dpkg-deb -f "$deb" Version)" "$QALT_VERSION"
  expect_eq "Architecture" "$(dpkg-deb -f "$deb" Architecture)" "$arch"
  expect_eq "Section" "$(dpkg-deb -f "$deb" Section)" "science"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
  [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"
  local depends dependency
  depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
  for dependency in libqt6core6 libqt6gui6 libqt6widgets6 'libalglib[0-9.]+' 'libflint-arb[0-9]+' qt6-qpa-plugins; do
    grep -Eqx "$dependency" <<<"$depends" || fail "Depends lacks $dependency: $(dpkg-deb -f "$deb" Depends)"
  done

  # Everything under /usr, owned by root, nothing writable by others.
  listing=$(dpkg-deb -c "$deb")
  grep -Ev '^(-rw[-x]r-[-x]r-[-x]|drwxr-xr-x|lrwxrwxrwx) root/root +[0-9]+ .* \./usr/' <<<"$listing" |
    sed 's/^/  /' | grep . && fail "entries outside /usr, not root's, or writable by others"
  grep -q ' \./usr/local/' <<<"$listing" && fail "files under /usr/local"

  dpkg-deb -x "$deb" "$root"
  check_tree "$root/usr" /usr
  expect_eq "Exec" "$(desktop_value "$root/usr/share/applications/qalt.desktop" Exec)" "/usr/bin/qalt %f"
}

case "${1:-}" in
  install) check_install ;;
  deb) check_deb ;;
  *) echo "usage: $0 install|deb" >&2; exit 2 ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
