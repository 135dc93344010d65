// Whether a critical point found in the cluster's density is one of the
// crystal's.  The cluster is a finite piece of the crystal: near its rim,
// and faintly everywhere, the images it lacks would change the density.  The
// crystal itself decides: from the point found, Newton steps on the
// crystal's density (every symmetry and lattice image within reach,
// crystal_density.h) find the crystal's point, and the point is the
// crystal's when that has the same type and lies within
// CRYSTAL_POINT_DISTANCE.  The potentials, lattice sums without a finite
// reach, need no check.
#pragma once

#include "keldana/density/crystal_density.h"
#include "keldana/density/job_input.h"
#include "keldana/topology/newton_locator.h"

#include <array>
#include <memory>
#include <string>

// Angstrom: the crystal's point this close, of the same type, is the point found.
inline constexpr double CRYSTAL_POINT_DISTANCE = 0.005;
// Angstrom: how far from the point found the crystal's is sought.
inline constexpr double CRYSTAL_SEARCH_DISTANCE = 0.3;

// The crystal of the input's model for property `code`; null for the codes
// the crystal check does not apply to (the potentials and e.s.d.s).  Main
// thread, before the workers start.
std::shared_ptr<const CrystalDensity> crystal_for_property(const JobInput& input, int code);

enum class CrystalFinding {
    same,        // the crystal's point: same type, within CRYSTAL_POINT_DISTANCE
    moved,       // the crystal's nearest point lies farther away
    other_type,  // within CRYSTAL_POINT_DISTANCE, but of another type
    none,        // no critical point of the crystal within CRYSTAL_SEARCH_DISTANCE
    flat,        // the crystal's property is flat there, on its own scale (measure_point_scale)
};

struct CrystalPoint {
    CrystalFinding finding = CrystalFinding::same;
    Vector3 position{};              // the crystal's point
    double value = 0;                // of the derivative source there
    double del2f = 0;                // the trace of its Hessian there
    std::array<double, 3> lambda{};  // the Hessian's eigenvalues there, ascending
    int type = 0;
    double distance = 0;  // from the point found
};

// The crystal's critical point near `point`, a point of type `type` found
// with `evaluator` in the cluster; the same property is evaluated here in
// the crystal's domain near the point.  The crystal's own gradient decides,
// on its own scale: Newton steps go on until the step is short, whatever
// |grad f| (in the tails the gradient is small everywhere), and the point
// reached must be a critical point by measure_point_scale.  Re-entrant: workers may check their
// points side by side.
CrystalPoint find_crystal_point(const CrystalDensity& crystal, const PropertyEvaluator& evaluator,
                                const NewtonParameters& parameters, const Vector3& point, int type);

// What the crystal makes of a point that is not its own, for the line that
// refuses it: "in the crystal it lies 0.0123 A away, at x y z" and the like.
std::string crystal_finding_text(const CrystalPoint& crystal);
