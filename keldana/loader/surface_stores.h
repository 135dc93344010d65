// What a basin job fills of the session, and the surface file it reads into
// the session's table.
#pragma once

#include "keldana/topology/basin_integration.h"
#include "keldana/topology/interatomic_surface.h"

// The stores a basin job fills, and the model and settings it works in.
BasinJobOutput basin_job_output();

// Asks for a surface file with the Open dialog and reads it into `table`;
// on success ias_path of OutputFileNames names it.  False when cancelled or
// refused.
bool read_interatomic_surface_file(InteratomicSurfaceTable& table);
