// Central-difference derivatives of a property at a point, for the
// properties and the callers that do not use analytic derivatives, of the
// values of evaluate_property_at_point (every code, the energy densities
// included; the energy-density names below are the same routines).  The
// step is dr of the input's CalculationSettings (DEFAULT_DR when it is not a positive
// number, so a fresh install never divides by zero); the stencils of the
// sixth order that critical points are located and printed with take a
// step of their own per property (stencil_step).
#pragma once

#include "keldana/density/crystal_density.h"
#include "keldana/density/job_input.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/model/model_store.h"

// The step the routines below use.
double numeric_derivative_step(const CalculationSettings& settings);

// Value f(r), gradient D_k = (f(r + dr e_k) - f(r - dr e_k)) / (2 dr), and
// the Hessian H(i, j) = (D_i(r + dr e_j) - D_i(r - dr e_j)) / (2 dr) for
// j >= i, mirrored.
void compute_property_gradient_hessian_numeric(const JobInput& input, const Vector3& point, double& value,
                                               Vector3& gradient, Matrix3& hessian, int code,
                                               const EvaluationDomain& domain = {});
void compute_energy_density_gradient_hessian_numeric(const JobInput& input, const Vector3& point, double& value,
                                                     Vector3& gradient, Matrix3& hessian, int code,
                                                     const EvaluationDomain& domain = {});

// Mode +1 or -1: vector(k) = mode (f(r + dr e_k) - f(r - dr e_k)) / (2 dr),
// result |vector|.  Mode 2: vector(k) = (f(r + 2 dr e_k) - 2 f(r)
// + f(r - 2 dr e_k)) / (4 dr^2), result their sum (the Laplacian).  Any
// other mode: 0, the vector untouched.
double compute_property_gradient_or_laplacian_numeric(const JobInput& input, int mode, double x, double y, double z,
                                                      Vector3& vector, int code, const EvaluationDomain& domain = {});
double compute_energy_density_gradient_or_laplacian_numeric(const JobInput& input, int mode, double x, double y,
                                                            double z, Vector3& vector, int code,
                                                            const EvaluationDomain& domain = {});

// The value f(r) of evaluate_property_at_point with the results of modes 1
// and 2 above, their 13 points in one pass: the same three numbers as the
// three calls.
void compute_property_value_gradient_norm_laplacian_numeric(const JobInput& input, double x, double y, double z,
                                                            int code, double& value, double& gradient_norm,
                                                            double& laplacian, const EvaluationDomain& domain = {});

// The step of the stencils below for property `code`: chosen so that
// their error (the step^6 times eighth derivatives) and the rounding of the
// values (over the step^2) both stay far below the printed digits.
double stencil_step(int code);

// Value, gradient and Hessian by stencils of the sixth order with the
// step stencil_step(code), the Hessian also at half that step (and less
// where its change shows an error above 1e-7 of its largest element) and
// extrapolated, of evaluate_property_at_point and of
// evaluate_energy_density_property: for the properties whose derivatives
// the evaluator does not give (the Laplacian's, the energy densities', the
// potential's).
void compute_property_derivatives_by_stencil(const JobInput& input, const Vector3& point, double& value,
                                             Vector3& gradient, Matrix3& hessian, int code,
                                             const EvaluationDomain& domain = {});
void compute_energy_density_derivatives_by_stencil(const JobInput& input, const Vector3& point, double& value,
                                                   Vector3& gradient, Matrix3& hessian, int code,
                                                   const EvaluationDomain& domain = {});

// The gradient of the stencil above alone: the same bits, 18 values.
Vector3 compute_property_gradient_by_stencil(const JobInput& input, const Vector3& point, int code,
                                             const EvaluationDomain& domain = {});
