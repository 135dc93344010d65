// How far from its nucleus each of an atom's terms matters.
#include "keldana/density/pseudoatom_terms_internal.h"

#include "keldana/density/monomial_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

using OrderSizes = std::array<double, MAX_L + 1>;

// A bound of |Q(u)| over unit vectors u that is the same in every frame, so
// that an atom's radius and taper do not depend on its axes: Q on the
// sphere is a polynomial of degree <= l, so |Q(u)| <= (l + 1) / sqrt(4 pi)
// times its norm over the sphere, which turning keeps.  The integral of
// Q^2 by a product rule exact for its degree: Gauss-Legendre in cos(theta),
// even steps in phi.
double order_size(const PreparedDensityModel& prepared, const PreparedOrder& order)
{
    static constexpr double NODES[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                        0.9061798459386640};
    static constexpr double WEIGHTS[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                          0.4786286704993665, 0.2369268850561891};
    constexpr int STEPS = 2 * MAX_L + 1;  // exact for trigonometric degree 2 MAX_L
    double integral = 0;
    for (int i = 0; i < 5; ++i) {
        const double sine = std::sqrt(1.0 - NODES[i] * NODES[i]);
        for (int j = 0; j < STEPS; ++j) {
            const double phi = 2.0 * std::numbers::pi * j / STEPS;
            const Vector3 u = {sine * std::cos(phi), sine * std::sin(phi), NODES[i]};
            double m[MONOMIAL_COUNT];
            point_monomials<MAX_L>(u, m);
            double q = 0;
            for (int k = order.polynomial_begin[0]; k < order.polynomial_begin[1]; ++k)
                q += prepared.monomials[k].coefficient * m[prepared.monomials[k].index];
            integral += WEIGHTS[i] * (2.0 * std::numbers::pi / STEPS) * q * q;
        }
    }
    return (order.l + 1) / std::sqrt(4.0 * std::numbers::pi) * std::sqrt(integral);
}

// The largest bound of the atom's terms at distance r: of its core, its
// valence and its free valence densities (each pair's |coefficient| times the
// functions) and of each multipole order (|Q(d)| <= r^l times the sum of
// |coefficients|), times |occupancy|; with core_only, of the core alone.
double term_bound(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, const OrderSizes& sizes,
                  double r, bool core_only)
{
    double f[MAX_PREPARED_FUNCTIONS];
    for (int u = atom.function_begin; u < atom.function_end; ++u) {
        const PreparedSlaterFunction& function = prepared.functions[u];
        f[u - atom.function_begin] =
            function.normalisation * integer_power(r, function.power) * std::exp(-function.exponent * r);
    }
    double largest = 0;
    const double weights[3] = {1.0, std::abs(atom.valence_weight), 1.0};
    for (int set = PAIR_SET_CORE; set <= (core_only ? PAIR_SET_CORE : PAIR_SET_FREE); ++set) {
        double sum = 0;
        for (int p = atom.pair_begin[set]; p < atom.pair_begin[set + 1]; ++p) {
            const PreparedOrbitalPair& pair = prepared.pairs[p];
            sum +=
                std::abs(pair.coefficient) * f[pair.first - atom.function_begin] * f[pair.second - atom.function_begin];
        }
        largest = std::max(largest, weights[set] * sum);
    }
    for (int k = 0; k < (core_only ? 0 : atom.order_count); ++k) {
        const PreparedOrder& order = atom.orders[k];
        largest = std::max(largest, order.normalisation * integer_power(r, order.power + order.l) *
                                        std::exp(-order.exponent * r) * sizes[static_cast<std::size_t>(k)]);
    }
    return std::abs(atom.occupancy) * largest;
}

}  // namespace

double density_radius(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, double r_cut,
                      bool core_only, double floor)
{
    if (!(r_cut > 0.0))
        return r_cut;
    double low = MIN_TERM_RADIUS;
    for (int u = atom.function_begin; u < atom.function_end; ++u)
        low = std::max(low, prepared.functions[u].power / prepared.functions[u].exponent);
    for (int k = 0; k < atom.order_count; ++k) {
        if (!(atom.orders[k].exponent > 0.0))
            return r_cut;  // a radial function that does not fall off
        low = std::max(low, (atom.orders[k].power + atom.orders[k].l) / atom.orders[k].exponent);
    }
    OrderSizes sizes{};
    for (int k = 0; k < (core_only ? 0 : atom.order_count); ++k)
        sizes[static_cast<std::size_t>(k)] = order_size(prepared, atom.orders[k]);
    auto below = [&](double r) { return term_bound(prepared, atom, sizes, r, core_only) < floor; };
    if (!(low < r_cut) || !below(r_cut))
        return r_cut;
    if (below(low))
        return low;
    double high = r_cut;
    while (high - low > 1e-6)
        (below(0.5 * (low + high)) ? high : low) = 0.5 * (low + high);
    return high;
}

void set_term_radii(const PreparedDensityModel& prepared, PreparedPseudoatom& atom, double r_cut)
{
    atom.radius = density_radius(prepared, atom, r_cut, false, TERM_DENSITY_FLOOR);
    atom.core_radius = density_radius(prepared, atom, r_cut, true, CORE_DENSITY_FLOOR);
    // Where rCut cuts the terms before they are that small, the cut stays
    // as the user set it: a taper there would change the density itself.
    const double start = density_radius(prepared, atom, r_cut, false, TERM_TAPER_FLOOR);
    atom.taper_start = atom.radius;
    atom.inverse_taper_width = 0.0;
    if (start < atom.radius) {
        atom.taper_start = std::max(std::min(start, atom.radius - MIN_TERM_TAPER_WIDTH), 0.0);
        atom.inverse_taper_width = 1.0 / (atom.radius - atom.taper_start);
    }
}
