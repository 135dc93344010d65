#include "keldana/topology/critical_point_report.h"

#include "common/esd_notation.h"
#include "common/fortran_format.h"
#include "common/user_interface.h"
#include "keldana/density/property_table.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/model_store.h"
#include "keldana/model/report_output.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/crystal_check.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/newton_locator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double NEAREST_ATOM_BOUND = 100.0;  // Angstrom

void pane(const std::string& text) { append_pane_line(text); }
void listing(const std::string& text) { write_listing_line(text); }
void both(const std::string& text)
{
    append_pane_line(text);
    write_listing_line(text);
}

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
        if (d < bound) {
            nearest = i;
            bound = d;
        }
    }
    return nearest;
}

void write_bond_table(const WorkingAtomSet& atoms, const CriticalPoint& cp, int atom1, int atom2, double f, double del2f, double rij, double d1,
                      double d2, double eps, bool esds, double sigma_f, double sigma_l)
{
    const std::string label1 = atom_label_text(atoms, atom1);
    const std::string label2 = atom_label_text(atoms, atom2);
    std::string row;
    pane(bond_table_heading(esds));
    if (esds) {
        row = format_line("(1X,A6,I3,' - ',A6,I3,2X,A,2X,A,3F8.3)",
                          {label1, atom1, label2, atom2, format_value_with_esd(f, sigma_f, 10, 3, 3),
                           format_value_with_esd(del2f, sigma_l, 11, 2, 2), rij, d1, d2});
    } else {
        row = format_line("(1X,A6,I3,' - ',A6,I3,2X,A10,2X,A11,3F8.3)",
                          {label1, atom1, label2, atom2, fitted_real(f, 10, 3), fitted_real(del2f, 11, 2), rij, d1,
                           d2});
    }
    pane(row);
    pane(std::string(40, ' ') + "           Hessian Eigenvalues        ellipt");
    const std::string eigen = format_line("(40X,3A12,2X,F6.3)", {fitted_real(cp.lambda[0], 12, 3),
                                                                 fitted_real(cp.lambda[1], 12, 3),
                                                                 fitted_real(cp.lambda[2], 12, 3), eps});
    pane(eigen);
    listing(row);
    listing(eigen);
}

void write_ring_table(const CriticalPoint& cp, double f, double del2f, double eps, bool esds, double sigma_f,
                      double sigma_l)
{
    if (esds) {
        both("RING/CAGE          Hessian Eigenvalues              f           Del2f      ellipt");
        const std::string row =
            format_line("(12X,3A12,A,1X,A,1X,F5.2)",
                        {fitted_real(cp.lambda[0], 12, 2), fitted_real(cp.lambda[1], 12, 2),
                         fitted_real(cp.lambda[2], 12, 2), format_value_with_esd(f, sigma_f, 8, 3, 2),
                         format_value_with_esd(del2f, sigma_l, 11, 2, 2), eps});
        pane(row);
        pane("");
        listing(row);
        listing("");
    } else {
        const std::string heading = "             Hessian Eigenvalues          f           Del2f      ellipt";
        pane(heading);
        listing(" " + heading);  // a list-directed record starts with a blank
        both(format_line("(3A12,2X,A8,2X,A11,6X,F6.3)",
                         {fitted_real(cp.lambda[0], 12, 4), fitted_real(cp.lambda[1], 12, 4),
                          fitted_real(cp.lambda[2], 12, 4), fitted_real(f, 8, 3), fitted_real(del2f, 11, 2), eps}));
    }
}

}  // namespace

std::string fitted_real(double value, int width, int decimals)
{
    const std::string fixed = format_line("(F" + std::to_string(width) + "." + std::to_string(decimals) + ")",
                                          {value});
    if (fixed.find('*') == std::string::npos || width < 8)
        return fixed;
    return format_line("(1PE" + std::to_string(width) + "." + std::to_string(width - 7) + ")", {value});
}

std::string same_point_line(int known)
{
    return format_line("(' CP located: the same as CP number',I4,' of the list')", {known});
}

bool report_refused_point(const WorkingAtomSet& model_atoms, int type, int atom1, int atom2, const Vector3& point, const CrystalPoint& crystal,
                          RefusedPoints* reported)
{
    if (reported != nullptr) {
        for (const Vector3& p : *reported)
            if (point_distance(p, point) < SAME_CRITICAL_POINT_DISTANCE)
                return false;
        reported->push_back(point);
    }
    const std::string atoms = atom2 != 0 ? format_line("(A6,I3,' - ',A6,I3)", {atom_label_text(model_atoms, atom1), atom1,
                                                                               atom_label_text(model_atoms, atom2), atom2})
                                         : format_line("(A6,I3)", {atom_label_text(model_atoms, atom1), atom1});
    both(format_line("(' Not listed: ',A9,A,' at',3F9.4,': ',A)",
                     {critical_point_type_name(type), atoms, point[0], point[1], point[2], crystal_finding_text(crystal)}));
    return true;
}

void write_refused_point_count(int count)
{
    if (count > 0)
        both(format_line("(' Points not listed, not critical points of the crystal:',I5)", {count}));
}

void write_crystal_values(const LocatedPoint& located, const PrintedPlaces& places)
{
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
    const auto own = printed(located.position, located.value, located.del2f);
    const auto theirs = printed(crystal.position, crystal.value, crystal.del2f);
    const bool same_curvatures = eigenvalues(located.lambda) == eigenvalues(crystal.lambda)
                                 && ellipticity(located.lambda) == ellipticity(crystal.lambda);
    if (own == theirs && same_curvatures)
        return;
    std::string line = "   in the crystal: point at" + theirs[0] + ", f = " + theirs[1] + ", Del2f = " + theirs[2];
    if (!same_curvatures) {
        line += ", eigenvalues" + eigenvalues(crystal.lambda);
        if (places.ellipticity > 0)
            line += ", ellipticity " + trimmed(ellipticity(crystal.lambda));
    }
    both(line);
}

double ellipticity_of(int type, const std::array<double, 3>& lambda)
{
    return type == 2 ? lambda[0] / lambda[1] - 1.0 : 0.0;
}

std::string atom_label_text(const WorkingAtomSet& atoms, int atom, int count)
{
    if (atom < 1 || atom > atoms.atom_count || atom > MAX_WORKING_ATOMS)
        return std::string(static_cast<size_t>(count), ' ');
    return std::string(atoms.atom_label[atom].data(), static_cast<size_t>(std::min(count, 8)));
}

std::string bond_table_heading(bool esds)
{
    return esds ? "          Bond                  f           Del2f        Rij    d1      d2"
                : "          Bond                f          Del2f     Rij     d1      d2";
}

void write_newton_trace(const LocatedPoint& located)
{
    for (const NewtonStepRecord& record : located.trace)
        write_newton_step_line(record);
}

void write_failed_start(const LocatedPoint& located)
{
    const Vector3& p = located.position;
    both(format_line(located.flat ? "(' no critical point: the property is flat here, no curvature to settle on, after',"
                                    "I4,' steps, |grad| = ',1PE10.3,' at',0P3F9.4)"
                                  : "(' no critical point: not converged after',I4,' steps, |grad| = ',1PE10.3,' at',"
                                    "0P3F9.4)",
                     {located.steps, located.gradient_norm, p[0], p[1], p[2]}));
}

int store_critical_point(const WorkingAtomSet& atoms, CriticalPointList& list, const CriticalPoint& fresh, int known)
{
    if (known < 1 || known > list.cp_count || known > MAX_CRITICAL_POINTS)
        return append_critical_point(list, fresh);
    CriticalPoint& entry = list.points[known];
    const CriticalPoint earlier = entry;
    entry = fresh;
    entry.has_direction = earlier.has_direction;
    entry.direction = earlier.direction;
    // The labels it was first found with; the distance to them as it is now.
    entry.atom1 = earlier.atom1;
    entry.atom2 = earlier.atom2;
    const auto valid = [&atoms](int a) { return a >= 1 && a <= atoms.atom_count && a <= MAX_WORKING_ATOMS; };
    const Vector3 p{fresh.x, fresh.y, fresh.z};
    if (valid(entry.atom1) && valid(entry.atom2))
        entry.distance = std::min(distance_to_atom(atoms, entry.atom1, p), distance_to_atom(atoms, entry.atom2, p));
    else if (valid(entry.atom1))
        entry.distance = distance_to_atom(atoms, entry.atom1, p);
    return known;
}

LocateOutcome report_located_point(const JobInput& input, CriticalPointList& list, const LocatedPoint& located, int kind, int atom1, int atom2, int code,
                                   RefusedPoints* refused, const RingAtomList* ring)
{
    write_newton_trace(located);
    if (located.outcome == NewtonOutcome::stopped)
        return LocateOutcome::stopped;
    if (!located.found) {
        write_failed_start(located);
        ui().text_pane_changed();
        return LocateOutcome::not_converged;
    }
    const WorkingAtomSet& atoms = input.model.atoms;
    const Vector3& point = located.position;
    const int nearest = nearest_atom(atoms, point);
    if (located.refused) {
        if (kind == SEARCH_ATOM_PAIR ? report_refused_point(atoms, located.type, atom1, atom2, point, located.crystal, refused)
                                     : report_refused_point(atoms, located.type, nearest, 0, point, located.crystal, refused))
            ui().text_pane_changed();
        return LocateOutcome::not_crystal;
    }
    const int known = find_critical_point(list, point[0], point[1], point[2], code);
    if (known == 0 && list.cp_count >= MAX_CRITICAL_POINTS) {
        report_critical_point_list_full();
        return LocateOutcome::list_full;
    }
    // The same point found again (from another start point or another
    // search) is listed once, with what the current settings give; a line
    // after its row names it.

    const CalculationSettings& settings = input.settings;
    CriticalPoint cp;
    pane(" Check: ");
    if (settings.global_frame == 1)
        pane(format_line("('   Property f = ',A9,' at CP using global axis','  system : ',F9.3)",
                         {property_label(code, input.selection), located.f}));
    else
        pane(format_line("('   Property f = ',A9,' at CP using  local axis','  systems: ',F9.3)",
                         {property_label(code, input.selection), located.f}));

    if (kind != SEARCH_ATOM_PAIR) {
        cp.atom1 = nearest;
        cp.atom2 = 0;
        cp.distance = nearest != 0 ? distance_to_atom(atoms, nearest, point) : 0.0;
        pane(" CP located: ");
        listing("");
        listing(" CP located: ");
    }

    double d1 = 0;
    double d2 = 0;
    if (kind == SEARCH_ATOM_PAIR) {
        cp.atom1 = atom1;
        cp.atom2 = atom2;
        d1 = distance_to_atom(atoms, atom1, point);
        d2 = distance_to_atom(atoms, atom2, point);
        cp.distance = d2 < d1 ? d2 : d1;
    }

    const bool esds = critical_point_esds_available(input, code);
    if (esds)
        pane(" CP located, computing errors in rho, del2rho ...");

    cp.lambda = located.lambda;
    cp.eigenvectors = located.eigenvectors;
    cp.property_code = code;
    cp.x = point[0];
    cp.y = point[1];
    cp.z = point[2];
    cp.type = located.type;
    if (store_critical_point(atoms, list, cp, known) == 0) {  // checked above; kept for safety
        report_critical_point_list_full();
        return LocateOutcome::list_full;
    }

    const double eps = ellipticity_of(cp.type, cp.lambda);
    if (kind == SEARCH_ATOM_PAIR) {
        const double rij = compute_distance(atoms.cart_x[atom1], atoms.cart_y[atom1], atoms.cart_z[atom1],
                                            atoms.cart_x[atom2], atoms.cart_y[atom2], atoms.cart_z[atom2]);
        write_bond_table(atoms, cp, atom1, atom2, located.value, located.del2f, rij, d1, d2, eps, esds, located.sigma_f,
                         located.sigma_l);
    } else {
        write_ring_table(cp, located.value, located.del2f, eps, esds, located.sigma_f, located.sigma_l);
    }
    PrintedPlaces places{3, 2, 3, 3};  // the bond table's
    if (kind != SEARCH_ATOM_PAIR)
        places = esds ? PrintedPlaces{3, 2, 2, 2} : PrintedPlaces{3, 2, 4, 3};  // the ring table's
    write_crystal_values(located, places);
    if (known != 0)
        both(same_point_line(known));

    if (kind == SEARCH_RING_CAGE && ring != nullptr) {
        for (int k = 1; k <= ring->ring_atom_count && k <= MAX_RING_ATOMS; ++k) {
            const int a = ring->ring_atoms[k];
            if (a < 1 || a > atoms.atom_count)
                continue;
            both(format_line("(' Distance from ',A5,'-CP :   ',F8.3)",
                             {atom_label_text(atoms, a, 5), distance_to_atom(atoms, a, point)}));
        }
    }

    ui().text_pane_changed();
    ui().redraw_viewer();
    return known != 0 ? LocateOutcome::duplicate : LocateOutcome::appended;
}

LocateOutcome locate_and_report_critical_point(const JobInput& input, CriticalPointList& list, bool report, Vector3& point, int kind, int atom1, int atom2, int code)
{
    const WorkingAtomSet& atoms = input.model.atoms;
    const auto is_atom = [&atoms](int a) { return a >= 1 && a <= atoms.atom_count && a <= MAX_WORKING_ATOMS; };
    if (kind == SEARCH_ATOM_PAIR && (!is_atom(atom1) || !is_atom(atom2)))
        return LocateOutcome::not_converged;
    text_pane_state().scroll_to_end = true;
    LocatedPoint located;
    locate_critical_point(prepare_locate_context(input, code), point, nullptr, located);
    if (!report)
        located.trace.clear();
    point = located.position;
    return report_located_point(input, list, located, kind, atom1, atom2, code);
}

void write_search_stopped(const std::string& after)
{
    both(" Search stopped by the user after " + after);
}

void write_failed_start_count(int failed)
{
    if (failed > 0)
        both(format_line("(' Starts without a critical point:',I5)", {failed}));
}
