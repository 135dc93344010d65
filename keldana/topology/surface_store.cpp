// An atom's grid in the table of surfaces, with the last crossings of a
// computed surface.
#include "keldana/topology/interatomic_surface.h"

// Both counts are checked against inclusive bounds; a grid passes only when both lie in range.
bool is_valid_surface_grid(int n_theta, int n_phi)
{
    return n_theta >= MIN_SURFACE_THETA && n_theta <= MAX_SURFACE_THETA && n_phi >= MIN_SURFACE_PHI &&
           n_phi <= MAX_SURFACE_PHI;
}

const SurfaceGrid* surface_reach(const InteratomicSurfaceTable& table, int atom)
{
    // The kept reach is returned only while the table still holds exactly the radii it was stored
    // with. The snapshot in kept.first is compared node by node with exact double equality, so any
    // later change to the atom's radii makes this return null.
    if (atom < 1 || atom > MAX_SURFACE_ATOMS || table.ias_present[atom] == 0)
        return nullptr;
    const SurfaceReach& kept = table.ias_reach[atom];
    const int nt = table.ias_theta_count;
    const int np = table.ias_phi_count;
    if (kept.first.n_theta != nt || kept.first.n_phi != np || kept.last.radii.size() != kept.first.radii.size())
        return nullptr;
    // The loops include j == np and i == nt, so the wrapped phi column and both pole rows must
    // match as well.
    for (int j = 0; j <= np; ++j)
        for (int i = 0; i <= nt; ++i)
            if (kept.first.at(i, j) != table.radius(i, j, atom))
                return nullptr;
    return &kept.last;
}

const std::vector<std::vector<double>>* surface_crossings(const InteratomicSurfaceTable& table, int atom)
{
    if (surface_reach(table, atom) == nullptr)
        return nullptr;
    const SurfaceReach& kept = table.ias_reach[atom];
    // Crossings count only while the reach itself is still valid and there is one entry per grid
    // node.
    return kept.crossings.size() == kept.first.radii.size() ? &kept.crossings : nullptr;
}

void store_surface_grid(InteratomicSurfaceTable& table, int atom, const SurfaceGrid& grid, const SurfaceGrid* reach,
                        const std::vector<std::vector<double>>* crossings)
{
    // A grid whose counts differ from the table's, or lie out of range, is ignored, and nothing
    // stored for the atom changes, including an older reach.
    if (atom < 1 || atom > MAX_SURFACE_ATOMS || grid.n_theta != table.ias_theta_count ||
        grid.n_phi != table.ias_phi_count || !is_valid_surface_grid(grid.n_theta, grid.n_phi))
        return;
    // The reach is cleared before anything else, so storing without a matching reach leaves no
    // stale one behind.
    table.ias_reach[atom] = SurfaceReach{};
    const int nt = grid.n_theta;
    const int np = grid.n_phi;
    for (int j = 0; j < np; ++j)
        for (int i = 0; i <= nt; ++i)
            table.radius(i, j, atom) = grid.at(i, j);
    // Column np repeats column 0, because phi wraps round.
    for (int i = 0; i <= nt; ++i)
        table.radius(i, np, atom) = grid.at(i, 0);
    // Every phi column at a pole takes the radius at phi 0, so each pole holds a single radius.
    // For j < np this overwrites what the first loop wrote.
    for (int j = 1; j <= np; ++j) {
        table.radius(0, j, atom) = grid.at(0, 0);
        table.radius(nt, j, atom) = grid.at(nt, 0);
    }
    table.ias_start_radius[atom] = grid.start_radius;
    table.ias_present[atom] = 1;
    // The reach is kept only when its counts and size match the grid.
    if (reach != nullptr && reach->n_theta == nt && reach->n_phi == np && reach->radii.size() == grid.radii.size()) {
        SurfaceReach& kept = table.ias_reach[atom];
        kept.first.n_theta = nt;
        kept.first.n_phi = np;
        kept.first.radii.resize(grid.radii.size());
        // The snapshot is read back from the table after the wrap and pole edits, not from grid.
        // surface_reach compares against the table, so copying grid here would fail that check at
        // the poles and in the wrapped column.
        for (int j = 0; j <= np; ++j)
            for (int i = 0; i <= nt; ++i)
                kept.first.at(i, j) = table.radius(i, j, atom);
        kept.last = *reach;
        if (crossings != nullptr && crossings->size() == grid.radii.size())
            kept.crossings = *crossings;
    }
}
