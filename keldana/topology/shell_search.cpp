/*
 * Searches a spherical-polar grid round one atom for critical points of property `code`. Grid
 * points are generated in scan order in blocks of SHELL_BLOCK; each point whose gradient norm is
 * below `cut` starts a Newton search. The searches of a block are handed to `run_starts_in_order`
 * and then reported one by one in scan order. Each converged point is stored in the shared
 * critical point list, or skipped when this search already found it. The run ends on a stop, a
 * full list or the end of the grid, and then prints the angles between the points found and the
 * counts of failed and refused starts.
 */
#include "keldana/topology/shell_search.h"

#include "common/fortran_format.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/critical_point_report.h"
#include "keldana/topology/newton_locator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double TWO_PI = 2 * std::numbers::pi;
constexpr double PI = std::numbers::pi;
constexpr double RADIANS_TO_DEGREES = 180 / std::numbers::pi;
// Only atoms closer than this are taken as the nearest neighbour: `bound` starts at it, so an atom
// farther away leaves `neighbour` at 0.
constexpr double NEIGHBOUR_LIMIT = 2.0;  // Angstrom
// Resetting the running minimum to this makes the next grid point's |grad f| print whatever its
// size.
constexpr double NO_MINIMUM = 1.0e6;
// Grid points located at a time: the results of a block wait for their report.
constexpr std::size_t SHELL_BLOCK = 4096;
constexpr const char* GRID_HEADING = "     r/A    theta/deg.  phi/deg.       |Grad(f)|";

double arc_cosine_degrees(double c)
{
    // The clamp keeps a cosine that rounding pushed just past ±1 from giving NaN.
    return std::acos(std::clamp(c, -1.0, 1.0)) * RADIANS_TO_DEGREES;
}

// Number of grid values from a start in steps of `step` (the counts of the
// radial, polar and azimuthal loops), rounding errors aside.
int grid_count(double span_plus_step, double step)
{
    // The 1e-9 keeps a quotient that rounding leaves just under a whole number from losing one
    // value. Example: n_theta = 5 gives d_theta = pi/4, and (pi/4 + pi)/(pi/4) = 5 polar values, 0
    // to pi.
    const double n = std::floor(span_plus_step / step + 1e-9);
    // NaN, infinite, zero or negative counts give an empty loop.
    if (!std::isfinite(n) || n < 1)
        return 0;
    // The cap keeps the cast within int.
    return n > 1e8 ? 100000000 : static_cast<int>(n);
}

// Lists the point (a new entry, or over the entry `known` listed before the
// search) and hands its row (kept in `rows`); the entry's number, 0 when the
// list is full.
int store_shell_point(JobReport& report, JobProgress& progress, std::vector<ShellPointRow>& rows,
                      const WorkingAtomSet& atoms, CriticalPointList& list, const LocatedPoint& located, int atom,
                      double d, int known, int code)
{
    const Vector3& p = located.position;
    CriticalPoint cp;
    cp.lambda = located.lambda;
    cp.eigenvectors = located.eigenvectors;
    cp.distance = d;
    cp.atom1 = atom;
    cp.atom2 = 0;
    cp.property_code = code;
    cp.x = p[0];
    cp.y = p[1];
    cp.z = p[2];
    cp.type = located.type;
    // The entry's number, or 0 when the list has no room; on 0 nothing is reported.
    const int n = store_critical_point(atoms, list, cp, known);
    if (n == 0)
        return 0;
    report.pane("");
    rows.push_back({atom_label_text(atoms, atom), p, located.f, located.del2f, d, cp.lambda, n == 1 && known == 0});
    hand_row(progress, report, rows.back());
    write_crystal_values(report, located, PrintedPlaces{3, 3, 3, 0});
    // A point matching an entry listed before the search gets a line naming that entry in both
    // pane and listing.
    if (known != 0) {
        report.pane(same_point_line(known));
        report.listing(same_point_line(known));
    }
    report.listing("");
    return n;
}

// The directions of the search's points seen from their atom, their angles
// with the atom's nearest neighbour and with each other.
void analyse_shell_points(JobReport& report, const WorkingAtomSet& atoms, CriticalPointList& list,
                          const std::vector<int>& numbers, int centre_atom)
{
    // The pair loop below covers every listed point up to this count, including points listed
    // before this search that already carry a direction.
    const int count = std::min(list.cp_count, MAX_CRITICAL_POINTS);
    report.pane("");
    report.pane(" Analysis of CP geometry (degrees, Angstroms): ");
    report.listing("");
    report.listing(" Analysis of CP geometry (degrees, Angstroms): ");
    report.listing("");
    report.pane("");
    // Directions are set only for this search's points, in `numbers`.
    for (const int k : numbers) {
        CriticalPoint& cp = list.points[k];
        const int a = cp.atom1;
        if (a < 1 || a > atoms.atom_count)
            continue;
        const Vector3 ra = working_atom_position(atoms, a);
        const Vector3 pk{cp.x, cp.y, cp.z};
        const Vector3 to_cp = vector_difference(pk, ra);
        const double d = vector_length(to_cp);
        // A point on the nucleus gets no direction, and so is left out of both angle loops.
        cp.direction = d > 0 ? Vector3{to_cp[0] / d, to_cp[1] / d, to_cp[2] / d} : Vector3{};
        cp.has_direction = d > 0;
        int neighbour = 0;
        double bound = NEIGHBOUR_LIMIT;
        for (int i = 1; i <= atoms.atom_count; ++i) {
            if (i == a)
                continue;
            const double r = point_distance(working_atom_position(atoms, i), ra);
            if (r < bound) {
                bound = r;
                neighbour = i;
            }
        }
        if (neighbour == 0 || !cp.has_direction || bound <= 0)
            continue;  // no neighbour to measure the direction against
        const Vector3 bond = vector_difference(working_atom_position(atoms, neighbour), ra);
        // The bond vector dotted with the unit direction, divided by the bond length `bound`,
        // gives the cosine of the angle.
        const double cosine =
            (bond[0] * cp.direction[0] + bond[1] * cp.direction[1] + bond[2] * cp.direction[2]) / bound;
        const std::string line = format_line(
            "(' Angle between ',A6,'-',A6,' and ',A6,'-CP',I2,': ',F7.2,'  distance ',A6,'-CP',I2,"
            "': ',F7.3)",
            {atom_label_text(atoms, a), atom_label_text(atoms, neighbour), atom_label_text(atoms, a), k,
             arc_cosine_degrees(cosine), atom_label_text(atoms, neighbour), k,
             point_distance(working_atom_position(atoms, neighbour), pk)});
        report.pane(line);
        report.listing(line);
    }
    report.pane("");
    report.listing("");
    const std::string centre = atom_label_text(atoms, centre_atom);
    for (int k = 1; k <= count; ++k) {
        const CriticalPoint& a = list.points[k];
        if (!a.has_direction)
            continue;
        for (int l = k + 1; l <= count; ++l) {
            const CriticalPoint& b = list.points[l];
            if (!b.has_direction)
                continue;
            const double cosine =
                a.direction[0] * b.direction[0] + a.direction[1] * b.direction[1] + a.direction[2] * b.direction[2];
            const std::string line = format_line(
                "(' Angle between ',A6,'-CP',I2,' and ',A6,'-CP',I2,': ',F7.2,'  distance CP',I2,'-CP',I2,': ',"
                "F7.3)",
                {centre, k, centre, l, arc_cosine_degrees(cosine), k, l,
                 compute_distance(a.x, a.y, a.z, b.x, b.y, b.z)});
            report.pane(line);
            report.listing(line);
        }
    }
}

}  // namespace

ShellSearchResult search_critical_points_in_shell(const JobInput& input, CriticalPointList& list, bool trace,
                                                  const ShellSearchParameters& parameters, int code, JobReport& report,
                                                  JobProgress& progress, const SearchExecution& execution)
{
    ShellSearchResult result;
    const WorkingAtomSet& atoms = input.model.atoms;
    const int a = parameters.atom;

    // Stopping is allowed only for the length of the search; it is switched off again before
    // returning.
    progress.allow_stop(true);
    report.listing("");
    report.listing(property_derivatives_are_analytic(input, code) ? " * Analytic derivatives will be used  *"
                                                                  : " * Numerical derivatives will be used  *");
    // List entries numbered above `first` were added by this search.
    const int first = list.cp_count;

    // An invalid atom or fewer than 2 polar or azimuthal values leave every count 0. Then no grid
    // point is made and only the closing counts are written.
    const bool valid = a >= 1 && a <= atoms.atom_count && parameters.n_theta >= 2 && parameters.n_phi >= 2;
    const double r_min = parameters.r_min;
    const double r_max = parameters.r_max;
    // With one radial value or fewer the step is 1.0, so r_min == r_max gives a single shell.
    const double d_r = parameters.n_rad > 1 ? (r_max - r_min) / (parameters.n_rad - 1) : 1.0;
    const double d_phi = valid ? TWO_PI / (parameters.n_phi - 1) : 1.0;
    const double d_theta = valid ? PI / (parameters.n_theta - 1) : 1.0;
    // A zero step (r_max == r_min with n_rad > 1) gives no shells rather than a division by zero.
    const int n_r = valid && d_r != 0 ? grid_count(r_max - r_min + d_r, d_r) : 0;
    const int n_t = valid ? grid_count(d_theta + PI, d_theta) : 0;
    // 2pi/d_phi = n_phi - 1 values: phi = 2pi is left out because it repeats phi = 0.
    const int n_p_ring = valid ? grid_count(TWO_PI, d_phi) : 0;
    report.pane(GRID_HEADING);

    // The grid points in the order of the scan, taken a block at a time.
    struct GridStart {
        double r = 0, theta = 0, phi = 0;
        Vector3 p{};
        double g_norm = 0;
        bool started = false;
        LocatedPoint located;
    };
    const Vector3 centre = valid ? working_atom_position(atoms, a) : Vector3{};
    int ir = 0, it = 0, ip = 0;
    // At the poles all azimuths meet, so one point stands for the ring. Example: with n_theta = 5,
    // it = 0 and it = 4 (theta = pi > 3.14) give one point each.
    const auto points_at = [&](int polar) {
        const double theta = polar * d_theta;
        return theta < 0.001 || theta > 3.14 ? 1 : n_p_ring;
    };
    // The next block of the grid; empty at its end.
    std::vector<GridStart> grid;
    // ir, it and ip persist between calls, so each block resumes the scan where the last one
    // ended. phi varies fastest, then theta, then r.
    const auto next_block = [&] {
        grid.clear();
        // Without the n_t guard, n_t = 0 would never advance `ir`.
        while (ir < n_r && n_t > 0 && grid.size() < SHELL_BLOCK) {
            GridStart g;
            g.r = r_min + ir * d_r;
            g.theta = it * d_theta;
            g.phi = ip * d_phi;
            g.p = {centre[0] + g.r * std::sin(g.theta) * std::cos(g.phi),
                   centre[1] + g.r * std::sin(g.theta) * std::sin(g.phi), centre[2] + g.r * std::cos(g.theta)};
            grid.push_back(std::move(g));
            if (++ip >= points_at(it)) {
                ip = 0;
                if (++it >= n_t) {
                    it = 0;
                    ++ir;
                }
            }
        }
        return !grid.empty();
    };

    const LocateContext context = prepare_locate_context(input, code);
    std::atomic<bool> stop{false};
    // Writes only grid[k], and checks the shared `stop` flag during the search.
    const auto locate = [&](int k) {
        GridStart& g = grid[static_cast<std::size_t>(k)];
        g.g_norm = vector_length(context.evaluator->gradient(g.p));
        g.started = g.g_norm < parameters.cut;
        if (g.started)
            locate_critical_point(context, g.p, &stop, g.located);
    };

    // Between ended attempts a grid row is printed only when it lowers this minimum of |grad f|.
    double minimum = NO_MINIMUM;
    std::vector<int> numbers;  // the points of this search, for the analysis
    RefusedPoints refused_points;
    // Points into a copy, because `next_block` clears the grid entries.
    const GridStart* last = nullptr;  // the last grid point reported (r, theta, phi kept)
    GridStart last_point;
    // Returning false ends the run, on a stop or a full list.
    const auto report_point = [&](int k) {
        GridStart& g = grid[static_cast<std::size_t>(k)];
        if (g.g_norm < minimum) {
            report.pane(format_line("(3F10.3,9X,F12.3,2X,F8.4)",
                                    {g.r, g.theta * RADIANS_TO_DEGREES, g.phi * RADIANS_TO_DEGREES, g.g_norm}));
            minimum = g.g_norm;
        }
        const auto mark = [&] {
            last_point.r = g.r;
            last_point.theta = g.theta;
            last_point.phi = g.phi;
            last = &last_point;
        };
        if (!g.started) {
            mark();
            return true;
        }
        const LocatedPoint& located = g.located;
        report.pane("Starting Newton-Raphson search ...");
        if (trace)
            write_newton_trace(report, located);
        // Returns before `mark`, so a stopped search leaves `last` at the grid point before it.
        if (located.outcome == NewtonOutcome::stopped) {
            result.stopped = true;
            return false;
        }
        mark();
        bool attempt_ended = true;  // a point reported, or no convergence
        if (!located.found) {
            write_failed_start(report, located, code, input.selection);
            ++result.failed;
        } else {
            const Vector3& p = located.position;
            const double d = point_distance(p, centre);
            const int known = find_critical_point(list, p[0], p[1], p[2], code);
            // Found before in this search: the same point again, not reported twice.
            const bool seen = known > first || std::find(numbers.begin(), numbers.end(), known) != numbers.end();
            // Repeats, and points outside [r_min, r_max] when show_inside is set, are dropped
            // silently; the running minimum and heading stay.
            if ((known != 0 && seen) || (parameters.show_inside && (d < r_min || d > r_max))) {
                attempt_ended = false;
            } else if (located.refused) {
                attempt_ended =
                    report_refused_point(report, atoms, located.type, a, 0, p, located.crystal, &refused_points);
            } else {
                const int n =
                    store_shell_point(report, progress, result.shell_points, atoms, list, located, a, d, known, code);
                if (n == 0) {
                    report_critical_point_list_full(report);
                    result.list_full = true;
                    return false;
                }
                numbers.push_back(n);
                // An update of an entry listed before the search is stored but not counted as
                // found.
                if (known == 0)
                    ++result.found;
            }
        }
        // After an ended attempt the heading is printed again, and the next grid row prints
        // whatever its |grad f|.
        if (attempt_ended) {
            minimum = NO_MINIMUM;
            report.pane("");
            report.pane(GRID_HEADING);
        }
        g.located = LocatedPoint{};  // reported: its trace is not needed any more
        return true;
    };
    bool stopped = false;
    // A block is located and reported whole before the next one is made.
    while (!stopped && !result.stopped && !result.list_full && next_block()) {
        run_starts_in_order(static_cast<int>(grid.size()), execution, stop, locate, report_point, stopped, report,
                            progress);
    }
    // Stopped either by the run or by a search that ended with a stop.
    if (stopped || result.stopped) {
        result.stopped = true;
        if (last == nullptr) {
            write_search_stopped(report, "no grid point");
        } else {
            const GridStart& g = *last;
            write_search_stopped(report, format_line("('grid point r =',F7.3,'  theta =',F7.2,'  phi =',F7.2)",
                                                     {g.r, g.theta * RADIANS_TO_DEGREES, g.phi * RADIANS_TO_DEGREES}));
        }
    }

    if (!numbers.empty())
        analyse_shell_points(report, atoms, list, numbers, a);
    write_failed_start_count(report, result.failed);
    // The refused count is the size of `refused_points`.
    result.refused = static_cast<int>(refused_points.size());
    write_refused_point_count(report, result.refused);
    progress.allow_stop(false);
    report.redraw_viewer = true;
    return result;
}
