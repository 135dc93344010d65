/*
 * Evaluates point properties of the pseudoatom model, with their gradient and Hessian, dispatching
 * on the property table's facts for each code. Pseudoatom properties are sums over active atoms.
 * sum_active_atoms finds candidates through a reach grid and a bit mask, filters them by each
 * atom's squared reach and moves each displacement into the atom's frame. It then hands the kept
 * atoms to batched or per-atom accumulators. sum_active_atoms_at_points does the same for up to 64
 * points, reading each atom once. A crystal domain sums the crystal's images instead. Other codes
 * go to the nuclear potential, the e.s.d. routines, the electrostatic potential or the energy
 * densities, and derivatives fall back to stencils where the summed model cannot give them
 * analytically.
 */
#include "keldana/density/property_evaluation.h"

#include "keldana/density/crystal_density.h"
#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/energy_densities.h"
#include "keldana/density/neighbour_grid.h"
#include "keldana/density/numeric_derivatives.h"
#include "keldana/density/property_esd.h"
#include "keldana/density/property_table.h"
#include "keldana/model/run_settings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// The energy density of the electrostatic field, |E|^2 / (8 pi) in Gaussian
// units with E = -grad EPOT: |grad EPOT|^2 in e^2/Angstrom^4 times bohr^4
// (GRADIENT_TO_AU) is e^2/bohr^4, hartree/bohr^3, the energy densities' unit.
constexpr double FIELD_ENERGY_TO_AU = GRADIENT_TO_AU / (8 * std::numbers::pi);

// The selected terms of the active atoms within rCut of the point (of the
// crystal's images within a crystal scope).
PointDerivatives sum_active_atoms(const JobInput& input, const Vector3& point, const TermSelection& selection,
                                  PopulationFrame frame, const EvaluationDomain& domain)
{
    // A crystal domain sums the crystal's images and ignores `frame`, which here only picks the
    // cluster's prepared evaluation.
    if (domain.crystal != nullptr)
        return sum_crystal_images(domain, point, selection);
    const PreparedEvaluation& cache = input.evaluation(frame);
    PointDerivatives sum;
    AtomMask mask{};
    // Each reach entry holds the atom's centre in its first three values and its squared reach in
    // the fourth, which is compared with a squared distance below.
    mark_reach_candidates(cache.reach_grid, point, mask);
    // The atoms within reach and their distances first, in one loop, so the
    // square roots overlap instead of each waiting for the last atom's terms.
    std::array<int, MAX_WORKING_ATOMS + 1> near;
    std::array<Vector3, MAX_WORKING_ATOMS + 1> d;
    std::array<double, MAX_WORKING_ATOMS + 1> r;
    // Every candidate is written and kept or overwritten by the next: about
    // half are beyond their reach, and a branch on it would be mispredicted
    // as often as not.
    int count = 0;
    for (std::size_t word = 0; word < mask.size(); ++word)
        for (std::uint64_t bits = mask[word]; bits != 0; bits &= bits - 1) {
            const int atom = static_cast<int>(word * 64) + std::countr_zero(bits);
            const std::array<double, 4>& reach = cache.reach[static_cast<std::size_t>(atom)];
            const Vector3 dg = {point[0] - reach[0], point[1] - reach[1], point[2] - reach[2]};
            near[count] = atom;
            d[count] = dg;
            // Example: with reach[3] = 4 (a reach of 2), a squared distance of 4 is kept and 4.01
            // is dropped.
            count += dg[0] * dg[0] + dg[1] * dg[1] + dg[2] * dg[2] > reach[3] ? 0 : 1;
        }
    for (int k = 0; k < count; ++k) {
        // Only the kept atoms pay for the frame change and the floored length, which are done once
        // the candidates are known.
        d[k] = displacement_in_atom_frame(cache.prepared.atoms[near[k]], d[k]);
        r[k] = floored_length(d[k]);
    }
    if (count == 0)
        return sum;
    // Value-with-gradient and value-only orders have accumulators that take all kept atoms at
    // once; the remaining orders go atom by atom.
    if (selection.order == DerivativeOrder::gradient) {
        accumulate_atoms_value_gradient(cache.prepared, near.data(), d.data(), r.data(), count, selection, sum);
        return sum;
    }
    if (selection.order == DerivativeOrder::value) {
        accumulate_atoms_values(cache.prepared, near.data(), d.data(), r.data(), count, selection, sum);
        return sum;
    }
    for (int k = 0; k < count; ++k)
        accumulate_pseudoatom_at(cache.prepared, near[k], d[k], r[k], selection, sum);
    return sum;
}

// sum_active_atoms at each of `count` (at most 64) points: each atom is
// read once for the points within its reach, and every point still sums
// the atoms its own neighbour cells give, in the same order.
void sum_active_atoms_at_points(const JobInput& input, const Vector3* points, std::size_t count,
                                const TermSelection& selection, PopulationFrame frame, const EvaluationDomain& domain,
                                PointDerivatives* sums)
{
    // count must not exceed this, because the per-point arrays below are sized by it.
    constexpr std::size_t MAX_POINTS = 64;
    if (domain.crystal != nullptr) {
        for (std::size_t p = 0; p < count; ++p)
            sums[p] = sum_crystal_images(domain, points[p], selection);
        return;
    }
    const PreparedEvaluation& cache = input.evaluation(frame);
    std::array<AtomMask, MAX_POINTS> masks;
    AtomMask any{}, every;
    // any is the union of the points' candidate masks (the atoms to visit); every is their
    // intersection (the atoms that need no per-point mask test).
    every.fill(~std::uint64_t{0});
    for (std::size_t p = 0; p < count; ++p) {
        sums[p] = PointDerivatives{};
        masks[p] = AtomMask{};
        mark_neighbour_candidates(cache.grid, points[p], masks[p]);
        for (std::size_t word = 0; word < any.size(); ++word) {
            any[word] |= masks[p][word];
            every[word] &= masks[p][word];
        }
    }
    // The points by column, so the loops below run over whole vectors, and
    // the box that holds them.
    std::array<double, MAX_POINTS> px, py, pz;
    // Starting from +/-HUGE_VAL, the box sums to a finite value only when count > 0 and every
    // coordinate is finite. Otherwise box_holds is false and each point is tested on its own.
    Vector3 low = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (std::size_t p = 0; p < count; ++p) {
        px[p] = points[p][0];
        py[p] = points[p][1];
        pz[p] = points[p][2];
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], points[p][c]);
            high[c] = std::max(high[c], points[p][c]);
        }
    }
    const bool box_holds = std::isfinite(low[0] + low[1] + low[2] + high[0] + high[1] + high[2]);
    std::array<std::size_t, MAX_POINTS> near;
    std::array<double, MAX_POINTS> gx, gy, gz, dx, dy, dz, r;
    std::array<double, MAX_POINTS> squares;
    for (std::size_t word = 0; word < any.size(); ++word)
        for (std::uint64_t bits = any[word]; bits != 0; bits &= bits - 1) {
            const int atom = static_cast<int>(word * 64) + std::countr_zero(bits);
            const std::uint64_t bit = std::uint64_t{1} << (atom & 63);
            const std::array<double, 4>& reach = cache.reach[static_cast<std::size_t>(atom)];
            const bool candidate_of_every_point = (every[word] & bit) != 0;
            bool reaches_every_point = false;
            if (box_holds) {
                // An atom that misses the box by a margin far beyond rounding
                // misses every point in it, one that holds the box within such
                // a margin reaches every point: each point's own test below
                // would find the same.
                double gap_square = 0, far_square = 0;
                for (int c = 0; c < 3; ++c) {
                    // gap is the distance from the atom's centre to the box along axis c (0
                    // inside); far is the distance to the farther face. For example, box [0, 1]
                    // and centre 1.5 give gap 0.5 and far 1.5.
                    const double gap = std::max({low[c] - reach[c], reach[c] - high[c], 0.0});
                    const double far = std::max(std::abs(low[c] - reach[c]), std::abs(high[c] - reach[c]));
                    gap_square += gap * gap;
                    far_square += far * far;
                }
                // The relative 1e-9 margin skips an atom only when no point could fall inside its
                // reach through rounding.
                if (gap_square > reach[3] * (1.0 + 1e-9))
                    continue;
                // Reaching every point is trusted only when the atom is also in every point's
                // candidate mask, so no point gets an atom its own cells did not give.
                reaches_every_point = candidate_of_every_point && far_square < reach[3] * (1.0 - 1e-9);
            }
            // Displacements are formed for all points, even those skipped below, so this loop has
            // no branch.
            for (std::size_t p = 0; p < count; ++p) {
                gx[p] = px[p] - reach[0];
                gy[p] = py[p] - reach[1];
                gz[p] = pz[p] - reach[2];
            }
            std::size_t n = 0;
            if (reaches_every_point) {
                for (; n < count; ++n)
                    near[n] = n;
            } else {
                for (std::size_t p = 0; p < count; ++p)
                    squares[p] = gx[p] * gx[p] + gy[p] * gy[p] + gz[p] * gz[p];
                for (std::size_t p = 0; p < count; ++p)
                    if (!(squares[p] > reach[3]) && (candidate_of_every_point || (masks[p][word] & bit) != 0))
                        near[n++] = p;
            }
            if (n == 0)
                continue;
            const PreparedPseudoatom& prepared_atom = cache.prepared.atoms[atom];
            // Frame changes and lengths are computed only for the kept points, packed in order
            // into the first n slots.
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t p = near[k];
                const Vector3 q = displacement_in_atom_frame(prepared_atom, {gx[p], gy[p], gz[p]});
                dx[k] = q[0];
                dy[k] = q[1];
                dz[k] = q[2];
            }
            for (std::size_t k = 0; k < n; ++k)
                r[k] = floored_length({dx[k], dy[k], dz[k]});
            // Value and Laplacian orders use the batched accumulator, which adds each point's
            // share through targets[k]; other orders accumulate point by point.
            if (selection.order == DerivativeOrder::value || selection.order == DerivativeOrder::laplacian) {
                std::array<PointDerivatives*, MAX_POINTS> targets;
                for (std::size_t k = 0; k < n; ++k)
                    targets[k] = &sums[near[k]];
                accumulate_pseudoatom_values(cache.prepared, atom, {dx.data(), dy.data(), dz.data(), r.data()}, n,
                                             selection, targets.data());
                continue;
            }
            for (std::size_t k = 0; k < n; ++k)
                accumulate_pseudoatom_at(cache.prepared, atom, {dx[k], dy[k], dz[k]}, r[k], selection, sums[near[k]]);
        }
}

// The component of a pseudoatom property (is_pseudoatom_property).
double component_of(const PointDerivatives& p, int code)
{
    switch (property_facts(code).family) {
    // Gradient and Hessian codes pick one stored component. The gradient norm is formed from the
    // summed gradient, so it is taken after the sum over atoms.
    case PropertyFamily::density_gradient: return p.gradient[property_facts(code).component];
    case PropertyFamily::laplacian: return p.laplacian;
    case PropertyFamily::density_hessian: return p.hessian[property_facts(code).component];
    case PropertyFamily::gradient_norm:
        return std::sqrt(p.gradient[0] * p.gradient[0] + p.gradient[1] * p.gradient[1] + p.gradient[2] * p.gradient[2]);
    default: return p.value;
    }
}

// Sum of atomic numbers over floored distances to every active working atom, with no reach cutoff.
double nuclear_potential(const JobInput& input, const Vector3& point)
{
    const WorkingAtomSet& atoms = input.model.atoms;
    double sum = 0.0;
    for (int i = 1; i <= std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS); ++i)
        if (atoms.subset_mask[i] != 0)
            sum += atoms.atomic_number[i] /
                   floored_length({point[0] - atoms.cart_x[i], point[1] - atoms.cart_y[i], point[2] - atoms.cart_z[i]});
    return sum;
}

double pseudoatom_term(const JobInput& input, PopulationFrame frame, int atom, double dx, double dy, double dz,
                       int code, double& r_out)
{
    // r_out is set before any early return, so callers get the floored distance even when the term
    // is 0.
    r_out = floored_length({dx, dy, dz});
    const PreparedEvaluation& cache = input.evaluation(frame);
    // Atom indices are 1-based; index 0 and anything past the prepared atoms give 0.
    if (atom < 1 || atom >= static_cast<int>(cache.prepared.atoms.size()))
        return 0.0;
    if (property_facts(code).computation == PropertyComputation::nuclear_potential)
        return cache.prepared.atoms[atom].atomic_number / r_out;
    // A gradient norm is not a sum of per-atom norms, so no single atom's share exists and 0 is
    // returned.
    if (!is_pseudoatom_property(code) || property_facts(code).family == PropertyFamily::gradient_norm)
        return 0.0;
    PointDerivatives sum;
    accumulate_pseudoatom(cache.prepared, atom, {dx, dy, dz}, select_terms_for_code(code), sum);
    return component_of(sum, code);
}

// A sum's value, gradient and Hessian times `sign`.
void take_derivatives(const PointDerivatives& sum, double sign, double& value, Vector3& gradient, Matrix3& hessian)
{
    value = sign * sum.value;
    for (int k = 0; k < 3; ++k)
        gradient[k] = sign * sum.gradient[k];
    // sum.hessian is packed as xx, yy, zz, xy, xz, yz. Each off-diagonal entry is written to both
    // mirrored positions of the 1-based Matrix3.
    static constexpr int PAIRS[6][2] = {{1, 1}, {2, 2}, {3, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int k = 0; k < 6; ++k) {
        hessian(PAIRS[k][0], PAIRS[k][1]) = sign * sum.hessian[k];
        hessian(PAIRS[k][1], PAIRS[k][0]) = sign * sum.hessian[k];
    }
}

// The Laplacian (e/A^5, signed as the selection sets it) with its gradient
// and Hessian at the point: analytic where the summed model's terms allow
// (the cluster's, or the crystal's within its scope), else by the
// sixth-order stencil of its values.
void laplacian_derivatives(const JobInput& input, const Vector3& point, double& value, Vector3& gradient,
                           Matrix3& hessian, int code, const EvaluationDomain& domain)
{
    const PopulationFrame frame = input.frame();
    const CrystalDensity* crystal = domain.crystal;
    // The prepared model checked is the one sum_active_atoms will sum for this domain, so the
    // analytic test matches the data used.
    const PreparedDensityModel& summed = crystal != nullptr ? crystal->prepared : input.evaluation(frame).prepared;
    if (!summed.exact_laplacian_derivatives) {
        compute_property_derivatives_by_stencil(input, point, value, gradient, hessian, code, domain);
        return;
    }
    TermSelection selection = select_terms_for_code(code);
    // Only the order changes: one pass yields the Laplacian with its gradient and Hessian, all
    // multiplied by property_sign.
    selection.order = DerivativeOrder::laplacian_hessian;
    take_derivatives(sum_active_atoms(input, point, selection, frame, domain), property_sign(code, input.selection),
                     value, gradient, hessian);
}

// Whether some active atom's terms reach the point.
bool any_atom_in_reach(const JobInput& input, const Vector3& point, const EvaluationDomain& domain)
{
    if (domain.crystal != nullptr) {
        const CrystalDensity& crystal = *domain.crystal;
        // The crystal's grid and reach are compared with the point less domain.shift.
        const Vector3 p{point[0] - domain.shift[0], point[1] - domain.shift[1], point[2] - domain.shift[2]};
        // thread_local keeps one reusable buffer per thread, so calls do not reallocate and
        // threads do not share it.
        thread_local std::vector<int> candidates;
        collect_neighbour_candidates(crystal.grid, p, candidates);
        for (const int atom : candidates) {
            const std::array<double, 4>& reach = crystal.reach[static_cast<std::size_t>(atom)];
            const Vector3 dg = {p[0] - reach[0], p[1] - reach[1], p[2] - reach[2]};
            if (dg[0] * dg[0] + dg[1] * dg[1] + dg[2] * dg[2] <= reach[3])
                return true;
        }
        return false;
    }
    // The no-argument evaluation() is used here; only its reach grid and reach data are read.
    const PreparedEvaluation& cache = input.evaluation();
    AtomMask mask{};
    mark_reach_candidates(cache.reach_grid, point, mask);
    for (std::size_t word = 0; word < mask.size(); ++word)
        for (std::uint64_t bits = mask[word]; bits != 0; bits &= bits - 1) {
            const int atom = static_cast<int>(word * 64) + std::countr_zero(bits);
            const std::array<double, 4>& reach = cache.reach[static_cast<std::size_t>(atom)];
            const Vector3 dg = {point[0] - reach[0], point[1] - reach[1], point[2] - reach[2]};
            if (dg[0] * dg[0] + dg[1] * dg[1] + dg[2] * dg[2] <= reach[3])
                return true;
        }
    return false;
}

}  // namespace

double evaluate_property_at_point(const JobInput& input, double x, double y, double z, int code,
                                  const EvaluationDomain& domain)
{
    const Vector3 point = {x, y, z};
    const PropertyFacts& facts = property_facts(code);
    switch (facts.computation) {
    case PropertyComputation::pseudoatom_terms: {
        const double value =
            component_of(sum_active_atoms(input, point, select_terms_for_code(code), input.frame(), domain), code);
        // The selection is looked up only for a code whose sign it sets.
        return facts.sign != PropertySign::fixed ? signed_property(code, input.selection, value) : value;
    }
    case PropertyComputation::nuclear_potential: return nuclear_potential(input, point);
    case PropertyComputation::density_esd: return evaluate_property_esd(input, x, y, z, code);
    case PropertyComputation::electrostatic_potential: return evaluate_atom_electrostatic_potential_sum(input, x, y, z);
    case PropertyComputation::field_energy_density: {
        const Vector3 field = evaluate_electrostatic_potential_gradient(input, x, y, z);
        // The squared gradient magnitude times FIELD_ENERGY_TO_AU is the field energy density; the
        // sign of E drops out of the square.
        return dot_product(field, field) * FIELD_ENERGY_TO_AU;
    }
    case PropertyComputation::energy_density: {
        double value = 0;
        // A single point goes through the batched energy-density routine with a count of 1.
        evaluate_energy_densities_at_points(input, &point, 1, code, &value, domain);
        return value;
    }
    // Codes with no computation give 0.
    case PropertyComputation::none:
    case PropertyComputation::count: break;
    }
    return 0.0;
}

void evaluate_property_at_points(const JobInput& input, const Vector3* points, std::size_t count, int code,
                                 double* values, const EvaluationDomain& domain)
{
    // Energy densities have their own batch path; other non-pseudoatom codes are evaluated point
    // by point.
    if (is_energy_density(code)) {
        evaluate_energy_densities_at_points(input, points, count, code, values, domain);
        return;
    }
    if (!is_pseudoatom_property(code)) {
        for (std::size_t p = 0; p < count; ++p)
            values[p] = evaluate_property_at_point(input, points[p][0], points[p][1], points[p][2], code, domain);
        return;
    }
    const TermSelection selection = select_terms_for_code(code);
    const PopulationFrame frame = input.frame();
    const PropertySelection& chosen = input.selection;
    std::array<PointDerivatives, 64> sums;
    // Points go in blocks of 64, the most sum_active_atoms_at_points takes; e.g. 150 points make
    // blocks of 64, 64 and 22.
    for (std::size_t first = 0; first < count; first += sums.size()) {
        const std::size_t n = std::min(sums.size(), count - first);
        sum_active_atoms_at_points(input, points + first, n, selection, frame, domain, sums.data());
        for (std::size_t p = 0; p < n; ++p) {
            values[first + p] = signed_property(code, chosen, component_of(sums[p], code));
        }
    }
}

bool is_reentrant_property(int code)
{
    // Every valid property code counts as reentrant.
    return is_property_code(code);
}

bool property_reaches_point(const JobInput& input, const Vector3& point, int code, const EvaluationDomain& domain)
{
    // A property without finite_reach reaches every point; otherwise some active atom's reach must
    // hold the point.
    return !property_facts(code).finite_reach || any_atom_in_reach(input, point, domain);
}

void evaluate_property_value_gradient_hessian(const JobInput& input, const Vector3& point, double& value,
                                              Vector3& gradient, Matrix3& hessian, int code,
                                              const EvaluationDomain& domain)
{
    switch (property_facts(code).derivatives) {
    case PropertyDerivatives::analytic_laplacian:
        // analytic_laplacian itself falls back to the stencil when the summed model lacks exact
        // Laplacian derivatives.
        laplacian_derivatives(input, point, value, gradient, hessian, code, domain);
        return;
    case PropertyDerivatives::stencil:
        compute_property_derivatives_by_stencil(input, point, value, gradient, hessian, code, domain);
        return;
    case PropertyDerivatives::analytic: break;
    }
    // Analytic codes sum value, gradient and Hessian in one pass with sign 1.0, so no property
    // sign is applied here.
    TermSelection selection = select_terms_for_code(code);
    selection.order = DerivativeOrder::hessian;
    take_derivatives(sum_active_atoms(input, point, selection, input.frame(), domain), 1.0, value, gradient, hessian);
}

bool property_derivatives_are_analytic(const JobInput& input, int code, const EvaluationDomain& domain)
{
    switch (property_facts(code).derivatives) {
    case PropertyDerivatives::analytic: return true;
    case PropertyDerivatives::analytic_laplacian:
        // The same choice of prepared model as laplacian_derivatives, so the answer matches what
        // that function will do.
        return (domain.crystal != nullptr ? domain.crystal->prepared : input.evaluation().prepared)
            .exact_laplacian_derivatives;
    case PropertyDerivatives::stencil: break;
    }
    return false;
}

Vector3 evaluate_property_gradient(const JobInput& input, const Vector3& point, int code,
                                   const EvaluationDomain& domain)
{
    switch (property_facts(code).derivatives) {
    case PropertyDerivatives::analytic: {
        double value = 0;
        Vector3 gradient{};
        // The value is computed too but discarded.
        evaluate_density_value_gradient(input, point, value, gradient, code, domain);
        return gradient;
    }
    case PropertyDerivatives::analytic_laplacian: {
        double value = 0;
        Vector3 gradient{};
        Matrix3 hessian;
        laplacian_derivatives(input, point, value, gradient, hessian, code, domain);
        return gradient;
    }
    case PropertyDerivatives::stencil: break;
    }
    return compute_property_gradient_by_stencil(input, point, code, domain);
}

void evaluate_density_derivatives_at_points(const JobInput& input, const Vector3* points, std::size_t count,
                                            PointDerivatives* sums, const EvaluationDomain& domain)
{
    constexpr std::size_t BATCH = 64;  // what sum_active_atoms_at_points takes at once
    // The terms selected for code 3, raised to the Hessian order and summed per point in blocks of
    // BATCH. No component or sign is taken, so callers get the full PointDerivatives.
    TermSelection selection = select_terms_for_code(3);
    selection.order = DerivativeOrder::hessian;
    const PopulationFrame frame = input.frame();
    for (std::size_t first = 0; first < count; first += BATCH)
        sum_active_atoms_at_points(input, points + first, std::min(BATCH, count - first), selection, frame, domain,
                                   sums + first);
}

bool evaluate_density_value_gradient(const JobInput& input, const Vector3& point, double& value, Vector3& gradient,
                                     int code, const EvaluationDomain& domain)
{
    // Codes without analytic derivatives return false and leave value and gradient untouched.
    if (property_facts(code).derivatives != PropertyDerivatives::analytic)
        return false;
    TermSelection selection = select_terms_for_code(code);
    selection.order = DerivativeOrder::gradient;
    const PointDerivatives sum = sum_active_atoms(input, point, selection, input.frame(), domain);
    value = sum.value;
    gradient = sum.gradient;
    return true;
}
double density_term_radius(const JobInput& input, int atom)
{
    const PreparedDensityModel& prepared = input.evaluation().prepared;
    // 0 for atom 0 or any index past the prepared atoms.
    return atom >= 1 && atom < static_cast<int>(prepared.atoms.size()) ? prepared.atoms[atom].radius : 0.0;
}

double evaluate_pseudoatom_term_global_frame(const JobInput& input, int atom, double dx, double dy, double dz, int code,
                                             double& r_out)
{
    // The two wrappers differ only in which prepared evaluation, global or local population frame,
    // pseudoatom_term reads.
    return pseudoatom_term(input, PopulationFrame::global, atom, dx, dy, dz, code, r_out);
}

double evaluate_pseudoatom_term_local_frame(const JobInput& input, int atom, double dx, double dy, double dz, int code,
                                            double& r_out)
{
    return pseudoatom_term(input, PopulationFrame::local, atom, dx, dy, dz, code, r_out);
}
