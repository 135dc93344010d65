// The program's list of critical points: what the searches found, kept
// between commands (and written to "cps.dat" at exit).  A search gets it
// from its Start as the list it fills.
#pragma once

#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/critical_point_report.h"

CriticalPointList& critical_point_list();

// The atoms of the last ring/cage search, offered again by the dialog.
RingAtomList& ring_atom_list();
