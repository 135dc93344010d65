// The program's list of critical points: what the searches found, kept
// between commands (and written to "cps.dat" at exit).  A search gets it
// from its Start as the list it fills.
#pragma once

#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/critical_point_report.h"
#include "keldana/topology/cp_search.h"

CriticalPointList& critical_point_list();

// The atoms of the last ring/cage search, offered again by the dialog.
RingAtomList& ring_atom_list();

// The CP search's filters as the search dialog last set them (and as a
// trajectory map switches them on); every model load restores the defaults.
// Each Start copies them into its request.
CriticalPointSearchSettings& critical_point_search_settings();
