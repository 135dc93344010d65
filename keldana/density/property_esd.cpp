/*
 * Propagates the covariance matrix of refined populations into an estimated standard deviation of
 * the density or its Laplacian at a point. Each covariance parameter goes through
 * parameter_derivative. It maps the parameter's kind to a valence population or an (l, m)
 * multipole and gathers the owning atom's active images within rCut through collect_images. It
 * then sums each image's share from valence_derivative or multipole_derivative and scales the sum
 * by file_parameter_factor. One ImageSet is passed along and is rebuilt only when a parameter's
 * atom differs from the one it holds, so consecutive parameters of one atom share one image
 * search. evaluate_property_esd keeps the nonzero derivatives and forms their quadratic form with
 * the matrix.
 */
#include "keldana/density/property_esd.h"

#include "keldana/density/local_frames.h"
#include "keldana/density/property_table.h"
#include "keldana/density/pseudoatom_terms.h"
#include "keldana/density/radial_functions.h"
#include "keldana/density/spherical_harmonics.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/run_settings.h"

#include <algorithm>
#include <cmath>

namespace {

// Population kinds that need no multipole mapping; every other kind must map through
// map_multipole_index_to_lm or it contributes nothing.
constexpr int VALENCE_POPULATION_KIND = 12;
constexpr int MONOPOLE_POPULATION_KIND = 13;

// Columns: the parent's local axes (`axes`) turned by the image's operator,
// so that the image's density is sum P_lm y_lm(G^T d) with the parent's P_lm.
bool image_frame(const StructureModel& model, const Vector3 (&axes)[3], int parent, int image, Matrix3& frame)
{
    // The unit diagonal is the turn kept for the parent itself (operation 0) and for any operator
    // number outside 1..MAX_SYMMETRY_OPERATORS.
    Matrix3 turn;
    turn(1, 1) = turn(2, 2) = turn(3, 3) = 1.0;
    // A negative generating operator applies its operator with the whole rotation negated, e.g. -3
    // uses -symop[3].
    const int operation = image == parent ? 0 : model.images.generating_operator[image];
    const int op = std::abs(operation);
    if (op >= 1 && op <= MAX_SYMMETRY_OPERATORS) {
        const double sign = operation < 0 ? -1.0 : 1.0;
        Matrix3 rotation;
        for (int row = 1; row <= 3; ++row)
            for (int column = 1; column <= 3; ++column)
                rotation(row, column) = sign * model.operators.symop[op][row][column];
        // If transform_matrix_by_cell cannot turn the rotation with the cell's orthogonalisation,
        // the image gets no frame, and its l > 0 terms drop out in multipole_derivative.
        if (!transform_matrix_by_cell(model.orthogonalisation, rotation, turn))
            return false;
    }
    // Column c of the frame is the turn applied to parent axis c, with 1-based Matrix3 indices
    // against 0-based Vector3 indices.
    for (int column = 1; column <= 3; ++column)
        for (int row = 1; row <= 3; ++row)
            frame(row, column) = turn(row, 1) * axes[column - 1][0] + turn(row, 2) * axes[column - 1][1] +
                                 turn(row, 3) * axes[column - 1][2];
    return true;
}

// The atom and its images that take part at the point.
struct ImageTerm {
    // Working-atom index of the image: the parent itself when the parent has no listed images.
    int atom = 0;
    Vector3 d{};      // point - image, global axes
    Vector3 local{};  // the same in the image's turned local frame
    // False when the parent has no local axes or the image's turn failed; only the l = 0 term then
    // survives.
    bool has_frame = false;
};

struct ImageSet {
    int parent = 0;
    int count = 0;
    ImageTerm terms[MAX_IMAGES_PER_ATOM];
};

// Fills `set` with the parent's images whose distance to the point, floored at MIN_TERM_RADIUS, is
// within rCut. A skipped image's slot is overwritten by the next one, because count advances only
// for kept images.
void collect_images(const JobInput& input, int parent, const Vector3& point, ImageSet& set)
{
    const StructureModel& model = input.model;
    set.parent = parent;
    set.count = 0;
    const double cutoff = input.settings.rCut;
    const int images = model.images.image_count[parent];
    // The parent's axes are the same for every image: build them once.
    Vector3 axes[3];
    const bool has_axes = get_atom_local_axes(model, parent, axes[0], axes[1], axes[2]);
    // With no listed images, the loop runs once and uses the parent as its own image. The list is
    // 1-based and is read up to MAX_IMAGES_PER_ATOM.
    for (int j = 1; j <= std::max(images, 1) && j <= MAX_IMAGES_PER_ATOM; ++j) {
        const int w = images < 1 ? parent : model.images.image_list[parent][j];
        // Indices past the working atoms, and atoms switched off in subset_mask, contribute
        // nothing.
        if (w < 1 || w > std::min(model.atoms.atom_count, MAX_WORKING_ATOMS) || model.atoms.subset_mask[w] == 0)
            continue;
        ImageTerm& term = set.terms[set.count];
        term.atom = w;
        term.d = {point[0] - model.atoms.cart_x[w], point[1] - model.atoms.cart_y[w], point[2] - model.atoms.cart_z[w]};
        const double r = std::sqrt(term.d[0] * term.d[0] + term.d[1] * term.d[1] + term.d[2] * term.d[2]);
        // Because of the floor, an image sitting at the point is still kept unless rCut is below
        // MIN_TERM_RADIUS.
        if (std::max(r, MIN_TERM_RADIUS) > cutoff)
            continue;
        Matrix3 frame;
        term.has_frame = has_axes && image_frame(model, axes, parent, w, frame);
        term.local = term.d;  // the monopole needs no frame
        // local[k] is d projected on turned axis k, that is, the transpose of the frame applied to
        // d.
        if (term.has_frame)
            for (int k = 0; k < 3; ++k)
                term.local[k] = frame(1, k + 1) * term.d[0] + frame(2, k + 1) * term.d[1] + frame(3, k + 1) * term.d[2];
        ++set.count;
    }
}

// One image's derivative of the density (or of its Laplacian) with respect to P_lm. It is the
// Slater radial function times the real harmonic at the local displacement, times the atom's
// occupancy.
double multipole_derivative(const JobInput& input, const ImageTerm& term, int l, int m, int code)
{
    const PseudoatomParameters& q = input.model.pseudoatoms;
    const int w = term.atom;
    // Orders the density itself would leave out have no derivative.
    if (l > std::min({input.settings.lPole, q.l_max[w], MAX_L}))
        return 0.0;
    if (l > 0 && !term.has_frame)
        return 0.0;
    const Vector3& d = term.local;
    SlaterRadialValues radial;
    const int mode = property_facts(code).of;  // the radial functions of the density or of its Laplacian
    if (!evaluate_slater_radial_function(mode, q.radial_n[w][l], q.radial_zeta[w][l], q.kappa_prime[w], d[0], d[1],
                                         d[2], radial))
        return 0.0;
    const double y = evaluate_real_harmonic(l, m, d[0], d[1], d[2]);
    double value = radial.value * y;
    // For the Laplacian, the product rule gives lap(R y) = 2 grad R . grad y + (lap R) y + R lap
    // y. lap y is summed from the harmonic's second derivatives HARMONIC_D_XX + k for k = 0..2.
    if (property_facts(property_facts(code).of).family == PropertyFamily::laplacian) {
        double first = 0.0, second = 0.0;
        const double r_first[3] = {radial.dx, radial.dy, radial.dz};
        for (int k = 0; k < 3; ++k) {
            first += r_first[k] * evaluate_real_harmonic_first_derivative(l, m, d[0], d[1], d[2], HARMONIC_D_X + k);
            second += evaluate_real_harmonic_second_derivative(l, m, d[0], d[1], d[2], HARMONIC_D_XX + k);
        }
        value = 2.0 * first + (radial.dxx + radial.dyy + radial.dzz) * y + second * radial.value;
    }
    return q.occupancy[w] * value;
}

// Derivative with respect to the valence population. The valence orbital density term is evaluated
// with the atom's kappa on the unturned displacement, divided by nv and multiplied by the
// occupancy.
double valence_derivative(const JobInput& input, const ImageTerm& term, int code)
{
    const StructureModel& model = input.model;
    const PseudoatomParameters& q = model.pseudoatoms;
    const int w = term.atom;
    const int nv = model.atoms.atomic_number[w] - q.core_electron_count[w];
    // An atom with no valence electrons (atomic number no greater than its core count) has no
    // valence derivative, which also keeps nv off the divisor.
    if (nv <= 0)
        return 0.0;
    const double density = evaluate_orbital_density_term(model, *input.bank, *input.radial, property_facts(code).of,
                                                         VALENCE_SET, w, q.kappa[w], term.d[0], term.d[1], term.d[2]);
    return q.occupancy[w] * density / nv;
}

// D_p for covariance parameter p. Unmapped kinds, and atoms outside the independent atoms, give 0
// and so drop out of the e.s.d.
double parameter_derivative(const JobInput& input, const CovarianceMatrix& matrix, int p, const Vector3& point,
                            int code, ImageSet& images)
{
    const StructureModel& model = input.model;
    const int kind = matrix.cov_kind[p];
    const int atom = matrix.cov_atom[p];
    int l = 0, m = 0;
    if (kind != VALENCE_POPULATION_KIND && kind != MONOPOLE_POPULATION_KIND && !map_multipole_index_to_lm(kind, l, m))
        return 0.0;
    if (atom < 1 || atom > std::min(model.atoms.independent_atom_count, MAX_INDEPENDENT_ATOMS))
        return 0.0;
    // ImageSet starts with parent 0, which no valid atom matches, so the first call always
    // collects. Later parameters of the same atom reuse the images, which holds only because the
    // point is fixed within one evaluation.
    if (images.parent != atom)
        collect_images(input, atom, point, images);
    double sum = 0.0;
    for (int j = 0; j < images.count; ++j)
        sum += kind == VALENCE_POPULATION_KIND ? valence_derivative(input, images.terms[j], code)
                                               : multipole_derivative(input, images.terms[j], l, m, code);
    return sum * file_parameter_factor(model, atom, kind);
}

}  // namespace

double file_parameter_factor(const StructureModel& model, int atom, int kind)
{
    if (atom < 1 || atom > MAX_INDEPENDENT_ATOMS)
        return 1.0;
    if (kind == VALENCE_POPULATION_KIND)
        return model.file_factors.valence[atom];
    // For kind 13, l and m stay 0 because the mapping is skipped, so entry (0, 0) of the multipole
    // table is read.
    int l = 0, m = 0;
    if (kind != MONOPOLE_POPULATION_KIND && !map_multipole_index_to_lm(kind, l, m))
        return 1.0;
    return model.file_factors.multipole[atom](l, m);
}

// Evaluates one parameter with a fresh ImageSet, so its images are always collected anew.
double evaluate_property_parameter_derivative(const JobInput& input, const CovarianceMatrix& matrix, int parameter,
                                              double x, double y, double z, int code)
{
    if (property_facts(code).family != PropertyFamily::density_esd || parameter < 1 ||
        parameter > std::min(matrix.cov_order, MAX_COVARIANCE_PARAMETERS))
        return 0.0;
    ImageSet images;
    return parameter_derivative(input, matrix, parameter, {x, y, z}, code, images);
}

double evaluate_property_esd(const JobInput& input, const CovarianceMatrix& matrix, double x, double y, double z,
                             int code)
{
    // esd_available must be exactly 1; any other value gives 0.
    if (property_facts(code).family != PropertyFamily::density_esd || matrix.esd_available != 1)
        return 0.0;
    const int n = std::clamp(matrix.cov_order, 0, MAX_COVARIANCE_PARAMETERS);
    ImageSet images;
    int used[MAX_COVARIANCE_PARAMETERS];
    double derivative[MAX_COVARIANCE_PARAMETERS];
    int count = 0;
    // Zero derivatives are dropped here so the double loop below visits only parameters that reach
    // the point. For example, 3 nonzero of 200 parameters give 6 products instead of 20100.
    for (int p = 1; p <= n; ++p) {
        const double d = parameter_derivative(input, matrix, p, {x, y, z}, code, images);
        if (d != 0.0) {
            used[count] = p;
            derivative[count++] = d;
        }
    }
    // D^T C D over the kept parameters, using the symmetry of C: each off-diagonal pair is added
    // once and doubled. For D = (2, 1) and C = [[1, 0.5], [0.5, 4]] this is 4*1 + 1*4 + 2*2*0.5*1
    // = 10, so sigma = sqrt(10) * cov_scale.
    double variance = 0.0;
    for (int a = 0; a < count; ++a) {
        variance += derivative[a] * derivative[a] * matrix.cov_at(used[a], used[a]);
        for (int b = a + 1; b < count; ++b)
            variance += 2.0 * derivative[a] * matrix.cov_at(used[a], used[b]) * derivative[b];
    }
    // A matrix that is not positive definite can give a negative sum.
    return std::sqrt(std::max(variance, 0.0)) * matrix.cov_scale;
}

double evaluate_property_esd(const JobInput& input, double x, double y, double z, int code)
{
    return evaluate_property_esd(input, input.covariance, x, y, z, code);
}
