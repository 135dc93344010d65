// The dipole moment's e.s.d.s for models read from XD and MOLLY files: the
// derivative of each component with respect to a population is the finite
// difference got by moving that population in the file's own text and
// loading the file again (the readers divide by site divisors and multiply
// by multipliers), and the e.s.d.s are sqrt(J C J^T) with those differences.
#include "keldana/loader/session.h"
#include "keldana/properties/centre_of_mass.h"
#include "keldana/properties/dipole_moment.h"
#include "support/refinement_files.h"

#include <gtest/gtest.h>

using namespace refinement_files;

namespace {

constexpr double STEP = 0.01;

std::vector<double> dipole_of_current_model(const std::array<double, 3>& centre)
{
    DipoleMomentTables tables;
    compute_dipole_moment_tables(session().model, centre, tables);
    return {tables.dipole[0], tables.dipole[1], tables.dipole[2]};
}

}  // namespace

TEST(RefinementFileDipoleEsd, IsThePropagationThroughTheFilesPopulations)
{
    for (const RefinementFixture& fixture : FORMALDEHYDE) {
        SCOPED_TRACE(fixture.name);
        RefinementFileModel model(fixture);
        ASSERT_TRUE(model.load()) << model.messages();
        const std::array<double, 3> centre = compute_centre_of_mass(session().model).centre;
        // The monopoles and dipoles, and the quadrupoles, which carry no dipole.
        std::vector<CovarianceParameter> parameters;
        for (const CovarianceParameter& p : population_parameters(session().model))
            if (p.kind <= 21)
                parameters.push_back(p);
        // d[parameter][component]
        const std::vector<std::vector<double>> d =
            model.file_derivatives(parameters, STEP, [&centre] { return dipole_of_current_model(centre); });
        ASSERT_EQ(d.size(), parameters.size()) << model.messages();

        const CovarianceMatrix matrix = random_covariance(parameters, 1.3);
        std::array<double, 3> sigma{};
        compute_dipole_moment_esd(session().model, matrix, centre, sigma[0], sigma[1], sigma[2]);
        for (int r = 0; r < 3; ++r) {
            std::vector<double> column;
            for (const std::vector<double>& of_parameter : d)
                column.push_back(of_parameter[static_cast<std::size_t>(r)]);
            const double want = propagated_esd(matrix, column);
            EXPECT_NEAR(sigma[r], want, 1e-7 * want) << "component " << r;
        }
    }
}
