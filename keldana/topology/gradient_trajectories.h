// Gradient trajectories of a property in the plane of a map: paths that run
// away from every atom near the plane ("TP"), and for every bonded pair whose
// density critical point lies in the plane the two paths of the interatomic
// surface ("AS") and the two halves of the bond path ("BP").  They go to the
// trajectory data file, the atoms and critical points to the post file (see
// trajectory_files.h), the files the MapJob names.
//
// The run reads what the map dialog's Start gives it (the MapJob with the
// job's input, the window of the MapDefinition, the TrajectorySettings) and
// shows the progress dialog; Cancel there ends it with both files well
// formed (the data file up to its last complete path, the post file without
// its "CP" section).
#pragma once

#include "keldana/density/map_areas.h"
#include "keldana/model/load_defaults.h"
#include "keldana/topology/cp_search.h"

#include <string>

// Capacities of one run: points of one path (its origin included) and
// critical points found in the plane.
inline constexpr int MAX_PATH_POINTS = 1000;
inline constexpr int MAX_PLANE_CRITICAL_POINTS = 999;
inline constexpr int MAX_PATHS_PER_CENTRE = 999;

enum class TrajectoryOutcome {
    completed,
    cancelled,   // Cancel confirmed in the progress dialog
    not_traced,  // ESFED and |GradRHO| have no trajectories: no file touched
    file_error,  // a file could not be opened or written (reported)
};

// Whether property `code` has trajectories: ESFED and |GradRHO| have none.
bool has_gradient_trajectories(int code);

// The CP search's switches a trajectory run turns on for the searches after
// it: hydrogen-hydrogen pairs searched, hydrogen-bond candidates filtered by
// their angle.  The map dialog's Start applies it to the program's filters
// when the run has trajectories; the run itself reads none of them.
void switch_on_trajectory_search_filters(CriticalPointSearchSettings& filters);

// The run for property `code` in the job's plane, within the window of
// `definition`, with the paths `settings` ask for; its progress dialog and
// Cancel through `progress`, its lines and messages in `report`.
TrajectoryOutcome trace_gradient_trajectories(const MapJob& job, const TrajectorySettings& settings,
                                              const MapDefinition& definition, int code, JobReport& report,
                                              JobProgress& progress);

// The same as the map dialog reads it: true when every path was traced.
bool trace_gradient_trajectories_in_plane(const MapJob& job, const TrajectorySettings& settings,
                                          const MapDefinition& definition, int code, JobReport& report,
                                          JobProgress& progress);

// Climbs from the point (u, v) of the plane of `frame` to the nearby maximum
// of the property in steps of `step` (Angstrom); true with the plane
// coordinates of the point reached in u, v, w; false, with u, v, w
// unchanged, when no maximum is reached within 200 steps.
bool climb_to_plane_maximum(const JobInput& input, const MapFrame& frame, double step, double& u, double& v, double& w,
                            int code);
