/*
 * Checks the atomic populations by integrating each distinct atom type's spherical core and
 * valence densities along a radial line. For every type in the radial tables,
 * integrate_atomic_density_set samples the density at 1001 radii, weights each value by r^2 and
 * hands the values to integrate_simpson. It multiplies the result by 4 pi, and the type's two
 * counts go into one returned entry.
 */
#include "keldana/properties/population_checks.h"

#include "keldana/density/pseudoatom_terms.h"
#include "keldana/model/radial_tables.h"

#include <algorithm>

namespace {

constexpr double FOUR_PI = 12.566370964050293;  // single precision, as the counts were always printed
// The point (c, c, c) with c = r/sqrt(3) lies at distance r along the body diagonal, so the
// spherical density is sampled at radius r.
constexpr double INVERSE_SQRT_3 = 0.5773502691896258;
constexpr int DENSITY_CODE = 3;

}  // namespace

double integrate_simpson(const std::vector<double>& values, int n, double h)
{
    // n is cut to the values available, and n < 1 gives 0. Weights in 1-based order are 1, 4, 2,
    // 4, .., 4, 1; for n = 5 the sum is y1 + 4y2 + 2y3 + 4y4 + y5.
    n = std::min<int>(n, static_cast<int>(values.size()));
    if (n < 1)
        return 0.0;
    double sum = values[0] + values[n - 1];
    double even = 0;  // y_2, y_4, .., in 1-based numbering
    for (int j = 2; j <= n - 1; j += 2)
        even += values[j - 1];
    double odd = 0;  // y_3, y_5, .., y_(n-2)
    for (int j = 3; j <= n - 2; j += 2)
        odd += values[j - 1];
    sum += 4 * even + 2 * odd;
    return sum * h * (1.0 / 3.0);
}

double integrate_atomic_density_set(const StructureModel& model, const WavefunctionBank& bank,
                                    const RadialLookupTables& tables, int set, int atom, double h)
{
    std::vector<double> integrand(POPULATION_CHECK_POINTS);
    for (int j = 1; j <= POPULATION_CHECK_POINTS; ++j) {
        // The grid starts at h, not at 0, and ends at 1001 h: 5.005 Angstrom for the core step and
        // 10.01 for the valence step.
        const double r = j * h;
        const double c = r * INVERSE_SQRT_3;
        integrand[j - 1] =
            evaluate_orbital_density_term(model, bank, tables, DENSITY_CODE, set, atom, 1.0, c, c, c) * r * r;
    }
    return integrate_simpson(integrand, POPULATION_CHECK_POINTS, h) * FOUR_PI;
}

std::vector<AtomicPopulationCheck> check_atomic_density_integrals(const StructureModel& model,
                                                                  const WavefunctionBank& bank,
                                                                  const RadialLookupTables& tables)
{
    std::vector<AtomicPopulationCheck> checks;
    // The type count is clamped to the table size, so a count below 1 gives an empty list.
    for (int k = 1; k <= std::clamp(tables.distinct_type_count, 0, MAX_ATOM_TYPES); ++k) {
        const int atom = tables.distinct_type_first_atom[k];
        const int z = tables.distinct_type_atomic_number[k];
        // A type whose first atom lies outside the working set is left out of the list.
        if (atom < 1 || atom > std::min(model.atoms.atom_count, MAX_WORKING_ATOMS))
            continue;
        // Hydrogen's core is set to 0 without integrating.
        const double core =
            z == 1 ? 0.0 : integrate_atomic_density_set(model, bank, tables, CORE_SET, atom, CORE_RADIAL_STEP);
        const double valence =
            integrate_atomic_density_set(model, bank, tables, VALENCE_SET, atom, VALENCE_RADIAL_STEP);
        checks.push_back({model.atoms.atom_label[atom], z, core, valence});
    }
    return checks;
}
