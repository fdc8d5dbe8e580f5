#!/usr/bin/env bash
# The fuzz build (build/fuzz, clang with libFuzzer, ASan and UBSan) and its runs.
#
#   scripts/fuzz.sh          `make fuzz`: every target for FUZZ_SECONDS (600) side by side, at most
#                            FUZZ_JOBS (one per core) at once; FUZZ_TARGETS picks some. Writes
#                            build/fuzz/summary.md; exits non-zero when a target crashed or failed a
#                            property.
#   scripts/fuzz.sh --smoke  the `make test` layer: each target over its seeds and regressions and
#                            20,000 mutations from a fixed seed, one process per target.
#
# Runs write only inside build/fuzz/: working corpora (kept between runs, never committed),
# crashes, logs.
set -uo pipefail
cd "$(dirname "$0")/.."
FUZZ=${FUZZ_BUILD:-build/fuzz}
JOBS=${JOBS:-4}

# target  longest input
declare -A MAX_LEN=(
  [ioreg_output]=65536 [daemon_pid]=4096 [release_manifest]=262144 [minisign]=16384
  [claude_token_scan]=262144 [ssh_config_scan]=65536 [deep_link_intake]=16384
  [archive_entry_name]=4096
)
ALL="ioreg_output daemon_pid release_manifest minisign claude_token_scan ssh_config_scan deep_link_intake archive_entry_name"
TARGETS=${FUZZ_TARGETS:-$ALL}

# The folder holding a target's source, seeds, dictionary and regressions.
home_of() {
  for d in apps/desktop/native/tests/fuzz framework/native/tests/fuzz; do
    [ -f "$d/$1.cpp" ] && { echo "$d"; return; }
  done
  echo "no fuzz target named $1" >&2; return 1
}

build() {
  if [ ! -f "$FUZZ/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$FUZZ" -G Ninja -DQB_FUZZ=ON >/dev/null || return 1
  fi
  cmake --build "$FUZZ" -j "$JOBS" >/dev/null || { cmake --build "$FUZZ" -j 1; return 1; }
}

# The common libFuzzer options of a target.
options() {
  local t=$1 home=$2
  echo "-timeout=10 -rss_limit_mb=2048 -max_len=${MAX_LEN[$t]} -dict=$home/$t.dict"
}

# What a finished run's log says went wrong, with the input it kept; nothing when it was clean.
failure_of() { # log
  local kind input
  kind=$(grep -m1 -oE 'property failed: .*|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): [a-z-]+[^ ]*|runtime error: .*|ALARM: working on the last Unit for [0-9]+ seconds' "$1")
  input=$(grep -m1 -oE "(Test unit|crash|leak|timeout|oom)[^ ]* written to [^ ]+|Test unit written to [^ ]+" "$1" | awk '{print $NF}')
  if [ -n "$kind" ] || [ -n "$input" ]; then echo "${kind:-crash}${input:+ (input: $input)}"; fi
}

smoke() {
  local dir="$FUZZ/smoke"
  rm -rf "$dir" && mkdir -p "$dir"
  local pids=() t
  for t in $TARGETS; do
    local home; home=$(home_of "$t") || return 1
    mkdir -p "$dir/corpus/$t" "$dir/crashes/$t"
    # shellcheck disable=SC2046
    "$FUZZ/bin/$t" -seed=1 -runs=20000 $(options "$t" "$home") -artifact_prefix="$dir/crashes/$t/" \
      "$dir/corpus/$t" "$home/corpus/$t" "$home/regressions/$t" >"$dir/$t.log" 2>&1 &
    pids+=("$!:$t")
  done
  local failed=0 entry
  for entry in "${pids[@]}"; do
    local pid=${entry%%:*} name=${entry#*:}
    if wait "$pid"; then
      printf '%-20s ok (%s)\n' "$name" "$(grep -m1 -oE 'Done [0-9]+ runs in [0-9]+ second\(s\)' "$dir/$name.log")"
    else
      failed=1
      printf '%-20s FAILED: %s\n' "$name" "$(failure_of "$dir/$name.log")"
      tail -n 40 "$dir/$name.log" | sed 's/^/    /'
    fi
  done
  return $failed
}

stat_of() { grep -m1 -oE "stat::$2: *[0-9]+" "$1" | grep -oE '[0-9]+$'; }

campaign() {
  local seconds=${FUZZ_SECONDS:-600} jobs=${FUZZ_JOBS:-$(nproc)}
  mkdir -p "$FUZZ/logs"
  local t running=0
  for t in $TARGETS; do
    local home; home=$(home_of "$t") || return 1
    local corpus="$FUZZ/corpus/$t"
    mkdir -p "$corpus" "$FUZZ/crashes/$t"
    cp -n "$home/corpus/$t"/* "$corpus/" 2>/dev/null
    cp -n "$home/regressions/$t"/* "$corpus/" 2>/dev/null
    echo "fuzzing $t for $seconds s"
    # shellcheck disable=SC2046
    "$FUZZ/bin/$t" -max_total_time="$seconds" $(options "$t" "$home") -print_final_stats=1 \
      -artifact_prefix="$FUZZ/crashes/$t/" "$corpus" >"$FUZZ/logs/$t.log" 2>&1 &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done
  wait

  local summary="$FUZZ/summary.md" failed=0
  {
    echo "| target | executions | executions/s | edges | features | corpus | peak memory | result |"
    echo "|---|---:|---:|---:|---:|---:|---:|---|"
  } >"$summary"
  for t in $TARGETS; do
    local home log="$FUZZ/logs/$t.log" corpus="$FUZZ/corpus/$t"
    home=$(home_of "$t")
    # Keep the working corpus small: only the inputs that add coverage.
    rm -rf "$corpus.merged" && mkdir -p "$corpus.merged"
    if "$FUZZ/bin/$t" -merge=1 -max_len="${MAX_LEN[$t]}" "$corpus.merged" "$corpus" >"$FUZZ/logs/$t.merge.log" 2>&1; then
      rm -rf "$corpus" && mv "$corpus.merged" "$corpus"
    else
      rm -rf "$corpus.merged"
    fi
    local cov result
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
    result=$(failure_of "$log")
    [ -n "$result" ] && failed=1
    printf '| %s | %s | %s | %s | %s | %s | %s MB | %s |\n' "$t" \
      "$(stat_of "$log" number_of_executed_units)" "$(stat_of "$log" average_exec_per_sec)" \
      "$(echo "$cov" | awk '{print $2}')" "$(echo "$cov" | awk '{print $4}')" \
      "$(find "$corpus" -type f | wc -l)" "$(stat_of "$log" peak_rss_mb)" "${result:-clean}" >>"$summary"
  done
  echo
  cat "$summary"
  return $failed
}

build || { echo "the fuzz build failed"; exit 1; }
if [ "${1:-}" = "--smoke" ]; then smoke; else campaign; fi
