/*
 * Traces gradient paths of a property in a map plane and writes them as blocks to the map file,
 * with atom and critical-point markers going to the post file. trace_gradient_trajectories first
 * picks the listed atoms and writes their markers. It then traces the "TP" paths that run down
 * from each atom, and for each bonded pair whose density critical point lies in the plane it
 * traces two "AS" paths down and two "BP" half paths up. All helpers share one TrajectoryRun,
 * which carries the frame, the settings, the windows, the open map stream, progress and the
 * capacity counters. The map file's window record must be written before any block, and both files
 * are replaced only at the end, by commit_in_order.
 */
#include "keldana/topology/gradient_trajectories.h"

#include "common/fortran_format.h"
#include "common/safe_write.h"
#include "common/worker_rows.h"
#include "keldana/density/eigen_solver.h"
#include "keldana/density/map_areas.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/density/property_table.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/newton_locator.h"
#include "keldana/topology/trajectory_files.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Code of the density: locate_plane_critical_point always searches the density's critical points,
// whatever property the paths follow.
constexpr int RHO = code_number(PropertyCode::rho);
constexpr double WINDOW_MARGIN = 0.5;     // Angstrom around the plane window
constexpr double CP_START_OFFSET = 0.03;  // first point of AS and BP paths from their critical point
constexpr double BOND_PATH_STEP = 0.02;   // fixed step of the BP paths
// Angstrom: a pair's critical point counts as in the plane only when its out-of-plane coordinate w
// is within this.
constexpr double MAX_CP_PLANE_DISTANCE = 0.1;
// Angstrom: two plane critical points closer than this in each of u, v and w are taken as the same
// point, whose paths are traced once.
constexpr double SAME_PLANE_POINT = 0.01;
constexpr double STEP_GROWTH = 0.2;  // a descending step grows by this fraction of the first
// climb_to_plane_maximum gives up, and the hydrogen gets no paths, after this many steps without
// the value dropping.
constexpr int MAX_CLIMB_STEPS = 200;
// A path whose steps neither store points nor leave the window ends here.
constexpr int MAX_PATH_STEPS = 100 * MAX_PATH_POINTS;
constexpr double PI = 3.14159265358979323846;

// r + factor*g; callers pass s/|g| as factor so that the step has length s in space.
Vector3 step_along(const Vector3& r, const Vector3& g, double factor)
{
    return {r[0] + factor * g[0], r[1] + factor * g[1], r[2] + factor * g[2]};
}

// Builds a fresh evaluator on each call, so every path step pays for constructing one; nothing is
// cached between calls.
double property_value(const JobInput& input, const Vector3& r, int code)
{
    return PropertyEvaluator(input, code).value(r);
}

// Mode +1 the gradient, -1 its negative; returns the norm.  The evaluator's
// gradient of the property, by its own rule.
double property_gradient(const JobInput& input, int mode, const Vector3& r, Vector3& g, int code)
{
    g = PropertyEvaluator(input, code).gradient(r);
    for (double& component : g)
        component *= mode;
    return std::sqrt(dot_product(g, g));
}

// A closed rectangle in plane coordinates, with inclusive bounds; run.window is the map, and
// run.margin is the same rectangle grown by WINDOW_MARGIN.
struct Window {
    double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    bool contains(double u, double v) const { return x_min <= u && u <= x_max && y_min <= v && v <= y_max; }
};

// Plane coordinates u, v, w of a density critical point, with its type name cut to six characters
// for the CP marker.
struct PlaneCriticalPoint {
    Vector3 plane{};
    std::string type_name;
};

// State shared by all helpers of one run; data points into the map file's SafeWrite stream and is
// reset before that file is committed.
struct TrajectoryRun {
    const JobInput* input = nullptr;  // the Start's: settings and selection
    int code = 0;
    MapFrame frame;
    TrajectorySettings settings;
    const MapPostAtoms* post = nullptr;  // the plane coordinates the map dialog gave the atoms
    Window window, margin;
    std::ostream* data = nullptr;
    JobReport* report = nullptr;      // the job's lines and messages
    JobProgress* progress = nullptr;  // its dialog and Cancel
    int shown_percent = 0;
    int cut_paths = 0;        // paths that reached MAX_PATH_POINTS
    int unlisted_points = 0;  // critical points beyond MAX_PLANE_CRITICAL_POINTS
};

// The shown percent only rises: for example 3 of 7 rows gives 300/7 = 42, and a later poll that
// computes 42 or less changes nothing.
void show_percent(TrajectoryRun& run, long long done, long long total)
{
    if (total <= 0)
        return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent > run.shown_percent) {
        run.shown_percent = percent;
        run.progress->set_percent(percent);
    }
}

void write_block(TrajectoryRun& run, const std::string& kind, const std::vector<PlanePoint>& points, int number)
{
    write_records(*run.data, trajectory_block_records(kind, points, number));
}

// Stores a point unless the path is full; false (the path counted as cut)
// when it is.
bool store_point(int& cut_paths, std::vector<PlanePoint>& points, double u, double v)
{
    // The cap also counts the origin stored first, so a path holds at most MAX_PATH_POINTS points
    // in all, and each refusal adds one to the cut count.
    if (static_cast<int>(points.size()) >= MAX_PATH_POINTS) {
        ++cut_paths;
        return false;
    }
    points.push_back({u, v});
    return true;
}

// A path down the property in the plane from (u, v); the origin opens the
// path, points nearer to it than min_distance are passed over.  False when
// keep_going() said to stop.
template <typename KeepGoing>
bool trace_descending_path(const TrajectoryRun& run, const Vector3& origin, double u, double v, double min_distance,
                           std::vector<PlanePoint>& points, int& cut_paths, KeepGoing keep_going)
{
    // The stored path opens with its origin (an atom or a critical point) while the walk starts
    // from (u, v), offset from it.
    points.assign(1, {origin[0], origin[1]});
    double s = run.settings.path_step;
    // Sentinels: a value of 1e30 and a zero gradient let the first step pass the value-rise and
    // reversal tests below.
    double previous_value = 1e30;
    Vector3 previous_gradient{};
    for (int step = 0; step < MAX_PATH_STEPS; ++step) {
        if (!keep_going())
            return false;
        const Vector3 r = plane_point(run.frame, u, v);
        const double f = property_value(*run.input, r, run.code);
        Vector3 g{};
        const double norm = property_gradient(*run.input, -1, r, g, run.code);
        // The walk ends at a flat point (norm not above path_end_value), at a non-finite gradient,
        // when the direction turns back by more than 90 degrees (stepping over a minimum), or when
        // the value rises.
        if (!(norm > run.settings.path_end_value) || !std::isfinite(norm) || dot_product(g, previous_gradient) < 0 ||
            f > previous_value)
            break;
        previous_value = f;
        previous_gradient = g;
        // A step of length s down the gradient in space, taken back to plane coordinates; only u
        // and v carry on, so the walk stays in the plane.
        const Vector3 next = plane_coordinates(run.frame, step_along(r, g, s / norm));
        if (!run.margin.contains(next[0], next[1]))
            break;
        // The step grows linearly: with path_step 0.01 the steps are 0.01, 0.012, 0.014 and so on.
        s += STEP_GROWTH * run.settings.path_step;
        u = next[0];
        v = next[1];
        // Between the window and the margin the walk goes on, but stores nothing; a point past the
        // margin ends the path.
        if (!run.window.contains(u, v))
            continue;
        // Points still within min_distance of the origin are not stored, so that a path does not
        // crowd back around its centre.
        if (std::hypot(u - origin[0], v - origin[1]) < min_distance)
            continue;
        if (!store_point(cut_paths, points, u, v))
            break;
    }
    // True also when the path ended on its own tests or at the point cap; only keep_going()
    // returning false gives false.
    return true;
}

// Half a bond path up the property from the plane point (u, v, w), in space,
// with a fixed step.  False when the run was cancelled.
bool trace_bond_path_half(TrajectoryRun& run, const Vector3& origin, double u, double v, double w,
                          std::vector<PlanePoint>& points)
{
    // Unlike the descending paths, w carries on from step to step, so the half path follows the
    // gradient in space and only its projection is stored.
    points.assign(1, {origin[0], origin[1]});
    Vector3 previous_gradient{};
    for (int step = 0; step < MAX_PATH_STEPS; ++step) {
        if (!run.progress->keep_going(*run.report))
            return false;
        const Vector3 r = plane_point(run.frame, u, v, w);
        Vector3 g{};
        const double norm = property_gradient(*run.input, 1, r, g, run.code);
        // Ends at a maximum (zero norm), on a non-finite gradient, or when the gradient turns
        // back, which happens as the path passes the nucleus.
        if (!(norm > 0) || !std::isfinite(norm) || dot_product(g, previous_gradient) < 0)
            break;
        previous_gradient = g;
        // Fixed BOND_PATH_STEP of 0.02 A up the gradient (mode +1), however steep the property is.
        const Vector3 next = plane_coordinates(run.frame, step_along(r, g, BOND_PATH_STEP / norm));
        if (!run.margin.contains(next[0], next[1]))
            break;
        if (!store_point(run.cut_paths, points, next[0], next[1]))
            break;
        u = next[0];
        v = next[1];
        w = next[2];
    }
    return true;
}

// Plane coordinates of atom a: the map dialog's, or projected when it gave none.
Vector3 atom_plane_coordinates(const TrajectoryRun& run, const WorkingAtomSet& atoms, int a)
{
    // Atoms are numbered from 1; numbers up to min(post_atom_count, MAX_POST_ATOMS) take the
    // dialog's u, v, w, and later atoms are projected from the model.
    const MapPostAtoms& post = *run.post;
    if (a <= std::min(post.post_atom_count, MAX_POST_ATOMS))
        return {post.plane_u[a], post.plane_v[a], post.plane_w[a]};
    return plane_coordinates(run.frame, working_atom_position(atoms, a));
}

bool is_hydrogen(const WorkingAtomSet& atoms, int a)
{
    return atoms.atomic_number[a] == 1;
}

// Atoms whose paths are traced: active, near the plane and within the margin.
std::vector<int> plane_atom_list(const TrajectoryRun& run, const WorkingAtomSet& atoms)
{
    // For properties flagged potential_cell the candidates are the dialog's post atoms, otherwise
    // every working atom; the count is clamped to 0..MAX_WORKING_ATOMS.
    int candidates = property_facts(run.code).potential_cell ? run.post->post_atom_count : atoms.atom_count;
    candidates = std::clamp(candidates, 0, MAX_WORKING_ATOMS);
    std::vector<int> list;
    for (int a = 1; a <= candidates; ++a) {
        const Vector3 p = atom_plane_coordinates(run, atoms, a);
        // Listed only when in the selected subset, within out_of_plane_distance of the plane and
        // inside the margin; atoms just outside the window still send paths into it.
        if (atoms.subset_mask[a] != 0 && std::abs(p[2]) <= run.settings.out_of_plane_distance &&
            run.margin.contains(p[0], p[1]))
            list.push_back(a);
    }
    return list;
}

// The "TP" paths around every listed atom; false when cancelled (the paths
// finished before the first unfinished one are written).  The paths are
// traced on the worker threads for the properties that allow it and
// written in order, so every thread count gives the same file.
bool trace_atom_paths(TrajectoryRun& run, const WorkingAtomSet& atoms, const std::vector<int>& list, int path_count)
{
    struct Path {
        Vector3 origin{};
        double angle = 0;
        int number = 0;
        std::vector<PlanePoint> points;
        int cut = 0;
        bool done = false;
    };
    std::vector<Path> paths;
    for (size_t k = 1; k <= list.size(); ++k) {
        const int a = list[k - 1];
        run.progress->set_line(1, format_line("(' atom ',I3)", {static_cast<int>(k)}));
        Vector3 origin = atom_plane_coordinates(run, atoms, a);
        // A hydrogen's paths start from the property's maximum reached by climbing from its
        // position; when the climb fails, that atom gets no paths.
        if (is_hydrogen(atoms, a) && !climb_to_plane_maximum(*run.input, run.frame, run.settings.path_step, origin[0],
                                                             origin[1], origin[2], run.code))
            continue;
        // path_count paths evenly spaced by angle 2*pi*p/path_count, p = 1..path_count: with 4
        // paths they leave at 90, 180, 270 and 360 degrees.
        for (int p = 1; p <= path_count; ++p)
            paths.push_back({origin, 2.0 * PI * p / path_count, p, {}, 0, false});
    }
    const int count = static_cast<int>(paths.size());
    // Each worker writes only its own Path entry; the paths were all built before run_rows starts,
    // so the vector is not resized while they run.
    auto trace = [&run, &paths](int k, RowControl& control) {
        Path& path = paths[k];
        const double start = run.settings.path_start;
        path.done = trace_descending_path(run, path.origin, path.origin[0] + start * std::cos(path.angle),
                                          path.origin[1] + start * std::sin(path.angle), start, path.points, path.cut,
                                          [&control] { return control.keep_going(); });
    };
    // The path line shows done % path_count + 1, i.e. the number of the next path within an atom's
    // set, assuming the rows finish roughly in order.
    auto poll = [&run, count, path_count](int done) {
        run.progress->set_line(2, format_line("('path =',I3)", {path_count > 0 ? done % path_count + 1 : 0}));
        show_percent(run, done, count);
        return run.progress->keep_going(*run.report);
    };
    int threads = 0;
    // Properties that are not reentrant pass 0 threads to run_rows.
    if (is_reentrant_property(run.code))
        threads = worker_thread_count();
    const bool completed = run_rows(count, threads, trace, poll, [&run] { run.progress->finished_while_asked(); });
    // Written in list order up to the first unfinished path, so a cancelled run writes a leading
    // run of paths; cut counts are added only for written paths.
    for (const Path& path : paths) {
        if (!path.done)
            break;
        run.cut_paths += path.cut;
        write_block(run, "TP", path.points, path.number);
    }
    return completed;
}

// The density critical point between atoms a and b in the plane, when there
// is one of type (3,-3) or (3,-1).
bool locate_plane_critical_point(TrajectoryRun& run, const WorkingAtomSet& atoms, int a, int b,
                                 PlaneCriticalPoint& found)
{
    const Vector3 ra = working_atom_position(atoms, a);
    const Vector3 rb = working_atom_position(atoms, b);
    // The Newton start lies on the line a-b, at 0.2 of the way from a when a is hydrogen, else at
    // the midpoint: for a 1.0 A bond from an H atom, 0.2 A from the H.
    const double fraction = is_hydrogen(atoms, a) ? 0.2 : 0.5;
    Vector3 p{ra[0] + fraction * (rb[0] - ra[0]), ra[1] + fraction * (rb[1] - ra[1]),
              ra[2] + fraction * (rb[2] - ra[2])};
    double value = 0, gradient_norm = 0;
    Matrix3 hessian;
    // Starts as failure, so the pair is rejected unless the locator reports convergence.
    int not_converged = 1;
    locate_critical_point_newton(*run.input, p, value, gradient_norm, hessian, not_converged, RHO);
    if (not_converged != 0)
        return false;
    std::array<double, 3> lambda{};
    if (solve_symmetric_eigenproblem(hessian, lambda) != 0)
        return false;
    const int type = classify_critical_point(lambda);
    // Only types 1 and 2 of classify_critical_point go on; every other type, and a failed
    // eigensolve, gives no plane point.
    if (type < 1 || type > 2)
        return false;
    found.plane = plane_coordinates(run.frame, p);
    found.type_name = critical_point_type_name(type).substr(0, 6);
    // found is filled before the plane test, but callers use it only when this returns true.
    return std::abs(found.plane[2]) <= MAX_CP_PLANE_DISTANCE;
}

bool pair_is_bonded(const StructureModel& model, int a, int b)
{
    const WorkingAtomSet& atoms = model.atoms;
    const AtomTypeTable& types = model.atom_types;
    // Type indices are clamped into 0..MAX_ATOM_TYPES before indexing the radius tables.
    const int ta = std::clamp(atoms.atom_type_index[a], 0, MAX_ATOM_TYPES);
    const int tb = std::clamp(atoms.atom_type_index[b], 0, MAX_ATOM_TYPES);
    // With a hydrogen the sum of the type radii, otherwise the covalent radii plus 0.5 A: radii of
    // 0.77 and 0.77 give 2.04 A.
    const double threshold = is_hydrogen(atoms, a) || is_hydrogen(atoms, b)
                                 ? types.type_radius[ta] + types.type_radius[tb]
                                 : types.type_covalent_radius[ta] + types.type_covalent_radius[tb] + 0.5;
    const Vector3 ra = working_atom_position(atoms, a);
    const Vector3 rb = working_atom_position(atoms, b);
    return std::hypot(ra[0] - rb[0], ra[1] - rb[1], ra[2] - rb[2]) <= threshold;
}

// The "AS" and "BP" paths of every bonded pair whose critical point lies in
// the plane; false when cancelled.
bool trace_pair_paths(TrajectoryRun& run, const StructureModel& model, const std::vector<int>& list,
                      std::vector<PlaneCriticalPoint>& plane_points)
{
    const WorkingAtomSet& atoms = model.atoms;
    const long long length = static_cast<long long>(list.size());
    // Number of pairs, n(n-1)/2: 5 listed atoms give 10; each pair counts toward the percent
    // whether or not it is bonded.
    const long long total = length * (length - 1) / 2;
    long long pairs_done = 0;
    std::vector<PlanePoint> points;
    for (long long i = 0; i < length; ++i) {
        run.progress->set_line(1, format_line("(' atom ',I3)", {static_cast<int>(i + 1)}));
        for (long long j = i + 1; j < length; ++j) {
            show_percent(run, ++pairs_done, total);
            const int a = list[i];
            const int b = list[j];
            PlaneCriticalPoint cp;
            if (!pair_is_bonded(model, a, b) || !locate_plane_critical_point(run, atoms, a, b, cp))
                continue;
            const bool seen = std::any_of(plane_points.begin(), plane_points.end(), [&cp](const PlaneCriticalPoint& e) {
                return std::abs(e.plane[0] - cp.plane[0]) < SAME_PLANE_POINT &&
                       std::abs(e.plane[1] - cp.plane[1]) < SAME_PLANE_POINT &&
                       std::abs(e.plane[2] - cp.plane[2]) < SAME_PLANE_POINT;
            });
            // Past MAX_PLANE_CRITICAL_POINTS a point is counted as unlisted instead of stored;
            // points already seen are stored too, but their paths are not traced again.
            if (static_cast<int>(plane_points.size()) >= MAX_PLANE_CRITICAL_POINTS)
                ++run.unlisted_points;
            else
                plane_points.push_back(cp);
            if (seen)
                continue;
            const Vector3& c = cp.plane;
            const Vector3 pa = atom_plane_coordinates(run, atoms, a);
            const double du = c[0] - pa[0];
            const double dv = c[1] - pa[1];
            const double length_a = std::hypot(du, dv);
            // a0 is the direction from atom a to the critical point in [0, 2*pi): acos gives [0,
            // pi] and a negative dv reflects it; when the two coincide, a0 is 0.
            double a0 = length_a > 0 ? std::acos(std::clamp(du / length_a, -1.0, 1.0)) : 0.0;
            if (dv < 0)
                a0 = 2.0 * PI - a0;
            double angle = a0;
            for (int q = 1; q <= 2; ++q) {
                // q = 1 gives a0 + pi/2 and q = 2 adds pi more, a0 + 3*pi/2, so both AS paths
                // leave at right angles to the bond direction; one subtraction of 2*pi is enough,
                // because a0 is below 2*pi.
                angle += q * PI / 2.0;
                if (angle > 2.0 * PI)
                    angle -= 2.0 * PI;
                run.progress->set_line(2, format_line("('a.s. path ',I2)", {q}));
                // The same points vector is reused for each block; trace_descending_path reassigns
                // it, so no path leaks into the next.
                if (!trace_descending_path(run, c, c[0] + CP_START_OFFSET * std::cos(angle),
                                           c[1] + CP_START_OFFSET * std::sin(angle), run.settings.path_start, points,
                                           run.cut_paths, [&run] { return run.progress->keep_going(*run.report); }))
                    return false;
                write_block(run, "AS", points, q);
            }
            for (int q = 1; q <= 2; ++q) {
                // q = 1 heads along a0, toward the far side of atom a's direction, and q = 2 along
                // a0 + pi, so the two halves climb to the two ends of the bond path.
                double bond_angle = a0 + (q - 1) * PI;
                if (bond_angle > 2.0 * PI)
                    bond_angle -= 2.0 * PI;
                run.progress->set_line(2, format_line("('bond path ',I2)", {q}));
                // Starts at the critical point's own w, so the climb can leave the plane toward
                // atoms that lie off it.
                if (!trace_bond_path_half(run, c, c[0] + CP_START_OFFSET * std::cos(bond_angle),
                                          c[1] + CP_START_OFFSET * std::sin(bond_angle), c[2], points))
                    return false;
                write_block(run, "BP", points, q);
            }
        }
    }
    return true;
}

// Lines for the limits the run met: a path count above MAX_PATHS_PER_CENTRE, paths cut at
// MAX_PATH_POINTS, and critical points beyond MAX_PLANE_CRITICAL_POINTS.
void report_capacities(JobReport& report, const TrajectoryRun& run, int requested_paths)
{
    if (requested_paths > MAX_PATHS_PER_CENTRE)
        report.line(format_line("(' Paths per atom limited to ',I3,' (',I6,' asked)')",
                                {MAX_PATHS_PER_CENTRE, requested_paths}));
    if (run.cut_paths > 0)
        report.line(format_line("(' Paths cut at ',I4,' points: ',I6)", {MAX_PATH_POINTS, run.cut_paths}));
    if (run.unlisted_points > 0)
        report.line(format_line("(' Critical points in the plane beyond ',I3,' not marked: ',I6)",
                                {MAX_PLANE_CRITICAL_POINTS, run.unlisted_points}));
}

}  // namespace

bool has_gradient_trajectories(int code)
{
    return property_facts(code).gradient_paths;
}

void switch_on_trajectory_search_filters(CriticalPointSearchSettings& filters)
{
    // Turns on the search_hh and hbond_angle_filter settings of a critical-point search, leaving
    // the other filters as they were.
    filters.search_hh = 1;
    filters.hbond_angle_filter = 1;
}

TrajectoryOutcome trace_gradient_trajectories(const MapJob& job, const TrajectorySettings& settings,
                                              const MapDefinition& definition, int code, JobReport& report,
                                              JobProgress& progress)
{
    if (!has_gradient_trajectories(code)) {
        // The dialog offers no trajectories of these; a Start that reaches
        // here says which property it refused.
        std::string label = property_label(code, job.input->selection);
        // The label is trimmed of surrounding spaces only for this message; the progress titles
        // below use it untrimmed.
        label.erase(0, label.find_first_not_of(' '));
        label.erase(label.find_last_not_of(' ') + 1);
        report.message("No gradient trajectories are traced for the property " + label + ".");
        return TrajectoryOutcome::not_traced;
    }

    TrajectoryRun run;
    run.input = job.input.get();
    run.code = code;
    run.frame = job.frame;
    run.settings = settings;
    run.post = job.post;
    run.report = &report;
    run.progress = &progress;
    run.window = {definition.x_min, definition.x_max, definition.y_min, definition.y_max};
    // The margin extends the map window by WINDOW_MARGIN on every side: a window of 0..5 A gives a
    // margin of -0.5..5.5 A.
    run.margin = {definition.x_min - WINDOW_MARGIN, definition.x_max + WINDOW_MARGIN, definition.y_min - WINDOW_MARGIN,
                  definition.y_max + WINDOW_MARGIN};
    const int requested_paths = run.settings.path_count;
    // Counts above MAX_PATHS_PER_CENTRE are clamped and reported at the end; a negative count
    // gives no TP paths.
    const int path_count = std::clamp(requested_paths, 0, MAX_PATHS_PER_CENTRE);

    const StructureModel& model = *job.model;
    const WorkingAtomSet& atoms = model.atoms;
    const std::vector<int> list = plane_atom_list(run, atoms);

    // Both files go to temporaries and replace the old ones at the end,
    // after a cancel too (as far as the run came); a failure leaves the old
    // files as they were.
    SafeWrite post(job.post_file_name);
    if (!post.is_open()) {
        report.message(post.error());
        return TrajectoryOutcome::file_error;
    }
    std::vector<PostMarker> markers;
    for (int a : list) {
        const Vector3 p = atom_plane_coordinates(run, atoms, a);
        if (run.window.contains(p[0], p[1]))
            markers.push_back({std::string(atoms.atom_label[a].data(), 8), p[0], p[1]});
    }
    write_records(post.stream(), post_section_records("ATOMS", markers));

    SafeWrite data(job.map_file_name);
    if (!data.is_open()) {
        report.message(data.error());
        return TrajectoryOutcome::file_error;
    }
    run.data = &data.stream();
    // The window record opens the map file, ahead of every path block.
    write_records(*run.data,
                  {trajectory_window_record(definition.x_min, definition.x_max, definition.y_min, definition.y_max)});

    const std::string name = property_label(code, job.input->selection);
    progress.open(name + " Gradient path trajectory calculating.  Please, wait...");
    bool completed = trace_atom_paths(run, atoms, list, path_count);
    std::vector<PlaneCriticalPoint> plane_points;
    if (completed) {
        progress.open(name + ": AS and BP trajectory calculating.  Please, wait...");
        // The second dialog counts pairs from zero, so the percent already shown for the atom
        // paths is forgotten.
        run.shown_percent = 0;
        completed = trace_pair_paths(run, model, list, plane_points);
    }
    // CP markers are written only after both stages completed, and only for points within
    // out_of_plane_distance and inside the window.
    if (completed && !plane_points.empty()) {
        std::vector<PostMarker> cp_markers;
        for (const PlaneCriticalPoint& cp : plane_points)
            if (std::abs(cp.plane[2]) <= run.settings.out_of_plane_distance &&
                run.window.contains(cp.plane[0], cp.plane[1]))
                cp_markers.push_back({cp.type_name, cp.plane[0], cp.plane[1]});
        write_records(post.stream(), post_section_records("CP", cp_markers));
    }
    progress.close();
    report_capacities(report, run, requested_paths);

    // The stream belongs to data's SafeWrite, which commit_in_order replaces, so the run stops
    // referring to it first.
    run.data = nullptr;
    std::string error;
    if (!commit_in_order(data, post, error)) {
        report.message(error);
        return TrajectoryOutcome::file_error;
    }
    // A cancelled run still commits what it wrote and reports cancelled; only a failed open or
    // commit gives file_error.
    return completed ? TrajectoryOutcome::completed : TrajectoryOutcome::cancelled;
}

bool trace_gradient_trajectories_in_plane(const MapJob& job, const TrajectorySettings& settings,
                                          const MapDefinition& definition, int code, JobReport& report,
                                          JobProgress& progress)
{
    // True only for a completed run; a refused property, a cancel and a file error all give false.
    return trace_gradient_trajectories(job, settings, definition, code, report, progress) ==
           TrajectoryOutcome::completed;
}

bool climb_to_plane_maximum(const JobInput& input, const MapFrame& frame, double step, double& u, double& v, double& w,
                            int code)
{
    // The climb starts in the plane at (u, v); the w passed in is not read, only overwritten with
    // the result.
    const Vector3 start = plane_point(frame, u, v);
    // The first step is judged against the spherical property's value at the start for all but the
    // energy densities, which compare their own value.
    double previous_value = !is_energy_density(code)
                                ? property_value(input, start, code_number(PropertyCode::spherical))
                                : property_value(input, start, code);
    Vector3 g{};
    double norm = property_gradient(input, -1, start, g, code);
    if (!(norm > 0) || !std::isfinite(norm))
        return false;
    // The step grows by half the first each time: with step 0.01 the steps are 0.01, 0.015, 0.02
    // and so on.
    double t = step;
    const double increment = 0.5 * step;
    Vector3 previous = start;
    Vector3 r = step_along(start, g, t / norm);
    double value = property_value(input, r, code);
    norm = property_gradient(input, 1, r, g, code);
    // Goes on while the value does not drop; the first drop leaves previous as the highest point
    // reached, which becomes the result.
    for (int steps = 0; value >= previous_value; ++steps) {
        if (steps >= MAX_CLIMB_STEPS)
            return false;
        previous_value = value;
        previous = r;
        if (!(norm > 0) || !std::isfinite(norm))
            break;  // a flat point: the maximum itself
        t += increment;
        r = step_along(r, g, t / norm);
        value = property_value(input, r, code);
        norm = property_gradient(input, 1, r, g, code);
    }
    // The point returned is in plane coordinates, w included, so that a hydrogen's paths start at
    // the maximum's own height above or below the plane.
    const Vector3 reached = plane_coordinates(frame, previous);
    u = reached[0];
    v = reached[1];
    w = reached[2];
    return true;
}
