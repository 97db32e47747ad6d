#!/usr/bin/env bash
# Runs libFuzzer targets for a fixed time each, at most <jobs> at once.
# Usage: fuzz/run.sh <build-fuzz dir> <seconds> <jobs> <target>...
# Each target runs in fork mode (one worker), so an input that times out is
# saved and counted but does not end the target's run; a crash, an
# out-of-memory or a leak does. New inputs go to <build>/work/<target>/,
# findings (crash-*, oom-*, leak-*, timeout-*) to <build>/findings/<target>/,
# each target's log to <build>/logs/<target>.log. Exits non-zero on a crash,
# out-of-memory or leak; timeouts are listed, not fatal, and one on a
# committed regression input is set aside as known.
set -uo pipefail
build=$1 secs=$2 jobs=$3; shift 3
root=$(cd "$(dirname "$0")/.." && pwd)
# Stack traces with symbols: the symbolizer matching the fuzzing clang.
for s in "${ASAN_SYMBOLIZER_PATH:-}" /usr/lib/llvm-19/bin/llvm-symbolizer "$(command -v llvm-symbolizer-19)" \
         "$(command -v llvm-symbolizer)"; do
  if [[ -n $s && -x $s ]]; then export ASAN_SYMBOLIZER_PATH=$s; break; fi
done
[[ -n ${ASAN_SYMBOLIZER_PATH:-} ]] || echo "fuzz: no llvm-symbolizer found, stack traces lack symbols" >&2
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
run_one() {
  local t=$1 log=$build/logs/$1.log findings=$build/findings/$1
  mkdir -p "$build/work/$t" "$findings" "$build/logs"
  local seeds=("$build/seeds/$t")
  [[ -d $root/fuzz/regressions/$t ]] && seeds+=("$root/fuzz/regressions/$t")
  "$build/fuzz/fuzz_$t" "$build/work/$t" "${seeds[@]}" \
    -fork=1 -ignore_timeouts=1 -ignore_ooms=0 -ignore_crashes=0 \
    -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -max_len=262144 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1
  local rc=$?
  # A timeout on an input committed under regressions/ (a seed) is that
  # input's known cost under this build on a loaded machine, which ctest
  # replays and bounds: it is set aside as known-timeout-*, not counted.
  local f r
  for f in "$findings"/timeout-*; do
    [[ -e $f ]] || continue
    for r in "$root/fuzz/regressions/$t"/*; do
      [[ -f $r ]] && cmp -s "$f" "$r" || continue
      echo "fuzz $t: $(basename "$f") is regressions/$t/$(basename "$r"): known, not counted"
      mv "$f" "$findings/known-$(basename "$f")"
      break
    done
  done
  # Fork mode reports "#<executions>: ... oom/timeout/crash: a/b/c" as it goes.
  local last execs timeouts fatal
  last=$(grep -E '^#[0-9]+: .*oom/timeout/crash' "$log" | tail -1)
  execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$last")
  timeouts=$(find "$findings" -name 'timeout-*' | wc -l)
  fatal=$(find "$findings" \( -name 'crash-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
  echo "fuzz $t: ${secs}s, ${execs:-?} executions, $timeouts timeouts, $fatal crashes/ooms/leaks, exit $rc"
  # A timeout makes libFuzzer's exit status non-zero even when ignored.
  [[ $fatal -eq 0 ]] && { [[ $rc -eq 0 ]] || [[ $timeouts -gt 0 ]] ||
    compgen -G "$findings/known-timeout-*" >/dev/null; }
}
export -f run_one; export build secs root
printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
