#!/usr/bin/env bash
# The wheel as a user takes it: pip install --no-index into a fresh virtual environment, the
# package's tests (python/tests, Debian's pytest) run there against the installed package; then
# the examples of README.md and python/README.md run as written: each Python block in that
# environment, the C block built with pkg-config against the library's own install.
#
#   tests/package/python_test.sh DIST_DIR RESULTS_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dist="$(realpath "$1")"
results="$(realpath -m "$2")"
mkdir -p "$results"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

wheel=$(ls "$dist"/pellmor-*-py3-none-manylinux_2_*_x86_64.whl)
# Debian's pytest belongs to /usr/bin/python3; the environment sees it beside the package.
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index "$wheel"
python="$work/venv/bin/python"
(cd "$work" && RFA="$root/build/native/rfa" "$python" -m pytest -q -p no:cacheprovider \
  --junitxml="$results/python_tests.xml" "$root/python/tests")

# Each block that a `<!-- example: LANGUAGE -->` line announces, one file per block.
examples() {
  awk -v language="$2" -v out="$3" '
    $0 == "<!-- example: " language " -->" { want = 1; next }
    want && /^```/ && !inside { inside = 1; n++; next }
    inside && /^```/ { inside = 0; want = 0; next }
    inside { print > (out "/" n) }' "$1"
}
cases=()
record() {
  local name=$1 status=$2 log=$3 failure=""
  if [ "$status" -ne 0 ]; then
    failure="<failure message=\"$(tail -n 20 "$log" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/"/\&quot;/g')\"/>"
    echo "python: $name FAILED"
    tail -n 20 "$log"
  fi
  cases+=("    <testcase name=\"$name\" classname=\"ReadmeExamples\">$failure</testcase>")
}
failed=0
for readme in README.md python/README.md; do
  dir="$work/examples/$readme"
  mkdir -p "$dir/python" "$dir/c"
  examples "$root/$readme" python "$dir/python"
  examples "$root/$readme" c "$dir/c"
  for block in "$dir"/python/*; do
    [ -f "$block" ] || continue
    name="${readme//[\/.]/_}_python_$(basename "$block")"
    status=0
    (cd "$root" && "$python" "$block") >"$work/$name.log" 2>&1 || status=$?
    record "$name" "$status" "$work/$name.log"
    [ "$status" -eq 0 ] || failed=$((failed + 1))
  done
  for block in "$dir"/c/*; do
    [ -f "$block" ] || continue
    name="${readme//[\/.]/_}_c_$(basename "$block")"
    status=0
    {
      rm -rf "$work/root"
      cmake --install "$root/build/native" --component library --prefix "$work/root/usr" >/dev/null
      cp "$block" "$work/list.c"
      flags=$(PKG_CONFIG_PATH="$work/root/usr/lib/pkgconfig" pkg-config --cflags --libs pellmor)
      # shellcheck disable=SC2086
      cc -Wall -Werror "$work/list.c" $flags -o "$work/list"
      output=$(cd "$root" && LD_LIBRARY_PATH="$work/root/usr/lib" "$work/list" examples/demo.rfa)
      echo "$output"
      grep -qx 'readme.txt [0-9]*' <<<"$output"
    } >"$work/$name.log" 2>&1 || status=$?
    record "$name" "$status" "$work/$name.log"
    [ "$status" -eq 0 ] || failed=$((failed + 1))
  done
done
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo "<testsuites>"
  echo "  <testsuite name=\"ReadmeExamples\" tests=\"${#cases[@]}\">"
  printf '%s\n' "${cases[@]}"
  echo "  </testsuite>"
  echo "</testsuites>"
} >"$results/readme_examples.xml"
echo "python: the package's tests and ${#cases[@]} README examples, $failed failed"
[ "$failed" -eq 0 ]
