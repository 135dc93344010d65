// Uniform grid of atom positions that finds the atoms within a radius of a
// point without a scan of every atom: the point's cell and the cells next to
// it within the radius.
#pragma once

#include "keldana/density/numeric_helpers.h"
#include "keldana/model/model_store.h"

#include <array>
#include <cstdint>
#include <vector>

// One bit per working atom 0..255; set bits are visited in ascending order,
// so sums over the candidates keep the order of the atom list.
using AtomMask = std::array<std::uint64_t, (MAX_WORKING_ATOMS + 64) / 64>;

struct NeighbourGrid {
    Vector3 origin{};
    double cell_size = 0;
    std::array<int, 3> cells{};  // per axis; 0 when the grid holds no atom
    double radius = 0;
    std::vector<int> cell_start;  // atoms of cell c: cell_atoms[cell_start[c] .. cell_start[c + 1])
    std::vector<int> cell_atoms;
    std::uint64_t id = 0;  // unique to this build of the grid
};

// Builds the grid over the atoms listed (indices 1..MAX_WORKING_ATOMS with
// their positions) for queries of the given radius.  A radius that is not
// positive and finite leaves the grid empty: nothing lies within it.
void build_neighbour_grid(const std::vector<int>& atoms, const std::vector<Vector3>& positions, double radius,
                          NeighbourGrid& grid);

// Marks every listed atom of the cells that a sphere of the grid's radius
// about `point` touches.  A superset of the atoms within the radius: callers
// test the distance themselves.
void mark_neighbour_candidates(const NeighbourGrid& grid, const Vector3& point, AtomMask& mask);

// The listed atoms of those cells, in the grid's order, for grids of more
// atoms than a mask holds.
void collect_neighbour_candidates(const NeighbourGrid& grid, const Vector3& point, std::vector<int>& atoms);

// Cells over a box about the atoms, each with the atoms whose reach (a
// sphere of its own radius about each) meets it: a point's candidates are
// those of its one cell, with no more beyond their reach than the cell's
// width allows, whatever the widest radius.
struct ReachGrid {
    Vector3 origin{};
    double inverse_cell_size = 0;
    std::array<int, 3> cells{};        // per axis; 0 when no atom has a bounded reach
    int words = 0;                     // mask words per cell
    std::vector<std::uint64_t> masks;  // cell c: [c * words, (c + 1) * words)
    AtomMask everywhere{};             // the atoms whose reach is unbounded
};

// Builds the grid over the atoms listed (indices 1..MAX_WORKING_ATOMS), with
// their positions and reach radii (Angstrom; infinite: every point).
void build_reach_grid(const std::vector<int>& atoms, const std::vector<Vector3>& positions,
                      const std::vector<double>& radii, ReachGrid& grid);

// Marks every listed atom whose reach meets the cell of `point`: a superset
// of the atoms within reach of it, in the order of the atom list.
inline void mark_reach_candidates(const ReachGrid& grid, const Vector3& point, AtomMask& mask)
{
    for (std::size_t word = 0; word < mask.size(); ++word)
        mask[word] |= grid.everywhere[word];
    std::size_t cell = 0;
    for (int k = 2; k >= 0; --k) {
        const double u = (point[k] - grid.origin[k]) * grid.inverse_cell_size;
        // Compared as a double first: a point far away (or not finite) has no cell.
        if (!(u >= 0.0 && u < grid.cells[k]))
            return;
        cell = cell * static_cast<std::size_t>(grid.cells[k]) + static_cast<std::size_t>(u);
    }
    const std::uint64_t* cell_mask = grid.masks.data() + cell * static_cast<std::size_t>(grid.words);
    for (int word = 0; word < grid.words; ++word)
        mask[static_cast<std::size_t>(word)] |= cell_mask[word];
}
