#!/usr/bin/env bash
# The release packages depend on the sources alone: not on the folder they are built in, nor on
# when. The sources (the files git knows, as they are in the working tree) are copied into a
# folder of another name and depth; the three configurations are configured there from their
# presets with the test suites off, the packaged programs built, and scripts/dist run with the
# same SOURCE_DATE_EPOCH. Every package, SHA256SUMS and every program before stripping must be the
# same bytes as in the checkout's own build and DIST_DIR.
#
#   tests/package/reproducible_test.sh DIST_DIR RESULTS_DIR
#
# Writes RESULTS_DIR/reproducible.xml (one case per compared file, for the test summary).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dist="$(realpath "${1:-$root/build/dist}")"
results="$(realpath -m "${2:-$root/build/results/reproducible}")"
mkdir -p "$results"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
suite=Reproducible
source "$root/tests/package/checks.sh"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=""
fi
export SOURCE_DATE_EPOCH
copy="$work/another/folder-of-another-name/pellmor"
mkdir -p "$copy"
echo "reproducible: the sources copied to $copy"

copy_sources() {
  if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    # Tracked and new files as they are now; a tracked file deleted from the tree is left out.
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
      tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$copy"
  else
    (cd "$root" && tar --exclude=./build -cf - .) | tar -xf - -C "$copy"
  fi
  [ -f "$copy/CMakeLists.txt" ]
}
build_again() {
  cd "$copy"
  local config
  for config in native win32 win64; do
    cmake --preset "$config" -DPELLMOR_TESTS=OFF >/dev/null
    cmake --build --preset "$config" -j "${JOBS:-8}" >/dev/null
  done
  bash scripts/dist "$copy" "$copy/build/dist"
}
check SourcesCopied copy_sources
check BuiltAndPackagedAgain build_again

# One case per file, named after it; a difference shows where the two first part.
compare() {
  local name=$1 ours=$2 theirs=$3
  [ -f "$ours" ] || { echo "no $ours"; return 1; }
  [ -f "$theirs" ] || { echo "no $theirs"; return 1; }
  cmp "$ours" "$theirs" || {
    cmp -l "$ours" "$theirs" | head -n 10
    return 1
  }
}
for file in $(cd "$dist" && ls | LC_ALL=C sort); do
  check "Same_${file//[^A-Za-z0-9]/_}" compare "$file" "$dist/$file" "$copy/build/dist/$file"
done
for program in native/rfa win32/rfa.exe win32/Pellmor.exe win64/rfa.exe win64/Pellmor.exe; do
  check "SameBuilt_${program//[^A-Za-z0-9]/_}" compare "$program" "$root/build/$program" \
    "$copy/build/$program"
done

write_report "$results/reproducible.xml"
