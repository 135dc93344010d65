// Local energy densities (property codes 30..43): functions of the total
// density rho, its gradient norm g and its Laplacian L at a point, in atomic
// units (hartree/bohr^3 for the energy densities).  The kinetic energy
// density G follows kinetic_model of PropertySelection: 0 the gradient
// expansion tF + elambda g^2 / rho + coeff L (floored at 1e-9), 1 and 2 the
// local virial L / 4 - (ex + rho S) / 2 with the Becke 1988 or Lee-Zhou 1991
// exchange ex and S the position-weighted potential gradient of the atoms.
#pragma once

#include "keldana/density/crystal_density.h"
#include "keldana/density/job_input.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table_formulas.h"

#include <cstddef>

// Bohr radius powers that take e/Angstrom^3, e/Angstrom^4 and e/Angstrom^5 to
// atomic units.
inline constexpr double DENSITY_TO_AU = 0.14818453430073747;
inline constexpr double GRADIENT_TO_AU = 0.07841584731829784;
inline constexpr double LAPLACIAN_TO_AU = 0.04149586283114636;
inline constexpr double MIN_ENERGY_DENSITY = 1e-9;  // floor of rho and of the gradient-expansion G, au

// What the formulas of the table read (DensityTerms) from rho, g, L and S
// in atomic units, with the floors noted where they are in force.
DensityTerms energy_density_terms(double rho, double gradient_norm, double laplacian, double virial_sum,
                                  const PropertySelection& selection);

// Code 30..43 from rho, g, L in atomic units (rho is floored at 1e-9 here)
// and S in atomic units (hartree/e; only read by the virial models).  0.0 for
// any other code.  LOL, the local temperature and the entropy take G floored
// at 1e-9, so a virial G that is not positive never reaches their division
// or logarithm.
double evaluate_energy_density_from_density(int code, double rho, double gradient_norm, double laplacian,
                                            double virial_sum, const PropertySelection& selection);

// Code 30..43 at the Cartesian point (Angstrom): rho, its gradient norm g
// and its Laplacian L from the evaluator's analytic derivatives of the
// total density (no differences, whose steps the energy density's own
// derivatives would magnify), S from sum_position_dot_gradient when a
// virial model needs it.
double evaluate_energy_density_property(const JobInput& input, double x, double y, double z, int code,
                                        const EvaluationDomain& domain = {});
// The same from rho, g and L (e/Angstrom^3, ^4, ^5) already taken at the
// point.
double evaluate_energy_density_from_density_derivatives(const JobInput& input, double x, double y, double z, int code,
                                                        double rho, double g, double laplacian);

// evaluate_energy_density_property at `count` points, the density's
// derivatives in one pass over the atoms near them: the same values as
// point by point.
void evaluate_energy_densities_at_points(const JobInput& input, const Vector3* points, std::size_t count, int code,
                                         double* values, const EvaluationDomain& domain = {});

// Sum over the active atoms of d . grad V_i at the point, d = point - atom,
// V_i the atom's electrostatic potential (e/Angstrom), each term the exact
// r dV_i/dr of evaluate_atom_position_dot_gradient: a central difference at
// the step dr would be off by dr^2/6 of the third derivative (4e-6 of the
// sum for the hydrogen atom at 0.5 bohr).  The result is in e/Angstrom.
double sum_position_dot_gradient(const JobInput& input, double x, double y, double z);
