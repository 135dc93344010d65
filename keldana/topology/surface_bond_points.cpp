// The bond critical points (and maxima) around an atom that bound its
// interatomic surface, and their table in the pane and the listing.
#include "keldana/topology/surface_rays.h"

#include "common/fortran_format.h"
#include "keldana/density/eigen_solver.h"
#include "keldana/density/property_table.h"
#include "keldana/model/model_store.h"
#include "keldana/topology/critical_point_report.h"
#include "keldana/topology/crystal_check.h"
#include "keldana/topology/interatomic_surface.h"
#include "keldana/topology/job_rows.h"
#include "keldana/topology/newton_locator.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double BOND_MARGIN = 0.5;  // Angstrom beyond the sum of covalent radii
constexpr double SAME_POINT = 0.01;  // Angstrom in each coordinate
// A located point this near the nucleus is the atom's own maximum, not a
// point of its surface.
constexpr double MIN_CRITICAL_POINT_DISTANCE = 0.1;

}  // namespace

// Always takes eight characters from the label array, padding included; nothing is trimmed.
std::string surface_atom_label(const WorkingAtomSet& atoms, int a)
{
    return std::string(atoms.atom_label[a].data(), 8);
}

// For each other working atom within bonding distance, starts a Newton search part of the way
// along the bond. It keeps converged points of type 1 or 2 that are new and not on the nucleus,
// and appends them to `list`, which it empties first. Returns the smallest distance from the atom
// to an appended point, or NO_SURFACE_RADIUS if there is none. With a null `report` it writes
// nothing and skips the crystal check.
double collect_critical_points_around_atom(const JobInput& input, int atom, CriticalPointList& list, JobReport* report,
                                           JobProgress& progress)
{
    const StructureModel& model = input.model;
    const WorkingAtomSet& atoms = model.atoms;
    const AtomTypeTable& types = model.atom_types;

    if (report != nullptr) {
        hand_row(progress, *report, SurfaceBondPointsStart{surface_atom_label(atoms, atom)});
        progress.show(*report);
    }

    // The start point is a fraction of the bond from the centre atom. A hydrogen centre (atomic
    // number 1) starts at 0.2: for a neighbour 1.0 Angstrom away along x, the start is 0.2
    // Angstrom from the centre. Any other atom starts at the midpoint.
    const double fraction = atoms.atomic_number[atom] == 1 ? 0.2 : 0.5;
    // The list is rebuilt for this atom, so the duplicate test below sees only this atom's points.
    list.cp_count = 0;
    // A point that is not the crystal's still bounds the surface, but is
    // not listed as a critical point.
    const std::shared_ptr<const CrystalDensity> crystal =
        report != nullptr ? crystal_for_property(input, SURFACE_DENSITY_CODE) : nullptr;
    const PropertyEvaluator evaluator(input, SURFACE_DENSITY_CODE);
    const DerivativeSource source = derivative_source(evaluator);
    const NewtonParameters newton = newton_parameters_of_settings(input.settings);
    RefusedPoints refused;
    int listed = 0;
    double beta_radius = NO_SURFACE_RADIUS;
    const Vector3 ra = working_atom_position(atoms, atom);
    // Type indices and the atom count are clamped so the table lookups stay inside their bounds;
    // working atoms are numbered from 1.
    const int type_a = std::clamp(atoms.atom_type_index[atom], 0, MAX_ATOM_TYPES);
    const int n = std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS);
    for (int b = 1; b <= n; ++b) {
        if (b == atom)
            continue;
        const Vector3 rb = working_atom_position(atoms, b);
        const int type_b = std::clamp(atoms.atom_type_index[b], 0, MAX_ATOM_TYPES);
        // Example: covalent radii of 0.76 and 0.66 give a limit of 1.92 Angstrom, so a neighbour
        // 2.0 Angstrom away is skipped.
        if (point_distance(ra, rb) >
            types.type_covalent_radius[type_a] + types.type_covalent_radius[type_b] + BOND_MARGIN)
            continue;
        Vector3 p{ra[0] + fraction * (rb[0] - ra[0]), ra[1] + fraction * (rb[1] - ra[1]),
                  ra[2] + fraction * (rb[2] - ra[2])};
        double value = 0, gradient_norm = 0;
        Matrix3 hessian;
        // Starts as not converged; only a zero left by the locator lets the point through.
        int not_converged = 1;
        locate_critical_point_newton(source, newton, nullptr, silent_progress(), p, value, gradient_norm, hessian,
                                     not_converged, SURFACE_DENSITY_CODE);
        if (not_converged != 0)
            continue;
        std::array<double, 3> lambda{};
        if (solve_symmetric_eigenproblem(hessian, lambda) != 0)
            continue;
        const int type = classify_critical_point(lambda);
        if (type != 1 && type != 2)
            continue;
        const double d = point_distance(p, ra);
        if (d < MIN_CRITICAL_POINT_DISTANCE)
            continue;
        bool duplicate = false;
        // A point is a duplicate when all three of its coordinates lie within SAME_POINT of one
        // entry already in the list, with entries counted from 1.
        for (int k = 1; k <= list.cp_count && !duplicate; ++k)
            duplicate = std::abs(list.points[k].x - p[0]) < SAME_POINT &&
                        std::abs(list.points[k].y - p[1]) < SAME_POINT &&
                        std::abs(list.points[k].z - p[2]) < SAME_POINT;
        if (duplicate)
            continue;
        CriticalPoint point;
        point.x = p[0];
        point.y = p[1];
        point.z = p[2];
        point.type = type;
        point.atom1 = atom;
        point.atom2 = b;
        point.property_code = SURFACE_DENSITY_CODE;
        point.lambda = lambda;
        point.eigenvectors = hessian;
        point.distance = d;
        // A zero number from the append ends the scan over neighbours; the radius and the closing
        // rows then reflect only the points found so far.
        const int number = append_critical_point(list, point);
        if (number == 0)
            break;
        // The radius takes every appended point, including those that the crystal check below
        // keeps out of the table.
        beta_radius = std::min(beta_radius, d);
        if (report == nullptr)
            continue;
        // A point the crystal check does not find the same stays in `list`, but it gets a refused
        // line instead of a numbered row; `listed` numbers only the rows shown.
        if (crystal) {
            const CrystalPoint in_crystal = find_crystal_point(*crystal, evaluator, newton, p, type);
            if (in_crystal.finding != CrystalFinding::same) {
                report_refused_point(*report, atoms, type, atom, b, p, in_crystal, &refused);
                progress.show(*report);
                continue;
            }
        }
        hand_row(progress, *report,
                 SurfaceBondPointRow{++listed, surface_atom_label(atoms, atom), surface_atom_label(atoms, b), atom, b,
                                     critical_point_type_name(type), p, d});
        progress.show(*report);
    }

    if (report == nullptr)
        return beta_radius;
    hand_row(progress, *report, SurfaceBondPointsEnd{});
    write_refused_point_count(*report, static_cast<int>(refused.size()));
    hand_row(progress, *report, BetaSphereRadius{beta_radius});
    return beta_radius;
}

// The reporting form: the same search, with its rows written to `report`.
double find_critical_points_around_atom(const JobInput& input, int atom, CriticalPointList& list, JobReport& report,
                                        JobProgress& progress)
{
    return collect_critical_points_around_atom(input, atom, list, &report, progress);
}
