// The directions of the outer part of a basin integral, between the beta
// sphere and the interatomic surface.
//
// They lie on a lattice of theta and phi: the surface grid itself where
// the user's rule has no more points each way, else the grid cut evenly
// until it has as many.  The lattice's points on the grid take the
// crossings the surface search found there, every one of them; the others
// are traced on the surface itself.  None is interpolated: across a grid
// cell the surface bulges between its corners, and radii interpolated there
// fall short of it everywhere, a loss of volume that no finer rule removes.
//
// Cells of two lattice steps each way take Simpson's rule over their nine
// points, exact to fourth order where the basin's extent is smooth.  Where
// it is not (rays that leave the basin and come back beside rays that do
// not, crossings far apart, or a radius that bends sharply where two
// neighbours' patches of surface meet) no fixed rule over the cell
// converges steadily: such a cell is cut into its four lattice cells, and
// each of those whose corners still disagree cut in four again, up to
// `splits` cuts in all, the new corners traced.  A cut cell sums a third of
// its corners and two thirds of its traced middle; what is left of the
// error lies in the band of the finest cells along a jump and halves with
// every cut.
#pragma once

#include "keldana/topology/interatomic_surface.h"

#include <functional>
#include <vector>

// How many times a cell may be cut in four where the basin's extent jumps:
// the default is as often as brings the finest cells to the size of a
// 96 x 120 grid's cells, at least once and at most three times (see
// cell_splits_for).
inline constexpr int DEFAULT_CELL_SPLITS = -1;

// The cuts of the default for surfaces of grid_theta x grid_phi intervals
// and the user's n_theta x n_phi points: the band of cells along a jump is
// then as narrow whatever the grid, up to 3 cuts (on a coarse grid each cut
// may take four times the rays of the last).
int cell_splits_for(int grid_theta, int grid_phi, int n_theta, int n_phi);

// Where a direction's crossings come from: a ray of the surface grid, the
// grid interpolated (only without a ray search), or the ray traced.
enum class RaySource : unsigned char { grid, interpolated, traced };

// The outer rule of one atom: each direction with the solid angle it
// stands for and every crossing of the surface along it (the basin holds
// the ray from the beta sphere to the first, then from the second to the
// third, and so on).

struct AngularRule {
    std::vector<double> theta, phi, weight;
    std::vector<std::vector<double>> crossings;
    std::vector<RaySource> source;
};

// The rule for `atom`, whose surface is in the table, for the user's
// n_theta x n_phi points (sizes the Gauss-Legendre rule knows).  Rays are
// traced with `rays` (prepared for the atom) on the worker threads; without
// it every direction takes one crossing, interpolated from the surface
// grid.  `poll(done, total)` runs on the calling thread while rays are
// traced: false stops, and the function returns false; when every ray was
// traced while the user was asked to confirm that stop, the rule is kept
// and `finished_while_asked` is called (the job's JobProgress tells it).
// Before each poll, `tracing(theta, phi)`, if given, is told the direction
// (radians) of the ray being traced.
bool build_angular_rule(
    const InteratomicSurfaceTable& table, int atom, int n_theta, int n_phi, int splits, const SurfaceRaySearch* rays,
    const std::function<bool(int, int)>& poll, AngularRule& rule,
    const std::function<void()>& finished_while_asked = [] {}, const std::function<void(double, double)>& tracing = {});
