// Preparing a model's atoms for the evaluator: their Slater functions and
// pair lists, their multipole polynomials, local frames, radii and tables.
#include "keldana/density/pseudoatom_terms.h"

#include "keldana/density/local_frames.h"
#include "keldana/density/monomial_tables.h"
#include "keldana/density/pseudoatom_terms_internal.h"
#include "keldana/density/spherical_harmonics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Searches the functions from `begin` on (the current atom's) for one of power n - 1 and exactly
// this exponent and adds the set bit to it, so a function used by core, valence and free sets is
// stored once; otherwise appends a new one. Returns its index in prepared.functions.
int find_or_add_function(PreparedDensityModel& prepared, int begin, int n, double exponent, int set_bit)
{
    for (int u = begin; u < static_cast<int>(prepared.functions.size()); ++u) {
        PreparedSlaterFunction& function = prepared.functions[u];
        if (function.power == n - 1 && function.exponent == exponent) {
            function.sets |= set_bit;
            return u;
        }
    }
    PreparedSlaterFunction function;
    function.power = n - 1;
    function.exponent = exponent;
    // (2a)^(n + 1/2) / sqrt((2n)!): for n = 1 and a = 1 this is 2^1.5 / sqrt(2) = 2.
    function.normalisation = std::pow(2.0 * exponent, n + 0.5) / std::sqrt(FACTORIALS(2 * n));
    function.sets = set_bit;
    prepared.functions.push_back(function);
    return static_cast<int>(prepared.functions.size()) - 1;
}

// The pair list of one electron set of atom i's type, functions scaled by
// `scale`; pairs of the same two functions are merged.
void prepare_pair_set(const StructureModel& model, const WavefunctionBank& bank, const RadialLookupTables& tables,
                      int i, int part, double scale, int set_bit, PreparedDensityModel& prepared, int function_begin)
{
    const int t = model.atoms.atom_type_index[i];
    if (t < 1 || t > MAX_ATOM_TYPES)
        return;
    // Counts outside the bank's bounds are clamped, so a negative count adds no pairs.
    const int count = std::clamp(bank.function_count[t], 0, MAX_BANK_FUNCTIONS);
    const int shells = std::clamp(bank.shell_count[t], 0, BANK_SHELL_COUNT);
    const std::size_t first_pair = prepared.pairs.size();
    for (int k = 1; k <= shells; ++k)
        for (int j = 1; j <= count; ++j)
            for (int j2 = j; j2 <= count; ++j2) {
                const std::size_t entry = RadialLookupTables::index(t, j, j2, k, part);
                const double product = tables.orbital_product_sum[entry];
                // A zero product adds no pair and, through this pair, no function.
                if (product == 0.0)
                    continue;
                const int n1 = bank.function_n[t][j], n2 = bank.function_n[t][j2];
                // The scale multiplies both exponents: kappa for the valence set, 1 for the core
                // and free sets.
                const double a1 = scale * bank.orbital_exponent[t][j][k];
                const double a2 = scale * bank.orbital_exponent[t][j2][k];
                // A function without a positive exponent describes nothing normalisable.
                if (!(a1 > 0.0) || !(a2 > 0.0) || n1 < 1 || n1 > MAX_BANK_POWER || n2 < 1 || n2 > MAX_BANK_POWER)
                    continue;
                int u = find_or_add_function(prepared, function_begin, n1, a1, set_bit);
                int v = find_or_add_function(prepared, function_begin, n2, a2, set_bit);
                // Ordered so u <= v: the same two functions give one key whichever of j and j2
                // found them, which the merge below relies on.
                if (u > v)
                    std::swap(u, v);
                // j2 starts at j, so each unordered pair is met once; the off-diagonal weight 2
                // counts both orders of the product.
                const double weight = j == j2 ? 1.0 : 2.0;
                prepared.pairs.push_back({u, v, weight * product * INVERSE_FOUR_PI});
            }
    auto begin = prepared.pairs.begin() + static_cast<std::ptrdiff_t>(first_pair);
    // Only the pairs added by this call are sorted and merged; earlier sets keep their ranges.
    std::sort(begin, prepared.pairs.end(), [](const PreparedOrbitalPair& a, const PreparedOrbitalPair& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    auto out = begin;
    for (auto it = begin; it != prepared.pairs.end(); ++it) {
        // Adjacent pairs with the same (first, second) are summed in place: (0,1,c1), (0,1,c2),
        // (1,1,c3) become (0,1,c1+c2), (1,1,c3), and erase drops the tail.
        if (out != begin && (out - 1)->first == it->first && (out - 1)->second == it->second)
            (out - 1)->coefficient += it->coefficient;
        else
            *out++ = *it;
    }
    prepared.pairs.erase(out, prepared.pairs.end());
}

// For each l up to l_limit, folds that order's populations into coefficients of the degree-l
// monomials, derives the first and second derivative polynomials and appends their nonzero terms
// to the shared lists. The order is recorded on the atom only if its value polynomial has a term
// and its normalisation is nonzero.
void prepare_multipoles(const StructureModel& model, const MultipolePopulations& populations, int i, int l_limit,
                        PreparedDensityModel& prepared, PreparedPseudoatom& atom)
{
    const PseudoatomParameters& q = model.pseudoatoms;
    atom.order_count = 0;
    for (int l = 0; l <= l_limit; ++l) {
        const int n = q.radial_n[i][l];
        if (n < 0 || n > MAX_SLATER_POWER)
            continue;  // no normalisation: the radial function is taken as 0
        const double a = q.kappa_prime[i] * q.radial_zeta[i][l];
        // a^(n + 3) / (n + 2)!: for n = 2 and a = 2 it is 32 / 24 = 4/3.
        const double normalisation = std::pow(a, n + 3) / FACTORIALS(n + 2);
        double coefficient[MAX_L + 1][MAX_L + 1] = {};  // [px][py], pz = l - px - py
        for (int m = -l; m <= l; ++m) {
            // P00 is never rotated; the loader leaves it out of the global
            // populations of atoms without higher orders.
            const double p = l == 0 ? q.multipole_population[i](0, 0) : populations(l, m);
            const HarmonicPolynomial* polynomial = get_harmonic_polynomial(l, m);
            if (p == 0.0 || polynomial == nullptr)
                continue;
            const double factor = p * real_harmonic_normalisation()(l, m);
            for (int t = 0; t < polynomial->count; ++t)
                coefficient[polynomial->terms[t].px][polynomial->terms[t].py] +=
                    factor * polynomial->terms[t].coefficient;
        }
        // Q and its first and second derivatives, each a sum over the point monomials.
        double polynomial[ORDER_POLYNOMIALS][MONOMIAL_COUNT] = {};
        // Axis pairs of the six second derivatives, kept in slots 4..9 as xx, yy, zz, xy, xz, yz;
        // slots 4 to 6 sum to the Laplacian tested below.
        static constexpr int SECOND[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
        for (int px = 0; px <= l; ++px)
            for (int py = 0; px + py <= l; ++py) {
                const double c = coefficient[px][py];
                if (c == 0.0)
                    continue;
                const std::array<int, 3> e = {px, py, l - px - py};
                polynomial[0][MONOMIALS.index[e[0]][e[1]][e[2]]] += c;
                for (int k = 0; k < 3; ++k)
                    if (e[k] > 0) {
                        std::array<int, 3> f = e;
                        --f[k];
                        // d/dx_k lowers that exponent and multiplies by it: x^2 y gives 2 x y
                        // under d/dx.
                        polynomial[1 + k][MONOMIALS.index[f[0]][f[1]][f[2]]] += c * e[k];
                    }
                for (int k = 0; k < 6; ++k) {
                    std::array<int, 3> f = e;
                    const int first = f[SECOND[k][0]]--;
                    const int second = f[SECOND[k][1]]--;
                    // The post-decrements read each exponent before lowering it; for xx the same
                    // axis drops twice, so x^2 gives first 2, second 1, a coefficient 2. A zero on
                    // either side skips the term before an index is formed from a negative
                    // exponent.
                    if (first > 0 && second > 0)
                        polynomial[4 + k][MONOMIALS.index[f[0]][f[1]][f[2]]] += c * first * second;
                }
            }
        // The harmonics are solid harmonics, so lap Q vanishes up to the
        // rounding of folding the populations; anything larger is kept.
        double largest = 0, largest_laplacian = 0;
        for (int index = 0; index < MONOMIAL_COUNT; ++index) {
            largest = std::max(largest, std::abs(polynomial[0][index]));
            largest_laplacian = std::max(largest_laplacian,
                                         std::abs(polynomial[4][index] + polynomial[5][index] + polynomial[6][index]));
        }
        PreparedOrder order;
        order.l = l;
        // The tolerance grows with l^2 + 1 and the largest coefficient; for l of 0 or 1 the second
        // derivatives are zero, so such orders are always marked harmonic.
        order.harmonic = largest_laplacian <= 1e-13 * (l * l + 1) * largest;
        order.power = n - l;
        order.exponent = a;
        order.normalisation = normalisation;
        const std::size_t first_monomial = prepared.monomials.size();
        for (int k = 0; k < ORDER_POLYNOMIALS; ++k) {
            // polynomial_begin[k] to polynomial_begin[k + 1] brackets polynomial k's monomials;
            // the entry after the last closes the final range.
            order.polynomial_begin[k] = static_cast<int>(prepared.monomials.size());
            for (int index = 0; index < MONOMIAL_COUNT; ++index)
                if (polynomial[k][index] != 0.0)
                    prepared.monomials.push_back({polynomial[k][index], index});
        }
        order.polynomial_begin[ORDER_POLYNOMIALS] = static_cast<int>(prepared.monomials.size());
        if (order.polynomial_begin[1] > order.polynomial_begin[0] && normalisation != 0.0) {
            order.coefficient_begin = static_cast<int>(prepared.order_coefficients.size());
            // Coefficients go per monomial index from below_degree[degree] up to
            // below_degree[degree + 1], the block's polynomials interleaved, e.g. the three first
            // derivatives of one monomial before the next; a negative degree adds nothing.
            const int blocks[3][3] = {{0, 1, l}, {1, 3, l - 1}, {4, 6, l - 2}};  // first polynomial, count, degree
            for (const auto& [first, count, degree] : blocks)
                for (int index = degree < 0 ? 0 : MONOMIALS.below_degree[degree];
                     degree >= 0 && index < MONOMIALS.below_degree[degree + 1]; ++index)
                    for (int k = first; k < first + count; ++k)
                        prepared.order_coefficients.push_back(polynomial[k][index]);
            atom.orders[atom.order_count++] = order;
            atom.monomial_degree = std::max(atom.monomial_degree, l);
            atom.highest_power = std::max(atom.highest_power, order.power);
        } else {
            // A dropped order leaves no monomials behind.
            prepared.monomials.resize(first_monomial);
        }
    }
}

// d' = F d with the rows of F the columns of the inverse of the matrix whose
// rows are the local axes (the projections on the axes for an orthonormal
// frame).  False when the axes cannot be built.
bool build_local_frame(const StructureModel& model, int i, Matrix3& frame)
{
    Vector3 ex{}, ey{}, ez{};
    if (!get_atom_local_axes(model, i, ex, ey, ez))
        return false;
    // Inverts the matrix whose rows are the axes; a singular one, e.g. from dependent axes, leaves
    // no frame.
    if (!invert_3x3_row_vectors(ex, ey, ez))
        return false;
    const Vector3* rows[3] = {&ex, &ey, &ez};
    // Writes the transpose of the inverse; for orthonormal axes the inverse is the transpose, so
    // F's rows are the axes themselves, e.g. the identity for axes along x, y, z.
    for (int row = 1; row <= 3; ++row)
        for (int column = 1; column <= 3; ++column)
            frame(row, column) = (*rows[column - 1])[row - 1];
    return true;
}

// The l of the first order when the atom's orders run from it to its
// highest degree, one each, with one exponent; else -1.
int run_of_orders(const PreparedPseudoatom& atom)
{
    if (atom.order_count == 0)
        return -1;
    // E.g. orders l = 1, 2, 3 with one exponent and degree 3 give 1; orders 0 and 2 give -1 for
    // the gap.
    const int first = atom.orders[0].l;
    for (int k = 0; k < atom.order_count; ++k)
        if (atom.orders[k].l != first + k || atom.orders[k].exponent != atom.orders[0].exponent)
            return -1;
    return atom.orders[atom.order_count - 1].l == atom.monomial_degree ? first : -1;
}

}  // namespace

// F F^T = 1 to rounding: the frame is a rotation (or reflection).
bool is_orthonormal(const Matrix3& f)
{
    // Checks all nine row dot products, the diagonal against 1 and the rest against 0, each within
    // 1e-13.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            const double product = f(i, 1) * f(j, 1) + f(i, 2) * f(j, 2) + f(i, 3) * f(j, 3);
            if (std::abs(product - (i == j ? 1.0 : 0.0)) > 1e-13)
                return false;
        }
    return true;
}

void prepare_density_model(const StructureModel& model, const WavefunctionBank& bank, const RadialLookupTables& tables,
                           const CalculationSettings& settings, PopulationFrame frame, PreparedDensityModel& prepared)
{
    // Reset first, so the function, pair and monomial indices of atom 1 start at 0 and nothing of
    // an earlier model remains.
    prepared = PreparedDensityModel{};
    prepared.frame = frame;
    prepared.cutoff = settings.rCut;
    const int count = std::clamp(model.atoms.atom_count, 0, MAX_WORKING_ATOMS);
    // One extra slot, so atoms keep the model's indices 1..count; slot 0 is not filled.
    prepared.atoms.resize(static_cast<std::size_t>(count) + 1);
    std::map<std::vector<double>, int> known_tables;
    std::vector<TableRequest> table_requests;
    const WorkingAtomSet& atoms = model.atoms;
    const PseudoatomParameters& q = model.pseudoatoms;
    for (int i = 1; i <= count; ++i) {
        PreparedPseudoatom& atom = prepared.atoms[i];
        atom.position = {atoms.cart_x[i], atoms.cart_y[i], atoms.cart_z[i]};
        atom.atomic_number = atoms.atomic_number[i];
        atom.active = atoms.subset_mask[i] != 0;
        atom.occupancy = q.occupancy[i];
        const double nv = static_cast<double>(atom.atomic_number - q.core_electron_count[i]);
        if (nv > 0.0)
            atom.valence_weight = q.valence_population[i] / nv;

        atom.function_begin = static_cast<int>(prepared.functions.size());
        atom.pair_begin[PAIR_SET_CORE] = static_cast<int>(prepared.pairs.size());
        // Atoms of atomic number 1 or less get no core pairs, so their core range is empty.
        if (atom.atomic_number > 1)
            prepare_pair_set(model, bank, tables, i, CORE_SET, 1.0, 1, prepared, atom.function_begin);
        atom.pair_begin[PAIR_SET_VALENCE] = static_cast<int>(prepared.pairs.size());
        // Valence and free sets read the same valence part of the tables, valence with
        // kappa-scaled exponents and free unscaled; set bits 1, 2 and 4 mark which sets use each
        // function.
        prepare_pair_set(model, bank, tables, i, VALENCE_SET, q.kappa[i], 2, prepared, atom.function_begin);
        atom.pair_begin[PAIR_SET_FREE] = static_cast<int>(prepared.pairs.size());
        prepare_pair_set(model, bank, tables, i, VALENCE_SET, 1.0, 4, prepared, atom.function_begin);
        // pair_begin[3] ends the free set's pairs.
        atom.pair_begin[3] = static_cast<int>(prepared.pairs.size());
        atom.function_end = static_cast<int>(prepared.functions.size());

        const int l_limit = std::min({settings.lPole, q.l_max[i], MAX_L});
        const MultipolePopulations* populations = &model.global_populations.population[i];
        // Local populations and their frame are used only in the local frame, above order 0 and
        // when the axes can be built; otherwise the global populations serve.
        if (frame == PopulationFrame::local && l_limit > 0 && build_local_frame(model, i, atom.frame)) {
            atom.use_frame = true;
            atom.frame_orthonormal = is_orthonormal(atom.frame);
            populations = &q.multipole_population[i];
        }
        prepare_multipoles(model, *populations, i, l_limit, prepared, atom);
        atom.orders_run_from = run_of_orders(atom);
        // highest_power covers both the multipole orders and the atom's Slater functions, then is
        // capped at MAX_SLATER_POWER.
        for (int u = atom.function_begin; u < atom.function_end; ++u)
            atom.highest_power = std::max(atom.highest_power, prepared.functions[u].power);
        atom.highest_power = std::min(atom.highest_power, MAX_SLATER_POWER);
        set_term_radii(prepared, atom, settings.rCut);
        request_spherical_tables(prepared, atom, known_tables, table_requests);
        // Only active atoms set the largest radius.
        if (atom.active)
            prepared.largest_radius = std::max(prepared.largest_radius, atom.radius);
    }
    // Resolved after the loop, once every atom's requests are in.
    resolve_spherical_tables(table_requests, prepared);
    prepared.exact_laplacian_derivatives = has_exact_laplacian_derivatives(prepared);
}
