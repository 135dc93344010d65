// The job of the integration dialog's "Start".
#include "keldana/topology/basin_integration.h"

#include "common/fortran_format.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/session_files.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/topology/surface_file.h"

#include "common/safe_write.h"

#include <ctime>
#include <future>
#include <memory>

namespace {

// A pane line `skip` records further on, and the same text in the listing.
void both(JobReport& report, int skip, const std::string& text)
{
    for (int k = 1; k < skip; ++k)
        report.pane("");
    report.line(text);
}

// What one atom's surface or basin is computed from: the cluster of the
// symmetry images within rCut of its nucleus, made in a copy of the model,
// the job input made from it and, for a basin, the search that traces its
// surface again where the grid is too coarse to follow it.
struct AtomSetup {
    std::unique_ptr<StructureModel> cluster;  // null: the cluster could not be built
    ReadRefusal refusal;                      // why not
    std::shared_ptr<const JobInput> input;
    SurfaceRaySearch rays;
    bool traced = false;
};

// Atom a's set-up, made from `base` alone: it reads no store and shows
// nothing, so the next atom's can be made on another thread while this one
// runs on the workers.
AtomSetup set_up_atom(const JobInput& base, const CalculationSettings& settings, const BasinJobRequest& request, int a)
{
    AtomSetup setup;
    auto cluster = std::make_unique<StructureModel>(base.model);
    const WorkingAtomSet& atoms = cluster->atoms;
    const Vector3 centre{atoms.cart_x[a], atoms.cart_y[a], atoms.cart_z[a]};
    generate_cluster_images(*cluster, settings.rCut, centre, {}, cluster->space_group.lattice_type,
                            CLUSTER_AROUND_ATOM);
    if (ClusterBuild build = build_cluster(*cluster, {}); !build) {
        setup.refusal = std::move(build.refusal);
        return setup;
    }
    setup.input = rebuild_job_input_for_model(base, *cluster, settings);
    if (request.mode != BasinJobMode::surfaces)
        setup.traced =
            prepare_surface_ray_search(*setup.input, a, request.step_factor, request.surface_tolerance, setup.rays);
    setup.cluster = std::move(cluster);
    return setup;
}

std::string label_of(const StructureModel& model, int a)
{
    std::string label(model.atoms.atom_label[a].data(), model.atoms.atom_label[a].size());
    label.erase(label.find_last_not_of(' ') + 1);
    return label;
}

bool is_selectable_atom(const StructureModel& model, int a)
{
    return a >= 1 && a <= std::min(model.atoms.independent_atom_count, MAX_SURFACE_ATOMS);
}

}  // namespace

BasinJobResult run_basin_job(const JobInput& base, const BasinJobRequest& request, const BasinJobOutput& output,
                             JobReport& report, JobProgress& progress)
{
    BasinJobResult result;
    const StructureModel& model = base.model;
    bool atoms_valid = true;
    for (int a : request.atoms)
        atoms_valid = atoms_valid && is_selectable_atom(model, a);
    if (!is_valid_basin_request(request) || !atoms_valid) {
        report.message("Can not read data. Please, check data in boxes");
        return result;
    }
    const bool surfaces = request.mode == BasinJobMode::surfaces;
    InteratomicSurfaceTable& table = output.table;
    // A basin is bounded by its surface: without one there is nothing to sum.
    if (!surfaces) {
        std::string missing;
        for (int a : request.atoms)
            if (table.ias_present[a] == 0)
                missing += (missing.empty() ? "" : ", ") + label_of(model, a);
        if (!missing.empty()) {
            report.message("No interatomic surface for " + missing +
                           ". Compute the surfaces first (IAS, then Start) or read them from a surface file "
                           "(Read IAS from... Open...).");
            return result;
        }
    }
    // The surface file goes to a temporary and replaces the old file at the
    // end of the job, with the blocks of every atom finished by then.
    std::unique_ptr<SafeWrite> file;
    // What every surface of this job is made with, kept in its file.
    const SurfaceMadeWith made_with{request.cluster_radius, request.surface_tolerance, request.step_factor};
    int kept_blocks = 0;
    SurfaceCrossingRecord crossings;  // every crossing of the file's surfaces
    if (surfaces) {
        if (const std::string refusal = held_file_refusal(request.held_files, request.surface_file, "the surfaces file",
                                                          {SessionFile::surfaces});
            !refusal.empty()) {
            report.message(refusal);
            return result;
        }
        file = std::make_unique<SafeWrite>(request.surface_file);
        if (!file->is_open()) {
            report.message(file->error());
            return result;
        }
        // The file is written anew: the surfaces of other atoms it holds go
        // into it first, so none is lost.
        write_surface_file_header(file->stream(), request.n_theta, request.n_phi);
        if (std::string problem;
            !copy_kept_surface_blocks(request.surface_file, request.n_theta, request.n_phi, made_with, request.atoms,
                                      file->stream(), kept_blocks, crossings, problem)) {
            file->discard();
            report.message("Can not write the surfaces file " + request.surface_file + ": " + problem + ".");
            return result;
        }
        // Surfaces of another grid can no longer be read from the table.
        if (table.ias_theta_count != request.n_theta || table.ias_phi_count != request.n_phi) {
            table.ias_present.fill(0);
            table.ias_start_radius.fill(NO_SURFACE_RADIUS);
        }
        table.ias_theta_count = request.n_theta;
        table.ias_phi_count = request.n_phi;
    }
    result.started = true;
    CalculationSettings settings = base.settings;
    settings.rCut = request.cluster_radius;
    BasinIntegrationResults& results = output.results;
    const std::clock_t job_start = std::clock();
    hand_row(progress, report,
             BasinTableStart{surfaces, basin_integral_name(request.mode, request.code, base.selection)});

    // One dialog from the first atom until the job ends.
    JobStepsProgress steps(progress, static_cast<int>(request.atoms.size()));
    bool stopped = false;
    int stopped_by_user_at = 0;  // the atom whose Cancel ended the job
    // The next atom's set-up is made on a thread of its own while this one
    // runs: only the first atom's waits.  Ended before the job returns.
    std::future<AtomSetup> next;
    const auto set_up_quietly = [&base, &settings, &request](int a) { return set_up_atom(base, settings, request, a); };
    for (std::size_t i = 0; i < request.atoms.size(); ++i) {
        const int a = request.atoms[i];
        steps.begin_step(static_cast<int>(i));
        AtomSetup setup = next.valid() ? next.get() : set_up_quietly(a);
        if (i + 1 < request.atoms.size())
            next = std::async(std::launch::async, set_up_quietly, request.atoms[i + 1]);
        // What a cluster built shows comes after the report's lines so far:
        // a unit cell's starts the pane afresh, and the viewer is redrawn.
        if (setup.cluster) {
            if (setup.cluster->translations.unit_cell_mode == 1)
                report.pane_afresh();
            report.redraw_viewer = true;
        } else
            report.message(setup.refusal.message);
        steps.show(report);
        if (!setup.cluster) {
            stopped = true;
            break;
        }
        const JobInput* input = setup.input.get();
        const StructureModel* cluster = setup.cluster.get();
        const WorkingAtomSet& atoms = cluster->atoms;
        if (surfaces) {
            const SurfaceRun run =
                compute_interatomic_surface(*input, a, request.n_theta, request.n_phi, request.step_factor,
                                            request.surface_tolerance, output.surface_points, report, steps);
            result.evaluations += run.evaluations;
            if (run.outcome != SurfaceOutcome::completed) {
                stopped = true;
                if (run.outcome == SurfaceOutcome::cancelled)
                    stopped_by_user_at = a;
                break;
            }
            store_surface_grid(table, a, run.grid, &run.reach, &run.crossings);
            // The file's start radius is the beta radius the listing shows.
            SurfaceGrid block = run.grid;
            block.start_radius = run.beta_radius;
            write_surface_block(file->stream(), a, atoms.atom_label[a],
                                {atoms.cart_x[a], atoms.cart_y[a], atoms.cart_z[a]}, block);
            crossings.add(a, run.grid.start_radius, run.grid.n_theta, run.grid.n_phi, run.crossings, &run.grid);
            result.done.push_back(a);
            continue;
        }
        double& slot =
            request.mode == BasinJobMode::volume ? results.basin_volume[a] : results.basin_property_integral[a];
        slot = 0.0;
        const int code = request.mode == BasinJobMode::volume ? 0 : request.code;
        const std::clock_t start = std::clock();
        const long long counted = basin_integrand_count();
        double value = 0.0;
        const BasinOutcome outcome =
            integrate_property_in_basin(*input, a, request.n_theta, request.n_phi, code, table, value, report, steps,
                                        setup.traced ? &setup.rays : nullptr, request.cell_splits);
        result.evaluations += basin_integrand_count() - counted;
        if (outcome != BasinOutcome::completed) {
            stopped = true;
            if (outcome == BasinOutcome::cancelled)
                stopped_by_user_at = a;
            break;
        }
        const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        // A surface file written before it kept every crossing holds the
        // first of each grid direction only.
        if (surface_reach(table, a) == nullptr)
            both(report, 1,
                 format_line("(2X,'Surface of ',A6,' from a file: one crossing per grid direction assumed')",
                             {atoms.atom_label[a]}));
        slot = value;
        result.total += value;
        result.seconds += seconds;
        result.done.push_back(a);
        result.rows.push_back({a, std::string(atoms.atom_label[a].data(), atoms.atom_label[a].size()), value, seconds});
        hand_row(progress, report, result.rows.back());
    }
    if (next.valid())
        next.wait();  // a stopped job's next set-up is not used
    result.completed = !stopped;
    steps.finish(result.completed);
    if (stopped_by_user_at != 0) {
        both(report, 2,
             surfaces ? " *** Surface calculating has been terminated by user ***"
                      : " *** Integration has been terminated by user ***");
        both(report, 1,
             " Stopped at atom " + label_of(model, stopped_by_user_at) + " after " +
                 std::to_string(result.done.size()) + " of " + std::to_string(request.atoms.size()) + " atoms" +
                 (surfaces ? ": the surfaces done are kept for this session, the surfaces file " +
                                 request.surface_file + " is left as it was"
                           : ": no sum is given"));
    }
    if (surfaces)
        result.seconds = static_cast<double>(std::clock() - job_start) / CLOCKS_PER_SEC;
    else if (result.completed) {
        hand_row(progress, report, BasinTableTotal{result.total, result.seconds});
    }

    report.redraw_viewer = true;
    // A job that stopped leaves the surfaces file as it was.
    if (surfaces && stopped)
        file->discard();
    else if (surfaces) {
        crossings.write(file->stream());
        write_surface_file_end(file->stream(), kept_blocks + static_cast<int>(result.done.size()), made_with);
        if (!file->commit())
            report.message(file->error());
    }
    return result;
}
