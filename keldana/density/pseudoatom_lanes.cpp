// The terms of one prepared pseudoatom at several points side by side in
// vector lanes (AVX2 where the processor has it, SSE2 elsewhere), with the
// arithmetic of the one-point evaluator, so each point gets its bits.
#include "keldana/density/pseudoatom_terms.h"

#include "keldana/density/monomial_tables.h"
#include "keldana/density/pseudoatom_exponential.h"
#include "keldana/density/pseudoatom_spherical_terms.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// Several points' values side by side: every lane does the arithmetic of
// accumulate_pseudoatom_at in the same order, so each gets the same bits.
constexpr int LANES = 4;
typedef double Lanes __attribute__((vector_size(LANES * sizeof(double))));
typedef int IntLanes __attribute__((vector_size(LANES * sizeof(int))));
typedef std::uint64_t UnsignedLanes __attribute__((vector_size(LANES * sizeof(std::uint64_t))));

// The vector {f(0), ..., f(LANES - 1)}, built in registers: scalars stored
// one by one and read back as a vector stall the read until the stores
// have left for the cache.
template <typename F>
[[gnu::always_inline]] inline Lanes lanes_of(F&& f)
{
    static_assert(LANES == 4);
    return Lanes{f(0), f(1), f(2), f(3)};
}

// Whether a comparison of lanes holds in every lane.
template <typename Mask>
[[gnu::always_inline]] inline bool every_lane(const Mask& mask)
{
    static_assert(LANES == 4);
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
}

// multipole_exponential lane by lane; `exponent` one for every lane or
// each lane's own.
template <typename Exponent>
[[gnu::always_inline]] inline Lanes multipole_exponential_lanes(const Exponent& exponent, const Lanes& r)
{
    const Lanes x = -exponent * r;
    const Lanes e = exponential_core<Lanes, UnsignedLanes>(x);
    const Lanes bounded = x > EXP_HIGHEST ? Lanes{} + HUGE_VAL : e;
    return x >= EXP_LOWEST ? bounded : (x != x ? x : Lanes{});
}

// One order's value, and with LAPLACIAN its Laplacian (add_multipole_order
// with DerivativeOrder::value or ::laplacian), lane by lane.
template <bool LAPLACIAN, int L>
[[gnu::always_inline]] inline void add_multipole_order_lanes(const PreparedOrder& term_order, const double* c,
                                                             const Lanes* m, const Lanes& inverse_r,
                                                             const Lanes* powers, const Lanes& exponential,
                                                             Lanes& value, Lanes& laplacian)
{
    constexpr int Q_COUNT = monomials_of_degree(L), G_COUNT = monomials_of_degree(L - 1);
    Lanes q;
    monomial_sums<1, L>(c, m + MONOMIALS.below_degree[L], &q);
    const Lanes s = term_order.normalisation * power_of(powers, inverse_r, term_order.power) * exponential;
    value += s * q;
    if constexpr (LAPLACIAN) {
        Lanes hq[3] = {};
        if constexpr (L >= 2)
            if (!term_order.harmonic)
                monomial_sums<6, L - 2, 3>(c + Q_COUNT + 3 * G_COUNT, m + MONOMIALS.below_degree[L - 2], hq);
        const double power = term_order.power;
        const Lanes p = power * inverse_r - term_order.exponent;
        const Lanes s1 = s * p;
        const Lanes s2 = s * (p * p - power * inverse_r * inverse_r);
        Lanes term = q * (s2 + 2.0 * (term_order.l + 1) * s1 * inverse_r);
        if (!term_order.harmonic)
            term += s * (hq[0] + hq[1] + hq[2]);
        laplacian += term;
    }
}

// The multipole orders (add_multipole_orders) added lane by lane.
template <bool LAPLACIAN, int D>
[[gnu::always_inline]] inline void add_multipole_orders_lanes(const PreparedDensityModel& prepared,
                                                              const PreparedPseudoatom& atom, const Lanes* d,
                                                              const Lanes& r, const Lanes& inverse_r,
                                                              const Lanes* powers, Lanes& value, Lanes& laplacian)
{
    Lanes m[MONOMIALS.below_degree[D + 1]];
    point_monomials<D>(d, m);
    Lanes exponential{};
    for (int k = 0; k < atom.order_count; ++k) {
        const PreparedOrder& term_order = atom.orders[k];
        if (k == 0 || term_order.exponent != atom.orders[k - 1].exponent)
            exponential = multipole_exponential_lanes(term_order.exponent, r);
        const double* c = prepared.order_coefficients.data() + term_order.coefficient_begin;
        with_degree(term_order.l, [&]<int L>() {
            if constexpr (L <= D)
                add_multipole_order_lanes<LAPLACIAN, L>(term_order, c, m, inverse_r, powers, exponential, value,
                                                        laplacian);
        });
    }
}

// The one table every lane's spherical sets come from, and how
// spherical_sets weighs it: the core and valence together as read, or
// (`weighted`) the valence alone beyond the core's radius, times its weight.
// Null when the lanes differ or the sets are taken otherwise.
[[gnu::always_inline]] inline const SphericalDensityTable* common_spherical_table(const PreparedDensityModel& prepared,
                                                                                  const PreparedPseudoatom& atom,
                                                                                  const TermSelection& selection,
                                                                                  const Lanes& r, int lanes,
                                                                                  bool& weighted)
{
    if (!selection.core || !selection.valence || selection.free_valence || atom.valence_weight == 0.0 ||
        atom.function_end <= atom.function_begin)
        return nullptr;
    int within = 0;
    for (int lane = 0; lane < lanes; ++lane)
        within += r[lane] <= atom.core_radius ? 1 : 0;
    const int table = within == lanes ? atom.spherical_table[CORE_AND_VALENCE_TABLE]
                      : within == 0   ? atom.spherical_table[PAIR_SET_VALENCE]
                                      : -1;
    if (table < 0)
        return nullptr;
    weighted = within == 0;
    return prepared.spherical_tables[static_cast<std::size_t>(table)].get();
}

// evaluate_spherical_density_table lane by lane: each lane finds its own
// interval, and the quintics are summed side by side.
template <int DERIVATIVES>
[[gnu::always_inline]] inline void lanes_spherical_table(const SphericalDensityTable& table, const Lanes& r, Lanes& g,
                                                         Lanes& g1, Lanes& g2)
{
    // The first lane's octave, 2^-(k+1) <= r / range < 2^-k (open below for
    // the innermost, above for the outermost): is every lane in it?
    const int k = spherical_octave(table, r[0]);
    const auto power_of_two = [](int exponent) { return std::bit_cast<double>(std::uint64_t(1023 + exponent) << 52); };
    const double low = k == SPHERICAL_TABLE_OCTAVES ? -HUGE_VAL : power_of_two(-(k + 1));
    const double high = k == 0 ? HUGE_VAL : power_of_two(-k);
    const Lanes x = r * table.inverse_range;
    Lanes t, inverse_step, a[5] = {}, b[5] = {};
    std::size_t node[LANES];
    bool one_node = false;
    if (every_lane((x >= low) & (x < high))) {
        // Every lane in one octave, as the points of a stencil or of a short
        // stretch of a ray are: locate_spherical_interval lane by lane.
        const SphericalDensityTable::Octave& octave = table.octaves[k];
        const Lanes u = (r - octave.start) * octave.inverse_step;
        const IntLanes truncated = __builtin_convertvector(u, IntLanes);
        IntLanes i = truncated & __builtin_convertvector(u > 0.0, IntLanes);  // 0 where u <= 0
        i = i >= octave.count ? IntLanes{} + (octave.count - 1) : i;
        t = u - __builtin_convertvector(i, Lanes);
        inverse_step = Lanes{} + octave.inverse_step;
        one_node = every_lane(i == i[0]);
        for (int lane = 0; lane < (one_node ? 1 : LANES); ++lane)
            node[lane] = static_cast<std::size_t>(octave.first + i[lane]);
    } else {
        double t_column[LANES], step_column[LANES];
        for (int lane = 0; lane < LANES; ++lane)
            locate_spherical_interval(table, r[lane], node[lane], t_column[lane], step_column[lane]);
        t = lanes_of([&](std::size_t lane) { return t_column[lane]; });
        inverse_step = lanes_of([&](std::size_t lane) { return step_column[lane]; });
    }
    for (std::size_t m = 0; m <= DERIVATIVES + 2; ++m) {
        if (one_node) {
            a[m] = Lanes{} + table.nodes[node[0]][m];
            b[m] = Lanes{} + table.nodes[node[0] + 1][m];
        } else {
            a[m] = lanes_of([&](std::size_t lane) { return table.nodes[node[lane]][m]; });
            b[m] = lanes_of([&](std::size_t lane) { return table.nodes[node[lane] + 1][m]; });
        }
    }
    interpolate_quintic(a, b, t, inverse_step, DERIVATIVES, g, g1, g2);
}

// accumulate_pseudoatom_values; with LAPLACIAN the value and the Laplacian.
template <bool LAPLACIAN>
[[gnu::always_inline]] inline void accumulate_in_lanes(const PreparedDensityModel& prepared, int atom_index,
                                                       const DisplacementColumns& d, std::size_t count,
                                                       const TermSelection& selection, PointDerivatives* const* sums)
{
    const PreparedPseudoatom& atom = prepared.atoms[atom_index];
    const DerivativeOrder order = LAPLACIAN ? DerivativeOrder::laplacian : DerivativeOrder::value;
    // Up to CHUNK points at a time: those within the atom's radius, by
    // column, so that each group of lanes loads as whole vectors.
    constexpr std::size_t CHUNK = 64;
    constexpr std::size_t PADDED = CHUNK + LANES;
    alignas(sizeof(Lanes)) double x[PADDED], y[PADDED], z[PADDED], rr[PADDED];
    PointDerivatives* target[CHUNK];
    for (std::size_t first = 0; first < count; first += CHUNK) {
        const std::size_t end = std::min(count, first + CHUNK);
        std::size_t n = 0;
        for (std::size_t k = first; k < end; ++k) {
            if (!(d.r[k] <= atom.radius))
                continue;
            const Vector3 q = {d.x[k], d.y[k], d.z[k]};
            // At a nucleus the Laplacian is the Hessian's trace, and the taper
            // takes the product rule: the one-point path.
            if (LAPLACIAN && (d.r[k] > atom.taper_start ||
                              q[0] * q[0] + q[1] * q[1] + q[2] * q[2] < MIN_TERM_RADIUS * MIN_TERM_RADIUS)) {
                accumulate_pseudoatom_at(prepared, atom_index, q, d.r[k], selection, *sums[k]);
                continue;
            }
            x[n] = q[0];
            y[n] = q[1];
            z[n] = q[2];
            rr[n] = d.r[k];
            target[n++] = sums[k];
        }
        if (n == 0)
            continue;
        const std::size_t padded = (n + LANES - 1) / LANES * LANES;
        for (std::size_t k = n; k < padded; ++k) {  // idle lanes repeat the first point
            x[k] = x[0];
            y[k] = y[0];
            z[k] = z[0];
            rr[k] = rr[0];
        }
        const bool multipoles = selection.multipoles && atom.order_count > 0;
        for (std::size_t group = 0; group < padded; group += LANES) {
            const int lanes = static_cast<int>(std::min<std::size_t>(LANES, n - group));
            Lanes dl[3], rl;
            std::memcpy(&dl[0], x + group, sizeof(Lanes));
            std::memcpy(&dl[1], y + group, sizeof(Lanes));
            std::memcpy(&dl[2], z + group, sizeof(Lanes));
            std::memcpy(&rl, rr + group, sizeof(Lanes));
            const Lanes inverse_r = 1.0 / rl;
            Lanes powers[MAX_SLATER_POWER + 1];
            powers[0] = Lanes{} + 1.0;
            for (int k = 1; k <= atom.highest_power; ++k)
                powers[k] = powers[k - 1] * rl;
            Lanes value = Lanes{}, laplacian = Lanes{};
            bool weighted = false;
            if (const SphericalDensityTable* table =
                    common_spherical_table(prepared, atom, selection, rl, lanes, weighted)) {
                // Every lane reads the same table (spherical_sets' common case).
                Lanes g, g1, g2;
                lanes_spherical_table<LAPLACIAN ? 2 : 0>(*table, rl, g, g1, g2);
                if (weighted) {
                    // The valence alone, weighted, as spherical_sets adds it to 0.
                    g = 0.0 + atom.valence_weight * g;
                    g1 = 0.0 + atom.valence_weight * g1;
                    g2 = 0.0 + atom.valence_weight * g2;
                }
                value += g;
                if (LAPLACIAN)
                    laplacian += g2 + 2.0 * g1 / rl;
            } else {
                for (int lane = 0; lane < lanes; ++lane) {
                    RadialPowers lane_powers;
                    for (int k = 0; k <= atom.highest_power; ++k)
                        lane_powers[k] = powers[k][lane];
                    double g = 0, g1 = 0, g2 = 0;
                    if (spherical_sets(prepared, atom, rl[lane], inverse_r[lane], lane_powers, selection, order, g, g1,
                                       g2)) {
                        value[lane] += g;
                        if (LAPLACIAN)
                            laplacian[lane] += g2 + 2.0 * g1 / rl[lane];
                    }
                }
            }
            if (multipoles) {
                with_degree(atom.monomial_degree, [&]<int D>() {
                    add_multipole_orders_lanes<LAPLACIAN, D>(prepared, atom, dl, rl, inverse_r, powers, value,
                                                             laplacian);
                });
            }
            if (!LAPLACIAN && !every_lane(rl <= atom.taper_start)) {
                // Lanes within the taper start multiply by exactly 1.
                const Lanes beyond = (rl - atom.taper_start) * atom.inverse_taper_width;
                const Lanes t = beyond > 0.0 ? (beyond < 1.0 ? beyond : Lanes{} + 1.0) : Lanes{};
                value = term_taper(t) * value;
            }
            for (int lane = 0; lane < lanes; ++lane) {
                PointDerivatives& sum = *target[group + static_cast<std::size_t>(lane)];
                sum.value += atom.occupancy * value[lane];
                if (LAPLACIAN)
                    sum.laplacian += atom.occupancy * laplacian[lane];
            }
        }
    }
}

[[gnu::always_inline]] inline void accumulate_values_in_lanes(const PreparedDensityModel& prepared, int atom,
                                                              const DisplacementColumns& d, std::size_t count,
                                                              const TermSelection& selection,
                                                              PointDerivatives* const* sums)
{
    // A skew local frame does not keep the Laplacian: its atoms take the
    // one-point path, which turns the Hessian back.
    const PreparedPseudoatom& prepared_atom = prepared.atoms[atom];
    if (selection.order == DerivativeOrder::laplacian) {
        if (prepared_atom.use_frame && !prepared_atom.frame_orthonormal) {
            for (std::size_t k = 0; k < count; ++k)
                accumulate_pseudoatom_at(prepared, atom, {d.x[k], d.y[k], d.z[k]}, d.r[k], selection, *sums[k]);
            return;
        }
        accumulate_in_lanes<true>(prepared, atom, d, count, selection, sums);
    } else {
        accumulate_in_lanes<false>(prepared, atom, d, count, selection, sums);
    }
}

// Four lanes in one AVX2 register where the processor has them, two SSE2
// registers elsewhere; neither fuses a multiply and an add, so both give the
// bits of the scalar code.
[[gnu::flatten, gnu::target("avx2")]] void accumulate_values_avx2(const PreparedDensityModel& prepared, int atom,
                                                                  const DisplacementColumns& d, std::size_t count,
                                                                  const TermSelection& selection,
                                                                  PointDerivatives* const* sums)
{
    accumulate_values_in_lanes(prepared, atom, d, count, selection, sums);
}

[[gnu::flatten]] void accumulate_values_sse2(const PreparedDensityModel& prepared, int atom,
                                             const DisplacementColumns& d, std::size_t count,
                                             const TermSelection& selection, PointDerivatives* const* sums)
{
    accumulate_values_in_lanes(prepared, atom, d, count, selection, sums);
}

// One point's value and gradient side by side in one vector {value, d/dx,
// d/dy, d/dz}: accumulate_pseudoatom_at's arithmetic for
// DerivativeOrder::gradient, each lane in the order of the scalar sums.
// Lane 0 of the gradient-only parts adds +0.0 where the scalar code adds
// nothing: the same bits, as a term's value is never -0.0 (it starts at +0
// and is only added to).

// The lanes but the first; the first is 0.
[[gnu::always_inline]] inline Lanes without_first(const Lanes& v)
{
    return std::bit_cast<Lanes>(std::bit_cast<UnsignedLanes>(v) & UnsignedLanes{0, ~0ull, ~0ull, ~0ull});
}

// One order's S Q and S grad Q + Q grad S (add_multipole_order with
// DerivativeOrder::gradient); d_lanes is {0, dx, dy, dz}.
template <int L>
[[gnu::always_inline]] inline void add_value_gradient_order(const PreparedOrder& term_order, const double* c,
                                                            const double* m, const Lanes& d_lanes, double inverse_r,
                                                            const RadialPowers& powers, double exponential, Lanes& term)
{
    constexpr int Q_COUNT = monomials_of_degree(L), G_COUNT = monomials_of_degree(L - 1);
    double q = 0;
    monomial_sums<1, L>(c, m + MONOMIALS.below_degree[L], &q);
    const double s = term_order.normalisation * power_of(powers, inverse_r, term_order.power) * exponential;
    // grad Q: its three interleaved sums in lanes 1..3, each read with the
    // coefficient before it (the last of Q's, or of the monomial before),
    // whose lane is dropped.
    Lanes gq{};
    if constexpr (L >= 1) {
        const double* g = c + Q_COUNT - 1;
        const double* mg = m + MONOMIALS.below_degree[L - 1];
#pragma GCC unroll 16
        for (int i = 0; i < G_COUNT; ++i) {
            Lanes ci;
            std::memcpy(&ci, g + 3 * i, sizeof(Lanes));
            gq += ci * mg[i];
        }
        gq = without_first(gq);
    }
    const double p = term_order.power * inverse_r - term_order.exponent;
    const double s1 = s * p;  // dS/dr
    const double radial = s1 * inverse_r;
    // Q {S, dS/dx_k} + S {0, dQ/dx_k}: lane 0 adds S times gq's +0, a +0
    // (S = N r^power exp(-a r) >= 0).
    Lanes gs = radial * d_lanes;
    gs[0] = s;
    term += q * gs + s * gq;
}

// f.template operator()<L>(order, its coefficients, its exponential) for
// orders FIRST, FIRST + 1, ... of an atom whose orders run so
// (orders_run_from), unrolled, with the first order's exponential.
template <int FIRST, typename F, int... K>
[[gnu::always_inline]] inline void each_order_of_run(const PreparedDensityModel& prepared,
                                                     const PreparedPseudoatom& atom, double exponential, F& f,
                                                     std::integer_sequence<int, K...>)
{
    const double* coefficients = prepared.order_coefficients.data();
    (f.template operator()<FIRST + K>(atom.orders[K], coefficients + atom.orders[K].coefficient_begin, exponential),
     ...);
}

// The same for every order of an atom whose orders reach degree D: one run
// where they make one, else one order after another (for_each_order).
template <int D, typename F>
[[gnu::always_inline]] inline void each_order(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom,
                                              double r, double first_exponential, F&& f)
{
    if (atom.orders_run_from == 1) {
        if constexpr (D >= 1) {
            each_order_of_run<1>(prepared, atom, first_exponential, f, std::make_integer_sequence<int, D>{});
            return;
        }
    } else if (atom.orders_run_from == 0) {
        each_order_of_run<0>(prepared, atom, first_exponential, f, std::make_integer_sequence<int, D + 1>{});
        return;
    }
    for_each_order(atom, r, first_exponential,
                   [&](const PreparedOrder& term_order, double exponential) [[gnu::always_inline]] {
                       const double* c = prepared.order_coefficients.data() + term_order.coefficient_begin;
                       with_degree(term_order.l, [&]<int L>() [[gnu::always_inline]] {
                           if constexpr (L <= D)
                               f.template operator()<L>(term_order, c, exponential);
                       });
                   });
}

// Every order of an atom whose orders reach degree D, at the point
// monomials m.
template <int D>
[[gnu::always_inline]] inline void add_value_gradient_orders(const PreparedDensityModel& prepared,
                                                             const PreparedPseudoatom& atom, const double* m,
                                                             const Lanes& d_lanes, double r, double inverse_r,
                                                             const RadialPowers& powers, double first_exponential,
                                                             Lanes& term)
{
    each_order<D>(prepared, atom, r, first_exponential,
                  [&]<int L>(const PreparedOrder& term_order, const double* c, double exponential)
                      [[gnu::always_inline]] {
                          add_value_gradient_order<L>(term_order, c, m, d_lanes, inverse_r, powers, exponential, term);
                      });
}

// The taper S(r) and S'(r) / r of apply_taper at r (within the taper).
template <typename T>
[[gnu::always_inline]] inline void taper_and_slope(const T& r, const T& start, const T& w, T& taper, T& slope)
{
    const T beyond = (r - start) * w;
    const T t = 1.0 < beyond ? T{} + 1.0 : beyond;  // std::min(beyond, 1.0)
    taper = term_taper(t);
    const T u = t * (1.0 - t);
    slope = -630.0 * u * u * u * u * w / r;
}

// What value_gradient_term takes of an atom at a point besides d and r.
struct AtomRadial {
    double inverse_r = 0;
    double exponential = 0;  // of the first multipole order
    bool spherical = false;
    double g = 0, s = 0;          // the spherical sets and their g' / r
    double taper = 0, slope = 0;  // taper_and_slope, where r is beyond the taper start
};

// One atom's {value, d/dx, d/dy, d/dz} (global axes) before its occupancy.
[[gnu::always_inline]] inline Lanes value_gradient_term(const PreparedDensityModel& prepared,
                                                        const PreparedPseudoatom& atom, const Vector3& d, double r,
                                                        const RadialPowers& powers, const AtomRadial& radial,
                                                        bool multipoles)
{
    static_assert(offsetof(PointDerivatives, gradient) == sizeof(double) && sizeof(Vector3) == 3 * sizeof(double));
    const Lanes d_lanes = {0.0, d[0], d[1], d[2]};
    Lanes term{};
    if (radial.spherical)
        term += Lanes{radial.g, radial.s * d[0], radial.s * d[1], radial.s * d[2]};
    if (multipoles)
        with_degree(atom.monomial_degree, [&]<int D>() {
            double m[MONOMIALS.below_degree[D + 1]];
            point_monomials<D>(d, m);
            add_value_gradient_orders<D>(prepared, atom, m, d_lanes, r, radial.inverse_r, powers, radial.exponential,
                                         term);
        });
    if (r > atom.taper_start) {
        // apply_taper: S f, and S grad f + f S'/r d.
        const double f = term[0];
        term = radial.taper * term + f * radial.slope * d_lanes;
        term[0] = radial.taper * f;
    }
    return term;
}

// g = F^T g' of a term {value, g'} evaluated at d' = F d.
[[gnu::always_inline]] inline Lanes turned_back(const Matrix3& f, const Lanes& term)
{
    Lanes global = Lanes{0.0, f(1, 1), f(1, 2), f(1, 3)} * term[1] + Lanes{0.0, f(2, 1), f(2, 2), f(2, 3)} * term[2] +
                   Lanes{0.0, f(3, 1), f(3, 2), f(3, 3)} * term[3];
    global[0] = term[0];
    return global;
}

[[gnu::always_inline]] inline void value_gradient_in_lanes(const PreparedDensityModel& prepared,
                                                           const PreparedPseudoatom& atom, const Vector3& d, double r,
                                                           const RadialTerms& radial, PointDerivatives& sum)
{
    AtomRadial parts;
    parts.inverse_r = radial.inverse_r;
    parts.exponential = radial.exponential;
    parts.spherical = radial.spherical;
    parts.g = radial.g;
    parts.s = radial.g1 / r;
    taper_and_slope(r, atom.taper_start, atom.inverse_taper_width, parts.taper, parts.slope);
    Lanes term = value_gradient_term(prepared, atom, d, r, *radial.powers, parts, radial.multipoles);
    if (atom.use_frame)
        term = turned_back(atom.frame, term);
    Lanes total;
    std::memcpy(&total, &sum.value, sizeof(Lanes));
    total += atom.occupancy * term;
    std::memcpy(&sum.value, &total, sizeof(Lanes));
}

[[gnu::flatten, gnu::target("avx2")]] void value_gradient_avx2(const PreparedDensityModel& prepared,
                                                               const PreparedPseudoatom& atom, const Vector3& d,
                                                               double r, const RadialTerms& radial,
                                                               PointDerivatives& sum)
{
    value_gradient_in_lanes(prepared, atom, d, r, radial, sum);
}

[[gnu::flatten]] void value_gradient_sse2(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom,
                                          const Vector3& d, double r, const RadialTerms& radial, PointDerivatives& sum)
{
    value_gradient_in_lanes(prepared, atom, d, r, radial, sum);
}

// The one spherical table that spherical_sets reads for the atom at r, and
// whether it weighs it (0 + weight t, as it adds a set to 0) or takes it as
// read; `takes_none` when it adds no spherical term there.  Null for the
// rest (several tables, or pairs): those lanes take spherical_sets itself.
[[gnu::always_inline]] inline const SphericalDensityTable* one_spherical_table(const PreparedDensityModel& prepared,
                                                                               const PreparedPseudoatom& atom, double r,
                                                                               const TermSelection& selection,
                                                                               bool& takes_none, double& weight)
{
    const int mask = (selection.core && r <= atom.core_radius ? 1 : 0) |
                     (selection.valence && atom.valence_weight != 0.0 ? 2 : 0) | (selection.free_valence ? 4 : 0);
    takes_none = mask == 0 || atom.function_end <= atom.function_begin;
    weight = 0.0;
    int table = -1;
    if (takes_none) {
    } else if ((mask & 3) == 3 && atom.spherical_table[CORE_AND_VALENCE_TABLE] >= 0) {
        if (mask == 3)
            table = atom.spherical_table[CORE_AND_VALENCE_TABLE];
    } else if ((mask & (mask - 1)) == 0) {
        const int set = std::countr_zero(static_cast<unsigned>(mask));
        table = atom.spherical_table[set];
        weight = set == PAIR_SET_CORE ? 1.0 : set == PAIR_SET_VALENCE ? atom.valence_weight : -1.0;
    }
    return table < 0 ? nullptr : prepared.spherical_tables[static_cast<std::size_t>(table)].get();
}

// The radial parts of up to four atoms of one point side by side: 1/r, the
// first multipole order's exponential, the spherical sets from their tables
// (each lane its own table and interval) and the taper, each lane with the
// arithmetic of accumulate_pseudoatom_at for DerivativeOrder::gradient, or
// with VALUE for ::value (the spherical sets without g', the taper of the
// value alone, 1 within its start).
template <bool VALUE>
[[gnu::always_inline]] inline void radial_parts_in_lanes(const PreparedDensityModel& prepared,
                                                         const PreparedPseudoatom* const* atoms, const double* r,
                                                         int lanes, const TermSelection& selection, AtomRadial* parts)
{
    constexpr DerivativeOrder ORDER = VALUE ? DerivativeOrder::value : DerivativeOrder::gradient;
    const auto lane_atom = [&](int lane) -> const PreparedPseudoatom& { return *atoms[std::min(lane, lanes - 1)]; };
    const Lanes rl = lanes_of([&](int lane) { return r[std::min(lane, lanes - 1)]; });
    const Lanes inverse_r = 1.0 / rl;
    const Lanes exponent = lanes_of([&](int lane) {
        const PreparedPseudoatom& atom = lane_atom(lane);
        return selection.multipoles && atom.order_count > 0 ? atom.orders[0].exponent : 0.0;
    });
    const Lanes exponential = multipole_exponential_lanes(exponent, rl);
    Lanes taper, slope;
    const Lanes taper_start = lanes_of([&](int lane) { return lane_atom(lane).taper_start; });
    const Lanes taper_width = lanes_of([&](int lane) { return lane_atom(lane).inverse_taper_width; });
    if constexpr (VALUE) {
        // term_taper(std::clamp(beyond, 0.0, 1.0)): std::min(std::max(beyond, 0.0), 1.0).
        const Lanes beyond = (rl - taper_start) * taper_width;
        const Lanes above = beyond < 0.0 ? Lanes{} : beyond;
        taper = term_taper(1.0 < above ? Lanes{} + 1.0 : above);
        slope = Lanes{};
    } else {
        taper_and_slope(rl, taper_start, taper_width, taper, slope);
    }

    // Each lane's table interval; lanes without one read zeros.
    static constexpr std::array<double, 5> NO_NODE{};
    const double* left[LANES];
    const double* right[LANES];
    double t_column[LANES], step_column[LANES], weights[LANES], weighted[LANES];
    bool takes_none[LANES], by_table[LANES];
    for (int lane = 0; lane < LANES; ++lane) {
        const double r_lane = r[std::min(lane, lanes - 1)];
        const SphericalDensityTable* table =
            one_spherical_table(prepared, lane_atom(lane), r_lane, selection, takes_none[lane], weights[lane]);
        by_table[lane] = table != nullptr;
        weighted[lane] = weights[lane] != 0.0 ? 1.0 : 0.0;
        left[lane] = right[lane] = NO_NODE.data();
        t_column[lane] = step_column[lane] = 0.0;
        if (table != nullptr) {
            std::size_t node = 0;
            locate_spherical_interval(*table, r_lane, node, t_column[lane], step_column[lane]);
            left[lane] = table->nodes[node].data();
            right[lane] = table->nodes[node + 1].data();
        }
    }
    Lanes a[4], b[4];
    for (int m = 0; m < 4; ++m) {
        a[m] = lanes_of([&](int lane) { return left[lane][m]; });
        b[m] = lanes_of([&](int lane) { return right[lane][m]; });
    }
    Lanes g, g1, g2;
    interpolate_quintic(a, b, lanes_of([&](int lane) { return t_column[lane]; }),
                        lanes_of([&](int lane) { return step_column[lane]; }), VALUE ? 0 : 1, g, g1, g2);
    const Lanes weight = lanes_of([&](int lane) { return weights[lane]; });
    const auto weigh = lanes_of([&](int lane) { return weighted[lane]; }) != 0.0;
    g = weigh ? 0.0 + weight * g : g;
    Lanes slope_of_g{};  // g' / r
    if constexpr (!VALUE) {
        g1 = weigh ? 0.0 + weight * g1 : g1;
        slope_of_g = g1 / rl;
    }
    for (int lane = 0; lane < lanes; ++lane) {
        const PreparedPseudoatom& atom = *atoms[lane];
        AtomRadial& part = parts[lane];
        part.inverse_r = inverse_r[lane];
        part.exponential = exponential[lane];
        part.taper = taper[lane];
        part.slope = slope[lane];
        part.spherical = !takes_none[lane];
        part.g = g[lane];
        part.s = slope_of_g[lane];
        if (part.spherical && !by_table[lane]) {
            RadialPowers powers;
            powers[0] = 1.0;
            for (int k = 1; k <= atom.highest_power; ++k)
                powers[k] = powers[k - 1] * r[lane];
            double sg = 0, sg1 = 0, sg2 = 0;
            spherical_sets(prepared, atom, r[lane], part.inverse_r, powers, selection, ORDER, sg, sg1, sg2);
            part.g = sg;
            part.s = sg1 / r[lane];
        }
    }
}

// f(atom, k, its radial parts) for each atom near[k] of the list within its
// radius, in the order of the list, the radial parts four atoms at a time.
template <bool VALUE, typename F>
[[gnu::always_inline]] inline void for_each_atom_in_lanes(const PreparedDensityModel& prepared, const int* near,
                                                          const double* r, int count, const TermSelection& selection,
                                                          F&& f)
{
    for (int first = 0; first < count; first += LANES) {
        const int lanes = std::min(LANES, count - first);
        const PreparedPseudoatom* atoms[LANES];
        for (int lane = 0; lane < lanes; ++lane)
            atoms[lane] = &prepared.atoms[static_cast<std::size_t>(near[first + lane])];
        AtomRadial parts[LANES];
        radial_parts_in_lanes<VALUE>(prepared, atoms, r + first, lanes, selection, parts);
        for (int lane = 0; lane < lanes; ++lane)
            if (r[first + lane] <= atoms[lane]->radius)
                f(*atoms[lane], first + lane, parts[lane]);
    }
}

// accumulate_atoms_value_gradient: each atom's term added in the order of
// the list.
[[gnu::always_inline]] inline void atoms_value_gradient(const PreparedDensityModel& prepared, const int* near,
                                                        const Vector3* d, const double* r, int count,
                                                        const TermSelection& selection, PointDerivatives& sum)
{
    Lanes total;
    std::memcpy(&total, &sum.value, sizeof(Lanes));
    for_each_atom_in_lanes<false>(prepared, near, r, count, selection,
                                  [&](const PreparedPseudoatom& atom, int k, const AtomRadial& part) {
                                      const Vector3& q = d[k];
                                      const bool multipoles = selection.multipoles && atom.order_count > 0;
                                      Lanes term;
                                      if (!multipoles && !(r[k] > atom.taper_start)) {
                                          // The spherical sets alone (accumulate_pseudoatom_at's register path).
                                          if (!part.spherical)
                                              return;
                                          term = Lanes{part.g, part.s * q[0], part.s * q[1], part.s * q[2]};
                                      } else {
                                          RadialPowers powers;
                                          powers[0] = 1.0;
                                          for (int p = 1; p <= atom.highest_power; ++p)
                                              powers[p] = powers[p - 1] * r[k];
                                          term = value_gradient_term(prepared, atom, q, r[k], powers, part, multipoles);
                                      }
                                      if (atom.use_frame)
                                          term = turned_back(atom.frame, term);
                                      total += atom.occupancy * term;
                                  });
    std::memcpy(&sum.value, &total, sizeof(Lanes));
}

// One order's S Q (add_multipole_order with DerivativeOrder::value).
template <int L>
[[gnu::always_inline]] inline void add_value_order(const PreparedOrder& term_order, const double* c, const double* m,
                                                   double inverse_r, const RadialPowers& powers, double exponential,
                                                   double& value)
{
    double q = 0;
    monomial_sums<1, L>(c, m + MONOMIALS.below_degree[L], &q);
    const double s = term_order.normalisation * power_of(powers, inverse_r, term_order.power) * exponential;
    value += s * q;
}

// Every order's value of an atom whose orders reach degree D
// (add_multipole_orders with DerivativeOrder::value).
template <int D>
[[gnu::always_inline]] inline void add_value_orders(const PreparedDensityModel& prepared,
                                                    const PreparedPseudoatom& atom, const Vector3& d, double r,
                                                    double inverse_r, const RadialPowers& powers,
                                                    double first_exponential, double& value)
{
    double m[MONOMIALS.below_degree[D + 1]];
    point_monomials<D>(d, m);
    each_order<D>(
        prepared, atom, r, first_exponential,
        [&]<int L>(const PreparedOrder& term_order, const double* c, double exponential)
            [[gnu::always_inline]] { add_value_order<L>(term_order, c, m, inverse_r, powers, exponential, value); });
}

// accumulate_atoms_values: each atom's value added in the order of the list.
[[gnu::always_inline]] inline void atoms_values(const PreparedDensityModel& prepared, const int* near, const Vector3* d,
                                                const double* r, int count, const TermSelection& selection,
                                                PointDerivatives& sum)
{
    double total = sum.value;
    for_each_atom_in_lanes<true>(
        prepared, near, r, count, selection, [&](const PreparedPseudoatom& atom, int k, const AtomRadial& part) {
            double value = 0;  // accumulate_pseudoatom_at's term.value
            if (part.spherical)
                value += part.g;
            if (selection.multipoles && atom.order_count > 0) {
                RadialPowers powers;
                powers[0] = 1.0;
                for (int p = 1; p <= atom.highest_power; ++p)
                    powers[p] = powers[p - 1] * r[k];
                with_degree(atom.monomial_degree, [&]<int D>() {
                    add_value_orders<D>(prepared, atom, d[k], r[k], part.inverse_r, powers, part.exponential, value);
                });
            }
            value *= part.taper;
            total += atom.occupancy * value;
        });
    sum.value = total;
}

[[gnu::flatten, gnu::target("avx2")]] void atoms_values_avx2(const PreparedDensityModel& prepared, const int* near,
                                                             const Vector3* d, const double* r, int count,
                                                             const TermSelection& selection, PointDerivatives& sum)
{
    atoms_values(prepared, near, d, r, count, selection, sum);
}

[[gnu::flatten]] void atoms_values_sse2(const PreparedDensityModel& prepared, const int* near, const Vector3* d,
                                        const double* r, int count, const TermSelection& selection,
                                        PointDerivatives& sum)
{
    atoms_values(prepared, near, d, r, count, selection, sum);
}

[[gnu::flatten, gnu::target("avx2")]] void atoms_value_gradient_avx2(const PreparedDensityModel& prepared,
                                                                     const int* near, const Vector3* d, const double* r,
                                                                     int count, const TermSelection& selection,
                                                                     PointDerivatives& sum)
{
    atoms_value_gradient(prepared, near, d, r, count, selection, sum);
}

[[gnu::flatten]] void atoms_value_gradient_sse2(const PreparedDensityModel& prepared, const int* near, const Vector3* d,
                                                const double* r, int count, const TermSelection& selection,
                                                PointDerivatives& sum)
{
    atoms_value_gradient(prepared, near, d, r, count, selection, sum);
}

std::atomic<bool> avx2_lanes{__builtin_cpu_supports("avx2") != 0};

// Calls the AVX2 or the SSE2 build of a routine, as use_avx2_lanes chose.
template <typename... Args>
inline void in_lanes(void (*avx2)(Args...), void (*sse2)(Args...), std::type_identity_t<Args>... args)
{
    if (avx2_lanes.load(std::memory_order_relaxed))
        avx2(args...);
    else
        sse2(args...);
}

}  // namespace

void use_avx2_lanes(bool use)
{
    avx2_lanes.store(use && __builtin_cpu_supports("avx2") != 0);
}

void accumulate_pseudoatom_values(const PreparedDensityModel& prepared, int atom, const DisplacementColumns& d,
                                  std::size_t count, const TermSelection& selection, PointDerivatives* const* sums)
{
    in_lanes(accumulate_values_avx2, accumulate_values_sse2, prepared, atom, d, count, selection, sums);
}

void add_value_gradient(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, const Vector3& d,
                        double r, const RadialTerms& radial, PointDerivatives& sum)
{
    in_lanes(value_gradient_avx2, value_gradient_sse2, prepared, atom, d, r, radial, sum);
}

void accumulate_atoms_value_gradient(const PreparedDensityModel& prepared, const int* atoms, const Vector3* d,
                                     const double* r, int count, const TermSelection& selection, PointDerivatives& sum)
{
    in_lanes(atoms_value_gradient_avx2, atoms_value_gradient_sse2, prepared, atoms, d, r, count, selection, sum);
}

void accumulate_atoms_values(const PreparedDensityModel& prepared, const int* atoms, const Vector3* d, const double* r,
                             int count, const TermSelection& selection, PointDerivatives& sum)
{
    in_lanes(atoms_values_avx2, atoms_values_sse2, prepared, atoms, d, r, count, selection, sum);
}
