/*
 * Evaluates a pseudoatom model's electrostatic potential and its gradient. For each atom it adds a
 * spherical part read through precomputed tables to a multipole part computed in closed form from
 * Slater-type radial integrals. build_multipole_frame folds the harmonic populations of each order
 * into one monomial polynomial in the atom's local axes, precomputes the radial constants, and
 * adds a far form in global components. multipole_part and multipole_gradient use that folded
 * data: near each atom they evaluate the radial integrals, and beyond an order's far radius they
 * treat it as a point multipole. Each atom's value is weighted by site weight and occupancy.
 * Lattice sums add these values over active atoms and translated cells, with frames built once and
 * reused through a PotentialCell or the job's frames.
 */
#include "keldana/density/electrostatic_potential.h"

#include "keldana/density/job_input.h"
#include "keldana/density/local_frames.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/density/radial_functions.h"
#include "keldana/density/spherical_harmonics.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/symmetry_cluster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Floor on r in compute_radial_potential_integral, which keeps the division by r^(l+1) finite.
constexpr double MIN_RADIUS = 1e-9;            // Angstrom
constexpr double NUCLEUS_RADIUS = 1e-6;        // spherical part: closer counts as at the nucleus
constexpr double MULTIPOLE_MIN_SHIFT = 0.001;  // multipole part: per local component

// x^k for small k >= 0 by multiplication.
double integer_power(double x, int k)
{
    double p = 1.0;
    for (; k > 0; --k)
        p *= x;
    return p;
}

// K(l, n, r) of compute_radial_potential_integral for valid arguments and
// r >= MIN_RADIUS, given e^(-a r); with `slope`, r dK/dr instead (the terms
// from differentiating the integrals' limits cancel).
double radial_potential_integral(int l, int n, double a, double r, double exp_minus_x, bool slope = false)
{
    // The inner part is divided by r^(l+1) and the outer multiplied by r^l. Taking r d/dr of these
    // factors gives -(l + 1) and l, the weights the slope form applies.
    const double inner = slater_inner_integral(n + l + 2, a, r, exp_minus_x) / integer_power(r, l + 1);
    const double outer = integer_power(r, l) * slater_outer_integral(n + 1 - l, a, r, exp_minus_x);
    // With l = 2 the weight is 1 / 10.
    return (slope ? -(l + 1) * inner + l * outer : inner + outer) / (2 * (2 * l + 1));
}

// sum_i c[i] r^i, i = 0..last, by Horner's rule.
double tail_polynomial(const double* c, int last, double r)
{
    // c = {1, 2, 3} at r = 2: sum = 3, then 3 * 2 + 2 = 8, then 8 * 2 + 1 = 17 = 1 + 4 + 12.
    double sum = c[last];
    for (int i = last - 1; i >= 0; --i)
        sum = sum * r + c[i];
    return sum;
}

// radial_potential_integral of a folded order from its tail polynomials,
// given e^(-a r); near the nucleus (where the inner part would cancel) and
// for a negative outer power as there.
// r_power[l] = r^l and inverse_power[l + 1] = r^-(l+1) are given.
double folded_radial_integral(const FoldedMultipoleOrder& order, int l, double r, const double* r_power,
                              const double* inverse_power, double exp_minus_x, bool slope)
{
    constexpr double ORDER_WEIGHT[MAX_L + 1] = {1.0 / 2, 1.0 / 6, 1.0 / 10, 1.0 / 14, 1.0 / 18};  // 1 / (2 (2l + 1))
    const int k_inner = order.n + l + 2, k_outer = order.n + 1 - l;
    // With n = 2 and l = 1, k_inner = 5, so the tail form is used only once a r reaches 6.
    if (order.a * r < k_inner + 1 || k_outer < 0)
        return radial_potential_integral(l, order.n, order.a, r, exp_minus_x, slope);
    // The integral up to r is the complete integral minus its part beyond r. For an integer power
    // that part is e^(-a r) times the tail polynomial.
    const double inner =
        (order.inner_complete - exp_minus_x * tail_polynomial(order.inner_tail, k_inner, r)) * inverse_power[l + 1];
    const double outer = r_power[l] * exp_minus_x * tail_polynomial(order.outer_tail, k_outer, r);
    return (slope ? -(l + 1) * inner + l * outer : inner + outer) * ORDER_WEIGHT[l];
}

// The coefficients k! / (i! a^(k+1-i)), i = 0..k, of a tail polynomial.
void fill_tail(int k, double a, double* c)
{
    // k = 2, a = 2: c[2] = 0.5, c[1] = 0.5 * 2 / 2 = 0.5, c[0] = 0.5 * 1 / 2 = 0.25, matching 2! /
    // (0! 2^3) = 0.25.
    c[k] = 1.0 / a;
    for (int i = k - 1; i >= 0; --i)
        c[i] = c[i + 1] * (i + 1) / a;
}

bool usable_radial(int n, double a)
{
    // An order with an out-of-range power or a non-positive or non-finite exponent is left unused.
    return n >= 0 && n <= MAX_SLATER_POWER && a > 0.0 && std::isfinite(a);
}

// The x = a r beyond which e^-x x^j / j! (j <= k + 1), what the radial
// integral keeps besides its complete inner part, is below 1e-12 of it:
// far below the eight digits of a map.
double far_exponent(int k)
{
    const double log_limit = std::log(1e-12);
    double x = k + 2.0;
    // The test works in logarithms so that x^(k+1) cannot overflow. With x at least k + 2, the j =
    // k + 1 term is the largest, so the sum is at most k + 2 times it, and the factor k + 3 bounds
    // that.
    while (-x + (k + 1) * std::log(x) - std::lgamma(k + 2.0) + std::log(k + 3.0) > log_limit)
        x += 1.0;
    return x;
}

// Index of the monomial x^px y^py z^pz of degree l in a folded order.
int monomial_index(int l, int px, int pz)
{
    // Monomials go by falling px, then rising pz. For l = 2: x^2 0, xy 1, xz 2, y^2 3, yz 4, z^2
    // 5. There are (l + 1) (l + 2) / 2 of them.
    return (l - px) * (l - px + 1) / 2 + pz;
}

using DegreeMonomials = double[MAX_L + 1][(MAX_L + 1) * (MAX_L + 2) / 2];

// The monomials of v of each degree 0..degree in the order of
// monomial_index, each from one of degree l - 1: those with a power of x
// (the first l (l + 1) / 2) times x, then those without times y, the last
// times z.
void fill_degree_monomials(const Vector3& v, int degree, DegreeMonomials& monomials)
{
    monomials[0][0] = 1.0;
    for (int l = 1; l <= degree; ++l) {
        const double* below = monomials[l - 1];
        double* m = monomials[l];
        const int with_x = l * (l + 1) / 2;
        for (int j = 0; j < with_x; ++j)
            m[j] = below[j] * v[0];
        const int first_without_x = (l - 1) * l / 2;
        for (int k = 0; k < l; ++k)
            m[with_x + k] = below[first_without_x + k] * v[1];
        m[with_x + l] = below[first_without_x + l - 1] * v[2];
    }
}

// The far form of the folded orders in global components: each local
// monomial x'^i y'^j z'^k, x' = row 1 of to_local times d and so on,
// multiplied out.
void fold_far_form(MultipoleFrame& frame)
{
    // The frame's far radius is the largest over its used orders, so the whole far form is used
    // only where every order is far.
    frame.far_radius = 0.0;
    for (int l = 0; l < frame.order_count; ++l) {
        const FoldedMultipoleOrder& order = frame.orders[l];
        std::fill(std::begin(frame.far_global[l]), std::end(frame.far_global[l]), 0.0);
        if (!order.used)
            continue;
        frame.far_radius = std::max(frame.far_radius, order.far_radius);
        int index = 0;
        for (int i = l; i >= 0; --i)
            for (int k = 0; k <= l - i; ++k, ++index) {
                // c includes -8 pi and the far coefficient, so a far_global entry times its
                // monomial over r^(2l+1) is already that order's finished potential.
                const double c = -8 * std::numbers::pi * order.far_coefficient * order.coefficient[index];
                if (c == 0.0)
                    continue;
                // The product, degree by degree, of i, l - i - k and k
                // linear forms (rows 1, 2, 3 of to_local).
                double product[(MAX_L + 1) * (MAX_L + 2) / 2] = {1.0}, next[(MAX_L + 1) * (MAX_L + 2) / 2];
                int degree = 0;
                // Each local coordinate is one row of to_local dotted with d. Multiplying i copies
                // of row 1, l - i - k of row 2 and k of row 3 expands x'^i y'^(l-i-k) z'^k into
                // global monomials, and the loop's index runs in monomial_index order.
                for (int row : {1, 2, 3}) {
                    const int times = row == 1 ? i : row == 2 ? l - i - k : k;
                    for (int t = 0; t < times; ++t, ++degree) {
                        std::fill(std::begin(next), std::end(next), 0.0);
                        for (int px = degree; px >= 0; --px)
                            for (int pz = 0; pz <= degree - px; ++pz) {
                                const double p = product[monomial_index(degree, px, pz)];
                                // Each step multiplies the product by one linear form, spreading
                                // every monomial into its x, y and z successors of the next
                                // degree.
                                next[monomial_index(degree + 1, px + 1, pz)] += p * frame.to_local(row, 1);
                                next[monomial_index(degree + 1, px, pz)] += p * frame.to_local(row, 2);
                                next[monomial_index(degree + 1, px, pz + 1)] += p * frame.to_local(row, 3);
                            }
                        std::copy(std::begin(next), std::end(next), std::begin(product));
                    }
                }
                for (int j = 0; j < (l + 1) * (l + 2) / 2; ++j)
                    frame.far_global[l][j] += c * product[j];
            }
    }
}

// Folds the orders 0..l_last of the atom into `frame`.
void fold_multipole_orders(const StructureModel& model, int atom, int l_last, MultipoleFrame& frame)
{
    const PseudoatomParameters& p = model.pseudoatoms;
    const HarmonicNormalisation& normalisation = real_harmonic_normalisation();
    frame.atom = atom;
    frame.order_count = l_last + 1;
    for (int l = 0; l <= l_last; ++l) {
        FoldedMultipoleOrder& order = frame.orders[l];
        // Resetting the order keeps no coefficients from a frame that is reused.
        order = FoldedMultipoleOrder{};
        bool populated = false;
        for (int m = -l; m <= l; ++m) {
            const double population = p.multipole_population[atom](l, m);
            if (population == 0.0)
                continue;
            populated = true;
            const HarmonicPolynomial& polynomial = *get_harmonic_polynomial(l, m);
            for (int t = 0; t < polynomial.count; ++t) {
                const HarmonicMonomial& term = polynomial.terms[t];
                // Summing population times normalisation times the harmonic's monomial
                // coefficients gives one polynomial per l, which stands in for its 2l + 1
                // harmonics.
                order.coefficient[monomial_index(l, term.px, term.pz)] +=
                    population * normalisation(l, m) * term.coefficient;
            }
        }
        order.n = p.radial_n[atom][l];
        order.a = p.kappa_prime[atom] * p.radial_zeta[atom][l];
        order.used = populated && usable_radial(order.n, order.a);
        if (order.used) {
            order.normalisation = 1.0 / slater_complete_integral(order.n + 2, order.a);
            order.inner_complete = slater_complete_integral(order.n + l + 2, order.a);
            fill_tail(order.n + l + 2, order.a, order.inner_tail);
            if (order.n + 1 - l >= 0)
                fill_tail(order.n + 1 - l, order.a, order.outer_tail);
            // Beyond the far radius the inner integral is taken as complete and the outer as zero.
            // K then reduces to inner_complete / (2 (2l + 1) r^(l+1)), and with Q / r^l this gives
            // far_coefficient Q / r^(2l+1).
            order.far_coefficient = order.normalisation * order.inner_complete / (2 * (2 * l + 1));
            // Turns the threshold on x = a r into a distance.
            order.far_radius = far_exponent(order.n + l + 2) / order.a;
        }
    }
}

// The multipole part at d, or with `radial` its r dV/dr at a fixed direction.
// The multipole part of orders 0..l_last where all are point multipoles.
double far_multipole_part(const MultipoleFrame& frame, int l_last, double dx, double dy, double dz, double r,
                          bool radial)
{
    DegreeMonomials monomials;
    // far_global is already in global components, so d is used as it is, without rotation.
    fill_degree_monomials({dx, dy, dz}, l_last, monomials);
    const double inverse_r = 1.0 / r, inverse_r2 = inverse_r * inverse_r;
    double scale = inverse_r, sum = 0.0;
    for (int l = 0; l <= l_last; ++l, scale *= inverse_r2) {
        double polynomial = 0.0;
        const int count = (l + 1) * (l + 2) / 2;
        for (int j = 0; j < count; ++j)
            polynomial += frame.far_global[l][j] * monomials[l][j];
        // For Q homogeneous of degree l, r d/dr of Q / r^(2l+1) is (l - (2l + 1)) = -(l + 1) times
        // it.
        sum += (radial ? -(l + 1) : 1) * polynomial * scale;
    }
    return sum;
}

// The highest order an atom's multipole part sums (0 where its frame has no
// direction: y_00 needs none) and its folded terms: the frame's, or folded
// into `own` here when the frame belongs to another atom or holds too few.
struct FoldedOrders {
    int l_last = 0;
    const MultipoleFrame* folded = nullptr;
    std::unique_ptr<MultipoleFrame> own;
};

FoldedOrders folded_orders(const StructureModel& model, int atom, const MultipoleFrame& frame)
{
    FoldedOrders orders;
    // Orders above 0 need the frame's directions, so without a valid frame only the spherical y_00
    // order is kept.
    orders.l_last = std::clamp(model.pseudoatoms.l_max[atom], 0, MAX_L);
    if (orders.l_last > 0 && !frame.valid)
        orders.l_last = 0;
    orders.folded = &frame;
    if (frame.atom != atom || frame.order_count < orders.l_last + 1) {
        // `folded` keeps pointing into `own` after the struct is returned, because the frame lives
        // on the heap and only the pointer moves.
        orders.own = std::make_unique<MultipoleFrame>();
        fold_multipole_orders(model, atom, orders.l_last, *orders.own);
        orders.folded = orders.own.get();
    }
    return orders;
}

// `distance` is |d| when the caller has it, else negative.
double multipole_part(const StructureModel& model, int atom, const MultipoleFrame& frame, double dx, double dy,
                      double dz, bool radial, double distance = -1.0)
{
    if (atom < 1 || atom > std::min(model.atoms.atom_count, MAX_WORKING_ATOMS))
        return 0.0;
    const FoldedOrders orders = folded_orders(model, atom, frame);
    const int l_last = orders.l_last;
    const MultipoleFrame* folded = orders.folded;
    if (distance < 0.0)
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The far form belongs to `frame` alone, so it is used only when the frame's own folded orders
    // are in play and every order is far.
    if (folded == &frame && distance > frame.far_radius && distance > MULTIPOLE_MIN_SHIFT)
        return far_multipole_part(frame, l_last, dx, dy, dz, distance, radial);
    Vector3 local{dx, dy, dz};
    if (l_last > 0)
        for (int k = 0; k < 3; ++k)
            local[k] = frame.to_local(k + 1, 1) * dx + frame.to_local(k + 1, 2) * dy + frame.to_local(k + 1, 3) * dz;

    double r = l_last > 0 ? std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]) : distance;
    // The negated test also catches NaN. Inside the shift the part is evaluated at one fixed
    // point, so it stays constant and finite there, and its radial slope is 0.
    if (!(r > MULTIPOLE_MIN_SHIFT)) {
        if (radial)
            return 0.0;  // held constant there
        local = {MULTIPOLE_MIN_SHIFT, MULTIPOLE_MIN_SHIFT, MULTIPOLE_MIN_SHIFT};
        r = std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]);
    }
    DegreeMonomials monomials;
    fill_degree_monomials(local, l_last, monomials);
    // pr holds r^0..r^(l_last+1); inverse_power holds r^0..r^-(2 l_last + 1).
    double pr[MAX_L + 2];
    pr[0] = 1.0;
    // Powers of r and of 1 / r (up to r^-(2l+1) of the far terms), by
    // multiplication.
    const double inverse_r = 1.0 / r;
    double inverse_power[2 * MAX_L + 2];
    inverse_power[0] = 1.0;
    for (int e = 1; e <= 2 * l_last + 1; ++e)
        inverse_power[e] = inverse_power[e - 1] * inverse_r;
    for (int e = 1; e <= l_last + 1; ++e)
        pr[e] = pr[e - 1] * r;

    double sum = 0.0;
    // The exponential is recomputed only when an order's exponent differs from the one before.
    double last_a = -1.0, exp_minus_x = 0.0;  // orders mostly share one exponent
    for (int l = 0; l <= l_last; ++l) {
        const FoldedMultipoleOrder& order = folded->orders[l];
        if (!order.used)
            continue;
        double polynomial = 0.0;
        const int count = (l + 1) * (l + 2) / 2;
        for (int j = 0; j < count; ++j)
            polynomial += order.coefficient[j] * monomials[l][j];
        if (polynomial == 0.0)
            continue;
        // The far test is made per order, at the local r.
        if (r > order.far_radius) {
            // r dK/dr = -(l + 1) K there.
            const double far = order.far_coefficient * polynomial * inverse_power[2 * l + 1];
            sum += radial ? -(l + 1) * far : far;
            continue;
        }
        // Q / r^l, the direction part of degree 0.
        const double angular = polynomial * inverse_power[l];
        if (order.a != last_a) {
            last_a = order.a;
            exp_minus_x = std::exp(-order.a * r);
        }
        const double integral = folded_radial_integral(order, l, r, pr, inverse_power, exp_minus_x, radial);
        sum += order.normalisation * integral * angular;
    }
    // The -8 pi factor is applied once, to the whole sum.
    return -8 * std::numbers::pi * sum;
}

// The gradient at v of the homogeneous polynomial of degree l whose
// coefficients are numbered as monomial_index numbers them, given the
// monomials of v of degree l - 1.
Vector3 polynomial_gradient(const double* coefficient, int l, const DegreeMonomials& monomials)
{
    Vector3 g{};
    if (l == 0)
        return g;
    // Differentiating a monomial lowers one power, so the lower-degree monomial is looked up. For
    // c x^2 y, the x component gains 2 c times the xy entry.
    const double* below = monomials[l - 1];
    for (int px = l; px >= 0; --px)
        for (int pz = 0; pz <= l - px; ++pz) {
            const double c = coefficient[monomial_index(l, px, pz)];
            if (c == 0.0)
                continue;
            const int py = l - px - pz;
            if (px > 0)
                g[0] += c * px * below[monomial_index(l - 1, px - 1, pz)];
            if (py > 0)
                g[1] += c * py * below[monomial_index(l - 1, px, pz)];
            if (pz > 0)
                g[2] += c * pz * below[monomial_index(l - 1, px, pz - 1)];
        }
    return g;
}

// The gradient (e/Angstrom^2, global axes) of multipole_part at d, each
// term differentiated in closed form: a term N K(r) Q(d') / r^l, Q
// homogeneous of degree l, has the gradient
// N [K'(r) (Q / r^l) d' / r + K (grad Q / r^l - l Q d' / r^(l+2))],
// r K' from the radial integral's own derivative; a point multipole
// Q / r^(2l+1) has grad Q / r^(2l+1) - (2l+1) Q d / r^(2l+3).  Within
// MULTIPOLE_MIN_SHIFT, where the part is held constant, it is 0.
Vector3 multipole_gradient(const StructureModel& model, int atom, const MultipoleFrame& frame, double dx, double dy,
                           double dz, double distance)
{
    Vector3 gradient{};
    if (atom < 1 || atom > std::min(model.atoms.atom_count, MAX_WORKING_ATOMS))
        return gradient;
    const FoldedOrders orders = folded_orders(model, atom, frame);
    const int l_last = orders.l_last;
    const MultipoleFrame* folded = orders.folded;
    DegreeMonomials monomials;
    // A point multipole Q / r^(2l+1) has the gradient grad Q r^-(2l+1) - (2l+1) Q d r^-(2l+3).
    // scale holds r^-(2l+1), and times inverse_r2 it gives the second power.
    if (folded == &frame && distance > frame.far_radius && distance > MULTIPOLE_MIN_SHIFT) {
        fill_degree_monomials({dx, dy, dz}, l_last, monomials);
        const double inverse_r2 = 1.0 / (distance * distance);
        double scale = 1.0 / distance;  // r^-(2l+1)
        for (int l = 0; l <= l_last; ++l, scale *= inverse_r2) {
            double polynomial = 0.0;
            for (int j = 0; j < (l + 1) * (l + 2) / 2; ++j)
                polynomial += frame.far_global[l][j] * monomials[l][j];
            const Vector3 g = polynomial_gradient(frame.far_global[l], l, monomials);
            const double radial = -(2 * l + 1) * polynomial * scale * inverse_r2;
            gradient[0] += g[0] * scale + radial * dx;
            gradient[1] += g[1] * scale + radial * dy;
            gradient[2] += g[2] * scale + radial * dz;
        }
        return gradient;
    }
    Vector3 local{dx, dy, dz};
    if (l_last > 0)
        for (int k = 0; k < 3; ++k)
            local[k] = frame.to_local(k + 1, 1) * dx + frame.to_local(k + 1, 2) * dy + frame.to_local(k + 1, 3) * dz;
    const double r = std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]);
    // A zero gradient matches the constant value multipole_part holds within the shift.
    if (!(r > MULTIPOLE_MIN_SHIFT))
        return gradient;
    fill_degree_monomials(local, l_last, monomials);
    double pr[MAX_L + 2];
    pr[0] = 1.0;
    // Goes up to r^-(2 l_last + 3) for the point-multipole term.
    double inverse_power[2 * MAX_L + 4];
    inverse_power[0] = 1.0;
    for (int e = 1; e <= 2 * l_last + 3; ++e)
        inverse_power[e] = inverse_power[e - 1] / r;
    for (int e = 1; e <= l_last + 1; ++e)
        pr[e] = pr[e - 1] * r;
    Vector3 sum{};
    double last_a = -1.0, exp_minus_x = 0.0;
    for (int l = 0; l <= l_last; ++l) {
        const FoldedMultipoleOrder& order = folded->orders[l];
        if (!order.used)
            continue;
        double polynomial = 0.0;
        for (int j = 0; j < (l + 1) * (l + 2) / 2; ++j)
            polynomial += order.coefficient[j] * monomials[l][j];
        const Vector3 g = polynomial_gradient(order.coefficient, l, monomials);
        if (r > order.far_radius) {
            const double c = order.far_coefficient, radial = -(2 * l + 1) * polynomial * inverse_power[2 * l + 3];
            for (int k = 0; k < 3; ++k)
                sum[k] += c * (g[k] * inverse_power[2 * l + 1] + radial * local[k]);
            continue;
        }
        if (order.a != last_a) {
            last_a = order.a;
            exp_minus_x = std::exp(-order.a * r);
        }
        const double k_value = folded_radial_integral(order, l, r, pr, inverse_power, exp_minus_x, false);
        // r_slope is r K'; divided by r^2 below it gives K' / r.
        const double r_slope = folded_radial_integral(order, l, r, pr, inverse_power, exp_minus_x, true);
        const double angular = polynomial * inverse_power[l];
        // K' (Q / r^l) / r and K (-l Q / r^(l+2)), both along d'.
        const double along = r_slope * inverse_power[2] * angular - k_value * l * polynomial * inverse_power[l + 2];
        for (int k = 0; k < 3; ++k)
            sum[k] += order.normalisation * (along * local[k] + k_value * g[k] * inverse_power[l]);
    }
    for (int k = 0; k < 3; ++k)
        sum[k] *= -8 * std::numbers::pi;
    // With l_last 0 no rotation was made, so the local sum is already global.
    if (l_last == 0)
        return sum;
    // By the chain rule, d' = T d gives a global gradient of T transposed times the local one,
    // with T = to_local.
    for (int j = 0; j < 3; ++j)
        gradient[j] =
            frame.to_local(1, j + 1) * sum[0] + frame.to_local(2, j + 1) * sum[1] + frame.to_local(3, j + 1) * sum[2];
    return gradient;
}

}  // namespace

double compute_radial_potential_integral(int l, int n, double a, double r)
{
    // An invalid l, n or exponent gives 0. An r below MIN_RADIUS, or NaN, is raised to MIN_RADIUS.
    if (l < 0 || l > MAX_L || !usable_radial(n, a))
        return 0.0;
    if (!(r >= MIN_RADIUS))
        r = MIN_RADIUS;
    return radial_potential_integral(l, n, a, r, std::exp(-a * r));
}

MultipoleFrame build_multipole_frame(const StructureModel& model, int atom)
{
    MultipoleFrame frame;
    if (atom < 1 || atom > std::min(model.atoms.atom_count, MAX_WORKING_ATOMS))
        return frame;
    const int l_max = std::clamp(model.pseudoatoms.l_max[atom], 0, MAX_L);
    Vector3 a{}, b{}, c{};
    // The frame is valid only with orders above 0, local axes found and an invertible axis matrix.
    // Otherwise only order 0 is folded.
    if (l_max > 0 && get_atom_local_axes(model, atom, a, b, c) && invert_3x3_row_vectors(a, b, c)) {
        for (int k = 1; k <= 3; ++k) {
            frame.to_local(k, 1) = a[k - 1];
            frame.to_local(k, 2) = b[k - 1];
            frame.to_local(k, 3) = c[k - 1];
        }
        frame.valid = true;
    }
    fold_multipole_orders(model, atom, frame.valid ? l_max : 0, frame);
    // Run after folding, because the far form is built from the folded orders.
    fold_far_form(frame);
    return frame;
}

double evaluate_atom_multipole_potential(const StructureModel& model, int atom, double dx, double dy, double dz)
{
    if (atom < 1 || atom > std::min(model.atoms.atom_count, MAX_WORKING_ATOMS))
        return 0.0;
    MultipoleFrame frame;
    // Without orders above 0, the default frame is passed on and folded_orders folds order 0
    // itself if the frame's atom or order count do not match.
    if (model.pseudoatoms.l_max[atom] > 0)
        frame = build_multipole_frame(model, atom);
    return evaluate_atom_multipole_potential(model, atom, frame, dx, dy, dz);
}

double evaluate_atom_multipole_potential(const StructureModel& model, int atom, const MultipoleFrame& frame, double dx,
                                         double dy, double dz)
{
    return multipole_part(model, atom, frame, dx, dy, dz, false);
}

double evaluate_atom_electrostatic_potential(const StructureModel& model, const SphericalEspTables& tables, int atom,
                                             double dx, double dy, double dz)
{
    if (tables.esp_tables_ready == 0 || atom < 1 || atom > std::min(model.atoms.atom_count, MAX_WORKING_ATOMS))
        return 0.0;
    MultipoleFrame frame;
    if (model.pseudoatoms.l_max[atom] > 0)
        frame = build_multipole_frame(model, atom);
    return evaluate_atom_electrostatic_potential(model, tables, atom, frame, dx, dy, dz);
}

double evaluate_atom_electrostatic_potential(const StructureModel& model, const SphericalEspTables& tables, int atom,
                                             const MultipoleFrame& frame, double dx, double dy, double dz)
{
    if (tables.esp_tables_ready == 0 || atom < 1 || atom > std::min(model.atoms.atom_count, MAX_WORKING_ATOMS))
        return 0.0;
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The spherical table is read no closer than NUCLEUS_RADIUS, while the multipole part gets the
    // true distance.
    const double d = distance >= NUCLEUS_RADIUS ? distance : NUCLEUS_RADIUS;
    const double potential = interpolate_spherical_potential(model, tables, atom, d) +
                             multipole_part(model, atom, frame, dx, dy, dz, false, distance);
    return potential * model.atoms.site_weight[atom] * model.pseudoatoms.occupancy[atom];
}

double evaluate_atom_position_dot_gradient(const StructureModel& model, const SphericalEspTables& tables, int atom,
                                           const MultipoleFrame& frame, double dx, double dy, double dz)
{
    if (tables.esp_tables_ready == 0 || atom < 1 || atom > std::min(model.atoms.atom_count, MAX_WORKING_ATOMS))
        return 0.0;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Both terms are d dV/dd, so the sum is the position dotted with the gradient.
    const double slope = spherical_potential_radial_derivative(model, tables, atom, d) +
                         multipole_part(model, atom, frame, dx, dy, dz, true);
    return slope * model.atoms.site_weight[atom] * model.pseudoatoms.occupancy[atom];
}

Vector3 evaluate_atom_electrostatic_gradient(const StructureModel& model, const SphericalEspTables& tables, int atom,
                                             const MultipoleFrame& frame, double dx, double dy, double dz)
{
    if (tables.esp_tables_ready == 0 || atom < 1 || atom > std::min(model.atoms.atom_count, MAX_WORKING_ATOMS))
        return {};
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    Vector3 gradient = multipole_gradient(model, atom, frame, dx, dy, dz, distance);
    // d dV/dd of the spherical part along d / d.
    const double along =
        distance > NUCLEUS_RADIUS
            ? spherical_potential_radial_derivative(model, tables, atom, distance) / (distance * distance)
            : 0.0;
    const double weight = model.atoms.site_weight[atom] * model.pseudoatoms.occupancy[atom];
    return {(gradient[0] + along * dx) * weight, (gradient[1] + along * dy) * weight,
            (gradient[2] + along * dz) * weight};
}

namespace {

// The lattice sum with every atom's frame built, of `term`(atom, frame, d):
// the atoms' potentials or their gradients.
template <typename Sum, typename Term>
Sum lattice_sum_of(const StructureModel& model, const ClusterTranslations& cells, double x, double y, double z,
                   const std::vector<MultipoleFrame>& frames, Term&& term)
{
    const WorkingAtomSet& atoms = model.atoms;
    // The count is also capped at frames.size() - 1, so frames[i] stays within the vector.
    const int atom_count = std::min({atoms.atom_count, MAX_WORKING_ATOMS, static_cast<int>(frames.size()) - 1});
    Sum sum{};
    for (int a = -cells.cluster_k; a <= cells.cluster_k; ++a)
        for (int b = -cells.cluster_l; b <= cells.cluster_l; ++b)
            for (int c = -cells.cluster_m; c <= cells.cluster_m; ++c)
                for (int i = 1; i <= atom_count; ++i) {
                    if (atoms.subset_mask[i] == 0)
                        continue;
                    double px = atoms.cart_x[i], py = atoms.cart_y[i], pz = atoms.cart_z[i];
                    // The origin cell uses the stored Cartesian positions; other cells convert the
                    // shifted fractional coordinates through the orthogonalisation.
                    if (a != 0 || b != 0 || c != 0)
                        convert_fractional_to_cartesian(model.orthogonalisation, atoms.frac_x[i] + a,
                                                        atoms.frac_y[i] + b, atoms.frac_z[i] + c, px, py, pz);
                    term(sum, i, frames[i], x - px, y - py, z - pz);
                }
    return sum;
}

double lattice_sum(const StructureModel& model, const ClusterTranslations& cells, const SphericalEspTables& tables,
                   double x, double y, double z, const std::vector<MultipoleFrame>& frames)
{
    return lattice_sum_of<double>(
        model, cells, x, y, z, frames,
        [&](double& sum, int i, const MultipoleFrame& frame, double dx, double dy, double dz) {
            sum += evaluate_atom_electrostatic_potential(model, tables, i, frame, dx, dy, dz);
        });
}

Vector3 lattice_gradient(const StructureModel& model, const ClusterTranslations& cells,
                         const SphericalEspTables& tables, double x, double y, double z,
                         const std::vector<MultipoleFrame>& frames)
{
    return lattice_sum_of<Vector3>(
        model, cells, x, y, z, frames,
        [&](Vector3& sum, int i, const MultipoleFrame& frame, double dx, double dy, double dz) {
            const Vector3 g = evaluate_atom_electrostatic_gradient(model, tables, i, frame, dx, dy, dz);
            for (int k = 0; k < 3; ++k)
                sum[k] += g[k];
        });
}

}  // namespace

std::vector<MultipoleFrame> all_multipole_frames(const StructureModel& model)
{
    const int atom_count = std::clamp(model.atoms.atom_count, 0, MAX_WORKING_ATOMS);
    // Slot 0 is unused, so frames are indexed by 1-based atom number.
    std::vector<MultipoleFrame> frames(static_cast<std::size_t>(atom_count) + 1);
    for (int i = 1; i <= atom_count; ++i)
        frames[i] = build_multipole_frame(model, i);
    return frames;
}

std::shared_ptr<const PotentialCell> make_potential_cell(const StructureModel& source,
                                                         const SymmetryApplicationList& list, std::uint64_t revision,
                                                         ReadRefusal* refusal)
{
    // The cluster is built on a copy, in unit-cell mode with the given symmetry list. On failure
    // the refusal is handed over, if one was asked for, and null is returned.
    auto model = std::make_unique<StructureModel>(source);
    model->translations.unit_cell_mode = 1;
    model->applications = list;
    if (ClusterBuild build = build_cluster(*model, {}); !build) {
        if (refusal)
            *refusal = std::move(build.refusal);
        return nullptr;
    }
    WorkingAtomSet& atoms = model->atoms;
    const int independent = std::clamp(source.atoms.independent_atom_count, 0, MAX_INDEPENDENT_ATOMS);
    for (int k = 1; k <= std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS); ++k) {
        // Each image inherits inactivity from its parent independent atom; independent atoms are
        // their own parents.
        const int parent = k <= atoms.independent_atom_count ? k : model->images.parent_atom[k];
        if (parent >= 1 && parent <= independent && source.atoms.subset_mask[parent] == 0)
            atoms.subset_mask[k] = 0;
    }
    auto cell = std::make_shared<PotentialCell>();
    cell->revision = revision;
    // The frames must be built before the model is moved into the cell.
    cell->frames = all_multipole_frames(*model);
    cell->model = std::move(model);
    return cell;
}

double evaluate_atom_electrostatic_potential_sum(const StructureModel& model, const SphericalEspTables& tables,
                                                 double x, double y, double z)
{
    if (tables.esp_tables_ready == 0)
        return 0.0;
    // A lattice translation leaves the frames and the folded terms as they
    // are: build each once.
    return lattice_sum(model, model.translations, tables, x, y, z, all_multipole_frames(model));
}

double evaluate_atom_electrostatic_potential_sum(const JobInput& input, double x, double y, double z)
{
    const SphericalEspTables& tables = *input.esp;
    if (tables.esp_tables_ready == 0)
        return 0.0;
    const StructureModel& model = input.model;
    // The potential cell's atoms are summed over the job model's lattice translations.
    if (input.potential_cell)
        return lattice_sum(*input.potential_cell->model, model.translations, tables, x, y, z,
                           input.potential_cell->frames);
    return lattice_sum(model, model.translations, tables, x, y, z, *input.multipole_frames);
}

Vector3 evaluate_electrostatic_potential_gradient(const JobInput& input, double x, double y, double z)
{
    const SphericalEspTables& tables = *input.esp;
    if (tables.esp_tables_ready == 0)
        return {};
    const StructureModel& model = input.model;
    if (input.potential_cell)
        return lattice_gradient(*input.potential_cell->model, model.translations, tables, x, y, z,
                                input.potential_cell->frames);
    return lattice_gradient(model, model.translations, tables, x, y, z, *input.multipole_frames);
}
