// The outer part of a basin integral where the basin's extent jumps: as the
// cells of its rule are cut more often there, the integral of the
// Laplacian over a basin of a multipole model (which the zero-flux surface
// makes vanish) settles: cut twice it lies within 2.5e-4 au of the value
// cut three times, uncut or cut once several times further.
// (What is left, up to 2e-4 au on urea's C1 and falling no further, is no
// longer the rule's: parts of the basin too thin for the rays' probes are
// found or missed as the directions move.)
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

namespace fs = std::filesystem;

namespace {

constexpr int LAPLACIAN = 8;
constexpr double A0_SQUARED = 0.529177249 * 0.529177249;  // Angstrom^2 per bohr^2

class BasinCellsTest : public TopologyTest {
protected:
    void TearDown() override
    {
        session().surfaces.ias_present.fill(0);
        TopologyTest::TearDown();
    }
};

struct ConvergenceCase {
    const char* name;
    const char* model;  // below the source tree
    int atom;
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
        BasinJobRequest request;
        request.mode = BasinJobMode::surfaces;
        request.atoms = {c.atom};
        request.n_theta = 32;
        request.n_phi = 48;
        request.cluster_radius = 6.0;
        request.surface_file = "model.ias";
        ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
            << ui_->answers.message_log();
        request.mode = BasinJobMode::property;
        request.code = LAPLACIAN;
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

}  // namespace
