// (a) The interatomic surface and the basin integral of the density for one
// carbon atom of the largest example model, at the integration dialog's
// default accuracy: a 32 x 48 surface grid, radius tolerance 0.0005
// Angstrom, path step factor 0.015, cluster radius rCut (10 Angstrom) and a
// 32 x 48 outer quadrature.  Reports the time and the number of evaluations
// of each part (density evaluations of the surface's path steps, integrand
// evaluations of the integral), and the atom's volume and electron count.
// The model is bench_model.h's choice (KELDANA_BENCH_MODEL, else the largest
// example) with its "gspace.cls"; the atom is KELDANA_BENCH_ATOM (default:
// the first carbon atom).
//
// (b) Every atom of the cyanogen crystal (examples/cyanogen, one molecule
// NC-CN on an inversion centre per cell): the surfaces on the grid and with
// the path step factor of the arguments (cluster radius 6 Angstrom,
// tolerance 0.0005 Angstrom), the integrals with a 96 x 120 outer
// quadrature.  Reports the sums over the cell (the asymmetric unit times
// the symmetry operators): the electron count against the molecule's 26,
// the volume against the cell's, and each basin's L(Omega) = -1/4 of its
// Laplacian integral, in atomic units.  Long: up to half an hour a run.
#include "bench_model.h"
#include "common/scripted_ui.h"
#include "common/worker_rows.h"
#include "keldana/density/job_input.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/loader/cluster_commands.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/model_loader.h"
#include "keldana/loader/model_revision.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/interatomic_surface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

BasinJobResult basin_job(const BasinJobRequest& request)
{
    return run_in_window([&](JobReport& report, JobProgress& progress) {
        return run_basin_job(*take_job_input(), request, basin_job_output(), report, progress);
    });
}

constexpr int RHO = 3;

using bench::chosen_model;
using bench::copy_bench_cluster;

// Loads the model in a scratch folder; false when it does not load.  The
// worker threads: KELDANA_BENCH_THREADS when set, else every hardware thread.
bool load_bench_model(const fs::path& source, ScopedScriptedUi& ui)
{
    if (const char* threads = std::getenv("KELDANA_BENCH_THREADS"))
        set_worker_thread_count(std::atoi(threads));
    if (source.empty())
        return false;
    copy_bench_cluster(source, bench::prepare_bench_folder(source, "bench_basin"), ui.get());
    RunSettings& settings = session().settings;
    apply_default_calculation_settings(settings.calculation);
    if (!load_structure_file())
        return false;
    apply_default_calculation_settings(settings.calculation);
    return true;
}

// The atom of benchmark (a), or 0.
int bench_atom()
{
    if (const char* atom = std::getenv("KELDANA_BENCH_ATOM"))
        return std::atoi(atom);
    const WorkingAtomSet& atoms = session().model.atoms;
    for (int a = 1; a <= atoms.independent_atom_count; ++a)
        if (atoms.atomic_number[a] == 6)
            return a;
    return 0;
}

// The surface and the density integral of `atom` at the dialog's defaults
// with the given cluster radius, timed; then its volume.  Counters: the
// processor seconds and evaluations of both, the electrons and the volume.
void time_surface_and_integral(benchmark::State& state, ScopedScriptedUi& ui, int atom, double cluster_radius)
{
    BasinJobRequest surfaces;
    surfaces.mode = BasinJobMode::surfaces;
    surfaces.atoms = {atom};
    surfaces.n_theta = 32;
    surfaces.n_phi = 48;
    surfaces.cluster_radius = cluster_radius;
    surfaces.step_factor = 0.015;
    surfaces.surface_tolerance = 0.0005;
    surfaces.surface_file = "bench.ias";
    BasinJobRequest density = surfaces;
    density.mode = BasinJobMode::property;
    density.code = RHO;
    BasinJobRequest volume = density;
    volume.mode = BasinJobMode::volume;

    double surface_seconds = 0, integral_seconds = 0;
    long long surface_evaluations = 0, integral_evaluations = 0;
    for (auto _ : state) {
        const BasinJobResult s = basin_job(surfaces);
        const BasinJobResult d = basin_job(density);
        if (!s.completed || !d.completed) {
            state.SkipWithError(("the job failed: " + ui->answers.message_log()).c_str());
            return;
        }
        surface_seconds += s.seconds;
        surface_evaluations += s.evaluations;
        integral_seconds += d.seconds;
        integral_evaluations += d.evaluations;
    }
    basin_job(volume);
    const double n = static_cast<double>(state.iterations());
    state.counters["surface_s"] = surface_seconds / n;
    state.counters["surface_evaluations"] = static_cast<double>(surface_evaluations) / n;
    state.counters["integral_s"] = integral_seconds / n;
    state.counters["integral_evaluations"] = static_cast<double>(integral_evaluations) / n;
    state.counters["electrons"] = session().basin_results.basin_property_integral[atom];
    state.counters["volume"] = session().basin_results.basin_volume[atom];
}

void BM_SurfaceAndIntegralOfOneCarbon(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const int atom = load_bench_model(chosen_model(), ui) ? bench_atom() : 0;
    if (atom == 0) {
        state.SkipWithError("the model did not load or has no carbon atom");
        return;
    }
    time_surface_and_integral(state, ui, atom, session().settings.calculation.rCut);
    state.SetLabel(chosen_model().filename().string() + " atom " + std::to_string(atom) + ", " +
                   std::to_string(session().model.atoms.atom_count) + " atoms before the cluster");
    close_report_output();
}

// The atoms of the cluster a basin job builds around `atom` with the
// cluster radius `radius` (the job restores the model afterwards).
int cluster_atom_count(int atom, double radius)
{
    StructureModel& model = session().model;
    const auto saved = std::make_unique<StructureModel>(model);
    const double r_cut = session().settings.calculation.rCut;
    session().settings.calculation.rCut = radius;
    const Vector3 centre{model.atoms.cart_x[atom], model.atoms.cart_y[atom], model.atoms.cart_z[atom]};
    generate_cluster_images(model, radius, centre, {}, model.space_group.lattice_type, CLUSTER_AROUND_ATOM);
    const int count = build_symmetry_cluster(CLUSTER_FROM_CURRENT_LIST_SILENT, model) ? model.atoms.atom_count : 0;
    model = *saved;
    session().settings.calculation.rCut = r_cut;
    note_model_change();
    return count;
}

// How one basin's cost grows with the cluster: the first carbon of
// cyanogen (argument 0) or benzoquinone (1) as above, with the cluster
// radius argument / 10 A, and the cluster's atom count.
void BM_OneBasinByClusterRadius(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const char* name = state.range(0) == 0 ? "cyanogen" : "benzoquinone";
    const fs::path source = fs::path(KD_SOURCE_DIR) / "examples" / name / (std::string(name) + ".kdn");
    int atom = 0;
    if (load_bench_model(source, ui))
        for (int a = session().model.atoms.independent_atom_count; a >= 1; --a)
            atom = session().model.atoms.atomic_number[a] == 6 ? a : atom;
    if (atom == 0) {
        state.SkipWithError("the example did not load or has no carbon atom");
        return;
    }
    const double radius = 0.1 * static_cast<double>(state.range(1));
    time_surface_and_integral(state, ui, atom, radius);
    state.counters["cluster_atoms"] = cluster_atom_count(atom, radius);
    state.SetLabel(std::string(name) + " atom " + std::to_string(atom));
    close_report_output();
}

constexpr double A0_SQUARED = 0.529177249 * 0.529177249;  // Angstrom^2 per bohr^2
constexpr int LAPLACIAN = 8;
constexpr double CYANOGEN_ELECTRONS = 26.0;
constexpr int OUTER_THETA_POINTS = 96;
constexpr int OUTER_PHI_POINTS = 120;

// The surfaces, then the volume and electron integrals of a whole cell;
// false (the benchmark skipped) when the surfaces failed.
bool surfaces_volume_and_electrons(benchmark::State& state, ScopedScriptedUi& ui, const BasinJobRequest& surfaces,
                                   BasinJobRequest& integral, double& surface_seconds, double& volume,
                                   double& electrons)
{
    const BasinJobResult s = basin_job(surfaces);
    if (!s.completed) {
        state.SkipWithError(("the surfaces failed: " + ui->answers.message_log()).c_str());
        return false;
    }
    surface_seconds = s.seconds;
    integral.mode = BasinJobMode::volume;
    volume = basin_job(integral).total;
    integral.mode = BasinJobMode::property;
    integral.code = RHO;
    electrons = basin_job(integral).total;
    return true;
}

// Arguments: the surface grid (theta and phi intervals) and the path step
// factor in units of 1e-4.
void BM_CrystalBasinSums(benchmark::State& state)
{
    ScopedScriptedUi ui;
    if (!load_bench_model(fs::path(KD_SOURCE_DIR) / "examples/cyanogen/cyanogen.kdn", ui)) {
        state.SkipWithError("the cyanogen example did not load");
        return;
    }
    const StructureModel& model = session().model;
    std::vector<int> atoms;
    for (int a = 1; a <= model.atoms.independent_atom_count; ++a)
        atoms.push_back(a);
    BasinJobRequest surfaces;
    surfaces.mode = BasinJobMode::surfaces;
    surfaces.atoms = atoms;
    surfaces.n_theta = static_cast<int>(state.range(0));
    surfaces.n_phi = static_cast<int>(state.range(1));
    surfaces.cluster_radius = 6.0;
    surfaces.step_factor = 1e-4 * static_cast<double>(state.range(2));
    surfaces.surface_tolerance = 0.0005;
    surfaces.surface_file = "cyanogen.ias";
    BasinJobRequest integral = surfaces;
    integral.n_theta = OUTER_THETA_POINTS;
    integral.n_phi = OUTER_PHI_POINTS;
    double electrons = 0, volume = 0, surface_seconds = 0;
    std::vector<double> laplacian;
    for (auto _ : state) {
        if (!surfaces_volume_and_electrons(state, ui, surfaces, integral, surface_seconds, volume, electrons))
            return;
        integral.code = LAPLACIAN;
        basin_job(integral);
    }
    const int multiplicity = model.operators.symop_count;  // atoms in general positions
    state.counters["surface_s"] = surface_seconds;
    state.counters["cell_electrons"] = multiplicity * electrons;
    state.counters["electron_error"] = multiplicity * electrons - CYANOGEN_ELECTRONS;
    state.counters["cell_volume"] = model.cell.cell_volume;
    state.counters["volume_error_percent"] = 100.0 * (multiplicity * volume / model.cell.cell_volume - 1.0);
    // L(Omega) = -1/4 of the integral of the Laplacian, in atomic units.
    for (int a : atoms)
        state.counters["L_au_" + std::string(model.atoms.atom_label[a].data(), 2)] =
            -0.25 * session().basin_results.basin_property_integral[a] * A0_SQUARED;
    state.SetLabel("cyanogen, " + std::to_string(multiplicity) + " x the asymmetric unit");
    close_report_output();
}

// Every independent atom of the benzoquinone crystal (examples/benzoquinone,
// P2_1/c, one molecule C6H4O2 on an inversion centre, two a cell) at the
// integration dialog's defaults: a 32 x 48 surface grid, path step factor
// 0.015, tolerance 0.0005 Angstrom, cluster radius rCut, 32 x 48 outer
// quadrature.  Reports the volumes and electron counts times the four
// operators of the group (every atom in a general position) against the
// cell volume and the cell's electrons (the populations' sum).
void BM_BenzoquinoneCellSums(benchmark::State& state)
{
    ScopedScriptedUi ui;
    if (!load_bench_model(fs::path(KD_SOURCE_DIR) / "examples/benzoquinone/benzoquinone.kdn", ui)) {
        state.SkipWithError("the benzoquinone example did not load");
        return;
    }
    const StructureModel& model = session().model;
    std::vector<int> atoms;
    double cell_electrons = 0;
    const int multiplicity = model.operators.symop_count;
    for (int a = 1; a <= model.atoms.independent_atom_count; ++a) {
        atoms.push_back(a);
        cell_electrons +=
            multiplicity * (model.pseudoatoms.core_electron_count[a] + model.pseudoatoms.valence_population[a]);
    }
    BasinJobRequest surfaces;
    surfaces.mode = BasinJobMode::surfaces;
    surfaces.atoms = atoms;
    surfaces.n_theta = 32;
    surfaces.n_phi = 48;
    surfaces.cluster_radius = session().settings.calculation.rCut;
    surfaces.step_factor = 0.015;
    surfaces.surface_tolerance = 0.0005;
    surfaces.surface_file = "benzoquinone.ias";
    BasinJobRequest integral = surfaces;
    double electrons = 0, volume = 0, surface_seconds = 0;
    for (auto _ : state) {
        if (!surfaces_volume_and_electrons(state, ui, surfaces, integral, surface_seconds, volume, electrons))
            return;
    }
    state.counters["surface_cpu_s"] = surface_seconds;
    state.counters["cell_electrons"] = cell_electrons;
    state.counters["electron_error_per_molecule"] = (multiplicity * electrons - cell_electrons) / 2.0;
    state.counters["cell_volume"] = model.cell.cell_volume;
    state.counters["volume_error_percent"] = 100.0 * (multiplicity * volume / model.cell.cell_volume - 1.0);
    const BasinIntegrationResults& results = session().basin_results;
    for (int a : atoms)
        state.counters["V_" + std::string(model.atoms.atom_label[a].data(), 2)] = results.basin_volume[a];
    state.SetLabel("benzoquinone, " + std::to_string(multiplicity) + " x the asymmetric unit");
    close_report_output();
}

// Sites a cell of urea's C1, O1, N1, H1, H2 (two molecules a cell).
constexpr int SITES_A_CELL[] = {2, 2, 4, 4, 4};
constexpr double UREA_ELECTRONS = 32.0;  // a molecule

// The surfaces of urea's five atoms on the benchmark's grid (theta and phi
// intervals) at the dialog's other defaults.
BasinJobRequest urea_surfaces(const benchmark::State& state)
{
    BasinJobRequest surfaces;
    surfaces.mode = BasinJobMode::surfaces;
    surfaces.atoms = {1, 2, 3, 4, 5};
    surfaces.n_theta = static_cast<int>(state.range(0));
    surfaces.n_phi = static_cast<int>(state.range(1));
    surfaces.cluster_radius = session().settings.calculation.rCut;
    surfaces.surface_file = "urea.ias";
    return surfaces;
}

// The five basins of urea as a promolecule (tests/fixtures, P-42(1)m, two
// molecules a cell, several basins re-entrant), the integration dialog's
// job as a user runs it: the surfaces on the argument's grid (theta and phi
// intervals) at the dialog's other defaults (cluster radius rCut, path step
// factor 0.015, tolerance 0.0005 A), then the volumes and the electrons with
// a 96 x 120 outer rule.  Counters: processor seconds of each job, the
// volume error of the cell, the electron error of a molecule and, untimed,
// each basin's L(Omega).
// Urea's five basins from `fixture` (tests/fixtures/kdn), the surfaces on
// the benchmark's grid, summed over the cell.
void urea_cell_sums(benchmark::State& state, const char* fixture, const char* label)
{
    ScopedScriptedUi ui;
    if (!load_bench_model(fs::path(KD_SOURCE_DIR) / "tests/fixtures/kdn" / fixture, ui)) {
        state.SkipWithError("the urea fixture did not load");
        return;
    }
    const BasinJobRequest surfaces = urea_surfaces(state);
    BasinJobRequest integral = surfaces;
    integral.n_theta = OUTER_THETA_POINTS;
    integral.n_phi = OUTER_PHI_POINTS;
    double surface_seconds = 0, volume_seconds = 0, electron_seconds = 0;
    long long surface_evaluations = 0;
    for (auto _ : state) {
        const BasinJobResult s = basin_job(surfaces);
        if (!s.completed) {
            state.SkipWithError(("the surfaces failed: " + ui->answers.message_log()).c_str());
            return;
        }
        integral.mode = BasinJobMode::volume;
        const BasinJobResult v = basin_job(integral);
        integral.mode = BasinJobMode::property;
        integral.code = RHO;
        const BasinJobResult e = basin_job(integral);
        surface_seconds = s.seconds;
        surface_evaluations = s.evaluations;
        volume_seconds = v.seconds;
        electron_seconds = e.seconds;
    }
    const StructureModel& model = session().model;
    const BasinIntegrationResults& results = session().basin_results;
    double volume = 0, electrons = 0;
    for (int a = 1; a <= 5; ++a) {
        volume += SITES_A_CELL[a - 1] * results.basin_volume[a];
        electrons += SITES_A_CELL[a - 1] * results.basin_property_integral[a];
        state.counters["V_" + std::string(model.atoms.atom_label[a].data(), 2)] = results.basin_volume[a];
    }
    // L(Omega) = -1/4 of the Laplacian's integral, atomic units: after the
    // timed jobs, so the time stays that of surfaces, volumes and electrons.
    integral.code = LAPLACIAN;
    basin_job(integral);
    for (int a = 1; a <= 5; ++a)
        state.counters["L_au_" + std::string(model.atoms.atom_label[a].data(), 2)] =
            -0.25 * results.basin_property_integral[a] * A0_SQUARED;
    state.counters["surface_s"] = surface_seconds;
    state.counters["surface_evaluations"] = static_cast<double>(surface_evaluations);
    state.counters["volume_s"] = volume_seconds;
    state.counters["electrons_s"] = electron_seconds;
    state.counters["volume_error_percent"] = 100.0 * (volume / model.cell.cell_volume - 1.0);
    state.counters["electron_error_per_molecule"] = electrons / 2.0 - UREA_ELECTRONS;
    state.SetLabel(label);
    close_report_output();
}

void BM_UreaCellSums(benchmark::State& state)
{
    urea_cell_sums(state, "urea_basin_promolecule.kdn", "urea promolecule, five basins");
}

// The same crystal with multipoles, as a refined model has them.
void BM_UreaMultipoleCellSums(benchmark::State& state)
{
    urea_cell_sums(state, "urea_basin_multipole.kdn", "urea multipole model, five basins");
}

// How urea's basin sums converge as the cells where the surface jumps are
// cut more often: the surfaces once on the benchmark's grid, then at each
// number of cuts (0 to 4) the volumes, the electrons and the Laplacian
// over the 96 x 120 rule.  Counters by cuts: the cell's volume error, the
// electron error of a molecule, L(Omega) of every atom and the rays traced.
void urea_cuts(benchmark::State& state, const char* fixture, const char* label)
{
    ScopedScriptedUi ui;
    if (!load_bench_model(fs::path(KD_SOURCE_DIR) / "tests/fixtures/kdn" / fixture, ui)) {
        state.SkipWithError("the urea fixture did not load");
        return;
    }
    const BasinJobRequest surfaces = urea_surfaces(state);
    const StructureModel& model = session().model;
    const BasinIntegrationResults& results = session().basin_results;
    for (auto _ : state) {
        if (!basin_job(surfaces).completed) {
            state.SkipWithError(("the surfaces failed: " + ui->answers.message_log()).c_str());
            return;
        }
        for (int cuts = 0; cuts <= 4; ++cuts) {
            BasinJobRequest integral = surfaces;
            integral.n_theta = OUTER_THETA_POINTS;
            integral.n_phi = OUTER_PHI_POINTS;
            integral.cell_splits = cuts;
            integral.mode = BasinJobMode::volume;
            const double start = std::clock();
            basin_job(integral);
            const double seconds = (std::clock() - start) / CLOCKS_PER_SEC;
            integral.mode = BasinJobMode::property;
            integral.code = RHO;
            basin_job(integral);
            double volume = 0, electrons = 0;
            for (int a = 1; a <= 5; ++a) {
                volume += SITES_A_CELL[a - 1] * results.basin_volume[a];
                electrons += SITES_A_CELL[a - 1] * results.basin_property_integral[a];
            }
            integral.code = LAPLACIAN;
            basin_job(integral);
            const std::string at = "_" + std::to_string(cuts);
            state.counters["volume_error_percent" + at] = 100.0 * (volume / model.cell.cell_volume - 1.0);
            state.counters["electron_error" + at] = electrons / 2.0 - UREA_ELECTRONS;
            state.counters["volume_job_cpu_s" + at] = seconds;
            for (int a = 1; a <= 5; ++a)
                state.counters["L_" + std::string(model.atoms.atom_label[a].data(), 2) + at] =
                    -0.25 * results.basin_property_integral[a] * A0_SQUARED;
        }
    }
    state.SetLabel(label);
    close_report_output();
}

void BM_UreaMultipoleCuts(benchmark::State& state)
{
    urea_cuts(state, "urea_basin_multipole.kdn", "urea multipole model, by cuts");
}

void BM_UreaCuts(benchmark::State& state)
{
    urea_cuts(state, "urea_basin_promolecule.kdn", "urea promolecule, by cuts");
}

// Loads the urea fixture the first argument names (0 the multipole one, 1
// the perturbed one); returns its file name, or null with the benchmark
// skipped when it does not load.
const char* load_urea_fixture(benchmark::State& state, ScopedScriptedUi& ui)
{
    const char* fixture = state.range(0) == 0 ? "urea_basin_multipole.kdn" : "urea_basin_perturbed.kdn";
    if (!load_bench_model(fs::path(KD_SOURCE_DIR) / "tests/fixtures/kdn" / fixture, ui)) {
        state.SkipWithError("the urea fixture did not load");
        return nullptr;
    }
    return fixture;
}

// How urea's basin sums fall as the surface grid tightens: the surfaces and
// the outer rule on the benchmark's grid (theta and phi intervals), the
// model the first argument: 0 the multipole fixture, 1 the same with its
// populations moved within the site symmetry (a harder stand-in).  Counters:
// the cell's volume error, the electron error of a molecule, L(Omega) of
// every atom (micro-au), the largest |L| and the wall seconds of surfaces,
// volumes and electrons.
void BM_UreaGridConvergence(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const char* fixture = load_urea_fixture(state, ui);
    if (!fixture)
        return;
    BasinJobRequest surfaces;
    surfaces.mode = BasinJobMode::surfaces;
    surfaces.atoms = {1, 2, 3, 4, 5};
    surfaces.n_theta = static_cast<int>(state.range(1));
    surfaces.n_phi = static_cast<int>(state.range(2));
    surfaces.cluster_radius = session().settings.calculation.rCut;
    surfaces.surface_file = "urea.ias";
    BasinJobRequest integral = surfaces;
    const StructureModel& model = session().model;
    const BasinIntegrationResults& results = session().basin_results;
    double wall = 0, wall_surfaces = 0, wall_volumes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!basin_job(surfaces).completed) {
            state.SkipWithError(("the surfaces failed: " + ui->answers.message_log()).c_str());
            return;
        }
        wall_surfaces = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        integral.mode = BasinJobMode::volume;
        basin_job(integral);
        wall_volumes = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - wall_surfaces;
        integral.mode = BasinJobMode::property;
        integral.code = RHO;
        basin_job(integral);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["wall_surf"] = wall_surfaces;
    state.counters["wall_vol"] = wall_volumes;
    for (int a = 1; a <= 5; ++a)
        state.counters["V_" + std::to_string(a)] = session().basin_results.basin_volume[a];
    double volume = 0, electrons = 0;
    for (int a = 1; a <= 5; ++a) {
        volume += SITES_A_CELL[a - 1] * results.basin_volume[a];
        electrons += SITES_A_CELL[a - 1] * results.basin_property_integral[a];
    }
    integral.code = LAPLACIAN;
    basin_job(integral);
    double largest = 0;
    for (int a = 1; a <= 5; ++a) {
        const double l = -0.25 * results.basin_property_integral[a] * A0_SQUARED;
        largest = std::max(largest, std::abs(l));
        state.counters["L_u_" + std::string(model.atoms.atom_label[a].data(), 2)] = 1e6 * l;
    }
    state.counters["L_max_u"] = 1e6 * largest;
    state.counters["volume_error_percent"] = 100.0 * (volume / model.cell.cell_volume - 1.0);
    state.counters["electron_error_per_molecule"] = electrons / 2.0 - UREA_ELECTRONS;
    state.counters["wall_s"] = wall;
    state.SetLabel(fixture);
    close_report_output();
}

// An independent reference for one basin, urea's C1 in a cluster of 6 A
// (the first argument: 0 the multipole fixture, 1 the perturbed one),
// against which BM_UreaC1Grid's L(Omega) and volume are read.  No surface
// grid, no cells: the second argument's thousands of points of a Fibonacci
// lattice on the sphere (each the same
// solid angle; a lattice with no rows, so where the basin's extent jumps
// its error does not swing with the alignment of rows to the jump), each
// ray traced alone, probed every 0.05 A from the beta radius to 0.5 A
// beyond the farthest crossing of the 96 x 120 surfaces' rays (and on
// while the probes stay inside), every part in the basin integrated with
// 48 Gauss-Legendre points a panel of at most 0.25 A.  The ball within the
// beta radius takes the Laplacian's integral from the flux of the density's
// gradient through its sphere (Gauss's theorem) on the same directions, and
// its volume exactly; the job's own rule for that ball is summed beside it
// (L_ball_rule_u against L_ball_flux_u).  The lattice is turned by the
// third argument, so two turns give the scatter of the directions.
void BM_UreaC1Reference(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const char* fixture = load_urea_fixture(state, ui);
    if (!fixture)
        return;
    constexpr int ATOM = 1;
    // The reach of the basin, from the job's own surface on the finest grid.
    BasinJobRequest surfaces;
    surfaces.mode = BasinJobMode::surfaces;
    surfaces.atoms = {ATOM};
    surfaces.n_theta = 96;
    surfaces.n_phi = 120;
    surfaces.cluster_radius = 6.0;
    surfaces.surface_file = "urea.ias";
    if (!basin_job(surfaces).completed) {
        state.SkipWithError("the surface failed");
        return;
    }
    double farthest = 0;
    if (const auto* crossings = surface_crossings(session().surfaces, ATOM))
        for (const auto& ray : *crossings)
            if (!ray.empty())
                farthest = std::max(farthest, ray.back());
    CalculationSettings settings = session().settings.calculation;
    settings.rCut = surfaces.cluster_radius;
    const std::shared_ptr<const JobInput> base = take_job_input();
    auto cluster = std::make_unique<StructureModel>(base->model);
    const WorkingAtomSet& atoms = cluster->atoms;
    const Vector3 centre{atoms.cart_x[ATOM], atoms.cart_y[ATOM], atoms.cart_z[ATOM]};
    generate_cluster_images(*cluster, settings.rCut, centre, {}, cluster->space_group.lattice_type,
                            CLUSTER_AROUND_ATOM);
    if (!build_cluster(*cluster, {})) {
        state.SkipWithError("no cluster");
        return;
    }
    const std::shared_ptr<const JobInput> input = rebuild_job_input_for_model(*base, *cluster, settings);
    SurfaceRaySearch rays;
    if (!prepare_surface_ray_search(*input, ATOM, surfaces.step_factor, surfaces.surface_tolerance, rays)) {
        state.SkipWithError("no ray search");
        return;
    }
    // The ball the job integrates apart: its beta sphere.
    const double beta = session().surfaces.ias_start_radius[ATOM];
    const int count = static_cast<int>(state.range(1)) * 1000;
    const double turn = 0.61803398875 * static_cast<double>(state.range(2) + 1);
    std::vector<double> laplacian(static_cast<size_t>(count)), volume(static_cast<size_t>(count)),
        flux(static_cast<size_t>(count));
    std::vector<int> parts(static_cast<size_t>(count));
    const GaussLegendreRule& rule = *gauss_legendre_rule(48);
    const PropertyEvaluator lap(*input, LAPLACIAN), rho(*input, RHO);
    auto row = [&](int k, RowControl& control) {
        if (!control.keep_going())
            return;
        // The k-th point of the lattice, the lattice turned about an
        // oblique axis.
        const double z = 1.0 - (2.0 * k + 1.0) / count;
        const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
        const double phi = 2.39996322972865332 * k + turn;
        const Vector3 v{s * std::cos(phi), s * std::sin(phi), z};
        const double ca = std::cos(turn), sa = std::sin(turn);
        const Vector3 u{v[0], ca * v[1] - sa * v[2], sa * v[1] + ca * v[2]};
        const std::vector<double> crossings =
            trace_surface_crossings(rays, u, 1.5 * beta, 0.1 * beta, beta, farthest + 0.5, 0.05);
        std::vector<double> stretch;
        if (!crossings.empty()) {
            stretch = {beta, crossings.front()};
            for (size_t m = 1; m + 1 < crossings.size(); m += 2)
                stretch.insert(stretch.end(), {std::max(beta, crossings[m]), crossings[m + 1]});
        }
        double sum = 0, cubes = 0;
        for (size_t m = 0; m + 1 < stretch.size(); m += 2) {
            const double r0 = stretch[m], r1 = stretch[m + 1];
            if (!(r1 > r0))
                continue;
            cubes += r1 * r1 * r1 - r0 * r0 * r0;
            const int panels = std::max(1, static_cast<int>(std::ceil((r1 - r0) / 0.25)));
            for (int p = 0; p < panels; ++p) {
                const double a = r0 + (r1 - r0) * p / panels, b = r0 + (r1 - r0) * (p + 1) / panels;
                std::vector<Vector3> points(rule.nodes.size());
                std::vector<double> values(rule.nodes.size());
                for (size_t q = 0; q < rule.nodes.size(); ++q) {
                    const double r = 0.5 * (a + b) + 0.5 * (b - a) * rule.nodes[q];
                    points[q] = {centre[0] + r * u[0], centre[1] + r * u[1], centre[2] + r * u[2]};
                }
                lap.values(points.data(), points.size(), values.data());
                for (size_t q = 0; q < rule.nodes.size(); ++q) {
                    const double r = 0.5 * (a + b) + 0.5 * (b - a) * rule.nodes[q];
                    sum += values[q] * r * r * rule.weights[q] * 0.5 * (b - a);
                }
            }
        }
        const Vector3 g = rho.gradient({centre[0] + beta * u[0], centre[1] + beta * u[1], centre[2] + beta * u[2]});
        laplacian[static_cast<size_t>(k)] = sum;
        volume[static_cast<size_t>(k)] = cubes / 3.0;
        flux[static_cast<size_t>(k)] = (g[0] * u[0] + g[1] * u[1] + g[2] * u[2]) * beta * beta;
        parts[static_cast<size_t>(k)] = static_cast<int>(crossings.size());
    };
    gauss_legendre_rule(48);  // made before the workers read it
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        run_rows(count, worker_thread_count(), row, [](int) { return true; });
    const double weight = 4.0 * 3.14159265358979323846 / count;
    double outer = 0, inner = 0, v = 0;
    int reentrant = 0;
    for (int k = 0; k < count; ++k) {
        outer += weight * laplacian[static_cast<size_t>(k)];
        inner += weight * flux[static_cast<size_t>(k)];
        v += weight * volume[static_cast<size_t>(k)];
        reentrant += parts[static_cast<size_t>(k)] > 1;
    }
    v += 4.0 / 3.0 * 3.14159265358979323846 * beta * beta * beta;
    state.counters["L_u"] = -0.25 * (outer + inner) * A0_SQUARED * 1e6;
    // The ball's part as the job sums it (its product rule, its radial
    // rule from the nucleus), against the flux through its sphere.
    double ball = 0;
    {
        const GaussLegendreRule& t = *gauss_legendre_rule(INNER_THETA_POINTS);
        const GaussLegendreRule& f = *gauss_legendre_rule(INNER_PHI_POINTS);
        const GaussLegendreRule& r = *gauss_legendre_rule(INNER_RADIAL_POINTS);
        const double pi = 3.14159265358979323846;
        std::vector<Vector3> points(r.nodes.size());
        std::vector<double> values(r.nodes.size());
        for (size_t k = 0; k < t.nodes.size(); ++k)
            for (size_t l = 0; l < f.nodes.size(); ++l) {
                const double theta = pi / 2.0 * t.nodes[k] + pi / 2.0, phi = pi * f.nodes[l] + pi;
                const Vector3 u{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
                for (size_t q = 0; q < r.nodes.size(); ++q) {
                    const double radius = 0.5 * beta * (r.nodes[q] + 1.0);
                    points[q] = {centre[0] + radius * u[0], centre[1] + radius * u[1], centre[2] + radius * u[2]};
                }
                lap.values(points.data(), points.size(), values.data());
                double sum = 0;
                for (size_t q = 0; q < r.nodes.size(); ++q) {
                    const double radius = 0.5 * beta * (r.nodes[q] + 1.0);
                    sum += values[q] * radius * radius * r.weights[q] * 0.5 * beta;
                }
                ball += sum * t.weights[k] * std::sin(theta) * pi / 2.0 * f.weights[l] * pi;
            }
    }
    state.counters["L_ball_rule_u"] = -0.25 * ball * A0_SQUARED * 1e6;
    state.counters["L_ball_flux_u"] = -0.25 * inner * A0_SQUARED * 1e6;
    state.counters["volume"] = v;
    state.counters["reentrant_share"] = static_cast<double>(reentrant) / count;
    state.counters["beta"] = beta;
    state.counters["wall_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetLabel(fixture);
    close_report_output();
}

// Urea's C1 alone (first argument: 0 the multipole fixture, 1 the perturbed
// one), cluster radius 6 A: the surface on the grid of the other two
// arguments, then its volume and L(Omega) over a rule of the same sizes.
void BM_UreaC1Grid(benchmark::State& state)
{
    ScopedScriptedUi ui;
    const char* fixture = load_urea_fixture(state, ui);
    if (!fixture)
        return;
    BasinJobRequest surfaces;
    surfaces.mode = BasinJobMode::surfaces;
    surfaces.atoms = {1};
    surfaces.n_theta = static_cast<int>(state.range(1));
    surfaces.n_phi = static_cast<int>(state.range(2));
    surfaces.cluster_radius = 6.0;
    surfaces.surface_file = "urea.ias";
    BasinJobRequest integral = surfaces;
    const BasinIntegrationResults& results = session().basin_results;
    double wall_surface = 0, wall_volume = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!basin_job(surfaces).completed) {
            state.SkipWithError("the surface failed");
            return;
        }
        wall_surface = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        integral.mode = BasinJobMode::volume;
        basin_job(integral);
        wall_volume = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["volume"] = results.basin_volume[1];
    integral.mode = BasinJobMode::property;
    integral.code = LAPLACIAN;
    basin_job(integral);
    state.counters["L_u"] = -0.25 * results.basin_property_integral[1] * A0_SQUARED * 1e6;
    state.counters["wall_surf"] = wall_surface;
    state.counters["wall_vol"] = wall_volume;
    state.SetLabel(fixture);
    close_report_output();
}

}  // namespace

BENCHMARK(BM_UreaC1Grid)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->ArgsProduct({{0, 1}, {48, 54, 64, 96}, {64, 96, 120}});
BENCHMARK(BM_UreaC1Reference)->Unit(benchmark::kSecond)->Iterations(1)->ArgsProduct({{0, 1}, {16, 32, 64}, {0, 1}});
BENCHMARK(BM_UreaGridConvergence)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->ArgsProduct({{0, 1}, {48, 54, 64, 96}, {64, 96, 120}});
BENCHMARK(BM_UreaCellSums)->Unit(benchmark::kSecond)->Iterations(1)->Args({32, 48})->Args({96, 120});
BENCHMARK(BM_UreaMultipoleCellSums)->Unit(benchmark::kSecond)->Iterations(1)->Args({96, 120});
BENCHMARK(BM_BenzoquinoneCellSums)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_UreaMultipoleCuts)->Unit(benchmark::kSecond)->Iterations(1)->Args({96, 120});
BENCHMARK(BM_UreaCuts)->Unit(benchmark::kSecond)->Iterations(1)->Args({64, 96});
BENCHMARK(BM_SurfaceAndIntegralOfOneCarbon)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_OneBasinByClusterRadius)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->ArgsProduct({{0, 1}, {40, 60, 80, 100, 120}});
BENCHMARK(BM_CrystalBasinSums)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Args({32, 48, 150})
    ->Args({64, 96, 150})
    ->Args({96, 120, 150})
    ->Args({96, 120, 50});

BENCHMARK_MAIN();
