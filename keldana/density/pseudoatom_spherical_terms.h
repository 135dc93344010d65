// The spherical sets of a pseudoatom (core, valence, free valence) at a
// distance, from their tables or pair by pair: the part of an atom's terms
// that the one-point evaluator and its vector lanes share.
// Each file that includes it gets its own copy (unnamed namespace), which it
// is free to inline into its own loops.
#pragma once

#include "keldana/density/pseudoatom_terms_internal.h"

#include <array>
#include <cmath>

namespace {

// Radial functions of the atom's Slater functions used by the sets in `mask`.
struct FunctionValues {
    double f[MAX_PREPARED_FUNCTIONS];
    double f1[MAX_PREPARED_FUNCTIONS];
    double f2[MAX_PREPARED_FUNCTIONS];
};

// r^k for k = 0..highest power of the atom.
using RadialPowers = std::array<double, MAX_SLATER_POWER + 1>;

template <typename T, typename Powers>
T power_of(const Powers& powers, const T& inverse_r, int k)
{
    return k >= 0 ? powers[k] : integer_power(inverse_r, -k);
}

void evaluate_functions(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, double r,
                        double inverse_r, const RadialPowers& powers, int mask, DerivativeOrder order,
                        FunctionValues& values)
{
    for (int u = atom.function_begin; u < atom.function_end; ++u) {
        const PreparedSlaterFunction& function = prepared.functions[u];
        if ((function.sets & mask) == 0)
            continue;
        const int slot = u - atom.function_begin;
        const double f = function.normalisation * powers[function.power] * std::exp(-function.exponent * r);
        values.f[slot] = f;
        if (order == DerivativeOrder::value)
            continue;
        const double q = function.power * inverse_r - function.exponent;
        values.f1[slot] = f * q;
        values.f2[slot] = f * (q * q - function.power * inverse_r * inverse_r);
    }
}

double sum_pair_values(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, int set, const double* f)
{
    double s = 0;
    for (int p = atom.pair_begin[set]; p < atom.pair_begin[set + 1]; ++p) {
        const PreparedOrbitalPair& pair = prepared.pairs[p];
        s += pair.coefficient * f[pair.first - atom.function_begin] * f[pair.second - atom.function_begin];
    }
    return s;
}

void sum_pairs(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, int set, double weight,
               DerivativeOrder order, const FunctionValues& values, double& g, double& g1, double& g2)
{
    if (order == DerivativeOrder::value) {
        g += weight * sum_pair_values(prepared, atom, set, values.f);
        return;
    }
    double s0 = 0, s1 = 0, s2 = 0;
    for (int p = atom.pair_begin[set]; p < atom.pair_begin[set + 1]; ++p) {
        const PreparedOrbitalPair& pair = prepared.pairs[p];
        const int u = pair.first - atom.function_begin, v = pair.second - atom.function_begin;
        const double c = pair.coefficient;
        s0 += c * values.f[u] * values.f[v];
        s1 += c * (values.f1[u] * values.f[v] + values.f[u] * values.f1[v]);
        s2 += c * (values.f2[u] * values.f[v] + 2.0 * values.f1[u] * values.f1[v] + values.f[u] * values.f2[v]);
    }
    g += weight * s0;
    g1 += weight * s1;
    g2 += weight * s2;
}

// The weighted sum of the atom's spherical sets that the selection takes at
// r, with its first and second radial derivatives as the order asks (g, g1
// and g2 start at 0); false when it takes none there.
[[gnu::always_inline]] inline bool spherical_sets(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom,
                                                  double r, double inverse_r, const RadialPowers& powers,
                                                  const TermSelection& selection, DerivativeOrder order, double& g,
                                                  double& g1, double& g2)
{
    // The core falls below the floor well before the valence density.
    const int mask = (selection.core && r <= atom.core_radius ? 1 : 0) |
                     (selection.valence && atom.valence_weight != 0.0 ? 2 : 0) | (selection.free_valence ? 4 : 0);
    if (mask == 0 || atom.function_end <= atom.function_begin)
        return false;
    const double weights[3] = {1.0, atom.valence_weight, -1.0};
    const int derivatives = order == DerivativeOrder::value ? 0 : order == DerivativeOrder::gradient ? 1 : 2;
    int left = mask;
    if ((mask & 3) == 3 && atom.spherical_table[CORE_AND_VALENCE_TABLE] >= 0) {
        evaluate_spherical_density_table(*prepared.spherical_tables[atom.spherical_table[CORE_AND_VALENCE_TABLE]], r,
                                         derivatives, g, g1, g2);
        left &= ~3;
    }
    int summed = 0;  // sets without a table
    for (int set = PAIR_SET_CORE; set <= PAIR_SET_FREE; ++set) {
        if ((left & (1 << set)) == 0)
            continue;
        const int table = atom.spherical_table[set];
        if (table < 0) {
            summed |= 1 << set;
            continue;
        }
        double t0 = 0, t1 = 0, t2 = 0;
        evaluate_spherical_density_table(*prepared.spherical_tables[table], r, derivatives, t0, t1, t2);
        g += weights[set] * t0;
        g1 += weights[set] * t1;
        g2 += weights[set] * t2;
    }
    if (summed != 0) {
        FunctionValues values;
        evaluate_functions(prepared, atom, r, inverse_r, powers, summed, order, values);
        for (int set = PAIR_SET_CORE; set <= PAIR_SET_FREE; ++set)
            if (summed & (1 << set))
                sum_pairs(prepared, atom, set, weights[set], order, values, g, g1, g2);
    }
    return true;
}

// f(order, its exponential) for each multipole order of the atom, with one
// exponential per distinct exponent; `first_exponential` is that of the
// first order, taken by the caller.
template <typename F>
[[gnu::always_inline]] inline void for_each_order(const PreparedPseudoatom& atom, double r, double first_exponential,
                                                  F&& f)
{
    double last_exponent = atom.orders[0].exponent, exponential = first_exponential;
    for (int k = 0; k < atom.order_count; ++k) {
        const PreparedOrder& term_order = atom.orders[k];
        if (term_order.exponent != last_exponent) {
            last_exponent = term_order.exponent;
            exponential = multipole_exponential(last_exponent, r);
        }
        f(term_order, exponential);
    }
}

}  // namespace
