/*
 * Builds from a model's independent atoms and symmetry operators every symmetry and lattice image
 * whose density can reach the unit cell or its margin; each image is a copy of its parent
 * pseudoatom placed at its site, with its frame turned for a non-identity operator.
 * make_crystal_density stores these images with their squared reach and a neighbour grid over
 * them. crystal_domain gives the lattice shift that brings a point into the base cell, and
 * sum_crystal_images subtracts it and sums the nearby images' contributions. Index 0 of the
 * prepared atoms and of the positions is a placeholder, so images start at 1 and both lists stay
 * aligned.
 */
#include "keldana/density/crystal_density.h"

#include "keldana/model/cell_geometry.h"
#include "keldana/model/symmetry_cluster.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Two images of one atom closer than this (Angstrom) are one site: an atom
// on a special position is its own image.
constexpr double SAME_SITE = 0.01;

// Wraps the out-parameter conversion so points pass as values; fractional below does the same the
// other way.
Vector3 cartesian(const OrthogonalisationMatrix& m, const Vector3& f)
{
    Vector3 c{};
    convert_fractional_to_cartesian(m, f[0], f[1], f[2], c[0], c[1], c[2]);
    return c;
}

Vector3 fractional(const OrthogonalisationMatrix& m, const Vector3& c)
{
    Vector3 f{};
    convert_cartesian_to_fractional(m, c[0], c[1], c[2], f[0], f[1], f[2]);
    return f;
}

// Independent atoms that are active themselves or through an image.
std::vector<bool> active_independent_atoms(const StructureModel& model)
{
    const WorkingAtomSet& atoms = model.atoms;
    // Both counts are clamped to the arrays; an atom k beyond the independent ones is credited to
    // its parent_atom.
    const int n = std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS);
    const int independent = std::clamp(atoms.independent_atom_count, 0, n);
    // Sized independent+1 so active[a] indexes atoms 1..independent; entry 0 stays false.
    std::vector<bool> active(static_cast<std::size_t>(independent) + 1, false);
    for (int k = 1; k <= n; ++k) {
        const int parent = k <= independent ? k : model.images.parent_atom[k];
        if (atoms.subset_mask[k] != 0 && parent >= 1 && parent <= independent)
            active[static_cast<std::size_t>(parent)] = true;
    }
    return active;
}

}  // namespace

std::shared_ptr<const CrystalDensity> make_crystal_density(const StructureModel& model,
                                                           const PreparedDensityModel& base)
{
    auto crystal = std::make_shared<CrystalDensity>();
    crystal->prepared = base;
    // The base atoms are dropped, leaving only the placeholder at index 0; the images replace
    // them.
    crystal->prepared.atoms.assign(1, PreparedPseudoatom{});
    crystal->prepared.largest_radius = 0;
    crystal->orthogonalisation = model.orthogonalisation;
    const OrthogonalisationMatrix& m = model.orthogonalisation;
    const std::vector<bool> active = active_independent_atoms(model);
    const int independent = static_cast<int>(active.size()) - 1;
    crystal->independent_count = independent;
    // With no independent atom, or base atoms not covering them, the crystal holds no images.
    if (independent <= 0 || static_cast<int>(base.atoms.size()) <= independent)
        return crystal;

    // The images within reach of some point of the cell or its margin.
    const Vector3 centre = cartesian(m, {0.5, 0.5, 0.5});
    // Every point of the cell lies within half_diagonal of its centre, so an image farther than
    // reach from the centre cannot touch the cell or its margin. For a 10 Angstrom cube
    // half_diagonal is sqrt(75), about 8.66; with largest radius 3, reach is 11.66 plus the
    // margin.
    double half_diagonal = 0, largest = 0;
    for (int corner = 0; corner < 8; ++corner)
        half_diagonal = std::max(
            half_diagonal,
            point_distance(cartesian(m, {double(corner & 1), double((corner >> 1) & 1), double((corner >> 2) & 1)}),
                           centre));
    for (int a = 1; a <= independent; ++a)
        if (active[static_cast<std::size_t>(a)])
            largest = std::max(largest, base.atoms[static_cast<std::size_t>(a)].radius);
    const double reach = largest + CRYSTAL_SCOPE_MARGIN + half_diagonal;
    // fractional(m, unit j) is column j of the inverse matrix, so summing squares over j gives the
    // length of row i; for a 10 Angstrom cube each entry is 0.1.
    Vector3 reciprocal{};  // |a*_i|: the fractional extent of one Angstrom along axis i
    for (int j = 0; j < 3; ++j) {
        Vector3 unit{};
        unit[j] = 1.0;
        const Vector3 f = fractional(m, unit);
        for (int i = 0; i < 3; ++i)
            reciprocal[i] += f[i] * f[i];
    }
    for (double& r : reciprocal)
        r = std::sqrt(r);

    const SymmetryOperators& operators = model.operators;
    // At least one pass: when symop_count is 0 or less, turn returns its input and no translation
    // is added, so the atoms still get their lattice images.
    const int count = std::clamp(operators.symop_count, 1, MAX_SYMMETRY_OPERATORS);
    const std::vector<Vector3> centring = centring_vectors(model.space_group.lattice_type);
    std::vector<Vector3> positions(1);
    for (int a = 1; a <= independent; ++a) {
        if (!active[static_cast<std::size_t>(a)])
            continue;
        const PreparedPseudoatom& parent = base.atoms[static_cast<std::size_t>(a)];
        const Vector3 x{model.atoms.frac_x[a], model.atoms.frac_y[a], model.atoms.frac_z[a]};
        const std::size_t first_site = crystal->prepared.atoms.size();
        for (int o = 1; o <= count; ++o) {
            const auto& s = operators.symop[o];
            const auto turn = [&](const Vector3& f) {
                if (operators.symop_count <= 0)
                    return f;
                Vector3 t{};
                for (int row = 1; row <= 3; ++row)
                    t[row - 1] = s[row][1] * f[0] + s[row][2] * f[1] + s[row][3] * f[2];
                return t;
            };
            // The operator in Cartesian axes: column j the image of unit vector j.
            Matrix3 rotation;
            // Columns within 1e-12 of the unit vectors mark the identity, whose images keep the
            // parent's frame untouched.
            bool identity = true;
            for (int j = 1; j <= 3; ++j) {
                Vector3 unit{};
                unit[j - 1] = 1.0;
                const Vector3 c = cartesian(m, turn(fractional(m, unit)));
                for (int i = 1; i <= 3; ++i) {
                    rotation(i, j) = c[i - 1];
                    identity = identity && std::abs(c[i - 1] - (i == j ? 1.0 : 0.0)) < 1e-12;
                }
            }
            // The image's density at d is the atom's at rotation^T d: its
            // frame is the atom's frame after rotation^T.
            PreparedPseudoatom image = parent;
            if (!identity) {
                // frame(i,j) = sum over k of F(i,k) rotation(j,k), the parent frame F times
                // rotation^T; a parent without a frame counts as the identity, giving rotation^T
                // itself.
                Matrix3 frame;
                for (int i = 1; i <= 3; ++i)
                    for (int j = 1; j <= 3; ++j) {
                        double sum = 0;
                        for (int k = 1; k <= 3; ++k)
                            sum += (parent.use_frame ? parent.frame(i, k) : (i == k ? 1.0 : 0.0)) * rotation(j, k);
                        frame(i, j) = sum;
                    }
                image.frame_orthonormal = (!parent.use_frame || parent.frame_orthonormal) && is_orthonormal(rotation);
                image.use_frame = true;
                image.frame = frame;
            }
            image.active = true;
            for (const Vector3& g : centring) {
                // The operator's image of the atom plus its translation and the centring vector,
                // still in fractional units.
                Vector3 f0 = turn(x);
                for (int row = 0; row < 3; ++row)
                    f0[row] += g[row] + (operators.symop_count > 0 ? s[row + 1][4] : 0.0);
                std::array<int, 3> low{}, high{};
                for (int i = 0; i < 3; ++i) {
                    // Translations t keep f0+t within reach*|a*_i| of the cell centre 0.5 along
                    // each axis. Example: reach 15 in a 10 Angstrom cube and f0 = 0.2 give low =
                    // floor(-1.2) = -2 and high = ceil(1.8) = 2.
                    low[i] = static_cast<int>(std::floor(0.5 - f0[i] - reach * reciprocal[i]));
                    high[i] = static_cast<int>(std::ceil(0.5 - f0[i] + reach * reciprocal[i]));
                }
                for (int t1 = low[0]; t1 <= high[0]; ++t1)
                    for (int t2 = low[1]; t2 <= high[1]; ++t2)
                        for (int t3 = low[2]; t3 <= high[2]; ++t3) {
                            const Vector3 p = cartesian(m, {f0[0] + t1, f0[1] + t2, f0[2] + t3});
                            if (point_distance(p, centre) > reach)
                                continue;
                            // Only images of the same independent atom are compared, so an atom on
                            // a special position gives one site, while different atoms are never
                            // merged.
                            bool known = false;
                            for (std::size_t k = first_site; k < positions.size() && !known; ++k)
                                known = point_distance(positions[k], p) < SAME_SITE;
                            if (known)
                                continue;
                            image.position = p;
                            crystal->prepared.atoms.push_back(image);
                            positions.push_back(p);
                        }
            }
        }
    }
    std::vector<int> sites;
    crystal->reach.resize(crystal->prepared.atoms.size());
    for (std::size_t i = 1; i < crystal->prepared.atoms.size(); ++i) {
        const PreparedPseudoatom& atom = crystal->prepared.atoms[i];
        // A non-orthonormal frame gets an infinite radius, so the squared-distance test in
        // sum_crystal_images never skips it; otherwise the radius is widened by 1e-9 against
        // rounding at the edge.
        const double radius = atom.use_frame && !atom.frame_orthonormal ? HUGE_VAL : atom.radius * (1.0 + 1e-9);
        crystal->reach[i] = {atom.position[0], atom.position[1], atom.position[2], radius * radius};
        crystal->prepared.largest_radius = std::max(crystal->prepared.largest_radius, atom.radius);
        sites.push_back(static_cast<int>(i));
    }
    // Sites run from 1, matching the positions list, whose entry 0 is the placeholder.
    build_neighbour_grid(sites, positions, crystal->prepared.largest_radius, crystal->grid);
    // Recomputed for the image list, which replaced the base atoms.
    crystal->prepared.exact_laplacian_derivatives = has_exact_laplacian_derivatives(crystal->prepared);
    return crystal;
}

EvaluationDomain crystal_domain(const CrystalDensity& crystal, const Vector3& point)
{
    const Vector3 f = fractional(crystal.orthogonalisation, point);
    EvaluationDomain domain;
    domain.crystal = &crystal;
    // The shift is the lattice vector of the cell holding the point: fractional (1.3, -0.2, 0.5)
    // gives floors (1, -1, 0). A non-finite point gets no shift.
    domain.shift = std::isfinite(f[0] + f[1] + f[2])
                       ? cartesian(crystal.orthogonalisation, {std::floor(f[0]), std::floor(f[1]), std::floor(f[2])})
                       : Vector3{};
    return domain;
}

PointDerivatives sum_crystal_images(const EvaluationDomain& domain, const Vector3& point,
                                    const TermSelection& selection)
{
    PointDerivatives sum;
    const CrystalDensity* crystal = domain.crystal;
    if (crystal == nullptr)
        return sum;
    // The point moved into the base cell, the region the images were chosen to cover.
    const Vector3 p{point[0] - domain.shift[0], point[1] - domain.shift[1], point[2] - domain.shift[2]};
    // Per-thread, so evaluations on several workers reuse their own buffer without sharing it.
    thread_local std::vector<int> candidates;
    collect_neighbour_candidates(crystal->grid, p, candidates);
    for (const int atom : candidates) {
        const std::array<double, 4>& reach = crystal->reach[static_cast<std::size_t>(atom)];
        const Vector3 dg = {p[0] - reach[0], p[1] - reach[1], p[2] - reach[2]};
        // Compared against the stored squared radius, so no square root is taken for images out of
        // range.
        if (dg[0] * dg[0] + dg[1] * dg[1] + dg[2] * dg[2] > reach[3])
            continue;
        const Vector3 d = displacement_in_atom_frame(crystal->prepared.atoms[static_cast<std::size_t>(atom)], dg);
        accumulate_pseudoatom_at(crystal->prepared, atom, d, floored_length(d), selection, sum);
    }
    return sum;
}
