// The Laplacian of one prepared pseudoatom's terms with its own gradient
// and Hessian, analytic: what the Laplacian's critical points are located
// and printed with.  Near a nucleus the Laplacian's curvatures reach 1e7
// e/A^7, where differences of its values in double precision lose the
// digits printed.
//
// Every term is g(r) Q(d): Q a harmonic homogeneous polynomial of degree l
// (a constant for the spherical sets) and g radial, times the taper beyond
// its start.  Its Laplacian is Q G with G = g'' + 2 (l + 1) g' / r, a term
// of the same form, whose gradient and Hessian follow from G, G' and G'':
// g up to its fourth derivative, which the Slater functions and the taper
// polynomial give exactly.
#include "keldana/density/pseudoatom_terms_internal.h"

#include "keldana/density/monomial_tables.h"

#include <algorithm>
#include <array>

namespace {

constexpr int RADIAL_DERIVATIVES = 5;  // g and its first four derivatives in r
constexpr int BINOMIAL[RADIAL_DERIVATIVES][RADIAL_DERIVATIVES] = {
    {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};

using Radial = std::array<double, RADIAL_DERIVATIVES>;

// The taper 1 - P(t), t = (r - start) w, and its derivatives in r:
// P' = 630 u^4, P'' = 2520 u^3 v, P''' = 2520 (3 u^2 v^2 - 2 u^3),
// P'''' = 15120 u v (v^2 - 3 u), with u = t (1 - t) and v = 1 - 2 t.
Radial taper_derivatives(double t, double w)
{
    const double u = t * (1.0 - t), v = 1.0 - 2.0 * t;
    return {term_taper(t), -630.0 * u * u * u * u * w, -2520.0 * u * u * u * v * w * w,
            -2520.0 * (3.0 * u * u * v * v - 2.0 * u * u * u) * w * w * w,
            -15120.0 * u * v * (v * v - 3.0 * u) * w * w * w * w};
}

// (a b)^(k) by Leibniz's rule.
Radial product(const Radial& a, const Radial& b)
{
    Radial p{};
    for (int k = 0; k < RADIAL_DERIVATIVES; ++k)
        for (int j = 0; j <= k; ++j)
            p[k] += BINOMIAL[k][j] * a[j] * b[k - j];
    return p;
}

// Adds the Laplacian of g(r) Q(d) (Q of degree l with gradient gq and
// Hessian hq; 1, 0, 0 for a spherical g) as value, gradient and Hessian:
// Q G with G = g'' + 2 (l + 1) g' / r, so G' and G'' need g''' and g''''.
void add_laplacian_of_term(const Vector3& d, double inverse_r, const Radial& g, int l, double q, const Vector3& gq,
                           const double hq[6], PointDerivatives& term)
{
    const double c = 2.0 * (l + 1), s = inverse_r;
    const double g0 = g[2] + c * g[1] * s;
    const double g1 = g[3] + c * (g[2] - g[1] * s) * s;
    const double g2 = g[4] + c * (g[3] - 2.0 * (g[2] - g[1] * s) * s) * s;
    const double radial = g1 * s;  // grad G = G'/r d
    const double t = (g2 - radial) * s * s;
    const Vector3 gs = {radial * d[0], radial * d[1], radial * d[2]};
    term.value += g0 * q;
    for (int k = 0; k < 3; ++k)
        term.gradient[k] += q * gs[k] + g0 * gq[k];
    static constexpr int PAIRS[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    for (int k = 0; k < 6; ++k) {
        const int i = PAIRS[k][0], j = PAIRS[k][1];
        term.hessian[k] += q * (t * d[i] * d[j] + (i == j ? radial : 0.0)) + gs[i] * gq[j] + gq[i] * gs[j] + g0 * hq[k];
    }
}

// The weighted spherical sets the selection takes at r, pair by pair with
// their first four derivatives (the tables keep two).
Radial spherical_sets_radial(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, double r,
                             const TermSelection& selection)
{
    Radial g{};
    const int mask = (selection.core && r <= atom.core_radius ? 1 : 0) |
                     (selection.valence && atom.valence_weight != 0.0 ? 2 : 0) | (selection.free_valence ? 4 : 0);
    if (mask == 0)
        return g;
    Radial f[MAX_PREPARED_FUNCTIONS];
    for (int u = atom.function_begin; u < atom.function_end; ++u) {
        const PreparedSlaterFunction& function = prepared.functions[u];
        if ((function.sets & mask) != 0)
            slater_function_derivatives(function.power, function.exponent, function.normalisation, r,
                                        f[u - atom.function_begin].data());
    }
    const double weights[3] = {1.0, atom.valence_weight, -1.0};
    for (int set = PAIR_SET_CORE; set <= PAIR_SET_FREE; ++set) {
        if ((mask & (1 << set)) == 0)
            continue;
        for (int p = atom.pair_begin[set]; p < atom.pair_begin[set + 1]; ++p) {
            const PreparedOrbitalPair& pair = prepared.pairs[p];
            const Radial pg = product(f[pair.first - atom.function_begin], f[pair.second - atom.function_begin]);
            for (int k = 0; k < RADIAL_DERIVATIVES; ++k)
                g[k] += weights[set] * pair.coefficient * pg[k];
        }
    }
    return g;
}

}  // namespace

bool has_exact_laplacian_derivatives(const PreparedPseudoatom& atom)
{
    if (atom.use_frame && !atom.frame_orthonormal)
        return false;
    for (int k = 0; k < atom.order_count; ++k)
        if (!atom.orders[k].harmonic)
            return false;
    return true;
}

bool has_exact_laplacian_derivatives(const PreparedDensityModel& prepared)
{
    return std::all_of(prepared.atoms.begin(), prepared.atoms.end(), [](const PreparedPseudoatom& atom) {
        return !atom.active || has_exact_laplacian_derivatives(atom);
    });
}

bool accumulate_laplacian_derivatives(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom,
                                      const Vector3& d, double r, const TermSelection& selection, PointDerivatives& sum)
{
    if (!(r <= atom.radius))
        return false;
    const double inverse_r = 1.0 / r;
    Radial taper = {1.0, 0.0, 0.0, 0.0, 0.0};
    if (r > atom.taper_start)
        taper = taper_derivatives(std::min((r - atom.taper_start) * atom.inverse_taper_width, 1.0),
                                  atom.inverse_taper_width);
    PointDerivatives term;
    const Vector3 none{};
    const double no_hessian[6] = {};
    if (atom.function_end > atom.function_begin)
        add_laplacian_of_term(d, inverse_r, product(spherical_sets_radial(prepared, atom, r, selection), taper), 0, 1.0,
                              none, no_hessian, term);
    if (selection.multipoles && atom.order_count > 0) {
        double m[MONOMIAL_COUNT] = {};  // those above the atom's degree are not read
        with_degree(atom.monomial_degree, [&]<int D>() { point_monomials<D>(d, m); });
        for (int k = 0; k < atom.order_count; ++k) {
            const PreparedOrder& order = atom.orders[k];
            const double* c = prepared.order_coefficients.data() + order.coefficient_begin;
            double q = 0, hq[6] = {};
            Vector3 gq{};
            with_degree(order.l, [&]<int L>() {
                constexpr int Q_COUNT = monomials_of_degree(L), G_COUNT = monomials_of_degree(L - 1);
                monomial_sums<1, L>(c, m + MONOMIALS.below_degree[L], &q);
                if constexpr (L >= 1)
                    monomial_sums<3, L - 1>(c + Q_COUNT, m + MONOMIALS.below_degree[L - 1], gq.data());
                if constexpr (L >= 2)
                    monomial_sums<6, L - 2>(c + Q_COUNT + 3 * G_COUNT, m + MONOMIALS.below_degree[L - 2], hq);
            });
            Radial s{};
            slater_function_derivatives(order.power, order.exponent, order.normalisation, r, s.data());
            add_laplacian_of_term(d, inverse_r, product(s, taper), order.l, q, gq, hq, term);
        }
    }
    // An orthonormal frame keeps the Laplacian; its gradient and Hessian
    // turn back as any derivatives do.
    if (atom.use_frame)
        turn_back_to_global(atom.frame, true, term);
    sum.value += atom.occupancy * term.value;
    for (int k = 0; k < 3; ++k)
        sum.gradient[k] += atom.occupancy * term.gradient[k];
    for (int k = 0; k < 6; ++k)
        sum.hessian[k] += atom.occupancy * term.hessian[k];
    return true;
}
