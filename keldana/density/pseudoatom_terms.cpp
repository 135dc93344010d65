// The terms of one prepared pseudoatom at one point: value, gradient,
// Hessian or Laplacian (the vector lanes for many points at once are in
// pseudoatom_lanes.cpp).
#include "keldana/density/pseudoatom_terms.h"

#include "keldana/density/monomial_tables.h"
#include "keldana/density/property_table.h"
#include "keldana/density/pseudoatom_exponential.h"
#include "keldana/density/pseudoatom_spherical_terms.h"
#include "keldana/density/pseudoatom_terms_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

double multipole_exponential(double exponent, double r)
{
    const double x = -exponent * r;
    if (!(x >= EXP_LOWEST))
        return x != x ? x : 0.0;
    if (x > EXP_HIGHEST)
        return HUGE_VAL;
    return exponential_core<double, std::uint64_t>(x);
}

namespace {

// Adds g(r) with its radial derivatives as a function of the displacement d.
void add_spherical(const Vector3& d, double r, double g, double g1, double g2, DerivativeOrder order,
                   PointDerivatives& term)
{
    term.value += g;
    if (order == DerivativeOrder::value)
        return;
    if (order == DerivativeOrder::laplacian) {
        term.laplacian += g2 + 2.0 * g1 / r;
        term.radial += g1;
        return;
    }
    const double s = g1 / r;
    for (int k = 0; k < 3; ++k)
        term.gradient[k] += s * d[k];
    if (order != DerivativeOrder::hessian)
        return;
    const double t = (g2 - s) / (r * r);
    std::array<double, 6>& h = term.hessian;
    h[0] += t * d[0] * d[0] + s;
    h[1] += t * d[1] * d[1] + s;
    h[2] += t * d[2] * d[2] + s;
    h[3] += t * d[0] * d[1];
    h[4] += t * d[0] * d[2];
    h[5] += t * d[1] * d[2];
}

// One order's polynomial Q with its gradient and Hessian, times R_l / r^l.
// Out of line: inlined, the orders' bodies crowd the one-point evaluator's
// loop and slow it.
template <int L>
[[gnu::noinline]] void add_multipole_order(const PreparedDensityModel& prepared, const PreparedOrder& term_order,
                                           const double* m, const Vector3& d, double inverse_r,
                                           const RadialPowers& powers, double exponential, DerivativeOrder order,
                                           PointDerivatives& term)
{
    constexpr int Q_COUNT = monomials_of_degree(L), G_COUNT = monomials_of_degree(L - 1);
    const double* c = prepared.order_coefficients.data() + term_order.coefficient_begin;
    double q = 0;
    monomial_sums<1, L>(c, m + MONOMIALS.below_degree[L], &q);
    const double s = term_order.normalisation * power_of(powers, inverse_r, term_order.power) * exponential;
    term.value += s * q;
    if (order == DerivativeOrder::value)
        return;
    double hq[6] = {};
    if constexpr (L >= 2)
        if (order == DerivativeOrder::hessian || (order == DerivativeOrder::laplacian && !term_order.harmonic))
            monomial_sums<6, L - 2>(c + Q_COUNT + 3 * G_COUNT, m + MONOMIALS.below_degree[L - 2], hq);
    if (order == DerivativeOrder::laplacian) {
        const double p = term_order.power * inverse_r - term_order.exponent;
        const double s1 = s * p;
        const double s2 = s * (p * p - term_order.power * inverse_r * inverse_r);
        double laplacian = q * (s2 + 2.0 * (term_order.l + 1) * s1 * inverse_r);
        if (!term_order.harmonic)
            laplacian += s * (hq[0] + hq[1] + hq[2]);
        term.laplacian += laplacian;
        term.radial += (s1 + s * term_order.l * inverse_r) * q;  // d . grad Q = l Q
        return;
    }
    Vector3 gq = {0, 0, 0};
    if constexpr (L >= 1)
        monomial_sums<3, L - 1>(c + Q_COUNT, m + MONOMIALS.below_degree[L - 1], gq.data());
    const double p = term_order.power * inverse_r - term_order.exponent;
    const double s1 = s * p;  // dS/dr
    const double radial = s1 * inverse_r;
    const Vector3 gs = {radial * d[0], radial * d[1], radial * d[2]};
    for (int k = 0; k < 3; ++k)
        term.gradient[k] += q * gs[k] + s * gq[k];
    if (order != DerivativeOrder::hessian)
        return;
    const double s2 = s * (p * p - term_order.power * inverse_r * inverse_r);  // d2S/dr2
    const double t = (s2 - radial) * inverse_r * inverse_r;
    std::array<double, 6>& h = term.hessian;
    h[0] += q * (t * d[0] * d[0] + radial) + 2.0 * gs[0] * gq[0] + s * hq[0];
    h[1] += q * (t * d[1] * d[1] + radial) + 2.0 * gs[1] * gq[1] + s * hq[1];
    h[2] += q * (t * d[2] * d[2] + radial) + 2.0 * gs[2] * gq[2] + s * hq[2];
    h[3] += q * t * d[0] * d[1] + gs[0] * gq[1] + gq[0] * gs[1] + s * hq[3];
    h[4] += q * t * d[0] * d[2] + gs[0] * gq[2] + gq[0] * gs[2] + s * hq[4];
    h[5] += q * t * d[1] * d[2] + gs[1] * gq[2] + gq[1] * gs[2] + s * hq[5];
}

// Every order of an atom whose orders reach degree D: the point monomials up
// to D, then each order's terms with one exponential per distinct exponent.
// `first_exponential` is that of the first order, taken by the caller.
template <int D>
void add_multipole_orders(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, const Vector3& d,
                          double r, double inverse_r, const RadialPowers& powers, double first_exponential,
                          DerivativeOrder order, PointDerivatives& term)
{
    double m[MONOMIALS.below_degree[D + 1]];
    point_monomials<D>(d, m);
    for_each_order(atom, r, first_exponential, [&](const PreparedOrder& term_order, double exponential) {
        with_degree(term_order.l, [&]<int L>() {
            if constexpr (L <= D)
                add_multipole_order<L>(prepared, term_order, m, d, inverse_r, powers, exponential, order, term);
        });
    });
}

// The terms beyond the taper start times the taper S(r): the gradient and
// Hessian by the product rule, with grad S = S'/r d and the Hessian of S
// (S'' - S'/r) d d^T / r^2 + S'/r I.
void apply_taper(const PreparedPseudoatom& atom, const Vector3& d, double r, DerivativeOrder order,
                 PointDerivatives& term)
{
    const double w = atom.inverse_taper_width;
    const double t = std::min((r - atom.taper_start) * w, 1.0);
    const double f = term.value;
    term.value = term_taper(t) * f;
    if (order == DerivativeOrder::value)
        return;
    const double s = term_taper(t);
    const double u = t * (1.0 - t);
    const double a = -630.0 * u * u * u * u * w / r;                  // S'/r
    const double s2 = -2520.0 * u * u * u * (1.0 - 2.0 * t) * w * w;  // S''
    if (order == DerivativeOrder::laplacian) {
        // lap(S f) = S lap f + 2 S' df/dr + f (S'' + 2 S'/r)
        term.laplacian = s * term.laplacian + 2.0 * a * r * term.radial + f * (s2 + 2.0 * a);
        return;
    }
    const Vector3 g = term.gradient;
    for (int k = 0; k < 3; ++k)
        term.gradient[k] = s * g[k] + f * a * d[k];
    if (order != DerivativeOrder::hessian)
        return;
    const double b = (s2 - a) / (r * r);
    static constexpr int PAIRS[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    for (int k = 0; k < 6; ++k) {
        const int i = PAIRS[k][0], j = PAIRS[k][1];
        term.hessian[k] =
            s * term.hessian[k] + a * (d[i] * g[j] + g[i] * d[j]) + f * (b * d[i] * d[j] + (i == j ? a : 0.0));
    }
}

}  // namespace

TermSelection select_terms_for_code(int code)
{
    const PropertyFacts& facts = property_facts(code);
    TermSelection selection;
    if (facts.computation != PropertyComputation::pseudoatom_terms)
        return selection;
    selection.core = (facts.terms & CORE_TERM) != 0;
    selection.valence = (facts.terms & VALENCE_TERM) != 0;
    selection.multipoles = (facts.terms & MULTIPOLE_TERMS) != 0;
    selection.free_valence = (facts.terms & FREE_VALENCE_TERM) != 0;
    switch (facts.family) {
    case PropertyFamily::density_gradient:
    case PropertyFamily::gradient_norm: selection.order = DerivativeOrder::gradient; break;
    case PropertyFamily::laplacian: selection.order = DerivativeOrder::laplacian; break;
    case PropertyFamily::density_hessian: selection.order = DerivativeOrder::hessian; break;
    default: selection.order = DerivativeOrder::value; break;
    }
    return selection;
}

bool accumulate_pseudoatom(const PreparedDensityModel& prepared, int atom_index, const Vector3& d_global,
                           const TermSelection& selection, PointDerivatives& sum)
{
    const Vector3 d = displacement_in_atom_frame(prepared.atoms[atom_index], d_global);
    return accumulate_pseudoatom_at(prepared, atom_index, d, floored_length(d), selection, sum);
}

bool accumulate_pseudoatom_at(const PreparedDensityModel& prepared, int atom_index, const Vector3& d, double r,
                              const TermSelection& selection, PointDerivatives& sum)
{
    const PreparedPseudoatom& atom = prepared.atoms[atom_index];
    if (selection.order == DerivativeOrder::laplacian_hessian)
        return accumulate_laplacian_derivatives(prepared, atom, d, r, selection, sum);
    if (!(r <= atom.radius))
        return false;
    // A skew frame does not keep the Laplacian, and within the floor radius
    // |d| is not r: there the trace of the full Hessian keeps its old value.
    const bool tapered = r > atom.taper_start;
    const DerivativeOrder order = selection.order == DerivativeOrder::laplacian &&
                                          ((atom.use_frame && !atom.frame_orthonormal) ||
                                           d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < MIN_TERM_RADIUS * MIN_TERM_RADIUS)
                                      ? DerivativeOrder::hessian
                                      : selection.order;

    // The multipoles' exponential first: its latency then overlaps the
    // spherical part.
    const bool multipoles = selection.multipoles && atom.order_count > 0;
    const double exponential = multipoles ? multipole_exponential(atom.orders[0].exponent, r) : 1.0;
    const double inverse_r = 1.0 / r;
    RadialPowers powers;
    powers[0] = 1.0;
    for (int k = 1; k <= atom.highest_power; ++k)
        powers[k] = powers[k - 1] * r;
    double g = 0, g1 = 0, g2 = 0;
    const bool spherical = spherical_sets(prepared, atom, r, inverse_r, powers, selection, order, g, g1, g2);
    if (order == DerivativeOrder::gradient && !multipoles && !tapered) {
        // The paths' pass (surfaces, trajectories), the same sums as below
        // but held in registers: a term written and read back through memory
        // stalls every atom.
        if (!spherical)
            return true;
        const double s = g1 / r;
        double gradient[3] = {s * d[0], s * d[1], s * d[2]};
        if (atom.use_frame) {
            const Matrix3& f = atom.frame;
            const double local[3] = {gradient[0], gradient[1], gradient[2]};
            for (int i = 0; i < 3; ++i)
                gradient[i] = f(1, i + 1) * local[0] + f(2, i + 1) * local[1] + f(3, i + 1) * local[2];
        }
        sum.value += atom.occupancy * g;
        for (int k = 0; k < 3; ++k)
            sum.gradient[k] += atom.occupancy * gradient[k];
        return true;
    }
    if (order == DerivativeOrder::gradient) {
        add_value_gradient(prepared, atom, d, r, {inverse_r, &powers, exponential, spherical, g, g1, multipoles}, sum);
        return true;
    }
    PointDerivatives term;
    if (spherical)
        add_spherical(d, r, g, g1, g2, order, term);
    if (multipoles) {
        with_degree(atom.monomial_degree, [&]<int D>() {
            add_multipole_orders<D>(prepared, atom, d, r, inverse_r, powers, exponential, order, term);
        });
    }
    if (order == DerivativeOrder::value) {
        // Every value times the taper, exactly 1 within its start: no branch
        // on where the point lies, which would be mispredicted for many.
        term.value *= term_taper(std::clamp((r - atom.taper_start) * atom.inverse_taper_width, 0.0, 1.0));
    } else if (tapered) {
        apply_taper(atom, d, r, order, term);
    }
    if (atom.use_frame && order != DerivativeOrder::value && order != DerivativeOrder::laplacian)
        turn_back_to_global(atom.frame, order == DerivativeOrder::hessian, term);

    sum.value += atom.occupancy * term.value;
    if (selection.order == DerivativeOrder::laplacian) {
        sum.laplacian += atom.occupancy * (order == DerivativeOrder::laplacian
                                               ? term.laplacian
                                               : term.hessian[0] + term.hessian[1] + term.hessian[2]);
        return true;
    }
    if (order == DerivativeOrder::value)
        return true;
    for (int k = 0; k < 3; ++k)
        sum.gradient[k] += atom.occupancy * term.gradient[k];
    if (order == DerivativeOrder::hessian)
        for (int k = 0; k < 6; ++k)
            sum.hessian[k] += atom.occupancy * term.hessian[k];
    return true;
}
