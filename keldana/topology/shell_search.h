// The shell search: critical points around one atom, located from every
// point of a spherical grid between two radii where the gradient norm of the
// property is below a threshold, followed by an analysis of the directions
// of the points seen from the atom.
#pragma once

#include "keldana/topology/critical_point_report.h"

struct ShellSearchParameters {
    int atom = 0;                           // centre atom (working-atom number)
    int n_theta = 0, n_phi = 0, n_rad = 0;  // grid counts; n_theta and n_phi at least 2
    double r_min = 0, r_max = 0;            // Angstrom
    double cut = 0;                         // gradient-norm threshold of the Newton starts
    bool show_inside = false;               // keep only points within [r_min, r_max] of the atom
};

struct ShellSearchResult {
    int found = 0;    // new entries
    int failed = 0;   // Newton starts that found no point
    int refused = 0;  // points not listed: not critical points of the crystal
    bool stopped = false;
    bool list_full = false;
    std::vector<ShellPointRow> shell_points;  // the rows of the points it reported, in order
};

// Runs the search for property `code` and appends the new points to the
// list; a point listed before the search is reported in full once and its
// entry updated; a point that is not the crystal's is reported once on its
// own line and not listed.  The grid points are located on worker threads and
// reported in grid order to `report`.  trace: with the locator's progress
// lines for the pane; the windows run between grid points (`progress`) and
// STOP ends the scan.  A
// centre atom outside the working set or counts below 2 give no grid.
ShellSearchResult search_critical_points_in_shell(const JobInput& input, CriticalPointList& list, bool trace,
                                                  const ShellSearchParameters& parameters, int code, JobReport& report,
                                                  JobProgress& progress, const SearchExecution& execution = {});
