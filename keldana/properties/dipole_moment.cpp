/*
 * Builds the molecular dipole from per-atom net charges and l = 1 populations, and propagates
 * standard deviations from the covariance matrix. compute_dipole_moment_tables fills the per-atom
 * contributions and the totals; compute_molecular_dipole_moment copies them into report rows and,
 * only when esd_available is 1, calls compute_dipole_moment_esd and then
 * compute_dipole_magnitude_esd. For each component, the e.s.d. path takes the derivative of the
 * dipole with respect to every monopole or dipole parameter of the matrix, summed over the atom's
 * symmetry images, and forms d C d. Atoms and parameters are indexed from 1.
 */
#include "keldana/properties/dipole_moment.h"

#include "keldana/density/local_frames.h"
#include "keldana/density/property_esd.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/properties/centre_of_mass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Kinds 12 to 16 are the only parameters takes_part accepts; every other kind adds nothing to the
// e.s.d.
constexpr int FIRST_MONOPOLE_KIND = 12;  // 12 Pv, 13 P00
constexpr int FIRST_DIPOLE_KIND = 14;    // 14, 15, 16: P11, P1-1, P10 along the local x, y, z
constexpr int LAST_DIPOLE_KIND = 16;

int atom_limit(const StructureModel& model)
{
    // Keeps atom loops inside the arrays when atom_count is negative or above MAX_WORKING_ATOMS.
    return std::clamp(model.atoms.atom_count, 0, MAX_WORKING_ATOMS);
}

// The Cartesian turn of the operation that made `image` (the identity for the
// parent itself): what carries the parent's axes onto the image.
Matrix3 image_turn(const StructureModel& model, int parent, int image)
{
    Matrix3 turn;
    turn(1, 1) = turn(2, 2) = turn(3, 3) = 1.0;
    // A negative operation number negates the rotation. Operation 0, or a number beyond
    // MAX_SYMMETRY_OPERATORS, leaves the identity.
    const int operation = image == parent ? 0 : model.images.generating_operator[image];
    const int op = std::abs(operation);
    if (op < 1 || op > MAX_SYMMETRY_OPERATORS)
        return turn;
    const double sign = operation < 0 ? -1.0 : 1.0;
    Matrix3 rotation;
    for (int row = 1; row <= 3; ++row)
        for (int column = 1; column <= 3; ++column)
            rotation(row, column) = sign * model.operators.symop[op][row][column];
    Matrix3 cartesian;
    // When the cell transformation fails, the identity turn is kept.
    if (transform_matrix_by_cell(model.orthogonalisation, rotation, cartesian))
        turn = cartesian;
    return turn;
}

// d D_r / d p for parameter s of the matrix (component r = 0, 1, 2).
double dipole_parameter_derivative(const StructureModel& model, const CovarianceMatrix& matrix, int s,
                                   const std::array<double, 3>& centre, int r)
{
    // For a monopole kind, q = Z - core - Pv - P00 falls by 1 per unit population, so each image
    // adds -(x - centre). For example, an image at x = 2 with the centre at 0.5 adds -1.5.
    const int kind = matrix.cov_kind[s];
    const int parent = matrix.cov_atom[s];
    if (parent < 1 || parent > std::min(model.atoms.independent_atom_count, MAX_INDEPENDENT_ATOMS))
        return 0.0;
    Vector3 axes[3];
    const bool dipole_kind = kind >= FIRST_DIPOLE_KIND && kind <= LAST_DIPOLE_KIND;
    // Only dipole kinds need the local axes; an atom without them gives a zero derivative.
    if (dipole_kind && !get_atom_local_axes(model, parent, axes[0], axes[1], axes[2]))
        return 0.0;
    const int images = model.images.image_count[parent];
    double derivative = 0;
    // With no listed images, the parent alone is summed. Otherwise each listed image is summed,
    // and the parent, when listed, gets the identity turn.
    for (int j = 1; j <= std::max(images, 1) && j <= MAX_IMAGES_PER_ATOM; ++j) {
        const int g = images < 1 ? parent : model.images.image_list[parent][j];
        // The moment sums the subset's atoms only; so does its e.s.d.
        if (g < 1 || g > atom_limit(model) || model.atoms.subset_mask[g] == 0)
            continue;
        if (!dipole_kind) {
            derivative -= working_atom_position(model.atoms, g)[r] - centre[r];
            continue;
        }
        const Vector3& axis = axes[kind - FIRST_DIPOLE_KIND];
        const Matrix3 turn = image_turn(model, parent, g);
        // Component r of the parent's local axis after the image's turn: row r + 1 of the turn
        // times the axis.
        const double component = turn(r + 1, 1) * axis[0] + turn(r + 1, 2) * axis[1] + turn(r + 1, 3) * axis[2];
        // The minus sign matches the -factor * p contribution in compute_dipole_moment_tables.
        derivative -= compute_dipole_radial_factor(model, g) * component;
    }
    // The matrix is of the populations as the model file gives them.
    return derivative * file_parameter_factor(model, parent, kind);
}

bool takes_part(const CovarianceMatrix& matrix, int s)
{
    return matrix.cov_kind[s] >= FIRST_MONOPOLE_KIND && matrix.cov_kind[s] <= LAST_DIPOLE_KIND;
}

}  // namespace

double compute_dipole_radial_factor(const StructureModel& model, int atom)
{
    const PseudoatomParameters& q = model.pseudoatoms;
    // For example, n1 = 2 and kappa' zeta1 = 4 give 4 * 5 / 12 = 1.667 Angstrom.
    const double exponent = q.kappa_prime[atom] * q.radial_zeta[atom][1];
    if (!(exponent > 0) || !std::isfinite(exponent))
        return 0.0;
    // (n + 3)! / (n + 2)! = n + 3
    return 4.0 * (q.radial_n[atom][1] + 3) / (3.0 * exponent);
}

double compute_pseudoatom_net_charge(const StructureModel& model, int atom)
{
    const PseudoatomParameters& q = model.pseudoatoms;
    // For example, Z = 6, core 2, Pv 4.1 and P00 0 give a net charge of -0.1.
    return (model.atoms.atomic_number[atom] - q.core_electron_count[atom]) - q.valence_population[atom] -
           model.global_populations.population[atom](0, 0);
}

void compute_dipole_moment_tables(const StructureModel& model, const std::array<double, 3>& centre,
                                  DipoleMomentTables& tables)
{
    // Resets every total to zero, so that filling an already used table does not add to its old
    // sums.
    tables = DipoleMomentTables{};
    for (int i = 1; i <= atom_limit(model); ++i) {
        if (model.atoms.subset_mask[i] == 0)
            continue;
        const double q = compute_pseudoatom_net_charge(model, i);
        tables.net_charge[i] = q;
        // Only charge_sum is weighted by occupancy; the dipole contributions use the plain net
        // charge.
        tables.charge_sum += q * model.pseudoatoms.occupancy[i];
        std::array<double, 6>& c = tables.contribution[i];
        const Vector3 r = working_atom_position(model.atoms, i);
        for (int k = 0; k < 3; ++k)
            c[k] = q * (r[k] - centre[k]);
        // An atom with l_max 0 keeps zero population contributions.
        if (model.pseudoatoms.l_max[i] > 0) {
            const double factor = compute_dipole_radial_factor(model, i);
            const MultipolePopulations& p = model.global_populations.population[i];
            c[3] = -factor * p(1, 1);
            c[4] = -factor * p(1, -1);
            c[5] = -factor * p(1, 0);
        }
        for (int k = 0; k < 3; ++k) {
            tables.charge_total[k] += c[k];
            tables.population_total[k] += c[k + 3];
        }
    }
    for (int k = 0; k < 3; ++k)
        tables.dipole[k] = tables.charge_total[k] + tables.population_total[k];
    const std::array<double, 3>& d = tables.dipole;
    tables.magnitude = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void compute_dipole_moment_esd(const StructureModel& model, const CovarianceMatrix& matrix,
                               const std::array<double, 3>& centre, double& sigma_x, double& sigma_y, double& sigma_z)
{
    const int n = std::clamp(matrix.cov_order, 0, MAX_COVARIANCE_PARAMETERS);
    std::array<double, 3> sigma{};
    // Indexed 1..n like the matrix; element 0 is unused.
    std::vector<double> derivative(n + 1);
    for (int r = 0; r < 3; ++r) {
        for (int s = 1; s <= n; ++s)
            derivative[s] = takes_part(matrix, s) ? dipole_parameter_derivative(model, matrix, s, centre, r) : 0.0;
        double variance = 0;
        for (int s = 1; s <= n; ++s) {
            if (!takes_part(matrix, s))
                continue;
            // Sums over the upper triangle and doubles the off-diagonal terms. For example, d =
            // (1, 2), C11 = 0.01, C12 = 0.002 and C22 = 0.04 give 0.01 + 0.008 + 0.16 = 0.178.
            for (int t = s; t <= n; ++t)
                if (takes_part(matrix, t))
                    variance += (s == t ? 1.0 : 2.0) * derivative[s] * matrix.cov_at(s, t) * derivative[t];
        }
        // A matrix that is not positive semi-definite can leave a rounding-size negative sum.
        sigma[r] = std::sqrt(std::max(variance, 0.0)) * matrix.cov_scale;
    }
    sigma_x = sigma[0];
    sigma_y = sigma[1];
    sigma_z = sigma[2];
}

double compute_dipole_magnitude_esd(const std::array<double, 3>& dipole, double sigma_x, double sigma_y, double sigma_z)
{
    const double magnitude = std::sqrt(dipole[0] * dipole[0] + dipole[1] * dipole[1] + dipole[2] * dipole[2]);
    if (magnitude == 0)
        return std::sqrt((sigma_x * sigma_x + sigma_y * sigma_y + sigma_z * sigma_z) / 3.0);
    // Combines the component e.s.d.s, each weighted by its component, and ignores correlations
    // between them. For example, D = (3, 4, 0) with sigmas (0.1, 0.2, 0) gives sqrt(0.09 + 0.64) /
    // 5 = 0.171.
    const double x = sigma_x * dipole[0], y = sigma_y * dipole[1], z = sigma_z * dipole[2];
    return std::sqrt(x * x + y * y + z * z) / magnitude;
}

MolecularDipoleMoment compute_molecular_dipole_moment(const StructureModel& model, const CovarianceMatrix& matrix,
                                                      const std::array<double, 3>& centre)
{
    MolecularDipoleMoment moment;
    moment.centre = centre;
    DipoleMomentTables tables;
    compute_dipole_moment_tables(model, centre, tables);
    // Rows follow atom order and include only atoms with a non-zero subset_mask, matching the
    // atoms the tables summed.
    for (int i = 1; i <= atom_limit(model); ++i)
        if (model.atoms.subset_mask[i] != 0)
            moment.rows.push_back({model.atoms.atom_label[i], tables.net_charge[i], tables.contribution[i]});
    moment.charge_sum = tables.charge_sum;
    moment.charge_total = tables.charge_total;
    moment.population_total = tables.population_total;
    moment.dipole = tables.dipole;
    moment.magnitude = tables.magnitude;
    if (matrix.esd_available == 1) {
        moment.has_esd = true;
        std::array<double, 3>& sigma = moment.sigma;
        compute_dipole_moment_esd(model, matrix, centre, sigma[0], sigma[1], sigma[2]);
        moment.sigma_magnitude = compute_dipole_magnitude_esd(tables.dipole, sigma[0], sigma[1], sigma[2]);
    }
    return moment;
}
