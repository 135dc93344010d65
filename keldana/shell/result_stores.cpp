/*
 * A function-local static centre of mass, shared by every caller.
 */
#include "keldana/shell/result_stores.h"

CentreOfMass& centre_of_mass()
{
    static CentreOfMass centre;
    return centre;
}
