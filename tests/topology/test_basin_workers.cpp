// Surfaces, basin integrals and trajectories on worker threads give the
// same files and values as one thread; the files they write replace the
// old ones only when complete; the surface file keeps the beta radius and
// loads its complete blocks when cut short; the integration's surface
// radius follows rays traced on the surface itself.
#include "common/job_control.h"
#include "common/safe_write.h"
#include "common/worker_rows.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/interatomic_surface.h"
#include "keldana/topology/surface_file.h"
#include "support/shown_jobs.h"
#include "support/text_files.h"
#include "topology_test_support.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int RHO = 3;
constexpr int LAPLACIAN = 8;
constexpr int KINETIC_ENERGY_DENSITY = 31;

// Carbon and nitrogen 1.16 Angstrom apart along a body diagonal, so no ray
// of the grid passes through their bond point.
std::string carbon_nitrogen()
{
    const double s = 1.16 / std::sqrt(3.0);
    return spherical_atoms_model("Spherical carbon and nitrogen on a diagonal",
                                 {{"C1", 10.0, 10.0, 10.0}, {"N1", 10.0 + s, 10.0 + s, 10.0 + s}}, 20.0, 20.0, 20.0);
}

std::string bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Files in the folder whose names start with a dot: the writers' temporaries.
int temporaries_in(const fs::path& folder)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().rfind('.', 0) == 0;
    return count;
}

class BasinWorkersTest : public TopologyTest {
protected:
    void TearDown() override
    {
        set_worker_thread_count(0);
        set_safe_write_failure_after(-1);
        session().surfaces.ias_present.fill(0);
        TopologyTest::TearDown();
    }

    BasinJobRequest surface_request(const std::string& file) const
    {
        BasinJobRequest request;
        request.mode = BasinJobMode::surfaces;
        request.atoms = {1};
        request.n_theta = 8;
        request.n_phi = 6;
        request.cluster_radius = 4.0;
        request.surface_file = (directory_ / file).string();
        return request;
    }
};

TEST_F(BasinWorkersTest, OneAndFourThreadsGiveTheSameFileAndIntegrals)
{
    struct Outcome {
        std::string file;
        double volume = 0, electrons = 0, laplacian = 0, kinetic = 0;
    };
    auto run = [this](int threads) {
        set_worker_thread_count(threads);
        Outcome outcome;
        // A fresh load empties the table and the radii traced before.
        if (!load_model("cn.kdn", carbon_nitrogen()))
            return outcome;
        const std::string name = "cn" + std::to_string(threads) + ".ias";
        BasinJobRequest request = surface_request(name);
        if (!basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
            return outcome;
        outcome.file = bytes_of(directory_ / name);
        request.mode = BasinJobMode::volume;
        request.n_theta = 16;
        request.n_phi = 24;
        outcome.volume = basin_job_shown(*take_job_input(), request, basin_job_output()).total;
        request.mode = BasinJobMode::property;
        request.code = RHO;
        outcome.electrons = basin_job_shown(*take_job_input(), request, basin_job_output()).total;
        request.code = LAPLACIAN;
        outcome.laplacian = basin_job_shown(*take_job_input(), request, basin_job_output()).total;
        request.code = KINETIC_ENERGY_DENSITY;  // an energy density, by differences of the density
        request.n_theta = 8;
        request.n_phi = 12;
        outcome.kinetic = basin_job_shown(*take_job_input(), request, basin_job_output()).total;
        return outcome;
    };
    const Outcome one = run(1);
    const Outcome four = run(4);
    ASSERT_FALSE(one.file.empty()) << ui_->answers.message_log();
    EXPECT_EQ(one.file, four.file);
    EXPECT_GT(one.volume, 1.0);
    EXPECT_EQ(one.volume, four.volume);
    EXPECT_EQ(one.electrons, four.electrons);
    EXPECT_EQ(one.laplacian, four.laplacian);
    EXPECT_GT(one.kinetic, 0.0);
    EXPECT_EQ(one.kinetic, four.kinetic);
}

TEST_F(BasinWorkersTest, SurfaceFileHoldsTheBetaRadiusOfTheListing)
{
    ASSERT_TRUE(load_model("cn.kdn", carbon_nitrogen()));
    ASSERT_TRUE(basin_job_shown(*take_job_input(), surface_request("cn.ias"), basin_job_output()).completed)
        << ui_->answers.message_log();
    const CriticalPointList& points = session().surface_critical_points;
    ASSERT_EQ(points.cp_count, 1);
    const double beta = points.points[1].distance;
    // Header 11 bytes, then the atom, its label and its position.
    const std::string bytes = bytes_of(directory_ / "cn.ias");
    double start_radius = 0;
    ASSERT_GT(bytes.size(), 11u + 4 + 8 + 24 + 8);
    std::memcpy(&start_radius, bytes.data() + 11 + 4 + 8 + 24, 8);
    EXPECT_EQ(start_radius, beta);
    char printed[16];
    std::snprintf(printed, sizeof printed, "%7.4f", beta);
    EXPECT_TRUE(contains_line(listing_lines(), std::string("BETA sphera radius = ") + printed));
    // The grid misses the bond point: its smallest radius is not the beta radius.
    EXPECT_GT(session().surfaces.ias_start_radius[1] - beta, 1e-4);
}

TEST_F(BasinWorkersTest, FailedWritesLeaveTheOldSurfaceFile)
{
    ASSERT_TRUE(load_model("cn.kdn", carbon_nitrogen()));
    const std::string old_contents = "the surfaces of an earlier run";
    for (long long after : {0LL, 11LL, 200LL}) {
        SCOPED_TRACE(after);
        {
            std::ofstream out(directory_ / "cn.ias", std::ios::binary);
            out << old_contents;
        }
        ui_->answers.messages.clear();
        set_safe_write_failure_after(after);
        basin_job_shown(*take_job_input(), surface_request("cn.ias"), basin_job_output());
        set_safe_write_failure_after(-1);
        EXPECT_EQ(bytes_of(directory_ / "cn.ias"), old_contents);
        EXPECT_EQ(temporaries_in(directory_), 0);
        ASSERT_EQ(ui_->answers.messages.size(), 1u);
        EXPECT_NE(ui_->answers.messages[0].text.find((directory_ / "cn.ias").string()), std::string::npos);
    }
}

TEST_F(BasinWorkersTest, IntegrationRadiusFollowsRaysTracedInAHydrogenBasin)
{
    // A hydrogen atom bonded to a carbon and closed in by three nitrogens.
    ASSERT_TRUE(load_model("h.kdn", spherical_atoms_model("A hydrogen atom in a cage",
                                                          {{"H1", 10.0, 10.0, 10.0},
                                                           {"C1", 10.0, 10.0, 11.09},
                                                           {"N1", 10.0, 12.3, 9.4},
                                                           {"N2", 12.0, 8.85, 9.4},
                                                           {"N3", 8.0, 8.85, 9.4}},
                                                          20.0, 20.0, 20.0)));
    session().settings.calculation.rCut = 4.0;
    InteratomicSurfaceTable& table = session().surfaces;
    table.ias_theta_count = 16;
    table.ias_phi_count = 24;
    const SurfaceRun run =
        surface_shown(*take_job_input(), 1, 16, 24, 0.015, 0.0005, session().surface_critical_points);
    ASSERT_EQ(run.outcome, SurfaceOutcome::completed) << ui_->answers.message_log();
    store_surface_grid(table, 1, run.grid);
    SurfaceRaySearch rays;
    ASSERT_TRUE(prepare_surface_ray_search(*take_job_input(), 1, 0.015, 0.0005, rays));
    EXPECT_EQ(rays.beta_radius, run.beta_radius);

    // Every direction of the integral's rule, a ray of the grid or traced,
    // first crosses the surface where the ray searched alone does.
    AngularRule rule;
    ASSERT_TRUE(build_angular_rule(
        table, 1, 16, 24, DEFAULT_CELL_SPLITS, &rays, [](int, int) { return true; }, rule));
    int closed = 0;
    const size_t stride = std::max<size_t>(1, rule.theta.size() / 50);
    for (size_t d = 0; d < rule.theta.size(); d += stride) {
        const double theta = rule.theta[d], phi = rule.phi[d];
        ASSERT_FALSE(rule.crossings[d].empty()) << theta << " " << phi;
        const Vector3 u{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        // The first crossing of the ray searched alone and probed from the
        // beta sphere to the cluster radius: searched alone from a guess, a
        // ray that leaves the basin and comes back may bracket a later
        // crossing first.
        const std::vector<double> crossings =
            trace_surface_crossings(rays, u, 1.5 * rays.beta_radius, 0.1, rays.beta_radius, 4.0, REENTRANT_PROBE_STEP);
        ASSERT_FALSE(crossings.empty()) << theta << " " << phi;
        const double traced = crossings.front();
        EXPECT_NEAR(rule.crossings[d].front(), traced, 0.01 * traced) << theta << " " << phi;
        closed += traced < 3.0;
    }
    EXPECT_GT(closed, 25);  // most directions meet a neighbour's surface
}

// A job writes its surface file whole or not at all: a file cut inside a
// block or its closing record is damaged and refused, the table left as it
// was, and the refusal names the file and where it ends (the header, from
// its very first byte, or the block).  Cut where a block ends, the file
// reads as one of fewer atoms written before files were closed by their
// record: the layout has no count of its own to tell.
TEST(SurfaceFileCutShort, IsRefusedInsideAnyBlockAndTheTableKept)
{
    SurfaceGrid grid;
    grid.n_theta = 4;
    grid.n_phi = 6;
    grid.start_radius = 0.5;
    grid.radii.assign(5 * 7, 1.25);
    std::ostringstream out;
    write_surface_file_header(out, 4, 6);
    AtomLabel label = blank_text<8>();
    std::memcpy(label.data(), "O1", 2);
    write_surface_block(out, 3, label, {0, 0, 0}, grid);
    write_surface_block(out, 4, label, {1, 1, 1}, grid);
    const SurfaceMadeWith made_with{4.0, 0.0005, 0.015};
    write_surface_file_end(out, 2, made_with);
    const std::string file = out.str();
    const size_t block = 4 + 8 + 24 + 8 + 20 * 8;
    ASSERT_EQ(file.size(), 11 + 2 * block + 32);
    for (size_t end = 0; end <= file.size(); ++end) {
        SCOPED_TRACE(end);
        ScopedScriptedUi ui;
        auto table = std::make_unique<InteratomicSurfaceTable>();
        table->ias_present[7] = 1;
        std::istringstream in(file.substr(0, end));
        const SurfaceFileRead read = read_interatomic_surface_stream(in, "cut.ias", *table);
        if (end == 11 + block || end == 11 + 2 * block || end == file.size()) {
            ASSERT_TRUE(read) << read.refusal.message;
            EXPECT_EQ(table->ias_atoms_read, end == 11 + block ? 1 : 2);
            EXPECT_EQ(read.made_with.known(), end == file.size());
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(table->ias_present[7], 1);
        EXPECT_EQ(table->ias_present[3], 0);
        EXPECT_NE(read.refusal.message.find("cut.ias"), std::string::npos) << read.refusal.message;
        EXPECT_NE(read.refusal.message.find("cut short"), std::string::npos) << read.refusal.message;
        const std::string where = end < 11 ? "ends inside its header (" + std::to_string(end) + " of its 11 bytes)"
                                           : "(block " + std::to_string(read.refusal.line) + ")";
        EXPECT_NE(read.refusal.message.find(where), std::string::npos) << read.refusal.message;
    }
}

// A surface job closes its file with what its surfaces were made with, and
// keeps the surfaces of other atoms the file held only when they were made
// alike: a file holds one grid and one set of settings.
TEST_F(BasinWorkersTest, SurfaceFileKeepsWhatItsSurfacesWereMadeWith)
{
    ASSERT_TRUE(load_model("cn.kdn", carbon_nitrogen()));
    BasinJobRequest request = surface_request("cn.ias");
    request.surface_tolerance = 0.001;
    request.step_factor = 0.02;
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
        << ui_->answers.message_log();
    auto read_back = [this] {
        auto table = std::make_unique<InteratomicSurfaceTable>();
        return read_interatomic_surface_path((directory_ / "cn.ias").string(), *table);
    };
    SurfaceFileRead read = read_back();
    ASSERT_TRUE(read) << read.refusal.message;
    EXPECT_EQ(read.made_with, (SurfaceMadeWith{4.0, 0.001, 0.02}));

    // N1 added alike: both kept, the record counts both.
    request.atoms = {2};
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
        << ui_->answers.message_log();
    read = read_back();
    ASSERT_TRUE(read) << read.refusal.message;
    EXPECT_EQ(read.surfaces, 2);

    // N1 again in another cluster: C1's surface, made in the first, can not
    // stay in the file, which is left as it was.
    const std::string before = bytes_of(directory_ / "cn.ias");
    ui_->answers.messages.clear();
    request.cluster_radius = 5.0;
    EXPECT_FALSE(basin_job_shown(*take_job_input(), request, basin_job_output()).started);
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_NE(
        ui_->answers.messages[0].text.find("holds the surface of atom 1 made with a cluster radius of 4 Ang., "
                                           "an IAS radius tolerance of 0.001 Ang. and an increment factor of "
                                           "0.02, which can not stay in a file of this job's surfaces, made with a "
                                           "cluster radius of 5 Ang."),
        std::string::npos)
        << ui_->answers.messages[0].text;
    EXPECT_EQ(bytes_of(directory_ / "cn.ias"), before);
}

}  // namespace
