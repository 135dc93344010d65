// E.s.d.s of the density and its Laplacian: sqrt(d^T C d) times the scale,
// with d the finite-difference derivatives of the density (or Laplacian)
// with respect to each refined parameter, taken by reloading the model with
// the parameter moved.
#include "keldana/density/property_esd.h"

#include "keldana/density/property_evaluation.h"
#include "keldana/density/spherical_harmonics.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "support/random_covariance.h"
#include "test_property_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace density_test;

namespace {

using Parameter = CovarianceParameter;

// The model parameter a covariance parameter stands for.
double& parameter_in(TestModel& layout, const Parameter& p)
{
    // Covariance parameters number atoms from 1 while layout.atoms is indexed from 0, so atom 1 is
    // layout.atoms[0].
    TestAtom& atom = layout.atoms[p.atom - 1];
    // Kind 12 moves the atom's valence population instead of an entry of the population table p.
    if (p.kind == 12)
        return atom.valence_population;
    // Kind 13 leaves l = m = 0, so it moves p[0][4], the l = 0 entry; every other kind is turned
    // into (l, m) by map_multipole_index_to_lm.
    int l = 0, m = 0;
    if (p.kind != 13)
        map_multipole_index_to_lm(p.kind, l, m);
    // Column m + 4 moves m from -4 up to 4 onto columns 0 to 8.
    return atom.p[l][m + 4];
}

// The model used for every derivative and e.s.d. in this suite: the multipole model with CEN
// centring and two cluster cards, which SetUp checks yields six atoms.
TestModel cluster_model()
{
    TestModel layout = multipole_model();
    layout.centring = "CEN                  /P";
    layout.cluster = {"-1  0 0 0  1 2", "1  1 0 0  1 2"};
    return layout;
}

class PropertyEsd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Thirteen {atom, kind} pairs whose order fixes the covariance rows, 1 to 13; {1, 11} has
        // a kind below 12, so its density derivative is expected to be zero.
        parameters_ = {{1, 12}, {1, 13}, {1, 14}, {1, 16}, {1, 19}, {1, 26}, {1, 33},
                       {1, 11}, {2, 12}, {2, 13}, {2, 15}, {2, 20}, {2, 30}};
        points_ = {{0.3, -0.4, 0.5}, {-0.6, 0.2, 0.1}, {1.2, 0.9, -0.3}, {-1.4, -0.8, 0.7}, {2.9, 0.4, 0.2}};
        // d by central differences; the density is linear in each parameter.
        const double h = 0.05;
        // Sized [13 parameters][5 points], each entry holding the density and the Laplacian.
        derivatives_.assign(parameters_.size(), std::vector<std::array<double, 2>>(points_.size()));
        for (std::size_t k = 0; k < parameters_.size(); ++k) {
            std::array<std::vector<std::array<double, 2>>, 2> values;
            for (int side = 0; side < 2; ++side) {
                TestModel layout = cluster_model();
                // Kinds below 12 move nothing, so both sides load the same model and their
                // difference is zero.
                if (parameters_[k].kind >= 12)
                    parameter_in(layout, parameters_[k]) += side == 0 ? h : -h;
                // Side 0 is the parameter plus h and side 1 is the parameter minus h; each side
                // reloads the whole model.
                ASSERT_TRUE(load_model(layout, ui_)) << ui_->answers.message_log();
                // Codes 3 and 8 give the total density and its Laplacian at the point.
                for (const auto& p : points_)
                    values[side].push_back({evaluate_property_at_point(*take_job_input(), p[0], p[1], p[2], 3),
                                            evaluate_property_at_point(*take_job_input(), p[0], p[1], p[2], 8)});
            }
            // With h = 0.05 the divisor is 0.1: (f(+0.05) - f(-0.05)) / 0.1.
            for (std::size_t i = 0; i < points_.size(); ++i)
                for (int c = 0; c < 2; ++c)
                    derivatives_[k][i][c] = (values[0][i][c] - values[1][i][c]) / (2 * h);
        }
        // The unshifted model is loaded last, so every test in this suite evaluates at the
        // reference parameters.
        ASSERT_TRUE(load_model(cluster_model(), ui_));
        ASSERT_EQ(session().model.atoms.atom_count, 6);

        // The matrix is built over the same parameter list, so row k + 1 belongs to
        // parameters_[k].
        matrix_ = random_covariance(parameters_, 1.3);
    }

    // Reference e.s.d. for one point; component 0 is the density and component 1 the Laplacian.
    double expected(std::size_t point, int component) const
    {
        std::vector<double> d;
        for (std::size_t k = 0; k < parameters_.size(); ++k)  // kinds below 12 are not density parameters
            d.push_back(parameters_[k].kind >= 12 ? derivatives_[k][point][component] : 0.0);
        // Entry k of d pairs with parameter k + 1 of the matrix, so the two orders must match.
        return propagated_esd(matrix_, d);
    }

    ScopedScriptedUi ui_;
    std::vector<Parameter> parameters_;
    std::vector<std::array<double, 3>> points_;
    std::vector<std::vector<std::array<double, 2>>> derivatives_;  // [parameter][point][density, Laplacian]
    CovarianceMatrix matrix_;
};

TEST_F(PropertyEsd, EqualsThePropagationOfFiniteDifferenceDerivatives)
{
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const auto& p = points_[i];
        SCOPED_TRACE(i);
        for (std::size_t k = 0; k < parameters_.size(); ++k)
            for (int c = 0; c < 2; ++c) {
                const double want = parameters_[k].kind >= 12 ? derivatives_[k][i][c] : 0.0;
                // Parameters are numbered from 1, hence k + 1; code 17 + c is 17 for the density
                // and 18 for the Laplacian; the 1e-3 inside the tolerance keeps it above zero
                // where the derivative vanishes.
                EXPECT_NEAR(evaluate_property_parameter_derivative(*take_job_input(), matrix_, static_cast<int>(k) + 1,
                                                                   p[0], p[1], p[2], 17 + c),
                            want, 1e-7 * (std::abs(want) + 1e-3))
                    << "parameter " << k << " code " << 17 + c;
            }
        // Each point's e.s.d. must agree with the propagation to a relative 1e-7.
        const double sigma_rho = expected(i, 0), sigma_laplacian = expected(i, 1);
        EXPECT_NEAR(evaluate_property_esd(*take_job_input(), matrix_, p[0], p[1], p[2], 17), sigma_rho,
                    1e-7 * sigma_rho);
        EXPECT_NEAR(evaluate_property_esd(*take_job_input(), matrix_, p[0], p[1], p[2], 18), sigma_laplacian,
                    1e-7 * sigma_laplacian);
    }
    // Through the property codes with the program's matrix.
    session().covariance = matrix_;
    // The same e.s.d. must also come out of the plain property code 17 once the session holds the
    // matrix; the session matrix is reset to empty afterwards so later tests do not see it.
    const auto& p = points_[0];
    EXPECT_NEAR(evaluate_property_at_point(*take_job_input(), p[0], p[1], p[2], 17), expected(0, 0),
                1e-7 * expected(0, 0));
    session().covariance = CovarianceMatrix{};
}

TEST_F(PropertyEsd, GivesZeroWithoutDensityParametersOrOutOfReach)
{
    const auto& p = points_[1];
    CovarianceMatrix only_positions = matrix_;
    // i % 11 gives kinds 1 to 11 (i = 10 gives 11, i = 11 gives 1), all below 12, so no row is a
    // density parameter and the e.s.d. is 0.
    for (int i = 1; i <= only_positions.cov_order; ++i)
        only_positions.cov_kind[i] = 1 + i % 11;
    EXPECT_EQ(evaluate_property_esd(*take_job_input(), only_positions, p[0], p[1], p[2], 17), 0.0);
    CovarianceMatrix unread = matrix_;
    // With esd_available cleared the matrix counts as unread, and the result is 0.
    unread.esd_available = 0;
    EXPECT_EQ(evaluate_property_esd(*take_job_input(), unread, p[0], p[1], p[2], 17), 0.0);
    // Code 3 is the density itself and not an e.s.d. code, so evaluate_property_esd returns 0.
    EXPECT_EQ(evaluate_property_esd(*take_job_input(), matrix_, p[0], p[1], p[2], 3), 0.0);
    // An rCut of 1e-3 leaves the point out of reach of every atom; rCut is then put back to 10.
    session().settings.calculation.rCut = 1e-3;
    EXPECT_EQ(evaluate_property_esd(*take_job_input(), matrix_, p[0], p[1], p[2], 18), 0.0);
    session().settings.calculation.rCut = 10.0;
    // Orders above lPole take no part, in the density as in its e.s.d.
    session().settings.calculation.lPole = 0;
    // Parameter 3 is {1, 14}, a multipole kind that lPole 0 removes; parameter 2 is {1, 13}, the l
    // = 0 term, which lPole 0 keeps.
    EXPECT_EQ(evaluate_property_parameter_derivative(*take_job_input(), matrix_, 3, p[0], p[1], p[2], 17), 0.0);
    EXPECT_NE(evaluate_property_parameter_derivative(*take_job_input(), matrix_, 2, p[0], p[1], p[2], 17), 0.0);
    session().settings.calculation.lPole = 4;
}

}  // namespace
