#!/usr/bin/env bash
# Runs libFuzzer targets for a fixed time each, at most <jobs> at once.
# Usage: fuzz/run.sh <build-fuzz dir> <seconds> <jobs> <target>...
# New inputs go to <build>/work/<target>/, findings to <build>/findings/<target>/,
# each target's log to <build>/logs/<target>.log. Exits non-zero on a finding.
set -uo pipefail
build=$1 secs=$2 jobs=$3; shift 3
root=$(cd "$(dirname "$0")/.." && pwd)
run_one() {
  local t=$1
  mkdir -p "$build/work/$t" "$build/findings/$t" "$build/logs"
  local seeds=("$build/seeds/$t")
  [[ -d $root/fuzz/regressions/$t ]] && seeds+=("$root/fuzz/regressions/$t")
  "$build/fuzz/fuzz_$t" "$build/work/$t" "${seeds[@]}" \
    -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -max_len=262144 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" >"$build/logs/$t.log" 2>&1
  local rc=$?
  local execs; execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' | tail -1)
  echo "fuzz $t: ${secs}s, ${execs:-?} executions, exit $rc"
  return $rc
}
export -f run_one; export build secs root
printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
