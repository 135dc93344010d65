#include "keldana/density/eigen_solver.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/topology/newton_locator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int MAX_TRUST_STEPS = 100;
constexpr int MAX_STEPS_WITHOUT_PROGRESS = 25;  // capped steps that do not lower |grad f|
constexpr double SMALLEST_TRUST_RADIUS = 1e-9;  // Angstrom: below this no step makes progress
constexpr double LARGEST_TRUST_FACTOR = 8.0;    // of the first radius
constexpr double ACCEPTED_RATIO = 1e-4;         // of the predicted decrease
constexpr int SHIFT_ITERATIONS = 200;

// The step of the model |g + H s|^2 within the trust radius, in the
// eigenbasis of H (c = V^T g): s_k = -lambda_k c_k / (lambda_k^2 + mu), the
// Newton step (mu = 0) when it is finite and inside, else mu > 0 with
// |s| = radius (|s| falls as mu grows: bisection on a logarithmic scale).
std::array<double, 3> model_step(const std::array<double, 3>& lambda, const std::array<double, 3>& c, double radius)
{
    const auto step = [&](double mu) {
        std::array<double, 3> s{};
        for (int k = 0; k < 3; ++k) {
            const double denominator = lambda[k] * lambda[k] + mu;
            s[k] = denominator > 0.0 ? -lambda[k] * c[k] / denominator : 0.0;
        }
        return s;
    };
    const auto length = [](const std::array<double, 3>& s) { return std::hypot(s[0], s[1], s[2]); };
    std::array<double, 3> s = step(0.0);
    bool newton = true;
    for (int k = 0; k < 3; ++k)
        newton = newton && lambda[k] != 0.0;
    if (newton && length(s) <= radius)
        return s;
    double low = 0.0, high = 1.0;
    while (length(step(high)) > radius && high < 1e300)
        high *= 16.0;
    for (int i = 0; i < SHIFT_ITERATIONS && high - low > 1e-12 * high; ++i) {
        const double mu = low > 0.0 ? std::sqrt(low * high) : 0.5 * high;
        (length(step(mu)) > radius ? low : high) = mu;
    }
    return step(high);
}

}  // namespace

namespace {

// Newton steps whose length is cut to `cap` along their own direction: the
// cap of each component and its halving make a full Newton search creep
// when it oscillates, while the point is often within a few such steps.
NewtonOutcome run_capped_newton(const DerivativeSource& source, const NewtonParameters& parameters,
                                const NewtonStepWatcher& watcher, double max_distance, const Vector3& start,
                                Vector3& position, double& value, Vector3& gradient, double& gradient_norm,
                                Matrix3& hessian, int& steps)
{
    const double cap = parameters.scale > 0.0 ? parameters.scale : 0.05;
    double best = gradient_norm;
    int best_step = 0;
    for (int i = 0; i < MAX_TRUST_STEPS; ++i) {
        if (gradient_norm <= parameters.eps)
            return NewtonOutcome::converged;
        if (gradient_norm < best) {
            best = gradient_norm;
            best_step = i;
        } else if (i - best_step > MAX_STEPS_WITHOUT_PROGRESS) {
            return NewtonOutcome::step_limit;  // wandering off, as into the empty space round the cluster
        }
        Matrix3 inverse = hessian;
        if (!invert_3x3_matrix_keep_copy(inverse) || !std::isfinite(gradient_norm))
            return NewtonOutcome::singular_hessian;
        Vector3 step{};
        for (int k = 1; k <= 3; ++k)
            for (int j = 1; j <= 3; ++j)
                step[k - 1] -= inverse(k, j) * gradient[j - 1];
        const double length = vector_length(step);
        if (!std::isfinite(length))
            return NewtonOutcome::singular_hessian;
        const bool settled = length < parameters.settled_step;
        const double factor = length > cap ? cap / length : 1.0;
        Vector3 trial = position;
        for (int k = 0; k < 3; ++k)
            trial[k] += factor * step[k];
        if (max_distance > 0.0 && point_distance(trial, start) > max_distance)
            return NewtonOutcome::step_limit;
        position = trial;
        source(position, value, gradient, hessian);
        gradient_norm = vector_length(gradient);
        ++steps;
        if (watcher && !watcher({steps, position, gradient_norm, cap}))
            return NewtonOutcome::stopped;
        if (settled)
            return NewtonOutcome::converged;
    }
    return gradient_norm <= parameters.eps ? NewtonOutcome::converged : NewtonOutcome::step_limit;
}

}  // namespace

NewtonOutcome continue_with_trust_region(const DerivativeSource& source, const NewtonParameters& parameters,
                                         const NewtonStepWatcher& watcher, double max_distance, Vector3& position,
                                         double& value, double& gradient_norm, Matrix3& hessian, int& steps)
{
    const Vector3 start = position;
    Vector3 gradient{};
    source(position, value, gradient, hessian);
    gradient_norm = vector_length(gradient);
    // Capped Newton steps first; where they fail (a singular Hessian, a
    // search that wanders), steps that must lower |grad f| from the start.
    {
        Vector3 p = position, g = gradient;
        double v = value, norm = gradient_norm;
        Matrix3 h = hessian;
        int taken = steps;
        const NewtonOutcome outcome =
            run_capped_newton(source, parameters, watcher, max_distance, start, p, v, g, norm, h, taken);
        if (outcome == NewtonOutcome::converged || outcome == NewtonOutcome::stopped) {
            position = p;
            value = v;
            gradient_norm = norm;
            hessian = h;
            steps = taken;
            return outcome;
        }
        steps = taken;
    }
    const double first_radius = parameters.scale > 0.0 ? parameters.scale : 0.05;
    double radius = first_radius;
    for (int i = 0; i < MAX_TRUST_STEPS; ++i) {
        if (gradient_norm <= parameters.eps)
            return NewtonOutcome::converged;
        if (radius < SMALLEST_TRUST_RADIUS || !std::isfinite(gradient_norm))
            return NewtonOutcome::step_limit;
        Matrix3 vectors = hessian;
        std::array<double, 3> lambda{};
        solve_symmetric_eigenproblem(vectors, lambda);
        std::array<double, 3> c{};
        for (int k = 0; k < 3; ++k)
            c[k] = vectors(1, k + 1) * gradient[0] + vectors(2, k + 1) * gradient[1] + vectors(3, k + 1) * gradient[2];
        const std::array<double, 3> s = model_step(lambda, c, radius);
        // The decrease of |g|^2 / 2 the linear model of g predicts.
        double predicted = 0;
        for (int k = 0; k < 3; ++k)
            predicted += 0.5 * (c[k] * c[k] - std::pow(c[k] + lambda[k] * s[k], 2));
        Vector3 trial = position;
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3; ++k)
                trial[row] += vectors(row + 1, k + 1) * s[k];
        const double length = std::hypot(s[0], s[1], s[2]);
        // The full Newton step's length (infinite on a zero eigenvalue).
        const double newton_length = std::hypot(c[0] / lambda[0], c[1] / lambda[1], c[2] / lambda[2]);
        if (newton_length < parameters.settled_step)
            return NewtonOutcome::converged;
        if (max_distance > 0.0 && point_distance(trial, start) > max_distance)
            return NewtonOutcome::step_limit;  // the point sought lies farther than asked for
        double trial_value = 0;
        Vector3 trial_gradient{};
        Matrix3 trial_hessian;
        source(trial, trial_value, trial_gradient, trial_hessian);
        const double trial_norm = vector_length(trial_gradient);
        const double actual = 0.5 * (gradient_norm * gradient_norm - trial_norm * trial_norm);
        const double ratio = predicted > 0.0 ? actual / predicted : -1.0;
        if (ratio > ACCEPTED_RATIO && std::isfinite(trial_norm)) {
            position = trial;
            value = trial_value;
            gradient = trial_gradient;
            hessian = trial_hessian;
            gradient_norm = trial_norm;
        }
        if (ratio < 0.25)
            radius = 0.25 * length;
        else if (ratio > 0.75 && length > 0.99 * radius)
            radius = std::min(2.0 * radius, LARGEST_TRUST_FACTOR * first_radius);
        ++steps;
        if (watcher && !watcher({steps, position, gradient_norm, radius}))
            return NewtonOutcome::stopped;
    }
    return gradient_norm <= parameters.eps ? NewtonOutcome::converged : NewtonOutcome::step_limit;
}
