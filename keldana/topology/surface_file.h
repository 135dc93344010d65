// The interatomic surface file "*.ias": a binary stream without record
// marks, little-endian, integers int32 and reals float64.  The letters "IAS",
// n_theta, n_phi, then atom blocks to the end of the file: the atom's index
// (1..120), its 8-character label, its Cartesian position (3 reals), its
// start radius and its radii: row 0 for i = 0..n_theta, then rows
// j = 1..n_phi - 1 for i = 1..n_theta - 1 (the poles and row n_phi are
// rebuilt from row 0 when read).
#pragma once

#include "common/read_refusal.h"
#include "keldana/topology/interatomic_surface.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

void write_surface_file_header(std::ostream& output, int n_theta, int n_phi);

// One complete atom block; its start radius is the grid's.
void write_surface_block(std::ostream& output, int atom, const AtomLabel& label, const Vector3& position,
                         const SurfaceGrid& grid);

// Copies to `output` the blocks of the surface file at `path` whose atoms
// are not in `replaced`, so a job that writes the file anew keeps every
// surface it held.  True when there is nothing to keep (no file) or every
// block was copied; false with `problem` when the file holds surfaces on
// another grid, or does not read.
bool copy_kept_surface_blocks(const std::string& path, int n_theta, int n_phi, const std::vector<int>& replaced,
                              std::ostream& output, std::string& problem);

// What a read of a surface file gave: the refusal (file, block, reason),
// or the number of surfaces read.  The file carries no count of its blocks,
// so one cut between two blocks reads as fewer surfaces: the caller says how
// many it gave.
struct SurfaceFileRead {
    ReadRefusal refusal;
    int surfaces = 0;
    explicit operator bool() const { return !refusal.refused(); }
};

// Reads a whole surface file into the table: every present flag is cleared
// and the grid counts, start radii and radii of the file's atoms are set.  A
// wrong magic, a grid the table cannot hold, an atom index outside 1..120, a
// radius that is not a positive number or a file cut short inside a block
// (a job writes the file whole or not at all) is refused, naming the file
// and the block, and the table is left as it was.  Nothing is shown: the
// caller shows the refusal.
SurfaceFileRead read_interatomic_surface_stream(std::istream& input, const std::string& file_name,
                                                InteratomicSurfaceTable& table);

// The same from the file at `path` (a file that cannot be opened is refused).
SurfaceFileRead read_interatomic_surface_path(const std::string& path, InteratomicSurfaceTable& table);

// The pane's line after a surface file was read: how many surfaces it gave.
std::string surface_file_read_note(const std::string& file_name, int surfaces);
