#!/bin/bash
# Times rfa commands on the archives that index_probe leaves in WORKDIR (many.rfa, holed.rfa):
# median wall time of RUNS runs and the peak resident memory, one line per command.
#   bench/tools/rfa_timings.sh RFA WORKDIR [RUNS] [TIMEOUT]
set -u
rfa=$1
dir=$2
runs=${3:-3}
limit=${4:-120}
last=$("$rfa" list -r "$dir/many.rfa" 2>/dev/null | tail -1)
head -c 1048576 /dev/zero | tr '\0' 'i' > "$dir/new.bin"

# One command, run $runs times; before each run, `prepare` resets what the command changes.
measure() {
  local label=$1 prepare=$2
  shift 2
  local times=() peak=0
  for ((i = 0; i < runs; i++)); do
    eval "$prepare"
    /usr/bin/time -o "$dir/time.txt" -f "%e %M" timeout "$limit" "$@" >/dev/null 2>&1
    local status=$? out
    out=$(tail -1 "$dir/time.txt")
    local t=${out% *} m=${out#* }
    if ((status == 124)); then t=">$limit"; fi
    times+=("$t")
    ((m > peak)) && peak=$m
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")
  printf '%-36s %10s s %8d KiB\n' "$label" "$median" "$peak"
}

out=$dir/out
measure "list -r" "" "$rfa" list -r "$dir/many.rfa"
measure "extract the last member by name" "rm -rf $out; mkdir -p $out" "$rfa" x "$dir/many.rfa" "$last" -C "$out"
measure "extract folder d08/ (4,096 members)" "rm -rf $out; mkdir -p $out" "$rfa" x "$dir/many.rfa" d08/ -C "$out"
measure "extract everything" "rm -rf $out; mkdir -p $out" "$rfa" x "$dir/many.rfa" -C "$out"
measure "insert a 1 MiB file" "cp $dir/many.rfa $dir/edit.rfa" "$rfa" insert "$dir/edit.rfa" "$dir/new.bin"
measure "remove the first member" "cp $dir/many.rfa $dir/edit.rfa" "$rfa" remove "$dir/edit.rfa" "$("$rfa" list -r "$dir/many.rfa" | head -1)"
measure "cleanup after every tenth removed" "cp $dir/holed.rfa $dir/edit.rfa" "$rfa" cleanup "$dir/edit.rfa"
rm -rf "$out" "$dir/edit.rfa" "$dir/time.txt"
