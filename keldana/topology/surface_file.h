// The interatomic surface file "*.ias": a binary stream without record
// marks, little-endian, integers int32 and reals float64.  The letters "IAS",
// n_theta, n_phi, then atom blocks to the end of the file: the atom's index
// (1..120), its 8-character label, its Cartesian position (3 reals), its
// start radius and its radii: row 0 for i = 0..n_theta, then rows
// j = 1..n_phi - 1 for i = 1..n_theta - 1 (the poles and row n_phi are
// rebuilt from row 0 when read).
//
// A file this program writes ends with a closing record of 32 bytes: the
// letters "MADE", the number of surfaces the file holds (int32), then the
// cluster radius, the IAS radius tolerance (both Angstrom) and the
// gradient trajectory increment factor the surfaces were made with (3
// reals).  It is shorter than the 36 bytes of an atom block before the
// first value a reader keeps (index, label, position), so a reader that
// knows only the atom blocks takes it for a block cut short and keeps
// every surface before it.  A file without it (written before it was) reads
// as before, its surfaces' settings unknown.
//
// Between the last block and the closing record a file this program writes
// holds the record of every crossing: a ray may leave the basin and enter it
// again, and a block keeps only where each ray first leaves it.  The
// letters "RAYS", the number of its entries (int32), then per entry, in the
// order of the blocks: the atom (int32), the radius of the sphere round the
// nucleus its integrals start from (real, Angstrom) and, for each radius of
// the block in the block's order, the number of crossings of that ray
// (int32, at least 1) and the crossings (reals, Angstrom, rising, the first
// the block's radius).  An entry per surface whose crossings were known
// when the file was written; a surface without one reads as its block
// alone.  Which files read:
//  - files without the closing record, and files with it but without this
//    record, read here as before: their surfaces' first crossings only;
//  - a file with this record reads whole here.  A build that knows the
//    closing record but not this one takes the record's letters for an
//    atom number outside 1..120 and refuses the file, naming it and the
//    block; a reader that knows only atom blocks can not read it.
// A file cut anywhere inside this record or before the end of its closing
// record is refused with the place of the cut; one cut between two blocks
// reads as a file without the closing record would (it can not be told).
#pragma once

#include "common/read_refusal.h"
#include "keldana/topology/interatomic_surface.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// What a surface was made with.  Zero where not known.
struct SurfaceMadeWith {
    double cluster_radius = 0;     // Angstrom: the cluster of images around the atom
    double surface_tolerance = 0;  // Angstrom: the bracket width of each ray
    double step_factor = 0;        // base length of a gradient path step
    bool known() const { return cluster_radius > 0; }
    bool operator==(const SurfaceMadeWith&) const = default;
};

// The lengths a radius of a surface file may have (Angstrom): a beta sphere
// reaches at least 0.1 A from its nucleus and a ray ends near the cluster
// radius (at most 100 A); "no surface" is 100 A.
inline constexpr double MIN_SURFACE_FILE_RADIUS = 0.01;
inline constexpr double MAX_SURFACE_FILE_RADIUS = 1000.0;

void write_surface_file_header(std::ostream& output, int n_theta, int n_phi);

// The closing record: the file holds `surfaces` atom blocks, all made with
// `made_with`.
void write_surface_file_end(std::ostream& output, int surfaces, const SurfaceMadeWith& made_with);

// The record of every crossing as a job gathers it: an entry for each
// surface it keeps from the file it writes anew and for each it makes, in
// the order of their blocks.
class SurfaceCrossingRecord {
public:
    // `crossings` by i + (n_theta + 1) j over the whole grid, as the surface
    // search gives them; `start_radius` is where the atom's integrals start.
    // Nothing is added, and false returned, unless every ray the file stores
    // has crossings a reader takes (rising plausible lengths) and, with
    // `first`, they begin at its radii: the surface then reads as its block
    // alone.
    bool add(int atom, double start_radius, int n_theta, int n_phi, const std::vector<std::vector<double>>& crossings,
             const SurfaceGrid* first = nullptr);
    int entries() const { return entries_; }
    // The record; nothing when it has no entry.
    void write(std::ostream& output) const;

private:
    std::vector<unsigned char> bytes_;
    int entries_ = 0;
};

// One complete atom block; its start radius is the grid's.
void write_surface_block(std::ostream& output, int atom, const AtomLabel& label, const Vector3& position,
                         const SurfaceGrid& grid);

// Copies to `output` the blocks of the surface file at `path` whose atoms
// are not in `replaced`, so a job that writes the file anew keeps every
// surface it held; `kept` counts them.  True when there is nothing to keep
// (no file) or every block was copied; false with `problem` when the file
// holds surfaces to keep on another grid or made with other settings than
// `made_with` (or with settings it does not record), or does not read.  A
// file holds surfaces of one grid and one set of settings.
// The entries of the kept surfaces in the file's record of every crossing
// go to `crossings`.
bool copy_kept_surface_blocks(const std::string& path, int n_theta, int n_phi, const SurfaceMadeWith& made_with,
                              const std::vector<int>& replaced, std::ostream& output, int& kept,
                              SurfaceCrossingRecord& crossings, std::string& problem);

// What a read of a surface file gave: the refusal (file, block, reason),
// or the number of surfaces read and what they were made with (unknown for
// a file without its closing record).  Such a file carries no count of its
// blocks, so one cut between two blocks reads as fewer surfaces: the
// caller says how many it gave.
struct SurfaceFileRead {
    ReadRefusal refusal;
    int surfaces = 0;
    int with_crossings = 0;  // surfaces whose every crossing the file holds
    SurfaceMadeWith made_with;
    explicit operator bool() const { return !refusal.refused(); }
};

// Reads a whole surface file into the table: every present flag is cleared
// and the grid counts, start radii and radii of the file's atoms are set;
// a surface whose every crossing the file holds is stored with them and
// with the start radius of its integrals, as the surface job stored it.  A
// wrong magic, a grid the table cannot hold, an atom index outside 1..120, a
// radius that is not a positive number or a file cut short inside a block
// (a job writes the file whole or not at all) is refused, naming the file
// and the block, and the table is left as it was; so are a radius that is
// no plausible length (MIN_ to MAX_SURFACE_FILE_RADIUS) and a closing
// record that does not count the blocks before it or holds settings no
// surface job takes.  Nothing is shown: the
// caller shows the refusal.
SurfaceFileRead read_interatomic_surface_stream(std::istream& input, const std::string& file_name,
                                                InteratomicSurfaceTable& table);

// The same from the file at `path` (a file that cannot be opened is refused).
SurfaceFileRead read_interatomic_surface_path(const std::string& path, InteratomicSurfaceTable& table);

// The pane's line after a surface file was read: how many surfaces it gave,
// and, for a file without its closing record, that a cut between two of
// them can not be told.
std::string surface_file_read_note(const std::string& file_name, const SurfaceFileRead& read);
