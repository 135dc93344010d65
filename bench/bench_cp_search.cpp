// The full critical-point search of the search dialog on the largest example
// model with its cluster: the bond points of every atom pair that passes the
// default filters, then the ring/cage point of every ring of three to eight
// bonded atoms.  Reports the time and the property evaluations it took.
// The check of each located point on the crystal is timed apart: making the
// crystal's images, checking one point, and its share of a search.
//
// The model is KELDANA_BENCH_MODEL when set (with "gspace.cls" beside it if
// any), else the largest examples/**/*.kdn with its folder's "gspace.cls",
// else tests/fixtures/kdn/ethyne.kdn without a cluster.  Argument 1: the
// locator's derivatives by central differences (as after every load), 0:
// analytic.
#include "bench_model.h"
#include "common/scripted_ui.h"
#include "keldana/density/crystal_density.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/model_loader.h"
#include "keldana/loader/model_revision.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/bond_path.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/crystal_check.h"
#include "keldana/topology/shell_search.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int RHO = 3;
constexpr size_t LARGEST_RING = 8;

using bench::BenchModel;
using bench::loaded_bench_model;

// Rings of 3..8 atoms in the graph of the bond points found, each once.
std::vector<std::vector<int>> rings_of_bonds()
{
    const int n = session().model.atoms.atom_count;
    std::vector<std::vector<int>> neighbours(static_cast<size_t>(n) + 1);
    const CriticalPointList& list = session().critical_points;
    for (int k = 1; k <= list.cp_count; ++k) {
        const CriticalPoint& p = list.points[k];
        if (p.type == 2 && p.atom1 >= 1 && p.atom2 >= 1 && p.atom1 <= n && p.atom2 <= n) {
            neighbours[p.atom1].push_back(p.atom2);
            neighbours[p.atom2].push_back(p.atom1);
        }
    }
    std::set<std::vector<int>> seen;
    std::vector<std::vector<int>> rings;
    std::vector<int> path;
    // Simple cycles through their smallest atom, found by depth-first search;
    // the ring is kept when no chord shortens it.
    auto chordless = [&neighbours](const std::vector<int>& ring) {
        for (size_t i = 0; i < ring.size(); ++i)
            for (size_t j = i + 2; j < ring.size(); ++j) {
                if (i == 0 && j == ring.size() - 1)
                    continue;
                const auto& adjacent = neighbours[ring[i]];
                if (std::find(adjacent.begin(), adjacent.end(), ring[j]) != adjacent.end())
                    return false;
            }
        return true;
    };
    auto extend = [&](auto& self, int start, int atom) -> void {
        for (int next : neighbours[atom]) {
            if (next == start && path.size() >= 3) {
                std::vector<int> key = path;
                std::sort(key.begin(), key.end());
                if (seen.insert(key).second && chordless(path))
                    rings.push_back(path);
            } else if (next > start && path.size() < LARGEST_RING &&
                       std::find(path.begin(), path.end(), next) == path.end()) {
                path.push_back(next);
                self(self, start, next);
                path.pop_back();
            }
        }
    };
    for (int a = 1; a <= n; ++a) {
        path = {a};
        extend(extend, a, a);
    }
    return rings;
}

// The locator's derivatives for one benchmark: argument 1 central
// differences (as every load leaves them), 0 analytic; back to central
// differences at the end.
class DerivativeMode {
public:
    explicit DerivativeMode(const benchmark::State& state) : numeric_(state.range(0) != 0)
    {
        session().settings.calculation.numerical_derivatives = numeric_ ? 1 : 0;
    }
    ~DerivativeMode() { session().settings.calculation.numerical_derivatives = 1; }
    DerivativeMode(const DerivativeMode&) = delete;
    DerivativeMode& operator=(const DerivativeMode&) = delete;
    std::string label(const BenchModel& m) const
    {
        return m.name + (numeric_ ? ", numerical derivatives" : ", analytic derivatives");
    }

private:
    bool numeric_;
};

// The bond points of every atom pair that passes the default filters.
void search_atom_pairs(const JobInput& input)
{
    CriticalPointSearchRequest request;
    request.mode = SearchMode::atoms;
    run_in_window([&](JobReport& report, JobProgress& progress) {
        return run_critical_point_search(input, session().critical_points, request, RHO, report, progress);
    });
}

void BM_FullSearch(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const BenchModel* m = loaded_bench_model(state, ui.get());
    if (!m)
        return;
    const DerivativeMode mode(state);
    const std::shared_ptr<const JobInput> input = take_job_input();  // what a Start would pass
    long long evaluations = 0;
    int points = 0;
    size_t ring_count = 0;
    for (auto _ : state) {
        session().critical_points.cp_count = 0;
        const long long before = property_evaluation_count();
        search_atom_pairs(*input);
        const std::vector<std::vector<int>> rings = rings_of_bonds();
        for (const std::vector<int>& ring : rings) {
            CriticalPointSearchRequest request;
            request.mode = SearchMode::ring;
            request.ring.ring_atom_count = static_cast<int>(ring.size());
            std::copy(ring.begin(), ring.end(), request.ring.ring_atoms.begin() + 1);
            run_in_window([&](JobReport& report, JobProgress& progress) {
                return run_critical_point_search(*input, session().critical_points, request, RHO, report, progress);
            });
        }
        evaluations = property_evaluation_count() - before;
        points = session().critical_points.cp_count;
        ring_count = rings.size();
    }
    state.counters["evaluations"] = static_cast<double>(evaluations);
    state.counters["points"] = points;
    state.counters["rings"] = static_cast<double>(ring_count);
    state.counters["evaluations/s"] =
        benchmark::Counter(static_cast<double>(evaluations) * state.iterations(), benchmark::Counter::kIsRate);
    state.SetLabel(mode.label(*m));
}

// The atom-pair search alone: what pressing Search in the untouched dialog
// does, to compare with the same search through the window.
void BM_AtomPairSearch(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const BenchModel* m = loaded_bench_model(state, ui.get());
    if (!m)
        return;
    const DerivativeMode mode(state);
    const std::shared_ptr<const JobInput> input = take_job_input();  // what a Start would pass
    int points = 0;
    for (auto _ : state) {
        session().critical_points.cp_count = 0;
        search_atom_pairs(*input);
        points = session().critical_points.cp_count;
    }
    state.counters["points"] = points;
    state.SetLabel(mode.label(*m));
}

// The shell search around the first atom with a grid of 10 x 10 x 5
// points: the gradient at every grid point, the Newton search from those
// below the threshold.  Argument as for BM_FullSearch.
void BM_ShellSearch(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const BenchModel* m = loaded_bench_model(state, ui.get());
    if (!m)
        return;
    const DerivativeMode mode(state);
    const std::shared_ptr<const JobInput> input = take_job_input();  // what a Start would pass
    const ShellSearchParameters parameters{1, 10, 10, 5, 0.3, 0.9, 0.5, true};
    int points = 0;
    for (auto _ : state) {
        session().critical_points.cp_count = 0;
        run_in_window([&](JobReport& report, JobProgress& progress) {
            return search_critical_points_in_shell(*input, session().critical_points, false, parameters, RHO, report,
                                                   progress, SearchExecution{});
        });
        points = session().critical_points.cp_count;
    }
    state.counters["points"] = points;
    state.SetLabel(mode.label(*m));
}

// The bond paths of every bond point of the pair search, one after another.
void BM_BondPaths(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const BenchModel* m = loaded_bench_model(state, ui.get());
    if (!m)
        return;
    const DerivativeMode mode(state);
    const std::shared_ptr<const JobInput> input = take_job_input();  // what a Start would pass
    session().critical_points.cp_count = 0;
    search_atom_pairs(*input);
    int paths = 0;
    for (auto _ : state) {
        paths = 0;
        for (int c = 1; c <= session().critical_points.cp_count; ++c)
            if (check_bond_path_point(*input, session().critical_points, c) == BondPathCheck::ok)
                paths += run_in_window([&](JobReport& report, JobProgress& progress) {
                             return trace_bond_path(*input, session().critical_points, c, report, progress);
                         }).traced
                             ? 1
                             : 0;
    }
    state.counters["paths"] = paths;
    state.SetLabel(mode.label(*m));
}

// The check whether a located point is the crystal's: the crystal's images
// made for the model (once per model and settings), and the crystal's
// point found from each point the atom-pair search lists.
void BM_CrystalPreparation(benchmark::State& state)
{
    ScopedScriptedUi ui;
    if (!loaded_bench_model(state, ui.get()))
        return;
    // A new revision each time, so the images are made, not read from the
    // last search; the evaluator's own preparation is not timed.
    std::size_t images = 0;
    for (auto _ : state) {
        state.PauseTiming();
        note_model_change();
        const std::shared_ptr<const JobInput> input = take_job_input();
        state.ResumeTiming();
        images = make_crystal_density(input->model, input->evaluation().prepared)->prepared.atoms.size() - 1;
    }
    state.counters["images"] = static_cast<double>(images);
}

void BM_CrystalCheckOfAPoint(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const BenchModel* m = loaded_bench_model(state, ui.get());
    if (!m)
        return;
    const DerivativeMode mode(state);
    const std::shared_ptr<const JobInput> input = take_job_input();  // what a Start would pass
    session().critical_points.cp_count = 0;
    search_atom_pairs(*input);
    const CriticalPointList& list = session().critical_points;
    if (list.cp_count == 0) {
        state.SkipWithError("no point listed");
        return;
    }
    const std::shared_ptr<const CrystalDensity> crystal = crystal_for_property(*input, RHO);
    const PropertyEvaluator source(*input, RHO);
    const NewtonParameters parameters = newton_parameters_of_settings(input->settings);
    int k = 1, same = 0;
    for (auto _ : state) {
        const CriticalPoint& cp = list.points[k];
        same += find_crystal_point(*crystal, source, parameters, {cp.x, cp.y, cp.z}, cp.type).finding ==
                        CrystalFinding::same
                    ? 1
                    : 0;
        k = k % list.cp_count + 1;
    }
    benchmark::DoNotOptimize(same);
    state.counters["points"] = list.cp_count;
    state.SetLabel(mode.label(*m));
}

// What the check costs beside the search: the atom-pair search on one
// thread (its checks included), then the check of every point it listed;
// check_share is the checks' time over the rest of the search's.
void BM_CrystalCheckShare(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const BenchModel* m = loaded_bench_model(state, ui.get());
    if (!m)
        return;
    const DerivativeMode mode(state);
    const std::shared_ptr<const JobInput> input = take_job_input();  // what a Start would pass
    const PropertyEvaluator source(*input, RHO);
    const NewtonParameters parameters = newton_parameters_of_settings(input->settings);
    using Clock = std::chrono::steady_clock;
    double search_seconds = 0, check_seconds = 0;
    int points = 0;
    for (auto _ : state) {
        session().critical_points.cp_count = 0;
        CriticalPointSearchRequest request;
        request.execution = {1, 0};
        const auto start = Clock::now();
        run_in_window([&](JobReport& report, JobProgress& progress) {
            return run_critical_point_search(*input, session().critical_points, request, RHO, report, progress);
        });
        const auto searched = Clock::now();
        const std::shared_ptr<const CrystalDensity> crystal = crystal_for_property(*input, RHO);
        const CriticalPointList& list = session().critical_points;
        int same = 0;
        for (int k = 1; k <= list.cp_count; ++k)
            if (list.points[k].type != 1)
                same += find_crystal_point(*crystal, source, parameters,
                                           {list.points[k].x, list.points[k].y, list.points[k].z}, list.points[k].type)
                            .finding == CrystalFinding::same;
        benchmark::DoNotOptimize(same);
        search_seconds += std::chrono::duration<double>(searched - start).count();
        check_seconds += std::chrono::duration<double>(Clock::now() - searched).count();
        points = list.cp_count;
    }
    state.counters["points"] = points;
    state.counters["search_ms"] = 1e3 * search_seconds / static_cast<double>(state.iterations());
    state.counters["check_ms"] = 1e3 * check_seconds / static_cast<double>(state.iterations());
    state.counters["check_share"] = check_seconds / std::max(search_seconds - check_seconds, 1e-9);
    state.SetLabel(mode.label(*m));
}

}  // namespace

BENCHMARK(BM_CrystalPreparation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrystalCheckOfAPoint)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrystalCheckShare)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullSearch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AtomPairSearch)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ShellSearch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BondPaths)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
