#!/usr/bin/env bash
# Builds the readers' fuzz targets with clang and runs each for a fixed time
# on a corpus seeded from the test fixtures, the examples and the data files.
# A finding (crash, sanitizer report, leak, time-out) fails the run and is
# kept under BUILD/fuzz-artifacts.
#   tests/fuzz/run.sh [BUILD [SECONDS]]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$source_dir/build-fuzz}
seconds=${2:-20}

# Optimized as the sanitizer builds are (-O1), with line tables only: a
# finding's stack names file and line; full debugging information would
# take longer to build than the targets run.  Their common headers are
# precompiled, as in the sanitizer builds.
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DKELDANA_BUILD_FUZZ=ON -DKELDANA_BUILD_TESTS=OFF \
  -DKELDANA_PRECOMPILE_HEADERS=ON
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

fixtures=$source_dir/tests/fixtures
corpus=$build/fuzz-corpus
rm -rf "$corpus"
seed() {  # seed TARGET FILE...  (numbered: files of one name from several folders)
  mkdir -p "$corpus/$1"
  local n=0 file
  for file in "${@:2}"; do
    n=$((n + 1))
    cp "$file" "$corpus/$1/$n-$(basename "$file")"
  done
}
# Several files of one reader go in as one input, separated by NUL bytes.
seed_joined() {  # seed_joined TARGET NAME FILE...
  mkdir -p "$corpus/$1"
  local out=$corpus/$1/$2 first=1 file
  : > "$out"
  for file in "${@:3}"; do
    [ $first -eq 1 ] || printf '\0' >> "$out"
    cat "$file" >> "$out"
    first=0
  done
}
kdn_files=("$fixtures"/kdn/*.kdn "$fixtures"/loader/*.kdn "$fixtures"/loader/hostile/*.kdn
           "$source_dir"/examples/*/*.kdn)
seed fuzz_kdn "${kdn_files[@]}"
seed fuzz_loader "$fixtures"/kdn/*.kdn "$fixtures"/loader/hostile/*.kdn "$source_dir"/examples/free_atoms/*.kdn
seed_joined fuzz_xd ch2o "$fixtures/xd/ch2o.inp" "$fixtures/xd/ch2o.mas" "$fixtures/xd/atoms.szt"
seed_joined fuzz_xd ch2o_rdsd "$fixtures/xd/ch2o.inp" "$fixtures/xd/ch2o_rdsd.mas"
seed_joined fuzz_molly ch2o "$fixtures/molly/ch2o.par" "$fixtures/molly/ch2o.tab"
seed fuzz_element_table "$source_dir/data/atoms.axp"
seed fuzz_bank "$fixtures"/loader/*.bnk "$source_dir/data/wavefCR.bnk"
seed fuzz_covariance "$fixtures"/covariance/*.dat "$fixtures"/covariance/*.cov
seed fuzz_blentrix "$fixtures"/covariance/*.mat
seed fuzz_cluster "$fixtures"/*.cls "$fixtures"/kdn/*.cls "$fixtures"/loader/*.cls "$source_dir"/examples/*/*.cls
seed fuzz_surfaces "$fixtures"/surfaces/*.ias
seed_joined fuzz_map_files two_maps "$fixtures/maps/small.dat" "$fixtures/maps/small.dat"
seed fuzz_plot_data "$fixtures"/trajectory/*.dat
seed fuzz_plot_post "$fixtures"/trajectory/*.pos

# Every target built has seeds: a target without them would be skipped
# unseen, its reader no longer fuzzed.
for built in "$build"/bin/fuzz_*; do
  name=$(basename "$built")
  if [ ! -d "$corpus/$name" ] || [ -z "$(ls -A "$corpus/$name")" ]; then
    echo "$name: built, but no seed folder in $corpus: add its seeds to tests/fuzz/run.sh"
    exit 1
  fi
done

artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
# One target a CPU at a time: each runs its time on a processor of its own,
# as it would alone, and the run takes a CPU's share of the total.
fuzz_one() {  # fuzz_one TARGET
  local name
  name=$(basename "$1")
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/bin/$name" -max_total_time="$seconds" -seed=1 -max_len=262144 -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$artifacts/$name-" -print_final_stats=1 "$1" > "$artifacts/$name.log" 2>&1; then
    echo "$name: finding, see $artifacts/$name.log"
    tail -40 "$artifacts/$name.log"
    return 1
  fi
  echo "$name: $seconds s, $(grep -E "^stat::number_of_executed_units" "$artifacts/$name.log" || true)"
}
export -f fuzz_one
export build seconds artifacts
printf '%s\0' "$corpus"/* | xargs -0 -n 1 -P "$(nproc)" bash -c 'fuzz_one "$0"'
