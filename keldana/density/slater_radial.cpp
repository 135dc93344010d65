// The Slater orbitals of the wavefunction bank and the spherical free-atom
// densities built from them, one orbital at a time.
#include "keldana/density/pseudoatom_terms.h"

#include "keldana/density/pseudoatom_terms_internal.h"

#include <algorithm>
#include <cmath>

namespace {

// Second derivative component (xx, yy, zz, xy, xz, yz) of one orbital.
double orbital_second(const SlaterRadialValues& f, int component)
{
    switch (component) {
    case 0: return f.dxx;
    case 1: return f.dyy;
    case 2: return f.dzz;
    case 3: return f.dxy;
    case 4: return f.dxz;
    default: return f.dyz;
    }
}

// Axis 0 gives dx, 1 gives dy, and any other value gives dz.
double orbital_first(const SlaterRadialValues& f, int axis)
{
    return axis == 0 ? f.dx : axis == 1 ? f.dy : f.dz;
}

// The code's derivative of the product f g of two orbitals.
double orbital_product(int code, const SlaterRadialValues& f, const SlaterRadialValues& g)
{
    // Codes below 5 take the plain product, 5 to 7 the product rule along axis code - 5, 8 the
    // Laplacian of the product (2 grad f . grad g plus each Laplacian times the other function), 9
    // to 11 the pure second derivative along axis code - 9, and 12 to 14 the mixed ones.
    if (code < 5)
        return f.value * g.value;
    if (code <= 7) {
        const int k = code - 5;
        return f.value * orbital_first(g, k) + orbital_first(f, k) * g.value;
    }
    if (code == 8)
        return 2.0 * (f.dx * g.dx + f.dy * g.dy + f.dz * g.dz) + (f.dxx + f.dyy + f.dzz) * g.value +
               f.value * (g.dxx + g.dyy + g.dzz);
    if (code <= 11) {
        const int k = code - 9;
        return f.value * orbital_second(g, k) + 2.0 * orbital_first(f, k) * orbital_first(g, k) +
               orbital_second(f, k) * g.value;
    }
    // Codes 12, 13 and 14 pair the axes (x, y), (x, z) and (y, z), and code - 9 = 3, 4, 5 picks
    // dxy, dxz, dyz in orbital_second.
    static constexpr int AXES[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    const int a = AXES[code - 12][0], b = AXES[code - 12][1];
    return orbital_first(f, a) * orbital_first(g, b) + f.value * orbital_second(g, code - 9) +
           orbital_first(f, b) * orbital_first(g, a) + orbital_second(f, code - 9) * g.value;
}

}  // namespace

// Evaluates the normalised orbital N r^(n-1) exp(-zeta r) with N = (2 zeta)^(n+1/2) / sqrt((2n)!),
// filling only the fields its mode reads. For n outside 1..MAX_BANK_POWER, every field is zeroed.
void evaluate_orbital_radial_term(int mode, int n, double zeta, double x, double y, double z,
                                  SlaterRadialValues& orbital)
{
    if (n < 1 || n > MAX_BANK_POWER) {
        orbital = SlaterRadialValues{};
        return;
    }
    const double r = floored_length({x, y, z});
    const double normalisation = std::pow(2.0 * zeta, n + 0.5) / std::sqrt(FACTORIALS(2 * n));
    const double e = normalisation * std::exp(-zeta * r);
    orbital.value = e * integer_power(r, n - 1);
    if (mode < 5)
        return;
    // d/dr of r^(n-1) e^(-zeta r) is r^(n-2) ((n-1) - zeta r) e^(-zeta r), and x_k / r turns it
    // into the Cartesian component, giving r^(n-3).
    const double first = e * integer_power(r, n - 3) * ((n - 1) - zeta * r);
    orbital.dx = first * x;
    orbital.dy = first * y;
    orbital.dz = first * z;
    const double r2 = r * r;
    const double second = e * integer_power(r, n - 5);
    // Expands to second * (r^2 ((n-1) - zeta r) + c^2 h), where h is the mixed-derivative factor
    // below.
    auto pure = [&](double c) {
        const double c2 = c * c;
        return -second * (r2 - n * r2 + (4 * n - n * n - 3) * c2 - 3 * zeta * r * c2 +
                          zeta * (r2 * r + 2 * n * r * c2) - zeta * zeta * r2 * c2);
    };
    // Mode 8 builds a Laplacian and needs all three pure derivatives, while modes 9 to 11 need one
    // each.
    if (mode == 8 || mode == 9)
        orbital.dxx = pure(x);
    if (mode == 8 || mode == 10)
        orbital.dyy = pure(y);
    if (mode == 8 || mode == 11)
        orbital.dzz = pure(z);
    if (mode >= 12) {
        const double mixed = second * ((n - 1) * (n - 3) - (2 * n - 3) * zeta * r + zeta * zeta * r2);
        orbital.dxy = mixed * x * y;
        orbital.dxz = mixed * x * z;
        orbital.dyz = mixed * y * z;
    }
}

double evaluate_orbital_density_term(const StructureModel& model, const WavefunctionBank& bank,
                                     const RadialLookupTables& tables, int code, int set, int atom, double scale,
                                     double x, double y, double z)
{
    // Core sets give nothing for codes 2 and 4, and valence sets give nothing for code 1.
    if ((code == 2 && set == CORE_SET) || (code == 4 && set == CORE_SET) || (code == 1 && set == VALENCE_SET) ||
        code >= 15 || (set != CORE_SET && set != VALENCE_SET) || atom < 1 || atom > MAX_WORKING_ATOMS)
        return 0.0;
    const int t = model.atoms.atom_type_index[atom];
    if (t < 1 || t > MAX_ATOM_TYPES)
        return 0.0;
    // Indices are 1-based, so the clamps keep j within the local arrays of size MAX_BANK_FUNCTIONS
    // + 1.
    const int count = std::clamp(bank.function_count[t], 0, MAX_BANK_FUNCTIONS);
    const int shells = std::clamp(bank.shell_count[t], 0, BANK_SHELL_COUNT);
    double sum = 0.0;
    SlaterRadialValues orbital[MAX_BANK_FUNCTIONS + 1];
    bool done[MAX_BANK_FUNCTIONS + 1];
    for (int k = 1; k <= shells; ++k) {
        // The exponent depends on the shell k, so the cache is reset for each shell. An orbital is
        // evaluated at most once per shell, and only when a nonzero product needs it.
        std::fill(done, done + count + 1, false);
        auto function = [&](int j) -> const SlaterRadialValues* {
            const double zeta = scale * bank.orbital_exponent[t][j][k];
            // A zero, negative or NaN exponent drops every pair that uses this function.
            if (!(zeta > 0.0))
                return nullptr;
            if (!done[j]) {
                evaluate_orbital_radial_term(code, bank.function_n[t][j], zeta, x, y, z, orbital[j]);
                done[j] = true;
            }
            return &orbital[j];
        };
        for (int j = 1; j <= count; ++j) {
            for (int j2 = j; j2 <= count; ++j2) {
                const double product = tables.product_sum(t, j, j2, k, set);
                if (product == 0.0)
                    continue;
                const SlaterRadialValues* f = function(j);
                const SlaterRadialValues* g = function(j2);
                if (f == nullptr || g == nullptr)
                    continue;
                // Only j2 >= j is visited, so each cross pair is doubled. For example, (1, 2)
                // counts twice and stands in for (2, 1).
                sum += (j == j2 ? 1.0 : 2.0) * product * orbital_product(code, *f, *g);
            }
        }
    }
    // Dividing by 4 pi spreads the radial sum evenly over the sphere.
    return sum * INVERSE_FOUR_PI;
}
