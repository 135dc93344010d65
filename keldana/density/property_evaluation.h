// The active property of the pseudoatom model at a point: the densities,
// their first and second derivatives and Laplacian, the nuclear potential,
// the e.s.d.s of density and Laplacian, the electrostatic potential.
//
// Property codes (property_table.h): 1 core, 2 valence (with multipoles),
// 3 total density, 4 deformation density, 5..7 d/dx, d/dy, d/dz of the total
// density, 8 its Laplacian (negated when laplacian_sign is -1), 9..14 its
// second derivatives xx, yy, zz, xy, xz, yz, 16 nuclear potential sum Z / r,
// 17 and 18 the e.s.d.s of density and Laplacian, 22 ESFED, 23 EPOT,
// 24 |grad rho|, 30..43 the energy densities.  Code 0 is the core and
// spherical valence density without multipoles.  Units: Angstrom,
// e/Angstrom^3, e/Angstrom^4, e/Angstrom^5, e/Angstrom for code 16.
//
// Jobs reach these through PropertyEvaluator (property_evaluator.h), the
// one door that binds an input, a code and a domain.
//
// Every sum runs over the active atoms (subset_mask not 0) of the job
// input's model within rCut of the point (no cut-off for code 16), found through a
// neighbour grid; each atom's terms stop earlier where every one of them
// stays below TERM_DENSITY_FLOOR (density_term_radius), tapered smoothly to
// zero from where they fall below TERM_TAPER_FLOOR, so that no step in the
// density or its derivatives is left for differences to magnify.  The
// evaluator reads the prepared models the input carries (job_input.h).
// Evaluation is re-entrant: a job's workers may evaluate any code of
// is_reentrant_property at the same time; they read the job's input, which
// nothing changes while they run.  Distances
// below 1e-9 Angstrom are raised to 1e-9, so every value is finite at a
// nucleus.
#pragma once

#include "keldana/density/crystal_density.h"
#include "keldana/density/job_input.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/density/pseudoatom_terms.h"
#include "keldana/model/model_store.h"

// Every code of the property table at the point, in the domain (the
// cluster unless told): the switch on how each code is computed
// (PropertyComputation) is here and nowhere else.  ESFED (22) is the
// energy density of the electrostatic field, |grad EPOT|^2 / (8 pi) in
// hartree/bohr^3, the gradient of the potential in closed form
// (evaluate_electrostatic_potential_gradient); |GradRHO| (24) the norm of the analytic gradient; the energy
// densities (30..43) evaluate_energy_density_property's.  A code of no
// property gives 0.0.
double evaluate_property_at_point(const JobInput& input, double x, double y, double z, int code,
                                  const EvaluationDomain& domain = {});

// evaluate_property_at_point at each of `count` points into values, the
// same values to the last bit; the densities and their derivatives
// (0..14, 24) and the energy densities in one pass over the atoms near the
// points, every other code point by point.
void evaluate_property_at_points(const JobInput& input, const Vector3* points, std::size_t count, int code,
                                 double* values, const EvaluationDomain& domain = {});

// Whether evaluating `code` only reads the job's input, so that worker
// threads may evaluate it side by side: every code of the table.
bool is_reentrant_property(int code);

// Whether some term of `code` reaches the point: a property of finite reach
// (the densities, their derivatives, the energy densities) is nothing but
// its floors where no active atom's terms reach, and no critical point can
// be told there.
bool property_reaches_point(const JobInput& input, const Vector3& point, int code, const EvaluationDomain& domain = {});

// Value, gradient and Hessian (column by column) of `code` at the point, as
// the table's PropertyDerivatives says: the densities (0..4) analytic in
// one pass, the Laplacian (8) from its terms' fourth radial derivatives (by
// the stencil where a skew frame or a polynomial that is not harmonic does
// not allow them), every other code by the sixth-order stencil of its
// values (compute_property_derivatives_by_stencil).
void evaluate_property_value_gradient_hessian(const JobInput& input, const Vector3& point, double& value,
                                              Vector3& gradient, Matrix3& hessian, int code,
                                              const EvaluationDomain& domain = {});

// Whether the derivatives of `code` the evaluator gives at a point of the
// domain are analytic (the densities; the Laplacian where its terms' own
// derivatives are summed), not the stencil of its values: what a listing
// names as the derivatives used for the property.  The rule is the
// property's and the model's alone, so a choice between the two would
// change no number.
bool property_derivatives_are_analytic(const JobInput& input, int code, const EvaluationDomain& domain = {});

// The gradient of the same rule, without the Hessian: the same bits as
// evaluate_property_value_gradient_hessian's gradient.
Vector3 evaluate_property_gradient(const JobInput& input, const Vector3& point, int code,
                                   const EvaluationDomain& domain = {});

// Value and analytic gradient of density code 0..4 at the point (the terms
// of evaluate_property_at_point, derived in the same pass); false, with
// nothing set, for any other code.
bool evaluate_density_value_gradient(const JobInput& input, const Vector3& point, double& value, Vector3& gradient,
                                     int code, const EvaluationDomain& domain = {});

// Value, gradient and Hessian of the total density (code 3) at each of
// `count` points, analytic, in one pass over the atoms near them: the same
// values as point by point.
void evaluate_density_derivatives_at_points(const JobInput& input, const Vector3* points, std::size_t count,
                                            PointDerivatives* sums, const EvaluationDomain& domain = {});

// The distance (Angstrom) beyond which working atom `atom`'s density terms
// are skipped: rCut, or less where a bound of each of its terms (core,
// valence, free valence, each multipole order) falls below
// TERM_DENSITY_FLOOR (the taper ends there).
// 0.0 for an atom outside 1..atom_count.
double density_term_radius(const JobInput& input, int atom);

// Contribution of working atom `atom` (active or not) at the displacement
// (dx, dy, dz) = point - atom position for codes 0..14 (0.0 beyond rCut) and
// 16 (Z / r); 0.0 for any other code.  r_out receives the distance used
// (floored at 1e-9).  The global-frame term uses GlobalFramePopulations, the
// local-frame term multipole_population in the atom's local axes; both give
// the same density and the same Cartesian derivatives.
double evaluate_pseudoatom_term_global_frame(const JobInput& input, int atom, double dx, double dy, double dz, int code,
                                             double& r_out);
double evaluate_pseudoatom_term_local_frame(const JobInput& input, int atom, double dx, double dy, double dz, int code,
                                            double& r_out);
