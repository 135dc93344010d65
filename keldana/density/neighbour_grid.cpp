/*
 * Builds two cell indexes over a list of atoms. The neighbour grid sorts atoms into cells at least
 * one shared radius wide, with cell_start holding prefix sums into cell_atoms, so a query sphere
 * of that radius touches at most 3 x 3 x 3 cells, whose atoms come back as a bit mask or a list.
 * The reach grid keeps per cell a bit mask of the atoms whose own radius meets that cell, with
 * unbounded atoms apart in one mask. Each neighbour grid built takes a fresh id, which keys the
 * per-thread cache of the last mask.
 */
#include "keldana/density/neighbour_grid.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// At most 64 cells a side, 262144 in all; past that the cells widen instead.
constexpr int MAX_CELLS_PER_AXIS = 64;

// The first grid built gets id 1, so a cache still holding its initial 0 never matches a grid.
std::atomic<std::uint64_t> last_grid_id{0};

// The candidates of the last block of cells a thread asked for: the points
// of a path or a stencil mostly touch the same cells as the point before.
struct CandidateCache {
    std::uint64_t grid = 0;
    int first[3] = {}, last[3] = {};
    AtomMask mask{};
};
// One per thread, so workers querying at once neither share nor lock it.
thread_local CandidateCache candidate_cache;

}  // namespace

void build_neighbour_grid(const std::vector<int>& atoms, const std::vector<Vector3>& positions, double radius,
                          NeighbourGrid& grid)
{
    // Reset with a new id even when the grid stays empty, so no cached mask of its old contents
    // matches it.
    grid = NeighbourGrid{};
    grid.id = ++last_grid_id;
    grid.radius = radius;
    if (atoms.empty() || !(radius > 0.0) || !std::isfinite(radius))
        return;
    Vector3 low = positions[atoms.front()], high = low;
    for (int atom : atoms)
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], positions[atom][k]);
            high[k] = std::max(high[k], positions[atom][k]);
        }
    // Cells of one radius, so a query touches at most 3 x 3 x 3 of them;
    // wider when the structure would need more cells than the cap.
    double size = radius;
    // For radius 2 over a 200 Angstrom span on one axis, 200 / 64 = 3.125 wins; int(200 / 3.125) +
    // 1 = 65 is clamped to 64, and the atom at the top edge lands in the last cell by the clamp of
    // its index.
    for (int k = 0; k < 3; ++k)
        size = std::max(size, (high[k] - low[k]) / MAX_CELLS_PER_AXIS);
    grid.origin = low;
    grid.cell_size = size;
    for (int k = 0; k < 3; ++k)
        grid.cells[k] = std::clamp(static_cast<int>((high[k] - low[k]) / size) + 1, 1, MAX_CELLS_PER_AXIS);

    // A counting sort: each cell's atoms are counted one slot ahead, prefix-summed into starts,
    // then placed at the cell's next free slot, keeping input order within a cell.
    const int total = grid.cells[0] * grid.cells[1] * grid.cells[2];
    std::vector<int> cell_of(atoms.size());
    grid.cell_start.assign(static_cast<std::size_t>(total) + 1, 0);
    for (std::size_t a = 0; a < atoms.size(); ++a) {
        int index[3];
        for (int k = 0; k < 3; ++k)
            index[k] = std::clamp(static_cast<int>((positions[atoms[a]][k] - low[k]) / size), 0, grid.cells[k] - 1);
        cell_of[a] = (index[2] * grid.cells[1] + index[1]) * grid.cells[0] + index[0];
        ++grid.cell_start[cell_of[a] + 1];
    }
    for (int c = 0; c < total; ++c)
        grid.cell_start[c + 1] += grid.cell_start[c];
    grid.cell_atoms.resize(atoms.size());
    std::vector<int> fill(grid.cell_start.begin(), grid.cell_start.end() - 1);
    for (std::size_t a = 0; a < atoms.size(); ++a)
        grid.cell_atoms[fill[cell_of[a]]++] = atoms[a];
}

namespace {

// The block of cells a sphere of the grid's radius about `point` touches;
// false when it touches none.
bool touched_cells(const NeighbourGrid& grid, const Vector3& point, int (&first)[3], int (&last)[3])
{
    if (grid.cells[0] == 0)
        return false;
    for (int k = 0; k < 3; ++k) {
        // Sphere bounds in cell units: point 5, radius 2, origin 0 and cell size 3 give 1.0 to
        // 2.33, so cells 1 to 2.
        const double low = (point[k] - grid.radius - grid.origin[k]) / grid.cell_size;
        const double high = (point[k] + grid.radius - grid.origin[k]) / grid.cell_size;
        // Compared as doubles first: a point far away (or not finite) has no cells.
        if (!(high >= 0.0) || !(low < grid.cells[k]))
            return false;
        first[k] = std::max(0, static_cast<int>(std::floor(low)));
        last[k] = std::min(grid.cells[k] - 1, static_cast<int>(std::floor(high)));
    }
    return true;
}

}  // namespace

// ORs the candidates into `mask` without clearing it, so several calls can gather into one mask.
void mark_neighbour_candidates(const NeighbourGrid& grid, const Vector3& point, AtomMask& mask)
{
    int first[3], last[3];
    if (!touched_cells(grid, point, first, last))
        return;
    CandidateCache& cache = candidate_cache;
    // Rebuilt only when the grid or the block differs from this thread's last call.
    if (cache.grid != grid.id || !std::equal(first, first + 3, cache.first) ||
        !std::equal(last, last + 3, cache.last)) {
        cache.grid = grid.id;
        std::copy(first, first + 3, cache.first);
        std::copy(last, last + 3, cache.last);
        cache.mask = AtomMask{};
        for (int z = first[2]; z <= last[2]; ++z)
            for (int y = first[1]; y <= last[1]; ++y)
                for (int x = first[0]; x <= last[0]; ++x) {
                    const int c = (z * grid.cells[1] + y) * grid.cells[0] + x;
                    for (int s = grid.cell_start[c]; s < grid.cell_start[c + 1]; ++s) {
                        const int atom = grid.cell_atoms[s];
                        // Atom n sets bit n & 63 of word n >> 6: atom 130 is bit 2 of word 2.
                        cache.mask[atom >> 6] |= std::uint64_t{1} << (atom & 63);
                    }
                }
    }
    for (std::size_t word = 0; word < mask.size(); ++word)
        mask[word] |= cache.mask[word];
}

void collect_neighbour_candidates(const NeighbourGrid& grid, const Vector3& point, std::vector<int>& atoms)
{
    // Cleared even when no cell is touched, so an empty list means no candidates.
    atoms.clear();
    int first[3], last[3];
    if (!touched_cells(grid, point, first, last))
        return;
    for (int z = first[2]; z <= last[2]; ++z)
        for (int y = first[1]; y <= last[1]; ++y)
            for (int x = first[0]; x <= last[0]; ++x) {
                const int c = (z * grid.cells[1] + y) * grid.cells[0] + x;
                atoms.insert(atoms.end(), grid.cell_atoms.begin() + grid.cell_start[c],
                             grid.cell_atoms.begin() + grid.cell_start[c + 1]);
            }
}

void build_reach_grid(const std::vector<int>& atoms, const std::vector<Vector3>& positions,
                      const std::vector<double>& radii, ReachGrid& grid)
{
    // At most this many cells (a mask word or a few each), of at least an
    // eighth of the widest radius: finer cells would add more lookups than
    // candidates they drop.
    constexpr double MAX_REACH_CELLS = 1 << 15;
    grid = ReachGrid{};
    Vector3 low = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    double widest = 0;
    int last_atom = 0;
    for (int atom : atoms) {
        // Atoms of infinite or NaN radius go in the everywhere mask and neither bound the grid nor
        // set its width or word count.
        if (!(radii[atom] < HUGE_VAL)) {
            grid.everywhere[static_cast<std::size_t>(atom >> 6)] |= std::uint64_t{1} << (atom & 63);
            continue;
        }
        widest = std::max(widest, radii[atom]);
        last_atom = std::max(last_atom, atom);
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], positions[atom][k] - radii[atom]);
            high[k] = std::max(high[k], positions[atom][k] + radii[atom]);
        }
    }
    if (last_atom == 0 || !std::isfinite(low[0] + low[1] + low[2] + high[0] + high[1] + high[2]))
        return;
    const Vector3 extent = {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
    // For a 40 Angstrom cube with widest radius 2: 2 / 8 = 0.25 and cbrt(64000 / 32768) = 1.25, so
    // cells of 1.25, 32 + 3 = 35 a side, 42875 in all.
    double size = std::max({widest / 8, std::cbrt(extent[0] * extent[1] * extent[2] / MAX_REACH_CELLS), 1e-3});
    const auto cells_along = [&](int k) { return static_cast<int>(extent[k] / size) + 3; };  // a cell spare each side
    // Widened by a quarter at a time while the spare cells and truncation push the count above
    // 65536.
    while (static_cast<double>(cells_along(0)) * cells_along(1) * cells_along(2) > 2 * MAX_REACH_CELLS)
        size *= 1.25;
    for (int k = 0; k < 3; ++k) {
        grid.origin[k] = low[k] - size;
        grid.cells[k] = cells_along(k);
    }
    grid.inverse_cell_size = 1.0 / size;
    // Mask words reach only the highest finite atom: atom 130 needs 3 words per cell.
    grid.words = last_atom / 64 + 1;
    grid.masks.assign(static_cast<std::size_t>(grid.cells[0]) * grid.cells[1] * grid.cells[2] * grid.words, 0);
    // Each cell taken a hair wider than it is, so that a point the rounding
    // of its cell index puts next door still finds every atom reaching it.
    const double margin = 1e-6 * size;
    for (int atom : atoms) {
        const double radius = radii[atom];
        if (!(radius < HUGE_VAL))
            continue;
        const Vector3& centre = positions[atom];
        int first[3], last[3];
        for (int k = 0; k < 3; ++k) {
            // The block about the sphere, one cell wider each side than its bounds, then clamped;
            // the gap test below drops the cells it does not meet.
            first[k] =
                std::clamp(static_cast<int>((centre[k] - radius - grid.origin[k]) / size) - 1, 0, grid.cells[k] - 1);
            last[k] =
                std::clamp(static_cast<int>((centre[k] + radius - grid.origin[k]) / size) + 1, 0, grid.cells[k] - 1);
        }
        const double reach_square = radius * radius * (1.0 + 1e-9);
        for (int z = first[2]; z <= last[2]; ++z)
            for (int y = first[1]; y <= last[1]; ++y)
                for (int x = first[0]; x <= last[0]; ++x) {
                    const int index[3] = {x, y, z};
                    double gap_square = 0;
                    for (int k = 0; k < 3; ++k) {
                        const double from = grid.origin[k] + index[k] * size - margin;
                        const double to = grid.origin[k] + (index[k] + 1) * size + margin;
                        const double gap = std::max({from - centre[k], centre[k] - to, 0.0});
                        gap_square += gap * gap;
                    }
                    // The atom's bit is set only in cells its sphere, squared radius enlarged by
                    // 1e-9, meets.
                    if (gap_square > reach_square)
                        continue;
                    const std::size_t cell =
                        (static_cast<std::size_t>(z) * grid.cells[1] + static_cast<std::size_t>(y)) * grid.cells[0] + x;
                    grid.masks[cell * grid.words + static_cast<std::size_t>(atom >> 6)] |= std::uint64_t{1}
                                                                                           << (atom & 63);
                }
    }
}
