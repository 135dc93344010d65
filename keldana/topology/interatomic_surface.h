// The zero-flux interatomic surface of an atom: the radius, along each
// direction of a theta-phi grid around the nucleus, where gradient paths of
// the total density stop ending in the atom.  Paths are traced uphill from
// trial points (fourth-order steps on the analytic gradient) until they
// enter a ball round a nucleus known to lie in that atom's basin, leave
// the cluster or pass a maximum, and the change is
// bracketed and bisected along every ray.  A basin need not be star-shaped
// from its nucleus: a ray may leave it and come back, so every crossing is
// searched, and the grid keeps the first.  The rows of constant phi are
// searched on worker threads, each from the pole's radius, so the grid does
// not depend on the thread count.
//
// Grid: theta_i = i pi / n_theta (i = 0..n_theta), phi_j = j 2 pi / n_phi
// (j = 0..n_phi); direction (sin theta cos phi, sin theta sin phi, cos theta).
// Row j = n_phi repeats row 0, and the pole entries of every row repeat those
// of row 0.
#pragma once

#include "common/job_report.h"
#include "keldana/density/job_input.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/topology/critical_point_list.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

inline constexpr int MAX_SURFACE_THETA = 96;
inline constexpr int MAX_SURFACE_PHI = 120;
inline constexpr int MAX_SURFACE_ATOMS = 120;
// Grids the basin integration can interpolate.
inline constexpr int MIN_SURFACE_THETA = 4;
inline constexpr int MIN_SURFACE_PHI = 6;
inline constexpr double NO_SURFACE_RADIUS = 100.0;  // start radius of an atom without a surface

// Radii of one atom on an n_theta x n_phi grid, R(i, j) at i + (n_theta + 1) j.
struct SurfaceGrid {
    int n_theta = 0, n_phi = 0;
    double start_radius = NO_SURFACE_RADIUS;
    std::vector<double> radii;

    double& at(int i, int j) { return radii[static_cast<size_t>(j) * (n_theta + 1) + i]; }
    double at(int i, int j) const { return radii[static_cast<size_t>(j) * (n_theta + 1) + i]; }
};

// The last crossings of an atom's computed surface along each grid
// direction, with the first crossings they belong to; empty for a surface
// read from a file.
struct SurfaceReach {
    SurfaceGrid first, last;
    // Every crossing of each grid direction, by i + (n_theta + 1) j.
    std::vector<std::vector<double>> crossings;
};

// The radii (Angstrom) of the directions an integral traced again for an
// atom, kept with what they were traced for (the grid, the surface radii,
// the quadrature, the search settings, the nucleus), so the next integral
// over the same surface (the volume after the density, say) reads them
// instead of tracing again.
struct AngularRule;
struct TracedRadii {
    std::vector<double> key;
    std::shared_ptr<const AngularRule> rule;  // see angular_cells.h
};

// The surfaces of the atoms (1..120) on one grid.
struct InteratomicSurfaceTable {
    int ias_theta_count = 0;
    int ias_phi_count = 0;
    // R(i, j, a), see radius(); held on the heap (about 11 MB).
    std::vector<double> ias_radius = std::vector<double>(static_cast<size_t>(MAX_SURFACE_THETA + 1) *
                                                         (MAX_SURFACE_PHI + 1) * (MAX_SURFACE_ATOMS + 1));
    // Radius of the sphere about the nucleus that lies wholly in the basin.
    std::array<double, MAX_SURFACE_ATOMS + 1> ias_start_radius =
        filled_array<double, MAX_SURFACE_ATOMS + 1>(NO_SURFACE_RADIUS);
    std::array<int, MAX_SURFACE_ATOMS + 1> ias_present{};    // 1: the atom's surface is in the table
    std::array<int, MAX_SURFACE_ATOMS + 1> ias_atom_list{};  // atoms of the blocks of the last file read, 0 after
    int ias_atoms_read = 0;
    std::array<SurfaceReach, MAX_SURFACE_ATOMS + 1> ias_reach{};  // see surface_reach()
    // What the integrals traced of each atom's surface: a cache the
    // integrals fill while they read the table.
    mutable std::array<TracedRadii, MAX_SURFACE_ATOMS + 1> ias_traced{};

    double& radius(int i, int j, int a)
    {
        return ias_radius[(static_cast<size_t>(a) * (MAX_SURFACE_PHI + 1) + j) * (MAX_SURFACE_THETA + 1) + i];
    }
    double radius(int i, int j, int a) const
    {
        return ias_radius[(static_cast<size_t>(a) * (MAX_SURFACE_PHI + 1) + j) * (MAX_SURFACE_THETA + 1) + i];
    }
};

// Puts an atom's grid into the table (which must have the same grid counts),
// completes row n_phi and the poles from row 0 and marks the atom present.
// `reach`, from the surface search, is the last crossing of the surface
// along each grid direction (the grid holds the first); without it (a
// surface read from a file) one crossing per direction is assumed.
void store_surface_grid(InteratomicSurfaceTable& table, int atom, const SurfaceGrid& grid,
                        const SurfaceGrid* reach = nullptr,
                        const std::vector<std::vector<double>>* crossings = nullptr);

// The last crossing along each grid direction of the atom's surface in the
// table, while that surface is the one the search stored it with; null when
// unknown.
const SurfaceGrid* surface_reach(const InteratomicSurfaceTable& table, int atom);

// Every crossing along each grid direction (by i + (n_theta + 1) j) of the
// atom's surface in the table, while that surface is the one the search
// stored them with; null when unknown.
const std::vector<std::vector<double>>* surface_crossings(const InteratomicSurfaceTable& table, int atom);

// A grid the surface search and the integration can use.
bool is_valid_surface_grid(int n_theta, int n_phi);

// Bond critical points (and maxima) of the total density between `atom` and
// every atom within the sum of their covalent radii + 0.5 Angstrom, replacing
// the contents of `list`; reports them.  A point that is not the crystal's
// (find_crystal_point) stays in `list` for the surface search but is
// reported on its own line (report_refused_point), not as a row of the
// table.  Returns the beta radius: the distance to the nearest point,
// NO_SURFACE_RADIUS when none was found.
double find_critical_points_around_atom(const JobInput& input, int atom, CriticalPointList& list, JobReport& report,
                                        JobProgress& progress);

enum class SurfaceOutcome {
    completed,
    cancelled,      // Cancel confirmed in the progress dialog
    no_neighbour,   // no critical point around the atom: no surface can be bracketed
    not_bracketed,  // a ray whose surface could not be bracketed
    bad_request,    // atom or grid outside the tables
};

struct SurfaceRun {
    SurfaceOutcome outcome = SurfaceOutcome::bad_request;
    SurfaceGrid grid;                            // first crossings; complete only when the outcome is `completed`
    SurfaceGrid reach;                           // last crossings: beyond the first where the ray re-enters the basin
    std::vector<std::vector<double>> crossings;  // every crossing, by i + (n_theta + 1) j
    int reentrant_directions = 0;
    double beta_radius = NO_SURFACE_RADIUS;
    double minimal_radius = NO_SURFACE_RADIUS;
    long long evaluations = 0;  // density evaluations
    double cpu_seconds = 0;
};

// The surface of `atom` on the n_theta x n_phi grid: h is the base length of
// a path step, tolerance the bracket width where a ray's bisection stops.
// Along each direction every crossing is found out to where no neighbouring
// ray reaches: a ray may leave the basin and enter it again.  The listing
// tells in how many directions it does;
// rCut of the input's settings bounds the search.  The critical points go to
// `points`, replacing its contents; the progress dialog is shown and Cancel ends
// the run.  The grid's start radius is the smallest radius found.  Failures
// are messages of the report; nothing is stored in the table here.
SurfaceRun compute_interatomic_surface(const JobInput& input, int atom, int n_theta, int n_phi, double h,
                                       double tolerance, CriticalPointList& points, JobReport& report,
                                       JobProgress& progress);

// What a finished part of an atom's surface tells of the space round its
// nucleus, by the cells of a theta-phi grid (theta i pi / n_theta, phi
// j 2 pi / n_phi).  Where a cell's four corner rays first cross the surface
// at radii within KNOWN_CELL_RATIO of each other, the points of the cell
// below the lowest of them, less KNOWN_CELL_MARGIN and the corners' spread,
// are in the basin; where each corner crosses only once, the points beyond
// the highest, plus the margin and the spread, are outside it.  A gradient
// path that enters either part ends there: its atom is known.
inline constexpr double KNOWN_CELL_RATIO = 1.05;
inline constexpr double KNOWN_CELL_MARGIN = 0.05;  // a share of the radius

struct KnownBasin {
    int n_theta = 0, n_phi = 0;          // 0: nothing known
    std::vector<double> inside_below;    // Angstrom, by cell i + n_theta j; 0 where nothing is known
    std::vector<double> outside_beyond;  // Angstrom; HUGE_VAL where nothing is known

    // +1 in the basin, -1 outside it, 0 unknown, for the point at offset d
    // (Angstrom, length r) from the nucleus.
    int side(const Vector3& d, double r) const;
};

// The known parts of a basin from the first and last crossings of the rays
// of an n_theta x n_phi grid, each (n_theta + 1) x (n_phi + 1) as in
// SurfaceGrid (column n_phi repeats column 0).  A radius not above zero is
// unknown; `last` may be empty (nothing known outside).
KnownBasin make_known_basin(int n_theta, int n_phi, const std::vector<double>& first, const std::vector<double>& last);

// A ball round a nucleus that lies wholly in its atom's basin: where the
// density's gradient points into the ball all over its sphere, every path
// that enters it stays in it and ends at the maximum within, the atom's (a
// bond point inside would send a path out through the sphere, against the
// gradient there; the cap below the nearest critical point known round the
// nucleus only spares the search spheres that would fail).  A path that
// enters the searched atom's ball ends inside, one that enters another
// atom's ends outside, whatever the shape of the surface between them.
//
// The sphere is sampled at BALL_THETA_POINTS Gauss-Legendre cosines times
// BALL_PHI_POINTS azimuths (about 40 directions a steradian) and passes
// where at every sample the gradient's component along the outward normal
// is below -BALL_MARGIN of its length.  Where the sphere first meets the
// basin's surface the gradient lies in the sphere's tangent plane; the
// margin fails a band round that place about as wide as the samples'
// spacing, so a sphere is refused before it reaches the surface between
// two samples.  Radii are tried from BALL_CAP_SHARE of the distance to the
// nearest critical point downwards, in BALL_RADII equal steps; the first
// that passes is the ball's.
inline constexpr double BALL_CAP_SHARE = 0.9;
inline constexpr int BALL_THETA_POINTS = 16;
inline constexpr int BALL_PHI_POINTS = 32;
inline constexpr double BALL_MARGIN = 0.25;
inline constexpr int BALL_RADII = 8;

struct VerifiedBall {
    int atom = 0;
    Vector3 centre{};
    double radius = 0;  // Angstrom; 0: no sphere up to the cap passed
};

// The largest radius of the tried ones (cap down to cap / BALL_RADII) whose
// sphere round `nucleus` passes, 0 when none does.  Adds the density
// evaluations to `evaluations`.
double verified_ball_radius(const JobInput& input, const Vector3& nucleus, double cap, long long& evaluations);

// The verified balls a search of `atom`'s surface ends paths in: the atom's
// own and one for each atom at the other end of a bond critical point in
// `points`, each capped by its distance to the nearest point of the list.
struct SurfaceBalls {
    VerifiedBall own;
    std::vector<VerifiedBall> others;  // only those with a radius
    long long evaluations = 0;
};
SurfaceBalls verified_surface_balls(const JobInput& input, int atom, const CriticalPointList& points);

// What tracing single rays of an atom's surface needs, taken when it is
// prepared; the density the rays follow is that of the job's input it was
// prepared from, which must outlive it.
struct SurfaceRaySearch {
    int atom = 0;  // 0: not prepared
    double beta_radius = NO_SURFACE_RADIUS;
    double h = 0, tolerance = 0;
    std::shared_ptr<const CriticalPointList> points;
    // The nucleus and rCut when it was prepared: the rays, traced on
    // workers, read these instead of the model store and the settings.
    Vector3 centre{};
    double r_cut = 0;
    const JobInput* input = nullptr;  // what the rays follow; outlives the search
    // Where the atom's surface is already known, if anywhere: paths end on
    // entering those parts.
    std::shared_ptr<const KnownBasin> known;
    SurfaceBalls balls;  // see verified_surface_balls()
};

// Finds the critical points around `atom` as find_critical_points_around_atom
// does, but without a report and into the search's own list.  False when
// there are none (no surface can be bracketed).  Reads `input` only and
// reports nothing, so it may run on any thread.
bool prepare_surface_ray_search(const JobInput& input, int atom, double h, double tolerance, SurfaceRaySearch& search);

// The rows of constant phi (n_phi of them, phi_j = j 2 pi / n_phi) of a
// surface grid round `centre` that the density maps onto each other: for
// each row the lowest row it is an image of under a turn about the z axis
// through the centre or a mirror in a plane holding that axis, by whole
// rows.  Such a symmetry of the atom's site leaves the surface's rays along
// an image row those of its own row; each candidate is kept only where the
// density and its gradient at sample points round the centre match their
// images to 1e-5 of their size.  Every row its own where nothing matches.
std::vector<int> symmetric_rows(const JobInput& input, const Vector3& centre, int n_phi);

// Beyond its first crossing a ray is probed at this step (Angstrom) for
// parts of the basin it enters again; a part thinner than this may be missed.
inline constexpr double SURFACE_PROBE_STEP = 0.1;
// The probes' step where the parts a ray enters again are known to be near:
// such a part thins out towards its edge, and the rays by its edge cross a
// thin end of it.
inline constexpr double REENTRANT_PROBE_STEP = 0.025;

// Every crossing of the surface along the unit vector u, in increasing
// radius: the basin holds the ray up to the first, and again from the second
// to the third, and so on.  Searched as a ray of compute_interatomic_surface
// from `guess` with a first bracket of `width`, then probed every
// `probe_step` from `low` (or from the last crossing, if lower) to `high` and
// on while the probes stay inside.  Empty when the surface could not be
// bracketed.  Re-entrant once the job input is complete.
std::vector<double> trace_surface_crossings(const SurfaceRaySearch& search, const Vector3& u, double guess,
                                            double width, double low, double high,
                                            double probe_step = SURFACE_PROBE_STEP);

// Every crossing along u as trace_surface_crossings finds them, but sampled
// only at the radii `probes` beyond the crossing searched from `guess`:
// where the rays around u are known, the middles of their parts inside and
// outside the basin tell which of those parts u passes through, at a few
// paths instead of a probe every step.
std::vector<double> trace_surface_crossings_near(const SurfaceRaySearch& search, const Vector3& u, double guess,
                                                 double width, const std::vector<double>& probes);
