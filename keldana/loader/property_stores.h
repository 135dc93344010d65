// The property commands that fill the session's areas from its model.
#pragma once

#include "keldana/properties/line_profile.h"
#include "keldana/properties/potential_charges.h"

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
