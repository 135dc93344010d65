/*
 * Computes the quadrupole terms of each active atom about a centre, and sums them. For every atom
 * with a non-zero subset_mask, its occupancy-weighted net charge at its offset, its dipole
 * populations times the dipole radial factor, and a term from its quadrupole populations give one
 * row per component, ending with the row's total. compute_molecular_quadrupole_moment takes the
 * centre of mass, fills the tables and copies the active atoms' rows and the sums into the result.
 */
#include "keldana/properties/quadrupole_moment.h"

#include "keldana/properties/centre_of_mass.h"
#include "keldana/properties/dipole_moment.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Angular integrals of the density-normalised quadrupole harmonics: 3 pi as
// the constant always was (9.4244781, not 9.42477796), and 6 sqrt(3).
constexpr double OFF_DIAGONAL_FACTOR = 9.4244781 / 15.0;
constexpr double AXIAL_FACTOR = 10.392304845413264 / 5.0;

// The quadrupole-population term of each section for one atom.
std::array<double, QUADRUPOLE_SECTION_COUNT> quadrupole_population_terms(const StructureModel& model, int atom)
{
    std::array<double, QUADRUPOLE_SECTION_COUNT> theta{};
    const PseudoatomParameters& q = model.pseudoatoms;
    const double a = q.kappa_prime[atom] * q.radial_zeta[atom][2];
    // Atoms without quadrupole populations, or with an exponent that is not positive and finite
    // (NaN included), contribute zero terms.
    if (q.l_max[atom] < 2 || !(a > 0) || !std::isfinite(a))
        return theta;
    const int n = q.radial_n[atom][2];
    // For n = 2 and a = 4, r2 = 6 * 5 / 16 = 1.875.
    const double r2 = (n + 4.0) * (n + 3.0) / (a * a);  // <r^2> of the radial function
    const MultipolePopulations& p = model.global_populations.population[atom];
    theta[0] = -r2 * OFF_DIAGONAL_FACTOR * p(2, -2);
    theta[1] = -r2 * OFF_DIAGONAL_FACTOR * p(2, 1);
    theta[2] = -r2 * OFF_DIAGONAL_FACTOR * p(2, -1);
    theta[3] = -r2 * OFF_DIAGONAL_FACTOR * p(2, 2);
    theta[4] = -r2 * AXIAL_FACTOR * p(2, 0);
    return theta;
}

}  // namespace

void compute_quadrupole_moment_tables(const StructureModel& model, const std::array<double, 3>& centre,
                                      QuadrupoleMomentTables& tables)
{
    tables = QuadrupoleMomentTables{};
    const WorkingAtomSet& atoms = model.atoms;
    // Atoms with a zero mask are skipped, so their rows stay zero and stay out of every sum.
    for (int i = 1; i <= std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS); ++i) {
        if (atoms.subset_mask[i] == 0)
            continue;
        const double x = atoms.cart_x[i] - centre[0];
        const double y = atoms.cart_y[i] - centre[1];
        const double z = atoms.cart_z[i] - centre[2];
        const double q = compute_pseudoatom_net_charge(model, i) * model.pseudoatoms.occupancy[i];
        double px = 0, py = 0, pz = 0;
        // Dipole terms exist only for atoms with l_max > 0; otherwise they stay zero.
        if (model.pseudoatoms.l_max[i] > 0) {
            const double factor = compute_dipole_radial_factor(model, i);
            const MultipolePopulations& p = model.global_populations.population[i];
            px = -factor * p(1, 1);
            py = -factor * p(1, -1);
            pz = -factor * p(1, 0);
        }
        const std::array<double, QUADRUPOLE_SECTION_COUNT> theta = quadrupole_population_terms(model, i);
        tables.row[0][i] = {q * x * y, px * y, py * x, theta[0]};
        tables.row[1][i] = {q * x * z, px * z, pz * x, theta[1]};
        tables.row[2][i] = {q * y * z, py * z, pz * y, theta[2]};
        tables.row[3][i] = {q * (x * x - y * y) / 2, px * x, -py * y, theta[3]};
        // Only Q(3zz-rr) has three dipole terms, which is why its row is one entry longer.
        tables.row[4][i] = {q * (2 * z * z - x * x - y * y), -2 * px * x, -2 * py * y, 4 * pz * z, theta[4]};
        for (int s = 0; s < QUADRUPOLE_SECTION_COUNT; ++s) {
            std::array<double, 6>& row = tables.row[s][i];
            // The last slot is index 4, or 5 for 3zz-rr, and holds the atom's total: a row {a, b,
            // c, d, _} gets a + b + c + d.
            const int last = quadrupole_value_count(s) - 1;
            row[last] = 0;
            for (int k = 0; k < last; ++k)
                row[last] += row[k];
            // The column sums include the totals column.
            for (int k = 0; k <= last; ++k)
                tables.column_sum[s][k] += row[k];
        }
    }
    // The total leaves out the totals column, so it is the sum of the separate terms rather than
    // of the atoms' totals.
    for (int s = 0; s < QUADRUPOLE_SECTION_COUNT; ++s) {
        const int last = quadrupole_value_count(s) - 1;
        for (int k = 0; k < last; ++k)
            tables.total[s] += tables.column_sum[s][k];
    }
}

MolecularQuadrupoleMoment compute_molecular_quadrupole_moment(const StructureModel& model)
{
    MolecularQuadrupoleMoment moment;
    moment.centre = compute_centre_of_mass(model).centre;
    auto tables = std::make_unique<QuadrupoleMomentTables>();
    compute_quadrupole_moment_tables(model, moment.centre, *tables);
    const WorkingAtomSet& atoms = model.atoms;
    for (int i = 1; i <= std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS); ++i) {
        if (atoms.subset_mask[i] == 0)
            continue;
        // Rows exist only for active atoms, in atom order, matching the rows of the tables.
        QuadrupoleMomentRow& row = moment.rows.emplace_back();
        row.label = atoms.atom_label[i];
        for (int s = 0; s < QUADRUPOLE_SECTION_COUNT; ++s)
            row.terms[s] = tables->row[s][i];
    }
    moment.column_sum = tables->column_sum;
    moment.total = tables->total;
    return moment;
}
