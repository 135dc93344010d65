#!/bin/sh
# The 100^3 density map of benzoquinone (BM_DensityMap3dLarge) on one CPU and
# on eight, back to back, RUNS times each (each in a process of its own, so
# both prepare the model once), with the load before each pair and
# where the time went (bench_map's counters: input_s, setup_s and finish_s are
# the main thread's serial share, busy_sum_s the workers' processor time in
# their rows).
# Run on a quiet machine from the source folder after a release build with
# KELDANA_BUILD_BENCH=ON:
#     sh bench/map_speedup.sh [RUNS] [BUILD]
# The scratch folder (and the files written) are under TMPDIR, /tmp by default:
# TMPDIR=/dev/shm takes the disk's final sync out of the figure.
set -eu
runs=${1:-5}
bench=${2:-build}/bin/bench_map
one_cpu=${ONE_CPU:-2}
for run in $(seq "$runs"); do
    uptime
    taskset -c "$one_cpu" "$bench" --benchmark_filter='BM_DensityMap3dLarge/1/' 2>/dev/null | grep '^BM_'
    taskset -c 0-7 "$bench" --benchmark_filter='BM_DensityMap3dLarge/0/' 2>/dev/null | grep '^BM_'
done | awk '
    /load average/ { print; next }
    {
        ms = $2
        if ($1 ~ /Large\/1\//) { one = ms; print "1 CPU  " ms " ms  " $0; next }
        print "8 CPUs " ms " ms  speed-up " sprintf("%.2f", one / ms) "  " $0
    }'
