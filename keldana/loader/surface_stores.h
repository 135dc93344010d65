// The program's table of surfaces, the surface search's list of critical
// points and the basin integrals, kept between commands; every model load
// empties them.  A basin job fills what its Start passes.
#pragma once

#include "keldana/topology/basin_integration.h"
#include "keldana/topology/interatomic_surface.h"

InteratomicSurfaceTable& interatomic_surface_table();

// Apart from the user's search results in critical_point_list().
CriticalPointList& surface_critical_points();

BasinIntegrationResults& basin_integration_results();

// The stores a basin job fills, and the model and settings it works in.
BasinJobOutput basin_job_output();

// Asks for a surface file with the Open dialog and reads it into `table`;
// on success ias_path of OutputFileNames names it.  False when cancelled or
// refused.
bool read_interatomic_surface_file(InteratomicSurfaceTable& table);
