// What the shell keeps of the jobs' results between commands.  The numerical
// libraries return their results; the commands store them here.
#pragma once

#include "keldana/properties/centre_of_mass.h"

// The centre of mass of the last dipole moment or kinetic-energy model.
CentreOfMass& centre_of_mass();
