/*
 * Turns one located start into report lines and a list entry. report_located_point is the main
 * path. It writes the locator trace, then one of four things: the failed start, a refused point,
 * the full-list message, or the stored point. A stored point's bond or ring row is handed on,
 * followed by crystal values, a duplicate line and ring distances. Earlier entries are matched by
 * property and position through find_critical_point. A repeat overwrites its entry but keeps the
 * atoms and shell direction it was first found with.
 */
#include "keldana/topology/critical_point_report.h"

#include "common/fortran_format.h"
#include "keldana/density/energy_densities.h"
#include "keldana/density/property_table.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/crystal_check.h"
#include "keldana/topology/newton_locator.h"

#include <algorithm>
#include <cmath>

namespace {

// An atom this far away or farther is never taken, so nearest_atom gives 0 for an empty or distant
// working set.
constexpr double NEAREST_ATOM_BOUND = 100.0;  // Angstrom

double distance_to_atom(const WorkingAtomSet& atoms, int atom, const Vector3& p)
{
    return compute_distance(atoms.cart_x[atom], atoms.cart_y[atom], atoms.cart_z[atom], p[0], p[1], p[2]);
}

// The atom nearest to p (the first of equal distances) within
// NEAREST_ATOM_BOUND, 0 for none.
int nearest_atom(const WorkingAtomSet& atoms, const Vector3& p)
{
    int nearest = 0;
    double bound = NEAREST_ATOM_BOUND;
    for (int i = 1; i <= atoms.atom_count && i <= MAX_WORKING_ATOMS; ++i) {
        const double d = distance_to_atom(atoms, i, p);
        // Strict less-than lets a later atom at an equal distance lose, so the first one wins; the
        // bound then shrinks to each new best.
        if (d < bound) {
            nearest = i;
            bound = d;
        }
    }
    return nearest;
}

}  // namespace

std::string same_point_line(int known)
{
    // I4 holds any list number up to 1000.
    return format_line("(' CP located: the same as CP number',I4,' of the list')", {known});
}

bool report_refused_point(JobReport& report, const WorkingAtomSet& model_atoms, int type, int atom1, int atom2,
                          const Vector3& point, const CrystalPoint& crystal, RefusedPoints* reported)
{
    // With a list, a point within SAME_CRITICAL_POINT_DISTANCE of one already reported is skipped,
    // so each refused point prints once per search; the point is recorded before printing. With a
    // null list every call prints.
    if (reported != nullptr) {
        for (const Vector3& p : *reported)
            if (point_distance(p, point) < SAME_CRITICAL_POINT_DISTANCE)
                return false;
        reported->push_back(point);
    }
    // An atom2 of 0 marks a single-atom point, printed with one label and number.
    const std::string atoms = atom2 != 0
                                  ? format_line("(A6,I3,' - ',A6,I3)", {atom_label_text(model_atoms, atom1), atom1,
                                                                        atom_label_text(model_atoms, atom2), atom2})
                                  : format_line("(A6,I3)", {atom_label_text(model_atoms, atom1), atom1});
    report.line(format_line(
        "(' Not listed: ',A9,A,' at',3F9.4,': ',A)",
        {critical_point_type_name(type), atoms, point[0], point[1], point[2], crystal_finding_text(crystal)}));
    return true;
}

void write_refused_point_count(JobReport& report, int count)
{
    if (count > 0)
        report.line(format_line("(' Points not listed, not critical points of the crystal:',I5)", {count}));
}

void write_crystal_values(JobReport& report, const LocatedPoint& located, const PrintedPlaces& places)
{
    // Points find_crystal_point never checked (nuclei, or no crystal for the property) have
    // nothing to compare.
    if (!located.crystal_checked)
        return;
    const CrystalPoint& crystal = located.crystal;
    const auto trimmed = [](std::string text) {
        text.erase(0, text.find_first_not_of(' '));
        return text;
    };
    const auto printed = [&](const Vector3& p, double f, double del2f) {
        return std::array<std::string, 3>{format_line("(3F9.4)", {p[0], p[1], p[2]}),
                                          trimmed(fitted_real(f, 12, places.f)),
                                          trimmed(fitted_real(del2f, 12, places.del2f))};
    };
    const auto eigenvalues = [&](const std::array<double, 3>& lambda) {
        std::string text;
        for (const double v : lambda)
            text += " " + trimmed(fitted_real(v, 12, places.lambda));
        return text;
    };
    const auto ellipticity = [&](const std::array<double, 3>& lambda) {
        return places.ellipticity > 0 ? fitted_real(ellipticity_of(located.type, lambda), 12, places.ellipticity)
                                      : std::string();
    };
    // Both sides are compared as printed text: positions at four decimals, values at places.f and
    // places.del2f. A difference beyond the printed digits counts as none and, with equal
    // curvatures, writes no line.
    const auto own = printed(located.position, located.value, located.del2f);
    const auto theirs = printed(crystal.position, crystal.value, crystal.del2f);
    const bool same_curvatures = eigenvalues(located.lambda) == eigenvalues(crystal.lambda) &&
                                 ellipticity(located.lambda) == ellipticity(crystal.lambda);
    if (own == theirs && same_curvatures)
        return;
    std::string line = "   in the crystal: point at" + theirs[0] + ", f = " + theirs[1] + ", Del2f = " + theirs[2];
    // Eigenvalues, and the ellipticity where the rows print one, are added only when they print
    // differently; a position or value difference alone gives the shorter line.
    if (!same_curvatures) {
        line += ", eigenvalues" + eigenvalues(crystal.lambda);
        if (places.ellipticity > 0)
            line += ", ellipticity " + trimmed(ellipticity(crystal.lambda));
    }
    report.line(line);
}

double ellipticity_of(int type, const std::array<double, 3>& lambda)
{
    // With ascending eigenvalues, -0.6 and -0.5 give -0.6 / -0.5 - 1 = 0.2.
    return type == 2 ? lambda[0] / lambda[1] - 1.0 : 0.0;
}

void write_newton_trace(JobReport& report, const LocatedPoint& located)
{
    for (const NewtonStepRecord& record : located.trace)
        write_newton_step_line(report, record);
}

void write_failed_start(JobReport& report, const LocatedPoint& located, int code, const PropertySelection& selection)
{
    const Vector3& p = located.position;
    const auto trimmed = [](std::string text) {
        text.erase(0, text.find_first_not_of(' '));
        // Trailing blanks go too, because these pieces sit inside a sentence rather than at the
        // end of a field.
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    const auto number = [&](double v) { return trimmed(fitted_real(v, 12, 4)); };
    const std::string name = trimmed(property_label(code, selection));
    // Cone, floor and measured flatness are each set just before locate_critical_point returns, so
    // at most one applies; a cone names the underlying field's point instead of a failure.
    if (located.cone) {
        // The norm of a gradient at a zero of that gradient: what is there
        // is the field's critical point, with the field's curvature.
        const CrystalPoint& field = located.field;
        // The property whose gradient norm `code` is; its label names the field in the message.
        const int of = property_facts(code).of;
        std::string line = " no critical point: " + name + " is a cone here, with no curvature; it is the " +
                           trimmed(critical_point_type_name(field.type)) + " point of " +
                           trimmed(property_label(of, selection)) +
                           format_line("(' at',3F9.4)", {field.position[0], field.position[1], field.position[2]}) +
                           ": f = " + number(field.value) + ", Del2f = " + number(field.del2f) + ", eigenvalues";
        for (const double v : field.lambda)
            line += " " + number(v);
        report.line(line);
        return;
    }
    if (located.floor) {
        // The 1P scale factor would stay in force for the F edits that follow; 0P restores plain
        // positions.
        report.line(
            format_line("(' no critical point: ',A,' rests here on the floor of ',A,' (',1PE8.1,' au), which"
                        " no curvature sees through, at',0P3F9.4)",
                        {name, std::string(located.density_floor ? "the density" : "the kinetic energy density G"),
                         MIN_ENERGY_DENSITY, p[0], p[1], p[2]}));
        return;
    }
    // measured_flat comes with flat set too, so it is tested before the generic line, which would
    // otherwise report it without its measurements.
    if (located.measured_flat) {
        const PointScale& s = located.scale;
        report.line(
            format_line("(' no critical point: the property is flat here: f =',1PE10.3,', |grad| =',E10.3,"
                        "', Newton step',E10.3,' A, curvatures',3E11.3,' against noise',3E10.2,', at',0P3F9.4)",
                        {s.value, s.gradient_norm, s.newton_step, s.lambda[0], s.lambda[1], s.lambda[2], s.noise[0],
                         s.noise[1], s.noise[2], p[0], p[1], p[2]}));
        return;
    }
    // Remaining cases are flat (zero curvature, no term reaching the point, or refinement failing)
    // or an unconverged search; the steps and |grad| are where the locator stopped.
    report.line(format_line(located.flat
                                ? "(' no critical point: the property is flat here, no curvature to settle on, after',"
                                  "I4,' steps, |grad| = ',1PE10.3,' at',0P3F9.4)"
                                : "(' no critical point: not converged after',I4,' steps, |grad| = ',1PE10.3,' at',"
                                  "0P3F9.4)",
                            {located.steps, located.gradient_norm, p[0], p[1], p[2]}));
}

int store_critical_point(const WorkingAtomSet& atoms, CriticalPointList& list, const CriticalPoint& fresh, int known)
{
    // known 0 from find_critical_point, or any number outside the list, appends instead; append
    // gives 0 at a full list.
    if (known < 1 || known > list.cp_count || known > MAX_CRITICAL_POINTS)
        return append_critical_point(list, fresh);
    CriticalPoint& entry = list.points[known];
    // A copy is needed because the next line overwrites the entry before its atoms and direction
    // are restored.
    const CriticalPoint earlier = entry;
    entry = fresh;
    // Without this, a later find by a non-shell search, whose fresh point has has_direction false,
    // would clear the direction a shell analysis set.
    entry.has_direction = earlier.has_direction;
    entry.direction = earlier.direction;
    // The labels it was first found with; the distance to them as it is now.
    entry.atom1 = earlier.atom1;
    entry.atom2 = earlier.atom2;
    const auto valid = [&atoms](int a) { return a >= 1 && a <= atoms.atom_count && a <= MAX_WORKING_ATOMS; };
    const Vector3 p{fresh.x, fresh.y, fresh.z};
    // The distance is recomputed from the new position, to the nearer of the first atoms or to
    // atom1 alone; with atom1 invalid, fresh's distance stays.
    if (valid(entry.atom1) && valid(entry.atom2))
        entry.distance = std::min(distance_to_atom(atoms, entry.atom1, p), distance_to_atom(atoms, entry.atom2, p));
    else if (valid(entry.atom1))
        entry.distance = distance_to_atom(atoms, entry.atom1, p);
    return known;
}

LocateOutcome report_located_point(JobReport& report, JobProgress& progress, const JobInput& input,
                                   CriticalPointList& list, const LocatedPoint& located, int kind, int atom1, int atom2,
                                   int code, RefusedPoints* refused, const RingAtomList* ring, SearchRows* rows)
{
    // A stopped start returns right after its trace, so it writes no failed-start line.
    write_newton_trace(report, located);
    if (located.outcome == NewtonOutcome::stopped)
        return LocateOutcome::stopped;
    if (!located.found) {
        write_failed_start(report, located, code, input.selection);
        return LocateOutcome::not_converged;
    }
    const WorkingAtomSet& atoms = input.model.atoms;
    const Vector3& point = located.position;
    // Found before the refusal test because a refused point from a non-pair search is reported
    // against this atom.
    const int nearest = nearest_atom(atoms, point);
    if (located.refused) {
        if (kind == SEARCH_ATOM_PAIR)
            report_refused_point(report, atoms, located.type, atom1, atom2, point, located.crystal, refused);
        else
            report_refused_point(report, atoms, located.type, nearest, 0, point, located.crystal, refused);
        return LocateOutcome::not_crystal;
    }
    const int known = find_critical_point(list, point[0], point[1], point[2], code);
    // A point already listed needs no slot, so only a new point at 1000 entries gets the full
    // message; repeats are still updated.
    if (known == 0 && list.cp_count >= MAX_CRITICAL_POINTS) {
        report_critical_point_list_full(report);
        return LocateOutcome::list_full;
    }
    // The same point found again (from another start point or another
    // search) is listed once, with what the current settings give; a line
    // after its row names it.

    const CalculationSettings& settings = input.settings;
    CriticalPoint cp;
    report.pane(" Check: ");
    // A global_frame of 1 selects the global-axis wording; any other value reports local axes.
    if (settings.global_frame == 1)
        report.pane(format_line("('   Property f = ',A9,' at CP using global axis','  system : ',F9.3)",
                                {property_label(code, input.selection), located.f}));
    else
        report.pane(format_line("('   Property f = ',A9,' at CP using  local axis','  systems: ',F9.3)",
                                {property_label(code, input.selection), located.f}));

    // Non-pair kinds tie the point to the nearest atom; the pane and the listing get a CP-located
    // heading, the listing after a blank line.
    if (kind != SEARCH_ATOM_PAIR) {
        cp.atom1 = nearest;
        cp.atom2 = 0;
        cp.distance = nearest != 0 ? distance_to_atom(atoms, nearest, point) : 0.0;
        report.pane(" CP located: ");
        report.listing("");
        report.listing(" CP located: ");
    }

    double d1 = 0;
    double d2 = 0;
    if (kind == SEARCH_ATOM_PAIR) {
        cp.atom1 = atom1;
        cp.atom2 = atom2;
        d1 = distance_to_atom(atoms, atom1, point);
        d2 = distance_to_atom(atoms, atom2, point);
        // The nearer atom sets the distance: d1 1.2, d2 0.9 gives 0.9.
        cp.distance = d2 < d1 ? d2 : d1;
    }

    const bool esds = critical_point_esds_available(input, code);
    if (esds)
        report.pane(" CP located, computing errors in rho, del2rho ...");

    cp.lambda = located.lambda;
    cp.eigenvectors = located.eigenvectors;
    cp.property_code = code;
    cp.x = point[0];
    cp.y = point[1];
    cp.z = point[2];
    cp.type = located.type;
    if (store_critical_point(atoms, list, cp, known) == 0) {  // checked above; kept for safety
        report_critical_point_list_full(report);
        return LocateOutcome::list_full;
    }

    const CriticalPointRow row{cp.lambda, located.value,   located.del2f,  ellipticity_of(cp.type, cp.lambda),
                               esds,      located.sigma_f, located.sigma_l};
    if (kind == SEARCH_ATOM_PAIR) {
        // The pair's internuclear distance, printed with d1 and d2 in the bond row.
        const double rij = compute_distance(atoms.cart_x[atom1], atoms.cart_y[atom1], atoms.cart_z[atom1],
                                            atoms.cart_x[atom2], atoms.cart_y[atom2], atoms.cart_z[atom2]);
        const BondPointRow bond{
            {atom_label_text(atoms, atom1), atom_label_text(atoms, atom2), atom1, atom2, rij, d1, d2}, row};
        // rows may be null; the row is still handed on through progress.
        if (rows != nullptr)
            rows->bond_points.push_back(bond);
        hand_row(progress, report, bond);
    } else {
        if (rows != nullptr)
            rows->ring_points.push_back({row});
        hand_row(progress, report, RingPointRow{row});
    }
    // Ring-table places depend on esds: with e.s.d. columns, eigenvalues and ellipticity print at
    // two decimals, otherwise at four and three.
    PrintedPlaces places{3, 2, 3, 3};  // the bond table's
    if (kind != SEARCH_ATOM_PAIR)
        places = esds ? PrintedPlaces{3, 2, 2, 2} : PrintedPlaces{3, 2, 4, 3};  // the ring table's
    write_crystal_values(report, located, places);
    // Written after the crystal line, so a duplicate's note follows all its rows.
    if (known != 0)
        report.line(same_point_line(known));

    if (kind == SEARCH_RING_CAGE && ring != nullptr) {
        // Bounded by MAX_RING_ATOMS as well as the count; numbers outside the working set are
        // skipped, and labels are cut to five characters for A5.
        for (int k = 1; k <= ring->ring_atom_count && k <= MAX_RING_ATOMS; ++k) {
            const int a = ring->ring_atoms[k];
            if (a < 1 || a > atoms.atom_count)
                continue;
            report.line(format_line("(' Distance from ',A5,'-CP :   ',F8.3)",
                                    {atom_label_text(atoms, a, 5), distance_to_atom(atoms, a, point)}));
        }
    }

    // Set only on the appended and duplicate paths; every earlier return leaves the flag
    // untouched.
    report.redraw_viewer = true;
    return known != 0 ? LocateOutcome::duplicate : LocateOutcome::appended;
}

void write_search_stopped(JobReport& report, const std::string& after)
{
    report.line(" Search stopped by the user after " + after);
}

void write_failed_start_count(JobReport& report, int failed)
{
    // Nothing is written for zero, so a search where every start found a point has no such line.
    if (failed > 0)
        report.line(format_line("(' Starts without a critical point:',I5)", {failed}));
}
