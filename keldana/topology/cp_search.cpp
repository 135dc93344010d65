/*
 * Runs the critical-point searches of one property: from the midpoints of atom pairs, from the
 * centroid of a ring of atoms, from one given point, or in a shell, the last handed to the shell
 * search. run_critical_point_search writes the heading, dispatches on the mode and, for all but
 * the shell, summarises the entries appended to the list and reports the failed and refused
 * counts. Each search prepares one LocateContext and gives run_starts_in_order a locate callback,
 * which fills a per-start slot, and a report callback, which reports the slot in start order and
 * ends the search on a full list or STOP. The stop flag is atomic because locating may run on
 * worker threads. compute_hbond_angle_at_hydrogen feeds the hydrogen-bond filter that chooses the
 * pairs.
 */
#include "keldana/topology/cp_search.h"

#include "common/fortran_format.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_table.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/critical_point_list.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr double PI = std::numbers::pi;
constexpr double DEGREES_TO_RADIANS = std::numbers::pi / 180;
// Starting distance for the nearest-donor search; if no non-hydrogen atom is found it stays above
// hbond_bond_limit, so the angle comes out 0.
constexpr double NO_DONOR = 1000.0;
constexpr double LATTICE_IMAGE_LIMIT = 0.4;  // Angstrom: a lattice image this close to H is H itself

void write_search_heading(JobReport& report, const JobInput& input, SearchMode mode, int code)
{
    const CalculationSettings& settings = input.settings;
    report.pane("");
    // A nonzero global_frame selects the GLOBAL axis-system wording; any other value gives LOCAL.
    report.line(format_line(settings.global_frame != 0
                                ? "(' ***  Property f = ',A9,' at CP using GLOBAL axis systems ***')"
                                : "(' ***  Property f = ',A9,' at CP using  LOCAL axis systems ***')",
                            {property_label(code, input.selection)}));
    report.line(property_derivatives_are_analytic(input, code) ? "    * Analytic derivatives will be used  *"
                                                               : "    * Numerical derivatives will be used  *");
    report.pane("");
    switch (mode) {
    case SearchMode::atoms: report.listing("  Heavy atom Bond Critical Point search "); break;
    case SearchMode::ring: report.listing("  Ring/Cage Critical Point search"); break;
    case SearchMode::point: report.listing("  Critical Point search starting from a given point"); break;
    case SearchMode::shell: break;  // the shell search writes its own heading
    }
    report.listing("");
}

// Whether the pair (i, j) at distance d is searched in an "all pairs" search.
bool pair_passes_filters(const StructureModel& model, const CriticalPointSearchSettings& s, int i, int j, double d,
                         int angle_code)
{
    const WorkingAtomSet& atoms = model.atoms;
    const bool hydrogen_i = atoms.atomic_number[i] == 1;
    const bool hydrogen_j = atoms.atomic_number[j] == 1;
    // Hydrogen-hydrogen pairs are skipped unless search_hh is set.
    if (hydrogen_i && hydrogen_j && s.search_hh == 0)
        return false;
    // Both distance limits are inclusive: a pair exactly at min_distance or max_distance is kept.
    if (d < s.min_distance || d > s.max_distance)
        return false;
    // The angle test applies only when enabled, to pairs longer than hbond_bond_limit that contain
    // a hydrogen; the limit is converted to radians to match the function. Example: d = 1.9 with
    // an 80 degree angle fails the 90 degree default.
    if (s.hbond_angle_filter == 1 && d > s.hbond_bond_limit && (hydrogen_i || hydrogen_j) &&
        compute_hbond_angle_at_hydrogen(model, s, i, j, d, angle_code) < s.hbond_min_angle * DEGREES_TO_RADIANS)
        return false;
    return true;
}

// The pairs an "all pairs" search visits, in order, or the one pair given.
std::vector<std::pair<int, int>> searched_pairs(const JobInput& input, const CriticalPointSearchRequest& request,
                                                int code)
{
    const WorkingAtomSet& atoms = input.model.atoms;
    // Atom indices past MAX_WORKING_ATOMS are never visited.
    const int n = std::min(atoms.atom_count, MAX_WORKING_ATOMS);
    std::vector<std::pair<int, int>> pairs;
    // A given pair skips the distance and hydrogen filters but must name two distinct in-range
    // atoms of the subset; otherwise the list is empty and nothing is searched.
    if (request.certain_pair) {
        const int i = request.atom1;
        const int j = request.atom2;
        if (i >= 1 && i <= n && j >= 1 && j <= n && i != j && atoms.subset_mask[i] != 0 && atoms.subset_mask[j] != 0)
            pairs.emplace_back(i, j);
        return pairs;
    }
    // Each unordered pair is visited once, with i < j in ascending order; this order is the order
    // the starts are reported in.
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            if (atoms.subset_mask[i] == 0 || atoms.subset_mask[j] == 0)
                continue;
            const double d = point_distance(working_atom_position(atoms, i), working_atom_position(atoms, j));
            if (pair_passes_filters(input.model, request.filters, i, j, d, code))
                pairs.emplace_back(i, j);
        }
    return pairs;
}

// Counts a reported start into the result; false when the search must end.
bool count_outcome(LocateOutcome outcome, SearchResult& result)
{
    // A start that did not converge is counted and the search goes on; a full list or STOP ends
    // it; found points are counted later from the growth of cp_count.
    switch (outcome) {
    case LocateOutcome::not_converged: ++result.failed; return true;
    case LocateOutcome::list_full: result.list_full = true; return false;
    case LocateOutcome::stopped: result.stopped = true; return false;
    default: return true;
    }
}

// Locates the bond point of every pair from its midpoint.
void search_atom_pairs(JobReport& report, JobProgress& progress, const JobInput& input, CriticalPointList& list,
                       const CriticalPointSearchRequest& request, int code, SearchResult& result,
                       RefusedPoints& refused_points)
{
    const WorkingAtomSet& atoms = input.model.atoms;
    hand_row(progress, report, BondTableStart{critical_point_esds_available(input, code)});

    const std::vector<std::pair<int, int>> pairs = searched_pairs(input, request, code);
    const LocateContext context = prepare_locate_context(input, code);
    // One slot per pair lets each start be located independently and then reported by index in
    // order.
    std::vector<LocatedPoint> located(pairs.size());
    std::atomic<bool> stop{false};
    const auto locate = [&](int k) {
        const auto [i, j] = pairs[static_cast<std::size_t>(k)];
        const Vector3 ri = working_atom_position(atoms, i);
        const Vector3 rj = working_atom_position(atoms, j);
        const Vector3 start{ri[0] + 0.5 * (rj[0] - ri[0]), ri[1] + 0.5 * (rj[1] - ri[1]),
                            ri[2] + 0.5 * (rj[2] - ri[2])};
        locate_critical_point(context, start, &stop, located[static_cast<std::size_t>(k)]);
    };
    int last = -1;  // the last pair reported
    const auto report_start = [&](int k) {
        const auto [i, j] = pairs[static_cast<std::size_t>(k)];
        report.pane(format_line("(' Searching between atoms ',A5,' and ',A5,'...')",
                                {atom_label_text(atoms, i, 5), atom_label_text(atoms, j, 5)}));
        const LocateOutcome outcome =
            report_located_point(report, progress, input, list, located[static_cast<std::size_t>(k)], SEARCH_ATOM_PAIR,
                                 i, j, code, &refused_points, nullptr, &result.rows);
        // A stopped outcome does not count as reported, so last names the last pair whose result
        // was actually reported.
        if (outcome != LocateOutcome::stopped)
            last = k;
        located[static_cast<std::size_t>(k)] = LocatedPoint{};  // reported: its trace is not needed any more
        return count_outcome(outcome, result);
    };
    bool stopped = false;
    run_starts_in_order(static_cast<int>(pairs.size()), request.execution, stop, locate, report_start, stopped, report,
                        progress);
    // Either the runner or a reported outcome can stop the search; the message names the last pair
    // reported, or "no pair" if none was.
    if (stopped || result.stopped) {
        result.stopped = true;
        if (last < 0) {
            write_search_stopped(report, "no pair");
        } else {
            const auto [i, j] = pairs[static_cast<std::size_t>(last)];
            write_search_stopped(report, format_line("('pair ',A5,I4,' - ',A5,I4)", {atom_label_text(atoms, i, 5), i,
                                                                                     atom_label_text(atoms, j, 5), j}));
        }
    }
}

// Locates and reports the one start of a ring or point search.
void search_from_start(JobReport& report, JobProgress& progress, const JobInput& input, CriticalPointList& list,
                       const CriticalPointSearchRequest& request, const Vector3& start, int kind, int code,
                       SearchResult& result, RefusedPoints& refused_points, const RingAtomList* ring = nullptr)
{
    // The same runner is used with a single start, so STOP and reporting behave as in the pair
    // search.
    const LocateContext context = prepare_locate_context(input, code);
    LocatedPoint located;
    std::atomic<bool> stop{false};
    bool stopped = false;
    run_starts_in_order(
        1, request.execution, stop, [&](int) { locate_critical_point(context, start, &stop, located); },
        [&](int) {
            return count_outcome(report_located_point(report, progress, input, list, located, kind, 0, 0, code,
                                                      &refused_points, ring, &result.rows),
                                 result);
        },
        stopped, report, progress);
    if (stopped || result.stopped) {
        result.stopped = true;
        const Vector3& p = located.position;
        // The stop message gives the Cartesian position held in the located slot.
        write_search_stopped(report, format_line("('point',3F10.4)", {p[0], p[1], p[2]}));
    }
}

void search_ring(JobReport& report, JobProgress& progress, const JobInput& input, CriticalPointList& list,
                 const CriticalPointSearchRequest& request, int code, SearchResult& result,
                 RefusedPoints& refused_points)
{
    const WorkingAtomSet& atoms = input.model.atoms;
    RingAtomList& ring = result.ring;
    // The result's ring is rebuilt from the request, keeping only atoms in range and closing up
    // the gaps; e.g. atoms 3, 99, 5 in a 10-atom model become 3, 5 with count 2.
    ring = RingAtomList{};
    for (int k = 1; k <= request.ring.ring_atom_count && k <= MAX_RING_ATOMS; ++k) {
        const int a = request.ring.ring_atoms[k];
        if (a >= 1 && a <= atoms.atom_count)
            ring.ring_atoms[++ring.ring_atom_count] = a;
    }
    report.listing("");
    // Each pair of ring atoms gets one distance line.
    for (int k = 1; k <= ring.ring_atom_count; ++k)
        for (int l = k + 1; l <= ring.ring_atom_count; ++l) {
            const int a = ring.ring_atoms[k];
            const int b = ring.ring_atoms[l];
            report.line(
                format_line("(' Distance ',A5,'-',A5,' :   ',F8.3)",
                            {atom_label_text(atoms, a, 5), atom_label_text(atoms, b, 5),
                             point_distance(working_atom_position(atoms, a), working_atom_position(atoms, b))}));
        }
    report.listing("");
    // The start is the centroid of the kept atoms; with none kept, the loops do not run and the
    // start stays at the origin.
    Vector3 start{};
    for (int k = 1; k <= ring.ring_atom_count; ++k)
        for (int c = 0; c < 3; ++c)
            start[c] += working_atom_position(atoms, ring.ring_atoms[k])[c] / ring.ring_atom_count;
    search_from_start(report, progress, input, list, request, start, SEARCH_RING_CAGE, code, result, refused_points,
                      &ring);
}

}  // namespace

double compute_hbond_angle_at_hydrogen(const StructureModel& model, const CriticalPointSearchSettings& s, int i, int j,
                                       double d, int code)
{
    const WorkingAtomSet& atoms = model.atoms;
    // Whichever of i and j is a hydrogen is taken as the hydrogen, i when both are.
    const int hydrogen = atoms.atomic_number[i] == 1 ? i : j;
    const int other = hydrogen == i ? j : i;
    const Vector3 rh = working_atom_position(atoms, hydrogen);

    double h = NO_DONOR;
    Vector3 donor{};
    // Keeps the nearest candidate to the hydrogen as the donor, with h its distance.
    auto consider = [&](const Vector3& position) {
        const double r = point_distance(rh, position);
        if (r < h) {
            h = r;
            donor = position;
        }
    };
    const int n = std::min(atoms.atom_count, MAX_WORKING_ATOMS);
    // A lattice sum (ESFED, EPOT) finds the donor among the lattice images too.
    if (property_facts(code).lattice_sum) {
        const ClusterTranslations& t = model.translations;
        for (int a = -t.cluster_k; a <= t.cluster_k; ++a)
            for (int b = -t.cluster_l; b <= t.cluster_l; ++b)
                for (int c = -t.cluster_m; c <= t.cluster_m; ++c)
                    for (int k = 1; k <= n; ++k) {
                        if (atoms.subset_mask[k] == 0 || atoms.atomic_number[k] == 1)
                            continue;
                        Vector3 position = working_atom_position(atoms, k);
                        // The home cell uses the working positions; other cells convert the
                        // shifted fractional coordinates to Cartesian.
                        if (a != 0 || b != 0 || c != 0)
                            convert_fractional_to_cartesian(model.orthogonalisation, atoms.frac_x[k] + a,
                                                            atoms.frac_y[k] + b, atoms.frac_z[k] + c, position[0],
                                                            position[1], position[2]);
                        if (point_distance(rh, position) >= LATTICE_IMAGE_LIMIT)
                            consider(position);
                    }
    } else {
        // Without a lattice sum, every non-hydrogen working atom is a candidate donor.
        for (int k = 1; k <= n; ++k)
            if (atoms.atomic_number[k] != 1)
                consider(working_atom_position(atoms, k));
    }
    // big_a is the donor to acceptor distance, the side opposite the angle at the hydrogen.
    const double big_a = point_distance(working_atom_position(atoms, other), donor);
    // Returns 0 when no triangle is possible (h + d < big_a), when the nearest donor is too far to
    // be bonded to the hydrogen, or when the pair is closer than hbond_min_distance.
    if (h + d < big_a || h > s.hbond_bond_limit || d < s.hbond_min_distance)
        return 0.0;
    // Exactly collinear donor, hydrogen and acceptor give 180 degrees, with no rounding through
    // acos.
    if (h + d == big_a)
        return PI;
    // Law of cosines: with h 1.0, d 1.8 and big_a 2.6, the cosine is (1 + 3.24 - 6.76) / 3.6 =
    // -0.7, about 134 degrees.
    return std::acos(std::clamp((h * h + d * d - big_a * big_a) / (2 * h * d), -1.0, 1.0));
}

CriticalPointSummary summarise_critical_points(const JobInput& input, const CriticalPointList& list, int first,
                                               int code)
{
    const StructureModel& model = input.model;
    const WorkingAtomSet& atoms = model.atoms;
    CriticalPointSummary summary;
    // Models with 100 or more atoms need wider atom-number columns.
    summary.wide_atom_numbers = atoms.atom_count >= 100;
    // Only the entries appended after index first are summarised, bounded by the list's capacity.
    for (int n = first + 1; n <= list.cp_count && n <= MAX_CRITICAL_POINTS; ++n) {
        const CriticalPoint& cp = list.points[n];
        CriticalPointSummaryRow row;
        row.number = n;
        row.type_name = critical_point_type_name(cp.type);
        row.label1 = atom_label_text(atoms, cp.atom1, 5);
        row.label2 = atom_label_text(atoms, cp.atom2, 5);
        row.atom1 = cp.atom1;
        row.atom2 = cp.atom2;
        row.property_label = property_label(code, input.selection);
        row.cartesian = {cp.x, cp.y, cp.z};
        convert_cartesian_to_fractional(model.orthogonalisation, cp.x, cp.y, cp.z, row.fractional[0], row.fractional[1],
                                        row.fractional[2]);
        // A point with no valid atom1 gets distance 0.
        const bool has_atom = cp.atom1 >= 1 && cp.atom1 <= atoms.atom_count;
        row.distance = has_atom ? point_distance(working_atom_position(atoms, cp.atom1), row.cartesian) : 0.0;
        summary.rows.push_back(row);
    }
    return summary;
}

SearchResult run_critical_point_search(const JobInput& input, CriticalPointList& list,
                                       const CriticalPointSearchRequest& request, int code, JobReport& report,
                                       JobProgress& progress)
{
    SearchResult result;
    // The list length before the search; the entries added since then are the points found.
    result.first = list.cp_count;
    // STOP is allowed only while this search runs and is turned off again at the end.
    progress.allow_stop(true);
    write_search_heading(report, input, request.mode, code);

    RefusedPoints refused_points;
    switch (request.mode) {
    case SearchMode::atoms:
        search_atom_pairs(report, progress, input, list, request, code, result, refused_points);
        break;
    case SearchMode::ring: search_ring(report, progress, input, list, request, code, result, refused_points); break;
    case SearchMode::point:
        search_from_start(report, progress, input, list, request, request.point, SEARCH_FROM_POINT, code, result,
                          refused_points);
        break;
    case SearchMode::shell: {
        // The shell search resets the stop request and repaints itself, and
        // has its own analysis instead of the summary.
        const ShellSearchResult shell = search_critical_points_in_shell(input, list, true, request.shell, code, report,
                                                                        progress, request.execution);
        // The shell search returns its own counts, and its branch returns without the summary and
        // counts below.
        result.found = shell.found;
        result.failed = shell.failed;
        result.stopped = shell.stopped;
        result.list_full = shell.list_full;
        result.refused = shell.refused;
        result.rows.shell_points = shell.shell_points;
        return result;
    }
    }

    // The points found are the entries appended to the list during the search.
    result.found = list.cp_count - result.first;
    if (result.found > 0)
        hand_row(progress, report, summarise_critical_points(input, list, result.first, code));
    write_failed_start_count(report, result.failed);
    // Each point refused during the search is counted from the shared refused set.
    result.refused = static_cast<int>(refused_points.size());
    write_refused_point_count(report, result.refused);
    progress.allow_stop(false);
    return result;
}
