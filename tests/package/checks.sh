# The harness of the package scripts, sourced by each: check runs one named check and records it,
# write_report writes them as a GoogleTest-style report (one case per check) for the test summary.
# The sourcing script sets suite (the report's name; its lines begin with it in lower case) and
# work (a scratch directory for the checks' logs) first.
cases=()
failed=0
xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }
# Runs one check (a function and its arguments) in a subshell that stops at its first failing
# command, and records it under NAME.
check() {
  local name=$1
  shift
  local log="$work/$name.log" started=$SECONDS status
  # Not on the left of || or &&, where bash would ignore the subshell's set -e.
  (
    set -e
    "$@"
  ) >"$log" 2>&1
  status=$?
  local failure=""
  if [ "$status" -ne 0 ]; then
    failed=$((failed + 1))
    failure="<failure message=\"$(tail -n 30 "$log" | xml_escape)\"/>"
    echo "${suite,,}: $name FAILED"
    sed 's/^/  /' "$log" | tail -n 30
  else
    echo "${suite,,}: $name passed"
  fi
  cases+=("    <testcase name=\"$name\" classname=\"$suite\" time=\"$((SECONDS - started))\">$failure</testcase>")
}
# Fails with both texts shown when they differ.
same() {
  if [ "$1" != "$2" ]; then
    printf 'expected:\n%s\nactual:\n%s\n' "$2" "$1"
    return 1
  fi
}
sorted() { printf '%s\n' "$@" | LC_ALL=C sort; }
# Writes the report to FILE and fails when a check failed.
write_report() {
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuites tests=\"${#cases[@]}\" failures=\"$failed\">"
    echo "  <testsuite name=\"$suite\" tests=\"${#cases[@]}\">"
    printf '%s\n' "${cases[@]}"
    echo "  </testsuite>"
    echo "</testsuites>"
  } >"$1"
  echo "${suite,,}: ${#cases[@]} checks, $failed failed"
  [ "$failed" -eq 0 ]
}
