// The Newton-Raphson locator of critical points: from a start point, steps
// s = H^-1 grad f with each component capped at a step cap (Scale at the
// start, halved when the search stalls), until |grad f| <= eps or nStep
// steps are done; the shortened steps that go on where those fail; and the
// refinement of a converged point before it is listed.
#pragma once

#include "common/job_report.h"
#include "keldana/density/job_input.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"

#include <array>
#include <functional>

// Value, gradient and Hessian (column order) of a property at a point.
using DerivativeSource =
    std::function<void(const Vector3& position, double& value, Vector3& gradient, Matrix3& hessian)>;

enum class NewtonOutcome {
    converged,         // |grad f| <= eps after at least one step
    step_limit,        // nStep steps without convergence (or nStep <= 0)
    stopped,           // asked to stop between steps
    singular_hessian,  // the Hessian could not be inverted: no step is possible
};

// One line of the locator's progress: step 0 is the start point (its cap is
// not shown); `scale` is the cap in force for the step.
struct NewtonStepRecord {
    int step = 0;
    Vector3 position{};
    double gradient_norm = 0;
    double scale = 0;
};

// The progress line of a step in the text pane (the start's comes after the
// column heading).
void write_newton_step_line(JobReport& report, const NewtonStepRecord& record);

// Called after the start and after every step; false ends the search as
// stopped (the start's answer is not asked for a stop).
using NewtonStepWatcher = std::function<bool(const NewtonStepRecord&)>;

// What the locator reads of CalculationSettings, taken once per search.
struct NewtonParameters {
    double eps = 0;    // convergence bound on |grad f|
    double scale = 0;  // first step cap, Angstrom
    int n_step = 0;    // largest number of steps
    // continue_with_trust_region only: a Newton step shorter than this
    // (Angstrom) ends the search as converged once taken, for callers that
    // need the point's place to that accuracy where the derivatives'
    // rounding keeps |grad f| above eps (0: none).
    double settled_step = 0;
};

// The search's parameters of `settings`.
NewtonParameters newton_parameters_of_settings(const CalculationSettings& settings);

// The derivative source of an evaluator: its value, gradient and Hessian
// by the property's own rule (the evaluator holds references to its input,
// which must outlive the source).
DerivativeSource derivative_source(const PropertyEvaluator& evaluator);

// Eigenvectors (columns, replacing the matrix) and eigenvalues in ascending
// order of a symmetric 3 x 3 matrix.
void analyse_hessian(Matrix3& matrix, std::array<double, 3>& lambda);

// The search itself.  `position`, `value`, `gradient_norm` and `hessian` are
// those of the last point reached; `steps` the steps taken.  Settings and
// shared state are only read: the halving of the cap is the search's own.
NewtonOutcome run_newton_search(const DerivativeSource& source, const NewtonParameters& parameters, int code,
                                const NewtonStepWatcher& watcher, Vector3& position, double& value,
                                double& gradient_norm, Matrix3& hessian, int& steps);

// Locates a critical point of property `code` from `position` with the
// settings of the job's input, without progress lines.  On return
// `position`, `value`, `gradient_norm` and `hessian` are those of the last
// point reached; `not_converged` (set to 1 by the caller) becomes 0 only on
// convergence.  Scale of CalculationSettings is left as it is.
NewtonOutcome locate_critical_point_newton(const JobInput& input, Vector3& position, double& value,
                                           double& gradient_norm, Matrix3& hessian, int& not_converged, int code);

// The same with a given derivative source and parameters (EPOT's stagnation
// threshold is chosen by `code` as above).  With a `trace` (may be null) the
// progress lines go to it, the windows run after every step and STOP is
// honoured.
NewtonOutcome locate_critical_point_newton(const DerivativeSource& source, const NewtonParameters& parameters,
                                           JobReport* trace, JobProgress& progress, Vector3& position, double& value,
                                           double& gradient_norm, Matrix3& hessian, int& not_converged, int code);

// A search converged at |grad f| <= eps can still lie far from the point on
// a flat valley (a small curvature turns a small gradient into a long way).
// Newton steps, capped at `scale`, go on from the converged point until the
// step is below 1e-7 Angstrom (where |grad f| is below eps * 1e-4 too, or
// the steps no longer shrink); the point is then that of the last
// evaluation.  A singular Hessian (a degenerate point) leaves the point as
// it is.  False when the steps do not become that small within 30 steps, or
// |grad f| grows on the way beyond eps (beyond twice its first value where
// that is above eps, or eps is 0: the scale is then the point's own): the
// point is then not confirmed.  Every step taken is given to the watcher, numbered on from
// `steps`, and counted there.
bool refine_critical_point(const DerivativeSource& source, const NewtonParameters& parameters,
                           const NewtonStepWatcher& watcher, Vector3& position, double& value, double& gradient_norm,
                           Matrix3& hessian, int& steps);

// A point where |grad f| has fallen is a critical point only on the
// property's own scale: the Newton step H^-1 grad f that would still move
// it is below LOCATED_STEP, and every eigenvalue of H, each of which
// decides the type by its sign, stands clear of the noise of the
// derivatives: of how far the curvatures differences of the gradient give
// at other steps (Richardson's extrapolation of steps `step` and 2 `step`)
// lie from the source's.  Where they differ by more than a small part of
// the largest, the curvatures depend on the step: the property is not
// differentiable there (a cone, a floor) and no curvature of it is true.
using GradientSource = std::function<Vector3(const Vector3& position)>;

// Angstrom: a tenth of the printed positions' last digit.
inline constexpr double LOCATED_STEP = 1e-5;

struct PointScale {
    double value = 0;
    double gradient_norm = 0;
    double newton_step = 0;          // |H^-1 grad f|, Angstrom (infinite where H does not invert)
    std::array<double, 3> lambda{};  // of the source's Hessian, ascending
    std::array<double, 3> noise{};   // of each: its distance from the curvature of the differences
    bool located = false;            // newton_step below LOCATED_STEP
    bool steady = false;             // the curvatures do not depend on the step
    bool distinct = false;           // every eigenvalue clear of its noise, and one of them of the printed digits
    bool critical() const { return located && steady && distinct; }
};

// The measures above at `position`, with the source's value, gradient and
// Hessian there.
PointScale measure_point_scale(const DerivativeSource& source, const GradientSource& gradient, double step,
                               const Vector3& position);

// Where full Newton steps fail (an overshoot, an oscillation that halves
// their cap to nothing, a flat or indefinite region), the search goes on
// from where they ended: first with Newton steps cut to the length Scale
// along their own direction (given up after 25 that do not lower |grad f|
// below its least so far); where those fail too, from the same point
// with steps kept within a region of trust: the minimiser of |g + H s| over
// |s| <= radius (a Levenberg-Marquardt step), taken when |grad f| falls by
// at least a small part of what the model predicts; the radius (Scale at
// first) shrinks after a poor step and grows, to 8 Scale, after a good one.
// Converged at |grad f| <= eps; step_limit after 100 steps of each kind,
// when the radius has shrunk to nothing (no critical point within reach:
// |grad f| has a minimum that is not zero), or when a step would end
// farther than max_distance from where it began (max_distance 0: no
// bound).  Steps go to the watcher numbered on from `steps`, with the cap or
// the radius as their scale.
NewtonOutcome continue_with_trust_region(const DerivativeSource& source, const NewtonParameters& parameters,
                                         const NewtonStepWatcher& watcher, double max_distance, Vector3& position,
                                         double& value, double& gradient_norm, Matrix3& hessian, int& steps);
