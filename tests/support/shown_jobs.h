// The topology jobs as the windowed program runs them: the job's report is
// written by the shell's writer (listing, pane, message boxes) and its
// progress goes through the window's dialog and pumps, so a test reads the
// listing and the pane and answers the questions as a user would.
#pragma once

#include "keldana/loader/job_reporting.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/bond_path.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/gradient_trajectories.h"
#include "keldana/topology/interatomic_surface.h"

#include <utility>

// Runs job(report, progress) with a fresh report and the window's progress,
// then writes what the report holds.
template <typename Job>
auto run_shown(Job&& job)
{
    return run_in_window(std::forward<Job>(job));
}

inline SearchResult search_shown(const JobInput& input, CriticalPointList& list,
                                 const CriticalPointSearchRequest& request, int code)
{
    return run_shown([&](JobReport& report, JobProgress& progress) {
        return run_critical_point_search(input, list, request, code, report, progress);
    });
}

inline BondPathResult bond_path_shown(const JobInput& input, const CriticalPointList& list, int c)
{
    return run_shown(
        [&](JobReport& report, JobProgress& progress) { return trace_bond_path(input, list, c, report, progress); });
}

inline BasinJobResult basin_job_shown(const JobInput& input, const BasinJobRequest& request,
                                      const BasinJobOutput& output)
{
    return run_shown([&](JobReport& report, JobProgress& progress) {
        return run_basin_job(input, request, output, report, progress);
    });
}

inline SurfaceRun surface_shown(const JobInput& input, int atom, int n_theta, int n_phi, double h, double tolerance,
                                CriticalPointList& points)
{
    return run_shown([&](JobReport& report, JobProgress& progress) {
        return compute_interatomic_surface(input, atom, n_theta, n_phi, h, tolerance, points, report, progress);
    });
}

inline BasinOutcome basin_integral_shown(const JobInput& input, int atom, int n_theta, int n_phi, int code,
                                         const InteratomicSurfaceTable& table, double& result,
                                         const SurfaceRaySearch* rays = nullptr)
{
    return run_shown([&](JobReport& report, JobProgress& progress) {
        return integrate_property_in_basin(input, atom, n_theta, n_phi, code, table, result, report, progress, rays);
    });
}

inline TrajectoryOutcome trajectories_shown(const MapJob& job, const TrajectorySettings& settings,
                                            const MapDefinition& definition, int code)
{
    return run_shown([&](JobReport& report, JobProgress& progress) {
        return trace_gradient_trajectories(job, settings, definition, code, report, progress);
    });
}

inline bool trajectories_in_plane_shown(const MapJob& job, const TrajectorySettings& settings,
                                        const MapDefinition& definition, int code)
{
    return run_shown([&](JobReport& report, JobProgress& progress) {
        return trace_gradient_trajectories_in_plane(job, settings, definition, code, report, progress);
    });
}
