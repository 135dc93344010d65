// The directions of the outer part of a basin integral, between the beta
// sphere and the interatomic surface.
//
// The sphere of directions is cut into equal cells of theta and phi, half
// as many each way as the user's rule has points, and each cell takes a
// 2 x 2 Gauss rule: the same number of directions as the user's product
// rule, and as exact where the basin's extent is smooth.  Where it is not
// (rays that leave the basin and come back beside rays that do not, or
// crossings far apart) the integrand jumps inside a cell, and no fixed
// rule converges steadily over a jump: such a cell is cut in four, and
// each of its quarters whose corner rays still disagree again, up to
// `splits` times, every new corner's crossings traced on the surface
// itself.  What is left of the error lies in the band of the finest cells
// along the jump and halves with every level.
//
// A direction's crossings are interpolated (in 1/R, each crossing on its
// own) where the rays round it (the surface grid's, or a cut cell's
// corners) agree closely, and traced elsewhere: there the 2 x 2 rule takes
// the integrand's own values.
#pragma once

#include "keldana/topology/interatomic_surface.h"

#include <functional>
#include <vector>

// How many times a cell may be cut in four where the basin's extent jumps.
inline constexpr int DEFAULT_CELL_SPLITS = 2;

// Where a direction's crossings come from: a ray of the surface grid, the
// grid interpolated, the ray traced, or the corners of a cut cell
// interpolated.
enum class RaySource : unsigned char { grid, interpolated, traced, cell_corners };

// The outer rule of one atom: each direction with the solid angle it
// stands for and every crossing of the surface along it (the basin holds
// the ray from the beta sphere to the first, then from the second to the
// third, and so on).

struct AngularRule {
    std::vector<double> theta, phi, weight;
    std::vector<std::vector<double>> crossings;
    std::vector<RaySource> source;
    int base_cells = 0;   // cells before any cut
    int split_cells = 0;  // cells cut in four, at every level
    int traced = 0;       // rays traced on the surface itself
};

// The rule for `atom`, whose surface is in the table, for the user's
// n_theta x n_phi points (sizes the Gauss-Legendre rule knows).  Rays are
// traced with `rays` (prepared for the atom) on the worker threads; without
// it every direction takes one crossing, interpolated from the surface
// grid.  `poll(done, total)` runs on the calling thread while rays are
// traced: false stops, and the function returns false.
bool build_angular_rule(const InteratomicSurfaceTable& table, int atom, int n_theta, int n_phi, int splits,
                        const SurfaceRaySearch* rays, const std::function<bool(int, int)>& poll, AngularRule& rule);
