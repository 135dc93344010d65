// What a basin job fills of the session, and the surface file it reads into
// the session's table.
#pragma once

#include "keldana/loader/session.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/interatomic_surface.h"

#include <cstdint>

// The stores a basin job fills, and the model and settings it works in.
BasinJobOutput basin_job_output();

// Asks for a surface file with the Open dialog and reads it into `table`;
// on success ias_path of OutputFileNames names it.  False when cancelled or
// refused.
bool read_interatomic_surface_file(InteratomicSurfaceTable& table);

// A value that changes whenever atom's surface in the table changes (its
// grid, start radius or any radius); 0 when the table holds no surface of
// the atom.  Results and settings kept beside a surface compare it to tell
// whether they still belong to the surface held.
std::uint64_t surface_stamp(const InteratomicSurfaceTable& table, int atom);

// Atom's surface, as the table holds it now, was made with these settings
// (after a surface run, or read from a file that records them; `asked`:
// the cluster radius was the user's answer for a file that does not).
void note_surface_made(int atom, const SurfaceMadeWith& made_with, bool asked = false);

// What atom's surface in the program's table was made with; null when it
// is not known (read from a file that does not say, or replaced since).
const SurfaceOrigin* surface_origin(int atom);
