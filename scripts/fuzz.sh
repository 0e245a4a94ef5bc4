#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes each for a bounded time, starting from its
# committed seed corpus. Exits non-zero when any target finds a crash, a leak, a time-out or a
# broken property; the input that did it is kept as <build>/fuzz-findings/<target>-crash-*.
# Usage: scripts/fuzz.sh [seconds-per-target] [build-folder] [target ...]
#   A relative build folder is taken from the source root.
#   QUORREL_FUZZ_JOBS: how many targets run at once (default: the number of processors)
#   QUORREL_BUILD_JOBS: how many jobs build them (default: the number of processors)
#   QUORREL_FUZZ_CMAKE_ARGS: further cmake arguments for the build, e.g. -DQUORREL_WERROR=ON
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
folder=${2:-build-fuzz}
case "$folder" in
  /*) build=$folder ;;
  *) build=$root/$folder ;;
esac
shift 2 || shift $# || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(analyze_tag tag_cutter split_url read_http_header local_path list_file
           html_links srcset css_links web_url robots link_conversion
           resolve_location body_writer tls_read filladdr_host framed_body archived_response
           command_line progress_line http_date text_decoding)
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORREL_BUILD_FUZZ=ON -DQUORREL_BUILD_APP=OFF -DQUORREL_BUILD_TESTS=OFF \
  ${QUORREL_FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "${QUORREL_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

# The local-path target makes and removes directories for every input (in a scratch directory
# of its own under TMPDIR): on a memory file system that goes several times faster than on disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

findings="$build/fuzz-findings"
mkdir -p "$findings"

# The header target needs room to reach the 64 KiB header cap; the others stay small and fast.
max_len_of() {
  case "$1" in
    read_http_header) echo 70000 ;;
    *) echo 8192 ;;
  esac
}

run_target() {
  local target=$1
  local corpus="$build/fuzz-corpus/$target"
  local log="$findings/$target.log"
  mkdir -p "$corpus"
  # Each input has to finish within 10 s and 2 GiB; a slower one counts as a finding.
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len="$(max_len_of "$target")" -print_final_stats=1 \
       -artifact_prefix="$findings/$target-" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    local runs rate
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz $target: ${seconds} s, $runs executions ($rate/s), no finding"
  else
    echo "fuzz $target: FINDING (log: $log)"
    grep -E 'ERROR|SUMMARY|fuzz property broken|Test unit written' "$log" | head -20 || true
    return 1
  fi
}

jobs=${QUORREL_FUZZ_JOBS:-$(nproc)}
failed=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
