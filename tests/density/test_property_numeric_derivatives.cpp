// The central-difference family: its stencils on a density with a known
// gradient and Laplacian, the modes, and a step of 0 in the settings.
#include "keldana/density/numeric_derivatives.h"

#include "keldana/density/property_evaluation.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "test_property_models.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace density_test;

namespace {

// Each test starts from one hydrogen free atom (no core, 1s1, population 1) at the origin of the
// default 20 Å cubic cell; ui_ is a member so that it outlives the load, and the load's message
// log is printed if it fails.
class NumericDerivatives : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestModel layout;
        layout.atoms = {free_atom("H1", 0, "1s1", 1.0)};
        ASSERT_TRUE(load_model(layout, ui_)) << ui_->answers.message_log();
    }
    ScopedScriptedUi ui_;
};

TEST_F(NumericDerivatives, FollowTheHydrogenDensity)
{
    const double pi = std::acos(-1.0);
    const Vector3 p = {0.3, -0.2, 0.4};
    // r is in Å and rb in bohr: sqrt(0.09 + 0.04 + 0.16) = 0.5385 Å, so rb is about 1.018.
    const double r = std::sqrt(0.29), rb = r / A0;
    const double rho_au = std::exp(-2 * rb) / pi;
    Vector3 v{};
    // Mode 1 returns the gradient norm and puts the gradient in v; for ρ = exp(-2r)/π in e/bohr³,
    // |∇ρ| = 2ρ per bohr, and dividing by A0⁴ gives e/Å⁴.
    const double norm = compute_property_gradient_or_laplacian_numeric(*take_job_input(), 1, p[0], p[1], p[2], v, 3);
    EXPECT_NEAR(norm, 2 * rho_au / std::pow(A0, 4), 1e-5 * norm);
    EXPECT_NEAR(v[2], -2 * rho_au / std::pow(A0, 4) * p[2] / r, 1e-5 * norm);
    Vector3 minus{};
    // Mode -1 is expected to give exactly the same norm and the negated vector, so both come from
    // one set of differences.
    EXPECT_EQ(compute_property_gradient_or_laplacian_numeric(*take_job_input(), -1, p[0], p[1], p[2], minus, 3), norm);
    EXPECT_EQ(minus[0], -v[0]);
    // For exp(-2r) the Laplacian ρ'' + 2ρ'/r is ρ(4 - 4/r) in bohr, here about 0.07ρ, divided by
    // A0⁵ to give per Å⁵.
    const double laplacian =
        compute_property_gradient_or_laplacian_numeric(*take_job_input(), 2, p[0], p[1], p[2], v, 3);
    // Second differences of step 2 dr: accurate to a few 1e-4 of the curvatures.
    EXPECT_NEAR(laplacian, rho_au * (4 - 4 / rb) / std::pow(A0, 5), 1e-3 * std::abs(laplacian));

    // Any other mode returns 0 and leaves the sentinel vector as it was.
    Vector3 untouched = {7, 8, 9};
    EXPECT_EQ(compute_property_gradient_or_laplacian_numeric(*take_job_input(), 3, p[0], p[1], p[2], untouched, 3),
              0.0);
    EXPECT_EQ(untouched, (Vector3{7, 8, 9}));

    double value = 0;
    Vector3 g{};
    Matrix3 h;
    compute_property_gradient_hessian_numeric(*take_job_input(), p, value, g, h, 3);
    double analytic_value = 0;
    Vector3 ag{};
    Matrix3 ah;
    evaluate_property_value_gradient_hessian(*take_job_input(), p, analytic_value, ag, ah, 3);
    EXPECT_EQ(value, analytic_value);
    double curvature = 0;
    // The largest analytic Hessian entry sets the scale of the Hessian tolerance, because single
    // entries can be near zero.
    for (double x : ah.v)
        curvature = std::max(curvature, std::abs(x));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(g[i - 1], ag[i - 1], 1e-5 * norm);
        for (int j = 1; j <= 3; ++j) {
            EXPECT_NEAR(h(i, j), ah(i, j), 5e-5 * curvature);
            EXPECT_EQ(h(i, j), h(j, i));
        }
    }
    // Other codes take the numeric path in the value-gradient-Hessian call.
    evaluate_property_value_gradient_hessian(*take_job_input(), p, value, g, h, 24);
    EXPECT_NEAR(value, norm, 1e-5 * norm);
}

TEST_F(NumericDerivatives, AStepOfZeroFallsBackToTheDefault)
{
    // The checks before the restore are EXPECTs, not ASSERTs, so a failed check still lets the
    // shared session step be reset.
    session().settings.calculation.dr = 0.0;
    EXPECT_EQ(numeric_derivative_step(session().settings.calculation), DEFAULT_DR);
    Vector3 v{};
    EXPECT_TRUE(
        std::isfinite(compute_property_gradient_or_laplacian_numeric(*take_job_input(), 2, 0.2, 0.1, 0.3, v, 3)));
    session().settings.calculation.dr = DEFAULT_DR;
}

}  // namespace
