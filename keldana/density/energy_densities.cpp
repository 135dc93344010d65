/*
 * Turns the total density's value, gradient norm and Laplacian at a point into the local energy
 * densities of codes 30..43. Inputs in e/Angstrom units are scaled to atomic units, packed into
 * DensityTerms, and then passed to the code's table formula. Points are evaluated in batches of
 * 64, whose density derivatives are fetched together. The virial kinetic models also need the sum
 * of d . grad V over the active atoms, taken from the input's ESP tables and multipole frames.
 */
#include "keldana/density/energy_densities.h"

#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_table.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"

#include <algorithm>
#include <cmath>

DensityTerms energy_density_terms(double rho, double g, double laplacian, double virial_sum,
                                  const PropertySelection& selection)
{
    DensityTerms t;
    // Written as a negated comparison so that a NaN rho is floored too, not only values below
    // 1e-9.
    t.rho_floored = !(rho >= MIN_ENERGY_DENSITY);
    t.rho = t.rho_floored ? MIN_ENERGY_DENSITY : rho;
    t.g = g;
    t.l = laplacian;
    t.tf = 2.871234000188 * std::pow(t.rho, 5.0 / 3.0);  // Thomas-Fermi
    if (selection.kinetic_model == 1 || selection.kinetic_model == 2) {
        const double exchange = selection.kinetic_model == 1 ? density_formulas::becke_exchange(t.rho, g)
                                                             : density_formulas::lee_zhou_exchange(t.rho, g);
        // The virial G is not floored here and may be zero or negative; only positive_kinetic
        // below guards against that.
        t.kinetic = laplacian / 4.0 - (exchange + t.rho * virial_sum) / 2.0;
    } else {
        t.kinetic = t.tf + selection.elambda * g * g / t.rho + selection.coeff * laplacian;
        // The comparison is <=, so a G of exactly 1e-9 is also flagged as floored.
        t.kinetic_floored = t.kinetic <= MIN_ENERGY_DENSITY;
        if (t.kinetic_floored)
            t.kinetic = MIN_ENERGY_DENSITY;
    }
    // positive_kinetic is never below 1e-9, whichever model produced G, so the formulas that
    // divide by G or take its logarithm can use it.
    t.positive_kinetic_floored = !(t.kinetic > MIN_ENERGY_DENSITY);
    t.positive_kinetic = std::max(t.kinetic, MIN_ENERGY_DENSITY);
    return t;
}

double evaluate_energy_density_from_density(int code, double rho, double g, double laplacian, double virial_sum,
                                            const PropertySelection& selection)
{
    const DensityFormula formula = property_facts(code).formula;
    // A code with no formula in the table yields 0.0 rather than a value.
    if (formula == nullptr)
        return 0.0;
    return signed_property(code, selection, formula(energy_density_terms(rho, g, laplacian, virial_sum, selection)));
}

double evaluate_energy_density_property(const JobInput& input, double x, double y, double z, int code,
                                        const EvaluationDomain& domain)
{
    // Other codes return 0.0 before any density is evaluated.
    if (!is_energy_density(code))
        return 0.0;
    const Vector3 p = {x, y, z};
    double value = 0;
    evaluate_energy_densities_at_points(input, &p, 1, code, &value, domain);
    return value;
}

void evaluate_energy_densities_at_points(const JobInput& input, const Vector3* points, std::size_t count, int code,
                                         double* values, const EvaluationDomain& domain)
{
    if (!is_energy_density(code)) {
        std::fill(values, values + count, 0.0);
        return;
    }
    constexpr std::size_t BATCH = 64;
    PointDerivatives density[BATCH];
    for (std::size_t first = 0; first < count; first += BATCH) {
        // The last batch is shorter: count 130 gives batches of 64, 64 and 2.
        const std::size_t n = std::min(BATCH, count - first);
        evaluate_density_derivatives_at_points(input, points + first, n, density, domain);
        for (std::size_t k = 0; k < n; ++k) {
            const PointDerivatives& d = density[k];
            const Vector3& p = points[first + k];
            // The sum of hessian[0], hessian[1] and hessian[2] is passed as the Laplacian.
            values[first + k] = evaluate_energy_density_from_density_derivatives(
                input, p[0], p[1], p[2], code, d.value, vector_length(d.gradient),
                d.hessian[0] + d.hessian[1] + d.hessian[2]);
        }
    }
}

double evaluate_energy_density_from_density_derivatives(const JobInput& input, double x, double y, double z, int code,
                                                        double rho, double g, double laplacian)
{
    if (!is_energy_density(code))
        return 0.0;
    const PropertySelection& selection = input.selection;
    rho *= DENSITY_TO_AU;
    g *= GRADIENT_TO_AU;
    laplacian *= LAPLACIAN_TO_AU;
    double virial_sum = 0.0;
    // S is evaluated only when a virial model is chosen and the code's formula reads the kinetic
    // term; otherwise it stays 0.
    if ((selection.kinetic_model == 1 || selection.kinetic_model == 2) && property_facts(code).needs_kinetic)
        // e/Angstrom to hartree/e: one bohr radius in Angstrom.
        virial_sum = sum_position_dot_gradient(input, x, y, z) * BOHR_ANGSTROM;
    return evaluate_energy_density_from_density(code, rho, g, laplacian, virial_sum, selection);
}

double sum_position_dot_gradient(const JobInput& input, double x, double y, double z)
{
    const StructureModel& model = input.model;
    const SphericalEspTables& tables = *input.esp;
    const WorkingAtomSet& atoms = model.atoms;
    const std::vector<MultipoleFrame>& frames = *input.multipole_frames;
    double sum = 0.0;
    // Atoms are numbered from 1, and a negative atom_count clamps to 0, so the loop does not run.
    for (int i = 1; i <= std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS); ++i) {
        if (atoms.subset_mask[i] == 0)
            continue;
        // frames is indexed by atom number, so it must hold an entry for every working atom, with
        // [0] unused.
        sum += evaluate_atom_position_dot_gradient(model, tables, i, frames[static_cast<std::size_t>(i)],
                                                   x - atoms.cart_x[i], y - atoms.cart_y[i], z - atoms.cart_z[i]);
    }
    return sum;
}
