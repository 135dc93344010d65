// The one door through which every job asks for a property: a job input, a
// property code and a domain (the cluster, or the crystal near a point)
// make an evaluator, and every map, profile, critical-point search and its
// crystal check, shell search, bond path, trajectory, surface and basin
// integral asks it for values, gradients and Hessians.  What a code is and
// how it is differentiated is the property table's (property_table.h); so
// one property is one number at one point, whichever job asks.
//
// An evaluator holds references: the input it was made from must outlive
// it.  Every member only reads, so the workers of a job may share one.
#pragma once

#include "keldana/density/crystal_density.h"
#include "keldana/density/job_input.h"
#include "keldana/density/numeric_helpers.h"

#include <cstddef>

class PropertyEvaluator {
public:
    PropertyEvaluator(const JobInput& input, int code, const EvaluationDomain& domain = {});

    const JobInput& input() const { return *input_; }
    int code() const { return code_; }
    const EvaluationDomain& domain() const { return domain_; }

    // The same property in the crystal near `point` (crystal_domain).
    PropertyEvaluator in_crystal_near(const CrystalDensity& crystal, const Vector3& point) const;

    // The value at a point, and at many points (the same bits as one by one).
    double value(const Vector3& point) const;
    void values(const Vector3* points, std::size_t count, double* out) const;

    // The gradient, and the value with gradient and Hessian (column by
    // column), by the code's own rule of the table; the gradient is the
    // same alone as with the Hessian.
    Vector3 gradient(const Vector3& point) const;
    void derivatives(const Vector3& point, double& value, Vector3& gradient, Matrix3& hessian) const;

    // Whether some term of the property reaches the point: where none does
    // a property of finite reach is only its floors, flat, and a search
    // finds nothing true there.
    bool reaches(const Vector3& point) const;

private:
    const JobInput* input_;
    int code_;
    EvaluationDomain domain_;
};

// Values and derivatives asked of the evaluators one point at a time so far
// (the critical-point searches), for the benchmarks: a value counts 1, a
// stencil's gradient and Hessian 91 (two steps), an analytic one 1 (one pass).  The
// batches of values() and the gradients of paths and surfaces, which keep
// counts of their own, are not counted.
long long property_evaluation_count();
