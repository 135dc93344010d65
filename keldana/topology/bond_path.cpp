/*
 * Traces the bond path of a bond critical point of the total density with fixed-length steps along
 * the normalised gradient, once towards each of the point's two atoms, and writes the path lengths
 * and angles to the report. check_bond_path_point guards trace_bond_path, which returns an
 * untraced result unless the index, the point type and the atom pair all pass. Each leg starts a
 * small offset from the point along its third eigenvector, on the side nearer that leg's nucleus.
 * It climbs until it is within one step of the nucleus, the gradient vanishes or the step limit
 * runs out, recording every point in the leg and handing it to progress. After both legs, the
 * point's distance from the internuclear line comes from the last leg's angle.
 */
#include "keldana/topology/bond_path.h"

#include "common/fortran_format.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/density/property_table.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/critical_point_report.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr double RADIANS_TO_DEGREES = 180 / std::numbers::pi;
constexpr double START_OFFSET = 0.001;      // Angstrom along the positive-curvature eigenvector
constexpr double SHORT_PATH_LENGTH = 2.0;   // Angstrom the step limit always allows
constexpr double PATH_LENGTH_FACTOR = 2.0;  // the limit allows this multiple of the straight distance
// The separator line of the listing: 8 spaces then 49 dashes, written before the explanation and
// again after the final distance.
const std::string RULE = std::string(8, ' ') + std::string(49, '-');

// Angle in degrees between a and b; 0 when either has no length.
double angle_degrees(const Vector3& a, const Vector3& b)
{
    const double la = vector_length(a);
    const double lb = vector_length(b);
    // A zero-length vector has no direction, so the division below would be by zero.
    if (la == 0 || lb == 0)
        return 0.0;
    // Rounding can push the cosine of parallel vectors just past 1 (e.g. 1.0000000000000002),
    // where acos would give NaN; clamping yields 0 or 180 degrees instead.
    return std::acos(std::clamp(dot_product(a, b) / (la * lb), -1.0, 1.0)) * RADIANS_TO_DEGREES;
}

// Writes the heading to the pane, then the explanatory text and the pair line (labels padded to 5
// characters, c in a 2-digit field) to the listing.
void write_description(JobReport& report, JobProgress& progress, const WorkingAtomSet& atoms, int atom1, int atom2,
                       int c)
{
    report.pane("");
    report.pane("===== Compute a Bond Path in total density =====");
    report.pane("");
    progress.show(report);
    report.listing("");
    report.listing(RULE);
    for (const char* line :
         {"", "Determines the bond path between the nuclei for the i-th CP",
          "by integration along the gradient vector Grad(rho).",
          "The 'takeoff angles'(between the bond path and the internuclear",
          " vector) at the two nuclei are also computed, as are the",
          "angles between the internuclear vectors and the line joining", "the nuclei to the CPs.", "", ""})
        report.listing(line);
    report.listing("");
    report.listing(format_line("(' Bond Path Analysis for ',A5,'-',A5,'(CP no.',I2,') :')",
                               {atom_label_text(atoms, atom1, 5), atom_label_text(atoms, atom2, 5), c}));
}

}  // namespace

BondPathCheck check_bond_path_point(const JobInput& input, const CriticalPointList& list, int c)
{
    // Valid entries run from 1 to cp_count; MAX_CRITICAL_POINTS also bounds the index into points.
    if (c < 1 || c > list.cp_count || c > MAX_CRITICAL_POINTS)
        return BondPathCheck::no_such_point;
    const CriticalPoint& cp = list.points[c];
    // Only type 2 points of a property whose facts allow bond paths are traced.
    if (cp.type != 2 || !property_facts(cp.property_code).bond_paths)
        return BondPathCheck::not_a_bond_point;
    const int n = input.model.atoms.atom_count;
    // Both atoms must be distinct working atoms; equal atoms would give a zero internuclear vector
    // and no target to separate.
    if (cp.atom1 < 1 || cp.atom1 > n || cp.atom2 < 1 || cp.atom2 > n || cp.atom1 == cp.atom2)
        return BondPathCheck::no_atom_pair;
    return BondPathCheck::ok;
}

BondPathResult trace_bond_path(const JobInput& input, const CriticalPointList& list, int c, JobReport& report,
                               JobProgress& progress)
{
    BondPathResult result;
    if (check_bond_path_point(input, list, c) != BondPathCheck::ok)
        return result;
    // Set as soon as the checks pass, even if neither leg later reaches its nucleus.
    result.traced = true;
    const CriticalPoint& cp = list.points[c];
    double ds = input.settings.ds;
    // The negated test also catches NaN, which fails every comparison.
    if (!(ds > 0) || !std::isfinite(ds))
        ds = DEFAULT_DS;
    const WorkingAtomSet& atoms = input.model.atoms;
    const Vector3 rc{cp.x, cp.y, cp.z};
    const Vector3 v3{cp.eigenvectors(1, 3), cp.eigenvectors(2, 3), cp.eigenvectors(3, 3)};
    const PropertyEvaluator density(input, code_number(PropertyCode::rho));
    write_description(report, progress, atoms, cp.atom1, cp.atom2, c);

    // These outlive the loop: after it they hold the second leg's values (target is atom2, other
    // is atom1), which the final distance uses.
    double beta = 0;
    int target = 0;
    int other = 0;
    for (int d = 1; d <= 2; ++d) {
        target = d == 1 ? cp.atom1 : cp.atom2;
        other = d == 1 ? cp.atom2 : cp.atom1;
        const Vector3 rt = working_atom_position(atoms, target);
        const Vector3 internuclear = vector_difference(working_atom_position(atoms, other), rt);
        const std::string target_label = atom_label_text(atoms, target, 5);
        // The eigenvector takeoff angles are printed once, measured against the atom1 to atom2
        // vector.
        if (d == 1)
            for (int k = 1; k <= 3; ++k) {
                const Vector3 vk{cp.eigenvectors(1, k), cp.eigenvectors(2, k), cp.eigenvectors(3, k)};
                report.line(format_line("(1X,' Eigenvector ',I1,' takeoff angle at CP : ',F8.3,' degrees')",
                                        {k, angle_degrees(internuclear, vk)}));
                progress.show(report);
            }
        const std::string heading =
            format_line("(' Integration towards ',A5,' from CP number ',I2)", {target_label, c});
        report.pane(heading);
        report.listing("");
        report.listing(heading);
        hand_row(progress, report, BondPathLegStart{target});

        // The first step leaves the point on the side of its nucleus.
        const double start_distance = point_distance(rc, rt);
        // Example: if moving along +v3 takes p farther from the target than the point itself, the
        // step is mirrored to -v3 so the leg starts heading towards its own nucleus.
        Vector3 p{rc[0] + START_OFFSET * v3[0], rc[1] + START_OFFSET * v3[1], rc[2] + START_OFFSET * v3[2]};
        if (point_distance(p, rt) > start_distance)
            p = {rc[0] - START_OFFSET * v3[0], rc[1] - START_OFFSET * v3[1], rc[2] - START_OFFSET * v3[2]};
        // The arc length already counts the offset hop.
        double arc = START_OFFSET;
        // Example: nuclei 0.7 Angstrom from the point give max(2.0, 1.4) = 2.0 Angstrom, which is
        // 200 steps at ds = 0.01; the 1e7 cap keeps the int conversion in range for a tiny ds.
        const double allowed = std::max(SHORT_PATH_LENGTH, PATH_LENGTH_FACTOR * start_distance);
        const int step_limit = static_cast<int>(std::min(allowed / ds, 1.0e7));

        BondPathLeg& leg = result.legs[d - 1];
        leg.nucleus = target;
        for (int step = 1; step <= step_limit; ++step) {
            const Vector3 g = density.gradient(p);
            const double g_norm = vector_length(g);
            // A leg stopped here keeps complete false and is reported as incomplete.
            if (!(g_norm > 0) || !std::isfinite(g_norm))
                break;  // no direction to follow
            for (int k = 0; k < 3; ++k)
                p[k] += ds * g[k] / g_norm;
            arc += ds;
            leg.steps = step;
            const double to_target = point_distance(p, rt);
            leg.points.push_back({p, g_norm, to_target});
            hand_row(progress, report, leg.points.back());
            progress.show(report);
            // Being within one step counts as reaching the nucleus; another step could overshoot
            // it.
            if (to_target < ds) {
                leg.complete = true;
                break;
            }
        }
        leg.end = p;
        const Vector3 from_nucleus = vector_difference(p, rt);
        // Example: 83 steps of 0.01 plus the 0.001 offset give arc 0.831; a complete leg whose end
        // lies 0.006 from the nucleus reports 0.837.
        leg.length = leg.complete ? arc + vector_length(from_nucleus) : arc;
        if (leg.complete)
            report.line(format_line("(' Bond path from CP -> nucleus ',A5,' : ',F8.3,' Angstroms')",
                                    {target_label, leg.length}));
        else
            report.line(
                format_line("(' Bond path from CP -> nucleus ',A5,' : ',F8.3,' Angstroms',"
                            "'  INCOMPLETE: the nucleus was not reached')",
                            {target_label, leg.length}));
        // The takeoff angle at the nucleus is taken between the final approach direction (nucleus
        // to last point) and the internuclear vector.
        report.line(format_line("(12X,' Takeoff angle at ',A5,' : ',F8.3,' degrees')",
                                {target_label, angle_degrees(from_nucleus, internuclear)}));
        // Overwritten on each leg, so after the loop beta is the angle at atom2 between the
        // directions to the point and to atom1.
        beta = angle_degrees(vector_difference(rc, rt), internuclear);
        report.line(format_line("(13X,'  Angle ',A5,'-',A5,'-CP : ',F8.3,' degrees')",
                                {atom_label_text(atoms, other, 5), target_label, beta}));
        progress.show(report);
    }

    // The perpendicular distance from the internuclear line is sin(beta) times the distance from
    // atom2 to the point; e.g. beta 30 degrees at 1.0 Angstrom gives 0.5.
    const double off_line =
        std::sin(beta / RADIANS_TO_DEGREES) * point_distance(rc, working_atom_position(atoms, target));
    const std::string line =
        format_line("(3X,' Distance from ',A5,'-',A5,' to CP : ',F8.3,' Angstroms')",
                    {atom_label_text(atoms, other, 5), atom_label_text(atoms, target, 5), off_line});
    report.pane(line);
    report.listing("");
    report.listing(line);
    report.listing("");
    report.listing(RULE);
    return result;
}
