// E.s.d.s of the density and its Laplacian for models read from XD and
// MOLLY files.  A covariance matrix of the refinement is about the
// populations as the file gives them, which the readers scale by site
// divisors and multipliers and, for MOLLY's P(3,-3) and P(4,-3), turn over.
// So the derivative the program propagates for each parameter must be the
// finite difference got by moving that value in the file and loading the
// file again, and the e.s.d.s sqrt(J C J^T) with those differences.
#include "keldana/density/property_esd.h"

#include "keldana/density/numeric_helpers.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "support/refinement_files.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace refinement_files;

namespace {

constexpr double STEP = 0.01;  // population units; the density is linear in each

// Points of the bonds and lone pairs where every population counts: the C-H(2)
// bond, off the C-O axis, beside H(2), and one in the molecule's plane of
// neither.
std::vector<Vector3> test_points(const WorkingAtomSet& atoms)
{
    const auto at = [&atoms](int i) { return Vector3{atoms.cart_x[i], atoms.cart_y[i], atoms.cart_z[i]}; };
    const Vector3 c = at(1), o = at(2), h2 = at(4);
    return {{(c[0] + h2[0]) / 2, (c[1] + h2[1]) / 2, (c[2] + h2[2]) / 2},
            {(c[0] + o[0]) / 2 + 0.1, (c[1] + o[1]) / 2 - 0.2, (c[2] + o[2]) / 2 + 0.15},
            {h2[0] + 0.25, h2[1] + 0.1, h2[2] - 0.2},
            {0.2, 1.2, 1.5}};
}

// The density and the Laplacian at every point of the current model, in turn.
std::vector<double> values_at(const std::vector<Vector3>& points)
{
    std::vector<double> values;
    for (const Vector3& p : points) {
        values.push_back(evaluate_property_at_point(*take_job_input(), p[0], p[1], p[2], 3));
        values.push_back(evaluate_property_at_point(*take_job_input(), p[0], p[1], p[2], 8));
    }
    return values;
}

}  // namespace

TEST(RefinementFileEsd, DerivativesAndEsdsAreThoseOfTheFilesPopulations)
{
    for (const RefinementFixture& fixture : FORMALDEHYDE) {
        SCOPED_TRACE(fixture.name);
        RefinementFileModel model(fixture);
        ASSERT_TRUE(model.load()) << model.messages();
        const std::vector<CovarianceParameter> parameters = population_parameters(session().model);
        const std::vector<Vector3> points = test_points(session().model.atoms);
        // d[parameter][2 point + 0 for the density, 1 for the Laplacian]
        const std::vector<std::vector<double>> d =
            model.file_derivatives(parameters, STEP, [&points] { return values_at(points); });
        ASSERT_EQ(d.size(), parameters.size()) << model.messages();

        const CovarianceMatrix matrix = random_covariance(parameters, 1.3);
        int scaled = 0;  // derivatives the readers' changes of the file's values act on
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Vector3& x = points[i];
            SCOPED_TRACE(i);
            for (int c = 0; c < 2; ++c) {
                std::vector<double> column;
                for (std::size_t k = 0; k < parameters.size(); ++k) {
                    const double want = d[k][2 * i + c];
                    const double got = evaluate_property_parameter_derivative(
                        *take_job_input(), matrix, static_cast<int>(k) + 1, x[0], x[1], x[2], 17 + c);
                    EXPECT_NEAR(got, want, 1e-7 * (std::abs(want) + 1e-3))
                        << "atom " << parameters[k].atom << " kind " << parameters[k].kind << " code " << 17 + c;
                    column.push_back(want);
                    const CovarianceParameter& p = parameters[k];
                    scaled += file_parameter_factor(session().model, p.atom, p.kind) != 1.0 && std::abs(want) > 1e-3;
                }
                const double sigma = propagated_esd(matrix, column);
                EXPECT_NEAR(evaluate_property_esd(*take_job_input(), matrix, x[0], x[1], x[2], 17 + c), sigma,
                            1e-7 * sigma);
                // SigRHO and SigLAPL, with the program's matrix.
                session().covariance = matrix;
                EXPECT_NEAR(evaluate_property_at_point(*take_job_input(), x[0], x[1], x[2], 17 + c), sigma,
                            1e-7 * sigma);
                session().covariance = CovarianceMatrix{};
            }
        }
        EXPECT_GT(scaled, 0);
    }
}
