#!/usr/bin/env bash
# The release packages as a user takes them from build/dist:
#   - SHA256SUMS checks them by their bare file names;
#   - each zip is unpacked into an empty directory: its files, rfa.exe --version and
#     rfa.exe list examples/demo.rfa under Wine, the version resource and manifest of both
#     programs read back (build/winNN/resource_tests.exe, run in the unpacked directory), and the
#     smoke test on the unpacked Pellmor.exe;
#   - the .deb: its control fields, dpkg -x into a scratch root, rfa --version there, the manual
#     page through man -l (no warnings, every section, every command and option of rfa's usage
#     texts), and the bash completion in a non-interactive bash;
#   - the tarball's layout (rfa's files and the C library's), a C program built against it, and
#     cmake --install into a prefix of its own;
#   - the C library's .debs (libpellmor1, libpellmor-dev): fields, lintian, glibc floor, and a C
#     program built through their pkg-config file; the wheel's tag.
#
#   tests/package/package_test.sh DIST_DIR RESULTS_DIR
#
# Writes RESULTS_DIR/package.xml (one case per check, GoogleTest-style, for the test summary)
# beside the reports of the resource and smoke tests.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dist="$(realpath "${1:-$root/build/dist}")"
results="$(realpath -m "${2:-$root/build/results/package}")"
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
mkdir -p "$results"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

zip32=$(ls "$dist"/pellmor-*-win32.zip 2>/dev/null | head -n 1)
version=${zip32##*/pellmor-}
version=${version%-win32.zip}
echo "package: version ${version:-unknown} in $dist"

suite=Package
source "$root/tests/package/checks.sh"

# --- checksums ---
sums() {
  cd "$dist"
  sha256sum -c SHA256SUMS
  same "$(awk '{ print $2 }' SHA256SUMS | LC_ALL=C sort)" "$(sorted \
    "pellmor-$version-linux-x86_64.tar.gz" "pellmor-$version-win32.zip" \
    "pellmor-$version-win64.zip" "pellmor_${version}_amd64.deb" \
    "libpellmor1_${version}_amd64.deb" "libpellmor-dev_${version}_amd64.deb" \
    "$(cd "$dist" && ls pellmor-"$version"-py3-none-manylinux_2_*_x86_64.whl)")"
}
check Checksums sums

# --- the same bytes for the same content ---
# Each archive lists its members in byte order, owned by root, all with one date: the time of the
# last commit that make dist packaged (SOURCE_DATE_EPOCH, when the caller passes it), to the
# second in a tarball, to the even second below it in a zip (whose dates count in steps of 2 s).
same_stamps() {
  local format=$1 step=$2 stamps
  stamps=$(LC_ALL=C sort -u)
  [ "$(wc -l <<<"$stamps")" -eq 1 ] || { printf 'dates:\n%s\n' "$stamps"; return 1; }
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    same "$stamps" "$(TZ=UTC date -d "@$((SOURCE_DATE_EPOCH - SOURCE_DATE_EPOCH % step))" "+$format")"
  fi
}
archives_in_order() {
  local zip tarball="$dist/pellmor-$version-linux-x86_64.tar.gz"
  for zip in "$dist/pellmor-$version-win32.zip" "$dist/pellmor-$version-win64.zip"; do
    unzip -Z1 "$zip" | LC_ALL=C sort -c
    # No owner recorded: zipinfo shows the Unix UID/GID field only where there is one.
    if unzip -Zv "$zip" | grep 'UID/GID'; then return 1; fi
    unzip -Z -T "$zip" | awk '$1 ~ /^[-dl]/ { print $7 }' | same_stamps '%Y%m%d.%H%M%S' 2
  done
  tar -tzf "$tarball" | LC_ALL=C sort -c
  same "$(tar --numeric-owner -tvzf "$tarball" | awk '{ print $2 }' | sort -u)" "0/0"
  same "$(tar -tvzf "$tarball" | awk '{ print $2 }' | sort -u)" "root/root"
  TZ=UTC tar --full-time -tvzf "$tarball" | awk '{ print $4 " " $5 }' |
    same_stamps '%Y-%m-%d %H:%M:%S' 1
  # A gzip header with no name and no date (bytes 4 to 7).
  same "$(od -An -tx1 -j3 -N5 "$tarball" | tr -d ' ')" "0000000000"
}
check ArchivesInOrderOwnedByRootAndDated archives_in_order

# --- the zips ---
zip_files() {
  local zip="$dist/pellmor-$version-$1.zip" unpacked="$work/$1"
  same "$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)" "$(sorted CHANGELOG.md LICENSE \
    Pellmor.exe README.md THIRD-PARTY-NOTICES.txt examples/demo.rfa libpellmor.dll.a pellmor.dll pellmor.h \
    rfa.exe)"
  mkdir "$unpacked"
  (cd "$unpacked" && unzip -q "$zip")
  for file in CHANGELOG.md LICENSE README.md examples/demo.rfa; do
    cmp "$unpacked/$file" "$root/$file"
  done
  # The run-time libraries linked into both programs, each with its licence.
  local notices="$unpacked/THIRD-PARTY-NOTICES.txt"
  for text in "GCC RUNTIME LIBRARY EXCEPTION" "Version 3.1, 31 March 2009" \
    "MinGW-w64 run-time" "Zope Public License, version 2.1" "Lucent Technologies" \
    "winpthreads" "Copyright (c) 2010 Lockless Inc."; do
    grep -qF "$text" "$notices" || { echo "THIRD-PARTY-NOTICES.txt lacks: $text"; return 1; }
  done
  if grep -n '@[A-Z_]*@' "$notices"; then return 1; fi
}
rfa_exe_runs() {
  local unpacked="$work/$1"
  cd "$unpacked"
  same "$("$root/scripts/wine" rfa.exe --version | tr -d '\r')" "rfa $version"
  same "$("$root/scripts/wine" rfa.exe list examples/demo.rfa | tr -d '\r')" \
    "$(printf 'maps/\nsounds/\ntextures/\nlicence.txt\nreadme.txt')"
}
# A C program built against the zip's header and import library runs beside its pellmor.dll.
c_library_from_zip() {
  local unpacked="$work/$1" cc=i686-w64-mingw32-gcc-posix
  [ "$1" = win64 ] && cc=x86_64-w64-mingw32-gcc-posix
  mkdir -p "$unpacked/include/pellmor" "$work/$1-c"
  cp "$unpacked/pellmor.h" "$unpacked/include/pellmor/"
  "$cc" -std=c99 -Wall -Werror -I"$unpacked/include" "$root/tests/lib/c_api_test.c" \
    "$unpacked/libpellmor.dll.a" -static -o "$unpacked/c_api_test.exe"
  cd "$unpacked"
  "$root/scripts/wine" c_api_test.exe "../$1-c" | tr -d '\r'
}
resources() {
  local unpacked="$work/$1" report="$results/$1-resources.xml"
  rm -f "$report"
  cd "$unpacked"
  # The report is written beside the programs first: GoogleTest takes a path without a drive
  # letter as relative.
  "$root/scripts/wine" "$root/build/$1/resource_tests.exe" --gtest_brief=1 \
    --gtest_output=xml:resources.xml || true
  mv resources.xml "$report"
}
windows_checks() {
  for system in win32 win64; do
    check "${system}ZipHoldsTheProgramsAndDocuments" zip_files "$system"
    [ -d "$work/$system" ] || continue
    check "${system}RfaRunsFromTheZip" rfa_exe_runs "$system"
    check "${system}CProgramLinksTheZipsLibrary" c_library_from_zip "$system"
    # The suite reports its own cases; a run that wrote no report is a failure of its own.
    resources "$system" >"$work/$system-resources.log" 2>&1
    [ -f "$results/$system-resources.xml" ] ||
      check "${system}ResourceTestsRan" sh -c "cat '$work/$system-resources.log'; false"
  done
}
# The programs run one after another under one persistent Wine server: left to itself, the
# server exits a few seconds after its last program, and a program that starts just then loses its
# connection. The smoke tests then start their own sessions on their own displays.
timeout 60 wineserver -w 2>/dev/null || true
wineserver -p
windows_checks
timeout 30 wineserver -k 2>/dev/null || true
for system in win32 win64; do
  [ -f "$work/$system/Pellmor.exe" ] || continue
  bash "$root/tests/smoke/smoke.sh" "$results/$system-smoke.png" "$results/$system-smoke.xml" \
    "$work/$system/Pellmor.exe"
done

# --- the .deb ---
deb="$dist/pellmor_${version}_amd64.deb"
scratch="$work/root"
deb_fields() {
  same "$(dpkg-deb --field "$deb" Package Version Architecture)" \
    "$(printf 'Package: pellmor\nVersion: %s\nArchitecture: amd64' "$version")"
  # A binary with the C++ run-time linked in needs the C library and libgcc_s, at versions that
  # Debian 11 and Ubuntu 20.04 have (glibc 2.31).
  local depends
  depends=$(dpkg-deb --field "$deb" Depends)
  grep -Eqx '(libc6|libgcc-s1)( \(>= [0-9.]+\))?(, (libc6|libgcc-s1)( \(>= [0-9.]+\))?)?' \
    <<<"$depends" || { echo "Depends: $depends"; false; }
  local libc
  libc=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
  [ -z "$libc" ] || dpkg --compare-versions "$libc" le 2.31 || { echo "Depends: $depends"; false; }
  # Someone to write to, a page to visit, and a summary of what the package holds as the
  # description's first line, not repeated below it.
  # (One field asked for alone comes without its name.)
  grep -Eqx '[^<>]+ <[^@ ]+@[^@ ]+\.[a-z]+>' <<<"$(dpkg-deb --field "$deb" Maintainer)"
  grep -Eqx 'https://[^ ]+' <<<"$(dpkg-deb --field "$deb" Homepage)"
  local description
  description=$(dpkg-deb --field "$deb" Description)
  same "$(head -n 1 <<<"$description")" "command-line tool for RFA archives"
  if sed 1d <<<"$description" | grep -i 'tool for RFA archives'; then return 1; fi
}
deb_installs() {
  dpkg -x "$deb" "$scratch"
  same "$(cd "$scratch" && find . -type f | LC_ALL=C sort)" "$(sorted ./usr/bin/rfa \
    ./usr/share/bash-completion/completions/rfa ./usr/share/doc/pellmor/CHANGELOG.md \
    ./usr/share/doc/pellmor/README.md ./usr/share/doc/pellmor/changelog.gz \
    ./usr/share/doc/pellmor/copyright ./usr/share/lintian/overrides/pellmor \
    ./usr/share/man/man1/rfa.1.gz)"
  # The copyright file holds the licence whole, and the notice of the C++ run-time linked in.
  local copyright="$scratch/usr/share/doc/pellmor/copyright"
  python3 -c 'import sys; sys.exit(open(sys.argv[2]).read().strip() not in open(sys.argv[1]).read())' \
    "$copyright" "$root/LICENSE"
  grep -qF "GCC RUNTIME LIBRARY EXCEPTION" "$copyright"
  grep -qF "/usr/share/common-licenses/GPL-3" "$copyright"
  if grep -n '@[A-Z_]*@' "$copyright"; then return 1; fi
  same "$("$scratch/usr/bin/rfa" --version)" "rfa $version"
  same "$("$scratch/usr/bin/rfa" list "$root/examples/demo.rfa")" \
    "$(printf 'maps/\nsounds/\ntextures/\nlicence.txt\nreadme.txt')"
}
# The package's own changelog, in Debian's form, for this version: a package with no Debian
# revision is a native one, whose changelog is changelog.gz.
deb_changelog() {
  local changelog="$work/changelog"
  zcat "$scratch/usr/share/doc/pellmor/changelog.gz" >"$changelog"
  same "$(dpkg-parsechangelog -l "$changelog" -S Version)" "$version"
  same "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" "$(dpkg-deb --field "$deb" Maintainer)"
}
# lintian with Debian's profile: no error and no warning (its notes and the tags that the
# package's overrides name are printed), and none of its notes on hardening: checked C library
# calls, stack protector, read-only relocations bound at start, a position-independent program.
deb_lintian() {
  local report
  report=$(lintian --fail-on error,warning --display-info --show-overrides "$@") || {
    echo "$report"
    return 1
  }
  echo "$report"
  if grep 'hardening-' <<<"$report"; then return 1; fi
}
# Every program in the Linux packages asks for no symbol version of glibc above 2.31, so that it
# starts on Debian 11 and Ubuntu 20.04 (packaging/linux/glibc_2_31.c sends the newer ones back).
glibc_floor() {
  local program too_new="" found=0
  for program in $(find "$@" -type f | LC_ALL=C sort); do
    [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    found=$((found + 1))
    local highest
    highest=$(objdump -T "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -Vu |
      tail -n 1)
    echo "$program: GLIBC_$highest"
    if [ -n "$highest" ] && ! dpkg --compare-versions "$highest" le 2.31; then
      too_new+=" $program"
      objdump -T "$program" | grep -E 'GLIBC_2\.(3[2-9]|[4-9][0-9])'
    fi
  done
  [ "$found" -gt 0 ]
  same "$too_new" ""
}
check DebFields deb_fields
check DebInstallsAndRuns deb_installs
check DebChangelog deb_changelog
check DebPassesLintian deb_lintian "$deb"
check DebProgramsRunOnGlibc231 glibc_floor "$scratch"

page="$scratch/usr/share/man/man1/rfa.1.gz"
rfa="$scratch/usr/bin/rfa"
rendered() { MANWIDTH=100 man -l "$page" 2>/dev/null; }
manual_renders() {
  local warnings
  warnings=$(MANWIDTH=100 man --warnings -l "$page" 2>&1 >/dev/null)
  same "$warnings" ""
  local text
  text=$(rendered)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || { echo "no section $section"; return 1; }
  done
  grep -q "Pellmor $version" <<<"$text"
}
# Every command (with its alias) has an entry in DESCRIPTION, and every option that rfa --help or
# a command's usage names has one in OPTIONS.
manual_covers_usage() {
  local text commands options missing=""
  text=$(rendered)
  local description options_text
  description=$(sed -n '/^DESCRIPTION$/,/^OPTIONS$/p' <<<"$text")
  options_text=$(sed -n '/^OPTIONS$/,/^EXIT STATUS$/p' <<<"$text")
  commands=$("$rfa" --help | sed -n 's/^  \([a-z][a-z]*\)\( ([a-z])\)\{0,1\}\([ ].*\)\{0,1\}$/\1\2/p')
  [ -n "$commands" ]
  while IFS= read -r command; do
    grep -qE "^ {7}$(sed 's/[()]/\\&/g' <<<"$command")( |$)" <<<"$description" ||
      missing+=" command '$command'"
  done <<<"$commands"
  options=$({
    "$rfa" --help
    for command in $(sed 's/ .*//' <<<"$commands" | grep -vx help); do "$rfa" help "$command"; done
  } | grep -oE -- '--\[no-\][a-z-]+|--[a-z][a-z-]*|-[a-zA-Z]\b' |
    sed 's/^--\[no-\]\(.*\)/--\1\n--no-\1/' | sort -u)
  [ -n "$options" ]
  while IFS= read -r option; do
    grep -qE -- "^ {7}([^ ]+, )*$option([ ,]|$)" <<<"$options_text" || missing+=" option $option"
  done <<<"$options"
  same "$missing" ""
}
check ManualPageRenders manual_renders
check ManualPageNamesEveryCommandAndOption manual_covers_usage

# The installed completion in a bash without start-up files, the installed rfa first on PATH;
# prints the replies for the words given, the last being the word under completion.
completion="$scratch/usr/share/bash-completion/completions/rfa"
complete_words() {
  (cd "$work/archives" && env -i PATH="$scratch/usr/bin:/usr/bin:/bin" HOME="$work" \
    bash --norc --noprofile -c 'source "$1"; shift
      [ "$(complete -p rfa)" = "complete -F _rfa rfa" ] || { echo "rfa: no completion" >&2; exit 1; }
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _rfa; printf "%s\n" "${COMPREPLY[@]}"' \
    completion "$completion" "$@") | LC_ALL=C sort
}
expect_completion() {
  local expected=$1
  shift
  same "$(complete_words "$@")" "$(LC_ALL=C sort <<<"$expected")" || {
    echo "for: $*"
    return 1
  }
}
# The replies hold at least the lines of $1, and nothing but options.
expect_options() {
  local expected=$1 replies
  shift
  replies=$(complete_words "$@")
  same "$(LC_ALL=C comm -13 <(echo "$replies") <(LC_ALL=C sort <<<"$expected"))" "" &&
    same "$(grep -v '^-' <<<"$replies")" "" || {
    echo "for: $*"
    return 1
  }
}
completion_works() {
  mkdir -p "$work/archives"
  cd "$work/archives"
  cp "$root/examples/demo.rfa" game.rfa
  cp game.rfa spaced.rfa
  echo "a file" >"my file.txt"
  "$rfa" insert spaced.rfa "my file.txt"
  mkdir maps
  expect_completion "$("$rfa" --help | sed -n 's/^  \([a-z][a-z]*\)[ (].*/\1/p')" rfa ""
  expect_completion "extract" rfa ex
  expect_options "$(printf '%s\n' -C -k --keep-old-files --progress --no-progress --help)" rfa x -
  expect_options "$(printf '%s\n' -r --recursive -l --long --json --help)" rfa list game.rfa -
  expect_options "$(printf '%s\n' --force --like --version-text)" rfa create --
  expect_completion "$(printf 'game.rfa\nmaps\nspaced.rfa')" rfa info ""
  expect_completion "$("$rfa" list game.rfa)" rfa x game.rfa ""
  expect_completion "textures/" rfa x game.rfa tex
  expect_completion "$("$rfa" list -r game.rfa textures)" rfa x -C maps game.rfa textures/
  expect_completion "sounds/theme.txt" rfa remove game.rfa sounds/th
  expect_completion "sounds/" rfa cat game.rfa so
  expect_completion "$(printf 'maps/desert/\nmaps/forest/')" rfa l game.rfa maps/
  expect_completion "sounds/" rfa a game.rfa --into s
  expect_completion "my\\ file.txt" rfa x spaced.rfa my
  expect_completion "extract" rfa help ext
}
check CompletionOfCommandsOptionsAndMembers completion_works

# --- the tarball, and the install rules behind both Linux packages ---
tarball() {
  mkdir "$work/tarball"
  tar -xzf "$dist/pellmor-$version-linux-x86_64.tar.gz" -C "$work/tarball"
  local top="$work/tarball/pellmor-$version-linux-x86_64"
  # The .deb's files (but lintian's overrides) under the tarball's top folder, and the C
  # library's, as its component installs them.
  same "$(cd "$top" && find . \( -type f -o -type l \) | LC_ALL=C sort)" "$({
    cd "$scratch/usr" && find . -type f | grep -v '^\./share/lintian/'
    printf '%s\n' ./include/pellmor/pellmor.h ./lib/libpellmor.so ./lib/libpellmor.so.1 \
      "./lib/libpellmor.so.$version" ./lib/pkgconfig/pellmor.pc ./share/doc/libpellmor/copyright
  } | LC_ALL=C sort)"
  grep -qF "libpellmor.so.$version has the GNU C++ run-time library" \
    "$top/share/doc/libpellmor/copyright"
  glibc_floor "$top"
  same "$("$top/bin/rfa" --version)" "rfa $version"
  cmake --install "$root/build/native" --prefix "$work/prefix" >/dev/null
  cmake --install "$root/build/native" --component library --prefix "$work/prefix" >/dev/null
  same "$(cd "$work/prefix" && find . \( -type f -o -type l \) | LC_ALL=C sort)" \
    "$(cd "$top" && find . \( -type f -o -type l \) | LC_ALL=C sort)"
  # A C program built with what the unpacked tarball's pellmor.pc says runs against its library.
  local flags
  flags=$(PKG_CONFIG_PATH="$top/lib/pkgconfig" pkg-config --cflags --libs pellmor)
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Werror "$root/tests/lib/c_api_test.c" $flags -o "$work/c_api_test_tarball"
  mkdir "$work/tarball-c"
  LD_LIBRARY_PATH="$top/lib" "$work/c_api_test_tarball" "$work/tarball-c"
}
check TarballAndInstallRules tarball

# The C library's own install (cmake --install --component library, which the wheel and a
# distribution's packager take): a C program built with what pkg-config says of it runs against
# it, and the library exports nothing but its pellmor_ calls.
c_library_installed() {
  local prefix="$work/library"
  cmake --install "$root/build/native" --component library --prefix "$prefix" >/dev/null
  local pc flags
  pc=$(dirname "$(find "$prefix" -name pellmor.pc)")
  flags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs pellmor)
  grep -q -- "-lpellmor" <<<"$flags"
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Werror "$root/tests/lib/c_api_test.c" $flags -o "$work/c_api_test"
  mkdir "$work/library-c"
  local libdir
  libdir=$(dirname "$(find "$prefix" -name libpellmor.so.1)")
  LD_LIBRARY_PATH="$libdir" "$work/c_api_test" "$work/library-c"
  same "$(readlink "$libdir/libpellmor.so.1")" libpellmor.so.1.0.0
  bash "$root/tests/lib/exports.sh" "$libdir/libpellmor.so.1"
}
check CProgramLinksTheInstalledLibrary c_library_installed

# --- the C library's .debs: libpellmor1 and libpellmor-dev, as Debian splits a library ---
library_deb="$dist/libpellmor1_${version}_amd64.deb"
dev_deb="$dist/libpellmor-dev_${version}_amd64.deb"
library_root="$work/library-root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
library_deb_fields() {
  same "$(dpkg-deb --field "$library_deb" Package Source Version Architecture Section)" \
    "$(printf 'Package: libpellmor1\nSource: pellmor\nVersion: %s\nArchitecture: amd64\nSection: libs' \
      "$version")"
  same "$(dpkg-deb --field "$dev_deb" Package Source Depends Section)" \
    "$(printf 'Package: libpellmor-dev\nSource: pellmor\nDepends: libpellmor1 (= %s)\nSection: libdevel' \
      "$version")"
  # The C library and libgcc_s, at versions that glibc 2.31 systems have.
  local depends libc
  depends=$(dpkg-deb --field "$library_deb" Depends)
  grep -Eqx 'libc6 \(>= [0-9.]+\), libgcc-s1 \(>= [0-9.]+\)' <<<"$depends" || { echo "Depends: $depends"; false; }
  libc=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
  dpkg --compare-versions "$libc" le 2.31 || { echo "Depends: $depends"; false; }
  # The library's shlibs, and ldconfig run where it is installed.
  local control="$work/library-control"
  dpkg-deb --control "$library_deb" "$control"
  same "$(cat "$control/shlibs")" "libpellmor 1 libpellmor1 (>= $version)"
  same "$(cat "$control/triggers")" "activate-noawait ldconfig"
}
# Both unpacked into one scratch root, as installing them puts them: a C program built with what
# pkg-config says of the installed pellmor.pc runs against the installed library, which exports
# nothing but its pellmor_ calls and asks for no glibc above 2.31.
library_debs_install() {
  dpkg -x "$library_deb" "$library_root"
  dpkg -x "$dev_deb" "$library_root"
  local libdir="usr/lib/$multiarch"
  same "$(cd "$library_root" && find . \( -type f -o -type l \) | LC_ALL=C sort)" "$(sorted \
    "./$libdir/libpellmor.so" "./$libdir/libpellmor.so.1" "./$libdir/libpellmor.so.$version" \
    "./$libdir/pkgconfig/pellmor.pc" ./usr/include/pellmor/pellmor.h \
    ./usr/share/doc/libpellmor1/changelog.gz ./usr/share/doc/libpellmor1/copyright \
    ./usr/share/doc/libpellmor-dev/changelog.gz ./usr/share/doc/libpellmor-dev/copyright \
    ./usr/share/lintian/overrides/libpellmor1)"
  grep -qF "libpellmor.so.$version has the GNU C++ run-time library" \
    "$library_root/usr/share/doc/libpellmor1/copyright"
  local flags
  flags=$(PKG_CONFIG_SYSROOT_DIR="$library_root" PKG_CONFIG_LIBDIR="$library_root/$libdir/pkgconfig" \
    pkg-config --cflags --libs pellmor)
  same "$(xargs <<<"$flags")" "-I$library_root/usr/include -L$library_root/$libdir -lpellmor"
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Werror "$root/tests/lib/c_api_test.c" $flags -o "$work/c_api_test_deb"
  mkdir "$work/library-deb-c"
  LD_LIBRARY_PATH="$library_root/$libdir" "$work/c_api_test_deb" "$work/library-deb-c"
  bash "$root/tests/lib/exports.sh" "$library_root/$libdir/libpellmor.so.1"
  glibc_floor "$library_root"
}
# The wheel's library is the one the .debs carry, tagged for the glibc it needs: 2.31.
wheel_tag() {
  local wheel
  wheel=$(cd "$dist" && ls pellmor-"$version"-py3-none-manylinux_2_*_x86_64.whl)
  same "$wheel" "pellmor-$version-py3-none-manylinux_2_31_x86_64.whl"
  mkdir "$work/wheel"
  (cd "$work/wheel" && unzip -q "$dist/$wheel")
  same "$(sed -n 's/^Tag: //p' "$work/wheel/pellmor-$version.dist-info/WHEEL")" \
    "py3-none-manylinux_2_31_x86_64"
  glibc_floor "$work/wheel"
  bash "$root/tests/lib/exports.sh" "$work/wheel/pellmor/libpellmor.so.1"
}
check WheelTaggedForGlibc231 wheel_tag
check LibraryDebFields library_deb_fields
check LibraryDebPassesLintian deb_lintian "$library_deb" "$dev_deb"
check LibraryDebsInstallAndBuildAProgram library_debs_install

write_report "$results/package.xml"
