// The crystal's own density: every symmetry and lattice image of the
// independent atoms, each with its atom's terms turned by the operator,
// whatever the cluster holds.  A cluster is a finite piece of the crystal;
// where its atoms miss images whose terms reach a point, its density there
// is not the crystal's, and the crystal decides what a critical point found
// in the cluster is.
//
// The images are kept for one cell and the reach of its points (the
// crystal repeats itself): a point is taken to that cell by a lattice
// translation, fixed for a domain of evaluation near one point.  Every
// evaluation in such a domain of the densities, their derivatives and
// Laplacian, and through them of the energy densities and every central
// difference, sums the crystal's images instead of the cluster's atoms.
#pragma once

#include "keldana/density/neighbour_grid.h"
#include "keldana/density/pseudoatom_terms.h"

#include <array>
#include <memory>
#include <vector>

// How far (Angstrom) past the cell the images are kept for: the points of
// one domain may lie this far outside it, their central differences included.
inline constexpr double CRYSTAL_SCOPE_MARGIN = 0.5;

struct CrystalDensity {
    PreparedDensityModel prepared;             // the images, atoms [1..n], with the evaluator's terms
    NeighbourGrid grid;                        // of the images, for queries of the largest radius
    std::vector<std::array<double, 4>> reach;  // per image: position and squared radius (infinite: skew frame)
    OrthogonalisationMatrix orthogonalisation;
    int independent_count = 0;
};

// The crystal of the model with the terms of its prepared form `base` (the
// settings' population frame, rCut, lPole).  Images are made of the
// independent atoms that are active themselves or through one of their
// images in the cluster.
std::shared_ptr<const CrystalDensity> make_crystal_density(const StructureModel& model,
                                                           const PreparedDensityModel& base);

// Where the evaluator sums a point's terms: the atoms of the job's input
// (the cluster, the default), or the crystal near one point, taken to the
// kept cell by the lattice translation of that point's cell, fixed for
// every point evaluated in the domain so that differences and searches near
// it see one smooth density.
struct EvaluationDomain {
    const CrystalDensity* crystal = nullptr;  // null: the cluster
    Vector3 shift{};
};

EvaluationDomain crystal_domain(const CrystalDensity& crystal, const Vector3& point);

// The sum of the selected terms of the crystal's images at a point of the
// domain (nothing for the cluster's domain).
PointDerivatives sum_crystal_images(const EvaluationDomain& domain, const Vector3& point,
                                    const TermSelection& selection);
