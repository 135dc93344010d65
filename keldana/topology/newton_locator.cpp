#include "keldana/topology/newton_locator.h"

#include "common/fortran_format.h"
#include "keldana/density/eigen_solver.h"
#include "keldana/density/property_table.h"
#include "keldana/model/run_settings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int MAX_REFINEMENT_STEPS = 30;
// Angstrom: a refinement step this short no longer moves a printed digit of
// the point's values, however steep their change near a core (the
// Laplacian's curvatures change by 2e-5 over 1e-7 A there); and a step
// below REFINED_STEP that no longer halves has met the rounding of the
// derivatives, beyond which nothing is gained.
constexpr double SETTLED_STEP = 1.0e-12;
constexpr double REFINED_STEP = 1.0e-7;
constexpr double REFINED_GRADIENT_FACTOR = 1e-4;  // of eps

// The capped Newton step s = H^-1 g; false when H does not invert.
bool newton_step(const Matrix3& hessian, const Vector3& gradient, double scale, Vector3& step)
{
    Matrix3 inverse = hessian;
    if (!invert_3x3_matrix_keep_copy(inverse))
        return false;
    for (int k = 1; k <= 3; ++k) {
        double s = 0;
        for (int j = 1; j <= 3; ++j)
            s += inverse(k, j) * gradient[j - 1];
        if (std::fabs(s) > scale)
            s = std::copysign(scale, s);
        step[k - 1] = s;
    }
    return true;
}

// The progress lines of the text pane, with the windows let run after each
// and STOP honoured after every step.
NewtonStepWatcher pane_watcher(JobReport& report, JobProgress& progress)
{
    return [&report, &progress](const NewtonStepRecord& r) {
        write_newton_step_line(report, r);
        if (r.step == 0) {
            progress.show(report);
            return true;
        }
        return !progress.stop_asked(report);
    };
}

}  // namespace

void write_newton_step_line(JobReport& report, const NewtonStepRecord& r)
{
    const Vector3& p = r.position;
    if (r.step == 0) {
        report.pane("   Step       x       y       z          |Grad(f)|   Max. step-size");
        report.pane(format_line("(2X,I4,3X,3F8.4,5X,F12.5)", {0, p[0], p[1], p[2], r.gradient_norm}));
        return;
    }
    report.pane(format_line("(2X,I4,3X,3F8.4,5X,F12.5,8X,F8.5)", {r.step, p[0], p[1], p[2], r.gradient_norm, r.scale}));
}

NewtonParameters newton_parameters_of_settings(const CalculationSettings& settings)
{
    return {settings.eps, settings.Scale, settings.nStep};
}

NewtonOutcome run_newton_search(const DerivativeSource& source, const NewtonParameters& parameters, int code,
                                const NewtonStepWatcher& watcher, Vector3& position, double& value,
                                double& gradient_norm, Matrix3& hessian, int& steps)
{
    // A change of |grad f| below this between compared steps means the search
    // stalls or oscillates: the step cap is halved.
    const double stagnation = property_facts(code).stagnation;
    double scale = parameters.scale;
    steps = 0;

    Vector3 gradient{};
    source(position, value, gradient, hessian);
    gradient_norm = vector_length(gradient);
    if (watcher)
        watcher({0, position, gradient_norm, scale});

    double reference_norm = 0;
    for (int i = 1; i <= parameters.n_step; ++i) {
        Vector3 step{};
        if (!newton_step(hessian, gradient, scale, step))
            return NewtonOutcome::singular_hessian;
        for (int k = 0; k < 3; ++k)
            position[k] -= step[k];
        source(position, value, gradient, hessian);
        gradient_norm = vector_length(gradient);
        steps = i;
        if (watcher && !watcher({i, position, gradient_norm, scale}))
            return NewtonOutcome::stopped;
        if (gradient_norm <= parameters.eps)
            return NewtonOutcome::converged;
        if (i > 1 && std::fabs(gradient_norm - reference_norm) < stagnation)
            scale *= 0.5;
        if (i % 2 == 1)
            reference_norm = gradient_norm;
    }
    return NewtonOutcome::step_limit;
}

bool refine_critical_point(const DerivativeSource& source, const NewtonParameters& parameters,
                           const NewtonStepWatcher& watcher, Vector3& position, double& value, double& gradient_norm,
                           Matrix3& hessian, int& steps)
{
    Vector3 gradient{};
    source(position, value, gradient, hessian);
    gradient_norm = vector_length(gradient);
    const double bound = gradient_norm <= parameters.eps ? parameters.eps : 2.0 * gradient_norm;
    double last_step = HUGE_VAL;
    for (int i = 0;; ++i) {
        Vector3 step{};
        if (!newton_step(hessian, gradient, parameters.scale, step))
            return gradient_norm <= bound;  // degenerate: nothing to refine along
        // Settled where the steps end or stop shrinking: every start of one
        // point then prints the same digits.  A small gradient alone is not
        // enough: in a property's tails it is small everywhere.
        const double length = vector_length(step);
        if (length < SETTLED_STEP || (length < REFINED_STEP && length > 0.5 * last_step) ||
            (length < REFINED_STEP && gradient_norm <= parameters.eps * REFINED_GRADIENT_FACTOR))
            return true;
        last_step = length;
        if (i == MAX_REFINEMENT_STEPS)
            return false;
        for (int k = 0; k < 3; ++k)
            position[k] -= step[k];
        source(position, value, gradient, hessian);
        gradient_norm = vector_length(gradient);
        ++steps;
        if (watcher)
            watcher({steps, position, gradient_norm, parameters.scale});
        if (!(gradient_norm <= bound))
            return false;
    }
}

PointScale measure_point_scale(const DerivativeSource& source, const GradientSource& gradient, double step,
                               const Vector3& position)
{
    // A curvature must stand this far clear of its noise, and the noise be
    // this small a part of the largest curvature, for the type to be true.
    constexpr double CLEAR_OF_NOISE = 10.0;
    constexpr double STEADY_PART = 1e-3;
    constexpr double SMALLEST_PART = 1e-9;  // of the largest: below the rounding of any Hessian
    // Half a unit of the fourth decimal the tables print the eigenvalues
    // with at most: curvatures all below it print as zeros and show no type.
    constexpr double PRINTED_ZERO = 5e-5;
    PointScale scale;
    Vector3 g{};
    Matrix3 hessian;
    source(position, scale.value, g, hessian);
    scale.gradient_norm = vector_length(g);
    Vector3 shift{};
    scale.newton_step = newton_step(hessian, g, HUGE_VAL, shift) ? vector_length(shift) : HUGE_VAL;
    scale.located = scale.newton_step < LOCATED_STEP;
    // The curvatures of the gradient's differences at steps h and 2h,
    // extrapolated: (4 D(h) - D(2h)) / 3.
    Matrix3 differences;
    for (int k = 0; k < 3; ++k) {
        Vector3 d[2]{};
        for (int m = 0; m < 2; ++m) {
            const double h = step * (m + 1);
            Vector3 plus = position, minus = position;
            plus[k] += h;
            minus[k] -= h;
            const Vector3 gp = gradient(plus), gm = gradient(minus);
            for (int i = 0; i < 3; ++i)
                d[m][i] = (gp[i] - gm[i]) / (2.0 * h);
        }
        for (int i = 0; i < 3; ++i)
            differences(i + 1, k + 1) = (4.0 * d[0][i] - d[1][i]) / 3.0;
    }
    for (int i = 1; i <= 3; ++i)
        for (int j = i + 1; j <= 3; ++j)
            differences(i, j) = differences(j, i) = 0.5 * (differences(i, j) + differences(j, i));
    std::array<double, 3> other{};
    analyse_hessian(hessian, scale.lambda);
    analyse_hessian(differences, other);
    double largest = 0, largest_noise = 0;
    for (int k = 0; k < 3; ++k) {
        scale.noise[k] = std::fabs(scale.lambda[k] - other[k]);
        largest = std::max(largest, std::fabs(scale.lambda[k]));
        largest_noise = std::max(largest_noise, scale.noise[k]);
    }
    scale.steady = std::isfinite(largest) && largest_noise <= STEADY_PART * largest;
    scale.distinct = largest >= PRINTED_ZERO;
    for (int k = 0; k < 3; ++k)
        scale.distinct = scale.distinct && std::fabs(scale.lambda[k]) > CLEAR_OF_NOISE * scale.noise[k] &&
                         std::fabs(scale.lambda[k]) > SMALLEST_PART * largest;
    return scale;
}

NewtonOutcome locate_critical_point_newton(const JobInput& input, Vector3& position, double& value,
                                           double& gradient_norm, Matrix3& hessian, int& not_converged, int code)
{
    return locate_critical_point_newton(derivative_source(PropertyEvaluator(input, code)),
                                        newton_parameters_of_settings(input.settings), nullptr, silent_progress(),
                                        position, value, gradient_norm, hessian, not_converged, code);
}

NewtonOutcome locate_critical_point_newton(const DerivativeSource& source, const NewtonParameters& parameters,
                                           JobReport* trace, JobProgress& progress, Vector3& position, double& value,
                                           double& gradient_norm, Matrix3& hessian, int& not_converged, int code)
{
    int steps = 0;
    const NewtonOutcome outcome = run_newton_search(
        source, parameters, code, trace != nullptr ? pane_watcher(*trace, progress) : NewtonStepWatcher{}, position,
        value, gradient_norm, hessian, steps);
    if (outcome == NewtonOutcome::converged)
        not_converged = 0;
    return outcome;
}

DerivativeSource derivative_source(const PropertyEvaluator& evaluator)
{
    return [evaluator](const Vector3& p, double& value, Vector3& gradient, Matrix3& hessian) {
        evaluator.derivatives(p, value, gradient, hessian);
    };
}

void analyse_hessian(Matrix3& matrix, std::array<double, 3>& lambda)
{
    solve_symmetric_eigenproblem(matrix, lambda);  // the error index is not used: the result stands as it is
}
