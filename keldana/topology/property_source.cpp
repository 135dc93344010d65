#include "keldana/topology/property_source.h"

#include "keldana/density/property_table.h"
#include "keldana/density/eigen_solver.h"
#include "keldana/density/energy_densities.h"
#include "keldana/density/numeric_derivatives.h"
#include "keldana/density/property_esd.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/newton_locator.h"

#include <atomic>

namespace {

constexpr long long STENCIL_COST = 55;  // value, 3 x 6 along the axes, 3 x 12 for the mixed derivatives

// Counted from every thread a search locates on.
std::atomic<long long> evaluations{0};

}  // namespace

long long search_evaluation_count() { return evaluations; }

double evaluate_search_property(const JobInput& input, const Vector3& p, int code)
{
    ++evaluations;
    if (is_energy_density(code))
        return evaluate_energy_density_property(input, p[0], p[1], p[2], code);
    return evaluate_property_at_point(input, p[0], p[1], p[2], code);
}

Vector3 evaluate_search_gradient(const JobInput& input, const Vector3& p, int code)
{
    if (property_facts(code).family == PropertyFamily::laplacian) {
        // Its own gradient: central differences of the Laplacian near a
        // core are off by far more than the digits the shell grid prints.
        ++evaluations;
        double value = 0;
        Vector3 g{};
        Matrix3 hessian;
        evaluate_property_value_gradient_hessian(input, p, value, g, hessian, code);
        return g;
    }
    evaluations += 6;
    Vector3 g{};
    if (is_energy_density(code))
        compute_energy_density_gradient_or_laplacian_numeric(input, 1, p[0], p[1], p[2], g, code);
    else
        compute_property_gradient_or_laplacian_numeric(input, 1, p[0], p[1], p[2], g, code);
    return g;
}

void analyse_hessian(Matrix3& matrix, std::array<double, 3>& lambda)
{
    solve_symmetric_eigenproblem(matrix, lambda);  // the error index is not used: the result stands as it is
}

double evaluate_search_esd(const JobInput& input, const Vector3& p, int code)
{
    return evaluate_property_esd(input, p[0], p[1], p[2], code);
}

Vector3 evaluate_total_density_gradient(const JobInput& input, const Vector3& p)
{
    Vector3 g{};
    if (input.settings.numerical_derivatives != 0)
        return evaluate_search_gradient(input, p, 3);
    // The three components in one analytic pass.
    ++evaluations;
    double value = 0;
    evaluate_density_value_gradient(input, p, value, g, 3);
    return g;
}

DerivativeSource property_derivative_source(const JobInput& input, int code)
{
    if (is_energy_density(code))
        return [&input, code](const Vector3& p, double& value, Vector3& gradient, Matrix3& hessian) {
            evaluations += STENCIL_COST;
            compute_energy_density_derivatives_by_stencil(input, p, value, gradient, hessian, code);
        };
    // The densities' and the Laplacian's own derivatives in either mode:
    // differences could only come near them, and across a nucleus's cusp not
    // even that; near a core the Laplacian's curvatures (up to 1e7 e/A^7)
    // would lose the printed digits.
    if ((code < 0 || code > 4) && property_facts(code).family != PropertyFamily::laplacian)
        return [&input, code](const Vector3& p, double& value, Vector3& gradient, Matrix3& hessian) {
            evaluations += STENCIL_COST;
            compute_property_derivatives_by_stencil(input, p, value, gradient, hessian, code);
        };
    return [&input, code](const Vector3& p, double& value, Vector3& gradient, Matrix3& hessian) {
        ++evaluations;
        evaluate_property_value_gradient_hessian(input, p, value, gradient, hessian, code);
    };
}
