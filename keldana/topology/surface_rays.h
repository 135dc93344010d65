// What the files of the interatomic surface share inside the topology
// library: the search along one ray (trial points traced uphill into a
// verified ball or out of the atom's reach, each change of owner bracketed
// and bisected, the ray probed beyond its first crossing) and the critical
// points around the atom that bound the surface.
#pragma once

#include "common/job_report.h"
#include "keldana/density/job_input.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/interatomic_surface.h"

#include <string>
#include <vector>

// The total density, whose basins the surfaces bound.
inline constexpr int SURFACE_DENSITY_CODE = 3;

// What every ray of one surface search reads.
struct SurfaceSearch {
    const JobInput* input = nullptr;  // whose density the paths follow
    Vector3 centre{};
    // Within this radius a point is the atom's without a path: its
    // verified ball (see verified_surface_balls).
    double inside_radius = 0;
    double r_cut = 0;
    double h = 0;
    const CriticalPointList* points = nullptr;
    const KnownBasin* known = nullptr;                         // where paths end early, if anywhere
    const std::vector<VerifiedBall>* outside_balls = nullptr;  // where paths end outside
    double probe_step = SURFACE_PROBE_STEP;                    // see probe_ray
};

// What a row of rays keeps between its rays.
struct RowState {
    double factor = 0;  // the last bracketing move: +1 outwards, -1 inwards, 0 none yet
    long long evaluations = 0;
};

// A trial point of a ray: its radius and whether its path ends in the atom.
struct RaySample {
    double radius;
    bool inside;
};

// The radius of the surface along u.  The bracket opens at `guess` (the
// radius the neighbouring rays predict) and widens from `width`, doubling at
// every move, so a good prediction leaves only a few bisections.  False when
// the surface could not be bracketed.
bool find_ray_radius(const SurfaceSearch& search, RowState& state, const Vector3& u, double tolerance, double guess,
                     double width, double& radius, std::vector<RaySample>& samples);

// Sorts the samples and bisects every change of owner between neighbouring
// samples to the tolerance; returns the crossings, the midpoints of the
// changes.  The verified ball is inside; beyond the last sample is outside.
std::vector<double> resolve_crossings(const SurfaceSearch& search, RowState& state, const Vector3& u, double tolerance,
                                      std::vector<RaySample>& samples);

// Probes the ray every search.probe_step from `low` (or its last crossing, if
// lower) to `high`, and on outwards while the probes stay inside, where no
// sample lies near; then resolves the crossings again.
std::vector<double> probe_ray(const SurfaceSearch& search, RowState& state, const Vector3& u, double tolerance,
                              double low, double high, std::vector<RaySample>& samples,
                              const std::vector<double>& crossings);

// The radius the rays before this one in its row predict (extrapolated
// along the last two) and how far it may be off (their second difference).
void predict_radius(const std::vector<double>& found, double tolerance, double& guess, double& width);

// The critical points around `atom` (see find_critical_points_around_atom),
// with their report when `report` is given (shown as it grows); returns the
// beta radius.
double collect_critical_points_around_atom(const JobInput& input, int atom, CriticalPointList& list, JobReport* report,
                                           JobProgress& progress);

// The radius within which a point is the atom's without a path: its
// verified ball.  Where no sphere up to the cap passed, the smallest tried,
// an eighth of the cap: unproven, the one end of a path taken on trust,
// but the rays need some radius to start from.
double inside_radius_of(const SurfaceBalls& balls, double beta_radius);

// A working atom's label, its eight characters.
std::string surface_atom_label(const WorkingAtomSet& atoms, int atom);
