// The property commands that fill the session's areas from its model and
// write their reports.
#pragma once

#include "keldana/model/covariance_matrix.h"
#include "keldana/properties/line_profile.h"
#include "keldana/properties/potential_charges.h"

#include <array>

// The fit for `model` with `potential` into `classes` and `grid`, its report
// written (its head shown before the potential is computed).  False, after
// the message, when the settings are refused or the points cannot determine
// the charges.
bool fit_potential_derived_charges(const StructureModel& model, const ChargeClassArray& array,
                                   const PotentialFitSettings& settings, const PotentialFunction& potential,
                                   ChargeClasses& classes, PotentialGridPoints& grid);

// The fit for the session's model into its areas, to the
// electrostatic potential of the working atoms themselves (the atoms the
// charges stand for, without lattice translations, whatever K, L, M are).
// The spherical potential tables it needs are built first when they are not
// (false when that fails or is cancelled).
bool fit_potential_derived_charges(const ChargeClassArray& array, const PotentialFitSettings& settings);

// "Check atomic populations": reads the wavefunction bank and tabulates it
// first when it is not loaded, ends quietly when it still is not (the bank
// reader has said why), then checks the current model's types.
void check_atomic_populations();

// The molecular dipole moment of `model` about `centre` and the molecular
// quadrupole moment about its centre of mass, each computed and its report
// written.
void report_molecular_dipole_moment(const StructureModel& model, const CovarianceMatrix& matrix,
                                    const std::array<double, 3>& centre);
void report_molecular_quadrupole_moment(const StructureModel& model);
