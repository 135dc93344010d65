#include "keldana/density/energy_densities.h"

#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_table.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"

#include <algorithm>
#include <cmath>

namespace {

double becke_exchange(double rho, double g)
{
    const double rho43 = std::pow(rho, 4.0 / 3.0);
    const double s = 1.25992105 * g / rho43;
    return -rho43 * (0.738558775 + 0.0033335422091999994 * s * s / (1.0 + 0.0252 * s * std::asinh(s)));
}

double lee_zhou_exchange(double rho, double g)
{
    const double rho43 = std::pow(rho, 4.0 / 3.0);
    return -(0.738558775 * rho43 + 0.0009002135830799999 * g * g / rho43);
}

}  // namespace

double evaluate_energy_density_from_density(int code, double rho, double g, double laplacian, double virial_sum,
                                            const PropertySelection& selection)
{
    if (!is_energy_density(code))
        return 0.0;
    if (!(rho >= MIN_ENERGY_DENSITY))
        rho = MIN_ENERGY_DENSITY;
    const double l = laplacian;
    switch (static_cast<PropertyCode>(code)) {
    case PropertyCode::oep: return l / (4.0 * rho) - g * g / (8.0 * rho * rho);  // OEP
    case PropertyCode::fermi: return 3.09366772628 * std::cbrt(rho);             // FERMI
    case PropertyCode::exchange: return -0.984745022 * std::cbrt(rho);           // EXCHANGE
    case PropertyCode::dirac: return -0.738558766 * std::pow(rho, 4.0 / 3.0);    // DIRAC
    case PropertyCode::becke: return becke_exchange(rho, g);                     // BECKE
    case PropertyCode::lee_zhou: return lee_zhou_exchange(rho, g);               // LEE-ZHOU
    default: break;
    }

    const double tf = 2.871234000188 * std::pow(rho, 5.0 / 3.0);  // Thomas-Fermi
    double kinetic = 0.0;
    if (selection.kinetic_model == 1 || selection.kinetic_model == 2) {
        const double exchange = selection.kinetic_model == 1 ? becke_exchange(rho, g) : lee_zhou_exchange(rho, g);
        kinetic = l / 4.0 - (exchange + rho * virial_sum) / 2.0;
    } else {
        kinetic = tf + selection.elambda * g * g / rho + selection.coeff * l;
        if (kinetic <= MIN_ENERGY_DENSITY)
            kinetic = MIN_ENERGY_DENSITY;
    }
    const double positive_kinetic = std::max(kinetic, MIN_ENERGY_DENSITY);
    switch (static_cast<PropertyCode>(code)) {
    case PropertyCode::elf: {  // ELF
        const double d = (kinetic - g * g / (8.0 * rho)) / tf;
        return 1.0 / (1.0 + d * d);
    }
    case PropertyCode::kinetic: return kinetic;                                                             // KINET
    case PropertyCode::schroedinger: return kinetic - l / 4.0;                                              // SHROE
    case PropertyCode::electronic: return l / 4.0 - kinetic;                                                // ELECTRON
    case PropertyCode::potential_energy: return signed_property(code, selection, l / 4.0 - 2.0 * kinetic);  // PotEn
    case PropertyCode::lol: return tf / (tf + positive_kinetic);                                            // LOL
    case PropertyCode::local_temperature: return 0.6666666667 * positive_kinetic / rho;                     // LTEMP
    case PropertyCode::entropy: return 1.5 * rho * (std::log(positive_kinetic / tf) + 4.15382052755);       // ENTROPY
    default: return 0.0;
    }
}

double evaluate_energy_density_property(const JobInput& input, double x, double y, double z, int code,
                                        const EvaluationDomain& domain)
{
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
        const std::size_t n = std::min(BATCH, count - first);
        evaluate_density_derivatives_at_points(input, points + first, n, density, domain);
        for (std::size_t k = 0; k < n; ++k) {
            const PointDerivatives& d = density[k];
            const Vector3& p = points[first + k];
            values[first + k] = evaluate_energy_density_from_density_derivatives(
                input, p[0], p[1], p[2], code, d.value, vector_length(d.gradient), d.hessian[0] + d.hessian[1] + d.hessian[2]);
        }
    }
}

double evaluate_energy_density_from_density_derivatives(const JobInput& input, double x, double y, double z, int code, double rho, double g,
                                                        double laplacian)
{
    if (!is_energy_density(code))
        return 0.0;
    const PropertySelection& selection = input.selection;
    rho *= DENSITY_TO_AU;
    g *= GRADIENT_TO_AU;
    laplacian *= LAPLACIAN_TO_AU;
    double virial_sum = 0.0;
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
    for (int i = 1; i <= std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS); ++i) {
        if (atoms.subset_mask[i] == 0)
            continue;
        sum += evaluate_atom_position_dot_gradient(model, tables, i, frames[static_cast<std::size_t>(i)],
                                                   x - atoms.cart_x[i], y - atoms.cart_y[i], z - atoms.cart_z[i]);
    }
    return sum;
}
