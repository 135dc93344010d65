// The local energy densities as functions of the density at a point: the
// formula column of the property table (property_table.h).  Everything in
// atomic units (hartree/bohr^3 for the energy densities).
#pragma once

#include <cmath>

// What the formulas read at a point: the density (floored), its gradient
// norm and Laplacian, the Thomas-Fermi kinetic energy density and the
// kinetic energy density G of the chosen model, with whether its floors
// are in force there.
struct DensityTerms {
    double rho = 0;
    double g = 0;
    double l = 0;
    double tf = 0;                          // 2.871234 rho^(5/3)
    double kinetic = 0;                     // G: the gradient expansion floored, or the local virial as it is
    double positive_kinetic = 0;            // G floored, for the divisions and the logarithm
    bool rho_floored = false;               // rho below the floor: the formula reads the floor
    bool kinetic_floored = false;           // the gradient expansion below the floor
    bool positive_kinetic_floored = false;  // G below the floor
};

// A formula of the table: the property's value from the terms at the point.
using DensityFormula = double (*)(const DensityTerms&);

namespace density_formulas {

// The formula column's entry of a property computed otherwise.
inline constexpr DensityFormula no_formula = nullptr;

inline double becke_exchange(double rho, double g)
{
    const double rho43 = std::pow(rho, 4.0 / 3.0);
    const double s = 1.25992105 * g / rho43;
    return -rho43 * (0.738558775 + 0.0033335422091999994 * s * s / (1.0 + 0.0252 * s * std::asinh(s)));
}

inline double lee_zhou_exchange(double rho, double g)
{
    const double rho43 = std::pow(rho, 4.0 / 3.0);
    return -(0.738558775 * rho43 + 0.0009002135830799999 * g * g / rho43);
}

inline double elf(const DensityTerms& t)
{
    const double d = (t.kinetic - t.g * t.g / (8.0 * t.rho)) / t.tf;
    return 1.0 / (1.0 + d * d);
}
inline double kinetic(const DensityTerms& t)
{
    return t.kinetic;
}
inline double schroedinger(const DensityTerms& t)
{
    return t.kinetic - t.l / 4.0;
}
inline double electronic(const DensityTerms& t)
{
    return t.l / 4.0 - t.kinetic;
}
// Signed afterwards as the selection chooses (property_sign).
inline double potential_energy(const DensityTerms& t)
{
    return t.l / 4.0 - 2.0 * t.kinetic;
}
inline double dirac(const DensityTerms& t)
{
    return -0.738558766 * std::pow(t.rho, 4.0 / 3.0);
}
inline double becke(const DensityTerms& t)
{
    return becke_exchange(t.rho, t.g);
}
inline double exchange(const DensityTerms& t)
{
    return -0.984745022 * std::cbrt(t.rho);
}
inline double fermi(const DensityTerms& t)
{
    return 3.09366772628 * std::cbrt(t.rho);
}
inline double lee_zhou(const DensityTerms& t)
{
    return lee_zhou_exchange(t.rho, t.g);
}
inline double oep(const DensityTerms& t)
{
    return t.l / (4.0 * t.rho) - t.g * t.g / (8.0 * t.rho * t.rho);
}
inline double lol(const DensityTerms& t)
{
    return t.tf / (t.tf + t.positive_kinetic);
}
inline double local_temperature(const DensityTerms& t)
{
    return 0.6666666667 * t.positive_kinetic / t.rho;
}
inline double entropy(const DensityTerms& t)
{
    return 1.5 * t.rho * (std::log(t.positive_kinetic / t.tf) + 4.15382052755);
}

}  // namespace density_formulas
