# Shared by scripts/check-format and scripts/format: which tracked files are
# sources, and which of them are C++.
# shellcheck shell=bash

# Sample and test matrices and the fuzz corpora are byte-exact data (CR LF,
# Windows-1251, control bytes), not text to be tidied.
QALT_DATA_PATHSPECS=(':(exclude)Data/' ':(exclude,glob)tests/*/data/**' ':(exclude)fuzz/corpus/' ':(exclude)*.png')

require_git_checkout() {
  if ! git -C "$QALT_ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "error: $QALT_ROOT is not a git checkout; the tracked files are the ones checked" >&2
    exit 2
  fi
}

# Tracked files that are still in the working tree, one a line.
tracked_files() {
  local f
  git -C "$QALT_ROOT" ls-files -z -- "$@" | while IFS= read -r -d '' f; do
    [ -f "$QALT_ROOT/$f" ] && printf '%s\n' "$f"
  done
}

source_files() { tracked_files "${QALT_DATA_PATHSPECS[@]}"; }
cpp_files() { tracked_files '*.cpp' '*.h' "${QALT_DATA_PATHSPECS[@]}"; }

require_clang_format() {
  if ! command -v clang-format >/dev/null 2>&1; then
    echo "error: clang-format not found (Debian package clang-format)" >&2
    exit 2
  fi
}
