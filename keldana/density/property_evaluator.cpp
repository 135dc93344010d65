#include "keldana/density/property_evaluator.h"

#include "keldana/density/numeric_derivatives.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_table.h"

#include <atomic>

namespace {

// The stencil at the property's step and at half of it: 55 points each
// (value, 3 x 6 along the axes, 3 x 12 for the mixed derivatives), of
// which the centre, the six at one step along the axes and the twelve of
// the mixed derivatives at one step are shared.  A further halving near a
// nucleus adds 55 points less 19 again, not counted here.
constexpr long long STENCIL_COST = 91;

// Counted from every thread that evaluates.
std::atomic<long long> evaluations{0};

bool by_stencil(int code)
{
    return property_facts(code).derivatives == PropertyDerivatives::stencil;
}

}  // namespace

long long property_evaluation_count()
{
    return evaluations.load(std::memory_order_relaxed);
}

PropertyEvaluator::PropertyEvaluator(const JobInput& input, int code, const EvaluationDomain& domain)
    : input_(&input), code_(code), domain_(domain)
{}

PropertyEvaluator PropertyEvaluator::in_crystal_near(const CrystalDensity& crystal, const Vector3& point) const
{
    return PropertyEvaluator(*input_, code_, crystal_domain(crystal, point));
}

double PropertyEvaluator::value(const Vector3& point) const
{
    evaluations.fetch_add(1, std::memory_order_relaxed);
    return evaluate_property_at_point(*input_, point[0], point[1], point[2], code_, domain_);
}

void PropertyEvaluator::values(const Vector3* points, std::size_t count, double* out) const
{
    // Not counted: the rows of maps and integrals keep counts of their own,
    // and one counter shared by every worker would stall them.
    evaluate_property_at_points(*input_, points, count, code_, out, domain_);
}

Vector3 PropertyEvaluator::gradient(const Vector3& point) const
{
    // Not counted: the paths and surfaces that follow gradients on every
    // worker would share one counter on every step.
    return evaluate_property_gradient(*input_, point, code_, domain_);
}

void PropertyEvaluator::derivatives(const Vector3& point, double& value, Vector3& gradient, Matrix3& hessian) const
{
    evaluations.fetch_add(by_stencil(code_) ? STENCIL_COST : 1, std::memory_order_relaxed);
    evaluate_property_value_gradient_hessian(*input_, point, value, gradient, hessian, code_, domain_);
}

bool PropertyEvaluator::reaches(const Vector3& point) const
{
    return property_reaches_point(*input_, point, code_, domain_);
}
