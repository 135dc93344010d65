// The session's spherical potential tables and EPOT's unit cell, kept up to
// date with its model; and take_job_input, which reads every area of the
// session the numerical libraries compute from into one complete input at a
// Start, on the main thread, before any worker starts.
#pragma once

#include "keldana/density/job_input.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/spherical_potential_tables.h"

#include <memory>

// Builds the session's tables for its model (build_spherical_potential_tables
// of the density library), reading the wavefunction bank first when it is
// not loaded (false when that fails; the bank reader has shown why).
bool build_spherical_potential_tables();

// On the main thread while no worker runs: rebuilds the program's tables
// when they are ready but the model's table inputs changed since they
// were built (a bank change rebuilds them itself), so that the potentials
// never depend on when they were first built; and builds them when the
// active property needs them but they are not ready (a rebuild was
// cancelled).  False when the property needs tables that are still not
// ready.
bool refresh_spherical_potential_tables();

// EPOT's unit cell (make_potential_cell): set_potential_cell makes it from
// the session's model with the cluster list (false, with a message and nothing
// changed, when the list cannot be applied).  It always follows the model:
// take_job_input remakes it with the same list when the model's revision
// moved since it was made (and refreshes the tables first), so an edit gives
// the values of the same edit made before EPOT was chosen.  A model load
// clears it.
bool set_potential_cell(const SymmetryApplicationList& list);
bool has_potential_cell();

// Everything a job computes from, read from the session as it is now:
// the model, the settings, the property chosen, the covariance matrix, the
// bank and its radial tables, the spherical potential tables (brought up to
// date first) and EPOT's unit cell; with the crystal when `crystal` is set
// (the critical-point search's check).  Main thread, no pool running.  The
// parts made from the same model revision and settings as the last input
// taken are shared with it.
std::shared_ptr<const JobInput> take_job_input(bool crystal = false);
