// How far from its nucleus each of an atom's terms matters.
#include "keldana/density/pseudoatom_terms_internal.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest bound of the atom's terms at distance r: of its core, its
// valence and its free valence densities (each pair's |coefficient| times the
// functions) and of each multipole order (|Q(d)| <= r^l times the sum of
// |coefficients|), times |occupancy|; with core_only, of the core alone.
double term_bound(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, double r, bool core_only)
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
            sum += std::abs(pair.coefficient) * f[pair.first - atom.function_begin] * f[pair.second - atom.function_begin];
        }
        largest = std::max(largest, weights[set] * sum);
    }
    for (int k = 0; k < (core_only ? 0 : atom.order_count); ++k) {
        const PreparedOrder& order = atom.orders[k];
        double size = 0;
        for (int i = order.polynomial_begin[0]; i < order.polynomial_begin[1]; ++i)
            size += std::abs(prepared.monomials[i].coefficient);
        largest = std::max(largest, order.normalisation * integer_power(r, order.power + order.l)
                                        * std::exp(-order.exponent * r) * size);
    }
    return std::abs(atom.occupancy) * largest;
}

}  // namespace

double density_radius(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, double r_cut,
                      bool core_only)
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
    auto below = [&](double r) { return term_bound(prepared, atom, r, core_only) < TERM_DENSITY_FLOOR; };
    if (!(low < r_cut) || !below(r_cut))
        return r_cut;
    if (below(low))
        return low;
    double high = r_cut;
    while (high - low > 1e-6)
        (below(0.5 * (low + high)) ? high : low) = 0.5 * (low + high);
    return high;
}
