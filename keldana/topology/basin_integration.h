// Integration of a property (or of 1, the volume) over atomic basins: inside
// the beta sphere of the atom with a fixed Gauss-Legendre product rule, and
// between the beta sphere and the interatomic surface with the cells'
// rule of angular_cells.h, over every part of each ray that belongs to the
// atom (a ray may leave the basin and enter it again).  Also the job of
// the integration dialog's "Start": the cluster around each selected atom,
// then its surface or its integral, with the report and the restored model.
#pragma once

#include "keldana/density/numeric_helpers.h"
#include "keldana/model/session_files.h"
#include "keldana/topology/angular_cells.h"
#include "keldana/topology/interatomic_surface.h"
#include "keldana/topology/job_rows.h"

#include <array>
#include <string>
#include <vector>

// Rules of the quadrature: the inner part's sizes and the radial counts.
inline constexpr int INNER_THETA_POINTS = 32;
inline constexpr int INNER_PHI_POINTS = 48;
inline constexpr int INNER_RADIAL_POINTS = 120;
inline constexpr int INNER_RADIAL_POINTS_HYDROGEN = 96;

// True for the sizes the Gauss-Legendre rule knows: 1, 2, every even number
// from 4 to 32, 36, 40, 48, 54, 64, 96 and 120.
bool is_gauss_legendre_size(int n);

// The n nodes on [-1, 1] in ascending order and their weights.
struct GaussLegendreRule {
    std::vector<double> nodes;
    std::vector<double> weights;
};

// The cached rule of size n (every size computed at the first call, on any
// thread, never changed afterwards, so any thread reads it without copying);
// null for any other size.
const GaussLegendreRule* gauss_legendre_rule(int n);

// Copies of the cached rule; false, with the vectors untouched, for any other
// size.
bool get_gauss_legendre_rule(int n, std::vector<double>& nodes, std::vector<double>& weights);

// The last results of each atom (1..120) and the dialog's selection; every
// model load clears them.
struct BasinIntegrationResults {
    std::array<double, MAX_SURFACE_ATOMS + 1> basin_property_integral{};
    std::array<double, MAX_SURFACE_ATOMS + 1> basin_volume{};
    std::array<int, MAX_SURFACE_ATOMS + 1> basin_selected{};
};

// The integrand code of the volume: 1 at every point.
inline constexpr int VOLUME_INTEGRAND = 0;

// The property a basin integral takes at a point: 1 for VOLUME_INTEGRAND,
// else the property evaluator's value of `code`.
double basin_integrand(const JobInput& input, const Vector3& point, int code);

// Evaluations of the integrand made so far (for the benchmark).
long long basin_integrand_count();

enum class BasinOutcome { completed, cancelled, refused };

// The integral of property `code` (0: the volume) over the basin of `atom`,
// whose surface is in the table: inside the beta sphere (the ball that
// touches the surface) with its own fixed rule, outside it with the cells'
// rule of angular_cells.h for the user's n_theta x n_phi points, cut up to
// `splits` times where the basin's extent jumps.  Shows the progress
// dialog; Cancel ends it.  Refused (with a message in the report) for an
// atom without a surface or sizes the rules do not know.
// With `rays` prepared for the atom (and the cluster it was prepared in),
// the rays the cells need are traced on the surface itself, and every part
// of a ray that lies in the basin is integrated; without, each direction
// takes one crossing, interpolated.
BasinOutcome integrate_property_in_basin(const JobInput& input, int atom, int n_theta, int n_phi, int code,
                                         const InteratomicSurfaceTable& table, double& result, JobReport& report,
                                         JobProgress& progress, const SurfaceRaySearch* rays = nullptr,
                                         int splits = DEFAULT_CELL_SPLITS);

enum class BasinJobMode { surfaces, property, volume };

// One "Start" of the integration dialog, its boxes already read.
struct BasinJobRequest {
    BasinJobMode mode = BasinJobMode::property;
    std::vector<int> atoms;        // independent atoms, in list order
    int n_theta = 32, n_phi = 48;  // the surface grid, or the outer rule's sizes
    double cluster_radius = 0;     // Angstrom: the cluster around each atom and rCut for the run
    double step_factor = 0.015;    // surfaces: base length of a path step
    double surface_tolerance = 0.0005;
    std::string surface_file;               // surfaces: the file written
    SessionFileLists held_files;            // surfaces: the session's files, which the file may not be
    int code = 3;                           // property mode: the property integrated
    int cell_splits = DEFAULT_CELL_SPLITS;  // integrals: cuts where the surface jumps
};

struct BasinJobResult {
    bool started = false;    // false: refused before any atom (reported)
    bool completed = false;  // every atom done
    std::vector<int> done;   // atoms whose surface or integral was finished
    double total = 0;
    double seconds = 0;
    long long evaluations = 0;
    std::vector<BasinRow> rows;  // the table's rows of the atoms integrated
};

// What a basin job fills: the program's table of surfaces, the surface
// search's critical points and the integrals of each atom.  The user's
// settings are not among them: the job's own copy takes the cluster radius
// as rCut.
struct BasinJobOutput {
    InteratomicSurfaceTable& table;
    CriticalPointList& surface_points;
    BasinIntegrationResults& results;
};

// Runs the job on the input its Start took, with rCut := the cluster radius; for
// each atom the cluster of symmetry images within that radius, made in a
// copy of the input's model, and that atom's own input made from it, then
// its surface (stored in the table and written to the file) or, when its
// surface is known, its integral (stored in the results); its lines and
// messages in `report`, its dialogs and Cancel through `progress`.  The model the input was taken from is never
// changed, nor is the user's critical-point list.  An integral over a
// surface read from a file that holds only each direction's first
// crossing says in the report that it assumes one crossing a direction.
BasinJobResult run_basin_job(const JobInput& input, const BasinJobRequest& request, const BasinJobOutput& output,
                             JobReport& report, JobProgress& progress);

// Checks a request's counts against the surface grid and the quadrature
// rules (surfaces: 4..96 theta and 6..120 phi intervals; integrals: sizes
// the rules know).
bool is_valid_basin_request(const BasinJobRequest& request);

// The name shown for the integrated quantity: " VOLUME  " or the property's
// label.
std::string basin_integral_name(BasinJobMode mode, int code, const PropertySelection& selection);
