#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) in build/fuzz
# and runs one of them for a bounded time; exits non-zero when the target crashed (the input that did it
# is kept in build/fuzz/artifacts/TARGET/).
# Usage: scripts/fuzz.sh TARGET [SECONDS]
#   TARGET: ws_message, params, multipart, static_path, xlsx, or "all" for each in turn. SECONDS: default 60.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
targets=(ws_message params multipart static_path xlsx)
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-60}
if [[ $target == all ]]; then
  selected=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $target "* ]]; then
  selected=("$target")
else
  echo "fuzz: unknown target $target (one of: ${targets[*]}, all)" >&2
  exit 2
fi

GRADE_SETUP_FUZZ=1 "$root/scripts/setup.sh"
build=build/fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGRADE_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
cmake --build "$build" -j "${GRADE_JOBS:-$(nproc)}" --target "${selected[@]/#/fuzz_}"

status=0
for t in "${selected[@]}"; do
  # New inputs go to a working corpus under build/; the seeds in the repository are only read.
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  max_len=4096
  [[ $t == xlsx ]] && max_len=65536
  [[ $t == multipart ]] && max_len=16384
  echo "== fuzz $t for ${seconds}s"
  # Leaks count as findings; a single input may take at most 10 s and 2 GiB.
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$t" 2>"$build/fuzz_$t.log"; then
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$build/fuzz_$t.log" || true
  else
    status=1
    echo "fuzz: $t failed; see $build/fuzz_$t.log and $artifacts/"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$build/fuzz_$t.log" | head -20 || true
  fi
done
exit $status
