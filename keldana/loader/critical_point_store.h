// The program's list of critical points: what the searches found, kept
// between commands (and written to "cps.dat" at exit).  A search gets it
// from its Start as the list it fills.
#pragma once

#include "keldana/topology/critical_point_list.h"

CriticalPointList& critical_point_list();
