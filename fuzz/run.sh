#!/usr/bin/env bash
# Runs the fuzz targets of build/fuzz.
#   fuzz/run.sh smoke RUNS      every target, RUNS inputs each from the seeds alone (make test)
#   fuzz/run.sh long SECONDS    every target for SECONDS, in parallel, growing fuzz/corpus-work/
# Targets run side by side; each one's log is build/fuzz/logs/TARGET.log and a crashing input
# lands in build/fuzz/artifacts/. The exit status is 1 when any target failed.
set -uo pipefail

mode=${1:?usage: fuzz/run.sh smoke RUNS | long SECONDS}
amount=${2:?usage: fuzz/run.sh smoke RUNS | long SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/fuzz/fuzz
seeds=$root/build/fuzz/seeds
logs=$root/build/fuzz/logs
artifacts=$root/build/fuzz/artifacts
mkdir -p "$logs" "$artifacts"

targets=()
for exe in "$bin"/fuzz_*; do
  [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $bin (make fuzz-build)" >&2
  exit 1
fi

# The edit target reads an edit plan before the archive, large_index a shape to build one from;
# the others read a bare archive.
seed_dir() {
  case "$1" in
    edit*) echo "$seeds/edit" ;;
    large*) echo "$seeds/large" ;;
    *) echo "$seeds/archive" ;;
  esac
}

# large_index builds and edits archives of thousands of entries, a hundred times slower per
# input than the others: its smoke runs a hundredth of the inputs.
smoke_runs() {
  case "$1" in
    large*) echo $(($2 / 100 > 20 ? $2 / 100 : 20)) ;;
    *) echo "$2" ;;
  esac
}

common=(-max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
pids=()
for t in "${targets[@]}"; do
  args=("${common[@]}" "-artifact_prefix=$artifacts/$t-")
  if [ "$mode" = smoke ]; then
    # A fixed seed and a corpus thrown away afterwards: the same inputs on every run, and the
    # seeds stay as the generator wrote them. What would make the inputs differ from run to run
    # is off: mutations taken from the values the target compared (they include heap addresses:
    # inlined container code compares pointers), rereading the corpus every second, and the
    # entropic schedule, which weighs inputs by time.
    scratch=$root/build/fuzz/smoke-corpus/$t
    rm -rf "$scratch" && mkdir -p "$scratch"
    args+=(-runs="$(smoke_runs "$t" "$amount")" -seed=1 -use_cmp=0 -reload=0 -entropic=0
      "$scratch" "$(seed_dir "$t")")
  else
    mkdir -p "$root/fuzz/corpus-work/$t"
    args+=(-max_total_time="$amount" -use_value_profile=1 "$root/fuzz/corpus-work/$t" "$(seed_dir "$t")")
  fi
  "$bin/fuzz_$t" "${args[@]}" >"$logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$t.log" | grep -o '[0-9]*$')
    cov=$(grep -a -o 'cov: [0-9]*' "$logs/$t.log" | tail -1)
    echo "fuzz $t: ok, ${runs:-?} runs, $cov"
  else
    echo "fuzz $t: FAILED (log: $logs/$t.log)"
    grep -a -E 'ERROR|fuzz check failed|runtime error|Test unit written' "$logs/$t.log" | head -5
    status=1
  fi
done
exit $status
