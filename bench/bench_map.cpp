// A 3-D grid map of the total density (60 x 60 x 20 points, 6 x 6 x 2
// Angstrom around the first atom, and 100 x 100 x 100 in a 6 A cube) on the largest example model with its
// cluster, as "Calculate Map" writes it, and a line profile of 1001 points
// through the same box; a 2-D map (40 x 40 points, 6 x 6 Angstrom) of the
// electrostatic potential or of the kinetic energy density.  Argument:
// worker threads (0: one per core).
//
// The model is KELDANA_BENCH_MODEL when set (with "gspace.cls" beside it if
// any), else the largest examples/**/*.kdn with its folder's "gspace.cls".
#include "bench_model.h"
#include "common/scripted_ui.h"
#include "common/worker_rows.h"
#include "keldana/density/map_areas.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/model_loader.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/properties/line_profile.h"
#include "keldana/properties/map_grid.h"
#include "keldana/shell/tables/line_profile_table.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The map the program's stores describe, as the MAP dialog's Start makes it.
MapJob map_job_of_stores()
{
    const OutputFileNames& names = session().settings.output_files;
    return {take_job_input(),          session().map_frame, &session().model,
            &session().map_post_atoms, names.map_file_name, names.post_file_name};
}

constexpr int RHO = 3;

using bench::bench_model;
using bench::loaded_bench_model;

void centre_on_first_atom()
{
    const WorkingAtomSet& atoms = session().model.atoms;
    session().map_frame.map_centre = {atoms.cart_x[1], atoms.cart_y[1], atoms.cart_z[1]};
}

// Where the last map's time went (seconds): the main thread's set-up and
// finish (the serial share), the rows' wall time, the rows' work summed over
// the workers, and the workers' processor time in their rows (busy_sum,
// busy_max: the slowest worker).
void report_map_timings(benchmark::State& state, const MapTimings& t)
{
    double busy_sum = 0, busy_max = 0;
    for (double b : t.busy) {
        busy_sum += b;
        busy_max = std::max(busy_max, b);
    }
    state.counters["setup_s"] = t.setup;
    state.counters["rows_s"] = t.rows;
    state.counters["finish_s"] = t.finish;
    state.counters["evaluate_s"] = t.evaluating;
    state.counters["format_s"] = t.formatting;
    state.counters["write_s"] = t.writing;
    state.counters["wait_s"] = t.waiting;
    state.counters["workers"] = static_cast<double>(t.busy.size());
    state.counters["busy_sum_s"] = busy_sum;
    state.counters["busy_max_s"] = busy_max;
}

// The density on nx x nx x nz points of a box around the first atom.
void run_density_map_3d(benchmark::State& state, int nx, int nz, double half_height)
{
    ScopedScriptedUi ui;
    if (!loaded_bench_model(state, ui.get()))
        return;
    centre_on_first_atom();
    MapDefinition& map = session().map_definition;
    map.map_is_3d = true;
    map.x_min = map.y_min = -3.0;
    map.x_max = map.y_max = 3.0;
    map.z_min = -half_height;
    map.z_max = half_height;
    map.x_points = map.y_points = nx;
    map.z_points = nz;
    set_worker_thread_count(static_cast<int>(state.range(0)));
    MapTimings timings;
    double input_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const MapJob job = map_job_of_stores();
        input_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        WindowJobProgress progress;  // as the MAP dialog runs it
        JobReport report;
        if (compute_property_map_outcome(job, RHO, session().map_definition, progress, report, nullptr, &timings) !=
            MapOutcome::completed)
            state.SkipWithError("the map did not complete");
    }
    set_worker_thread_count(0);
    state.counters["points"] = double(nx) * nx * nz;
    state.counters["input_s"] = input_seconds;
    report_map_timings(state, timings);
    state.SetLabel(bench_model(ui.get()).name);
}

void BM_DensityMap3d(benchmark::State& state)
{
    run_density_map_3d(state, 60, 20, 1.0);
}

// 100 x 100 x 100 points in a 6 A cube: a large map, where writing the
// records weighs as much as evaluating them.
void BM_DensityMap3dLarge(benchmark::State& state)
{
    run_density_map_3d(state, 100, 100, 3.0);
}

// Arguments: the property code, the worker threads.
void BM_PropertyMap2d(benchmark::State& state)
{
    ScopedScriptedUi ui;
    if (!bench_model(ui.get()).loaded || !build_spherical_potential_tables()) {
        state.SkipWithError("the model or its potential tables did not load");
        return;
    }
    centre_on_first_atom();
    MapDefinition& map = session().map_definition;
    map.map_is_3d = false;
    map.x_min = map.y_min = -3.0;
    map.x_max = map.y_max = 3.0;
    map.x_points = map.y_points = 40;
    const int code = static_cast<int>(state.range(0));
    set_worker_thread_count(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        WindowJobProgress progress;
        JobReport report;
        if (compute_property_map_outcome(map_job_of_stores(), code, session().map_definition, progress, report) !=
            MapOutcome::completed)
            state.SkipWithError("the map did not complete");
    }
    set_worker_thread_count(0);
    state.counters["points"] = 40.0 * 40.0;
    state.SetLabel(bench_model(ui.get()).name + (code == 23 ? ", EPOT" : ", kinetic energy density"));
}

void BM_DensityLineProfile(benchmark::State& state)
{
    ScopedScriptedUi ui;
    if (!loaded_bench_model(state, ui.get()))
        return;
    const WorkingAtomSet& atoms = session().model.atoms;
    const Vector3 c{atoms.cart_x[1], atoms.cart_y[1], atoms.cart_z[1]};
    set_worker_thread_count(static_cast<int>(state.range(0)));
    auto profile = std::make_unique<LineProfile>();
    const std::shared_ptr<const JobInput> input = take_job_input();  // what a Start would pass
    for (auto _ : state) {
        LineProfileRun run = start_line_profile({c[0] - 3, c[1] - 3, c[2] - 1}, {c[0] + 3, c[1] + 3, c[2] + 1},
                                                MAX_PROFILE_POINTS, RHO, input->selection, *profile);
        // Each point's line written as the dialog writes it.
        JobReport report;
        add_line_profile_head(report, run);
        write_job_report(report);
        while (compute_next_line_profile_point(*input, run, RHO, *profile)) {
            add_line_profile_row(report, run);
            write_job_report(report);
        }
    }
    set_worker_thread_count(0);
    state.SetLabel(bench_model(ui.get()).name);
}

}  // namespace

BENCHMARK(BM_DensityMap3d)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DensityMap3dLarge)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PropertyMap2d)
    ->ArgsProduct({{23, 31}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_DensityLineProfile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
