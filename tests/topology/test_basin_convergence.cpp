// How the integral of the Laplacian over a basin of a multipole model
// (which a zero-flux surface makes vanish) converges: as the cells of the
// outer rule are cut more often where the basin's extent jumps, and as the
// surface grid, whose rays the rule takes, tightens.
#include "topology_test_support.h"

#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/angular_cells.h"
#include "keldana/topology/basin_integration.h"
#include "support/sanitizers.h"
#include "support/shown_jobs.h"
#include "support/text_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int LAPLACIAN = 8;
constexpr double A0_SQUARED = 0.529177249 * 0.529177249;  // Angstrom^2 per bohr^2

struct ConvergenceCase {
    const char* name;
    const char* model;  // below the source tree
    int atom;
};

class BasinCellsTest : public TopologyTest {
protected:
    void TearDown() override
    {
        session().surfaces.ias_present.fill(0);
        TopologyTest::TearDown();
    }

    // The case's atom's surface computed on the grid (cluster radius 6 A);
    // the request, turned to the Laplacian's integral over that surface.
    BasinJobRequest laplacian_over_surface(const ConvergenceCase& c, int n_theta, int n_phi)
    {
        BasinJobRequest request;
        request.mode = BasinJobMode::surfaces;
        request.atoms = {c.atom};
        request.n_theta = n_theta;
        request.n_phi = n_phi;
        request.cluster_radius = 6.0;
        request.surface_file = "model.ias";
        EXPECT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
            << ui_->answers.message_log();
        request.mode = BasinJobMode::property;
        request.code = LAPLACIAN;
        return request;
    }
};

TEST_F(BasinCellsTest, LaplacianIntegralSettlesAsTheCellsWhereTheSurfaceJumpsAreCut)
{
    SKIP_WHEN_SANITIZED();
    // C1 of urea with multipoles (its basin is re-entrant: rays leave it and
    // come back) and C1 of the benzoquinone example.
    const ConvergenceCase cases[] = {
        {"urea C1", "tests/fixtures/kdn/urea_basin_multipole.kdn", 1},
        {"benzoquinone C1", "examples/benzoquinone/benzoquinone.kdn", 1},
    };
    const int levels[] = {0, 1, 2};
    constexpr int SETTLED = 2;  // the levels from here on lie near the reference
    constexpr int REFERENCE = 3;
    for (const ConvergenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load_model("model.kdn", file_text(fs::path(KD_SOURCE_DIR) / c.model)));
        BasinJobRequest request = laplacian_over_surface(c, 32, 48);
        auto laplacian_au = [&](int splits) {
            request.cell_splits = splits;
            EXPECT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed);
            return -0.25 * session().basin_results.basin_property_integral[c.atom] * A0_SQUARED;
        };
        const double reference = laplacian_au(REFERENCE);
        std::printf("%s: L(Omega) with cells cut up to %d times: %.3e au\n", c.name, REFERENCE, reference);
        double coarse_error = 0, settled_error = 0;
        for (int level : levels) {
            const double value = laplacian_au(level);
            const double error = std::abs(value - reference);
            std::printf("%s: cut up to %d times: %.3e au, %.1e from the reference\n", c.name, level, value, error);
            double& worst = level < SETTLED ? coarse_error : settled_error;
            worst = std::max(worst, error);
        }
        EXPECT_LT(settled_error, 2.5e-4);
        // The cuts are what brings it there.
        EXPECT_GT(coarse_error, 3.0 * settled_error);
    }
}

TEST_F(BasinCellsTest, LaplacianIntegralFallsTowardsZeroAsTheSurfaceGridTightens)
{
    SKIP_WHEN_SANITIZED();
    // A zero-flux surface makes the Laplacian's integral over its basin
    // vanish: with surfaces and rule of 32 x 48, 64 x 96 and 96 x 120 the
    // integral over the same two basins comes nearer zero at every grid,
    // and within 5e-4 au at the finest.  (Urea's C1 gives 4.6e-4, -4.0e-4
    // and 1.4e-4 au, benzoquinone's 4.9e-4, 3.2e-4 and 3.6e-5.)
    const ConvergenceCase cases[] = {
        {"urea C1", "tests/fixtures/kdn/urea_basin_multipole.kdn", 1},
        {"benzoquinone C1", "examples/benzoquinone/benzoquinone.kdn", 1},
    };
    const int grids[][2] = {{32, 48}, {64, 96}, {96, 120}};
    for (const ConvergenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load_model("model.kdn", file_text(fs::path(KD_SOURCE_DIR) / c.model)));
        std::vector<double> errors;
        for (const auto& grid : grids) {
            const BasinJobRequest request = laplacian_over_surface(c, grid[0], grid[1]);
            ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed);
            const double value = -0.25 * session().basin_results.basin_property_integral[c.atom] * A0_SQUARED;
            std::printf("%s: surfaces and rule of %d x %d: L(Omega) %.3e au\n", c.name, grid[0], grid[1], value);
            errors.push_back(std::abs(value));
        }
        EXPECT_LT(errors[1], errors[0]);
        EXPECT_LT(errors[2], errors[1]);
        EXPECT_LT(errors[2], 5e-4);
    }
}

}  // namespace
