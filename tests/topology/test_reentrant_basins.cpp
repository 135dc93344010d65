// Basins that straight rays from the nucleus leave and enter again, and
// basins left open by the cluster radius.  The re-entrant crystal is urea as
// a promolecule (tests/fixtures/kdn/urea_basin_promolecule.kdn, made by
// urea_basin_make.py): P-42(1)m, two molecules CO(NH2)2 a cell.
#include "topology_test_support.h"

#include "common/worker_rows.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/loader/cluster_commands.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/interatomic_surface.h"
#include "keldana/topology/surface_file.h"
#include "support/sanitizers.h"
#include "support/shown_jobs.h"
#include "support/text_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr int RHO = 3;
constexpr double UREA_ELECTRONS = 32.0;  // a molecule
constexpr int UREA_C1 = 1;
// Sites a cell of C1, O1, N1, H1, H2 (two molecules a cell).
constexpr int SITES_A_CELL[] = {2, 2, 4, 4, 4};
constexpr double CLUSTER_RADIUS = 6.0;

Vector3 ray_direction(double theta, double phi)
{
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

class ReentrantBasinTest : public TopologyTest {
protected:
    void TearDown() override
    {
        session().surfaces.ias_present.fill(0);
        TopologyTest::TearDown();
    }

    bool load_urea()
    {
        const fs::path source = fs::path(KD_SOURCE_DIR) / "tests/fixtures/kdn/urea_basin_promolecule.kdn";
        return load_model("urea.kdn", file_text(source));
    }

    // The cluster a basin job builds around `atom`.
    void build_cluster_around(int atom)
    {
        session().settings.calculation.rCut = CLUSTER_RADIUS;
        StructureModel& model = session().model;
        const Vector3 centre = working_atom_position(model.atoms, atom);
        generate_cluster_images(model, CLUSTER_RADIUS, centre, {}, model.space_group.lattice_type, CLUSTER_AROUND_ATOM);
        ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_CURRENT_LIST_SILENT, model));
    }

    // The atom whose nucleus a path of small uphill steps from p reaches:
    // a tracer of its own, apart from the surface search's.
    static int owner_of(const JobInput& input, Vector3 q)
    {
        const WorkingAtomSet& atoms = input.model.atoms;
        for (int step = 0; step < 100000; ++step) {
            for (int b = 1; b <= atoms.atom_count; ++b)
                if (point_distance(q, working_atom_position(atoms, b)) < 0.05)
                    return b;
            double value = 0;
            Vector3 g{};
            evaluate_density_value_gradient(input, q, value, g, RHO);
            const double norm = std::sqrt(dot_product(g, g));
            for (int k = 0; k < 3; ++k)
                q[k] += 0.001 * g[k] / norm;
        }
        return 0;
    }

    struct CellSums {
        std::vector<double> volume;
        double volume_error_percent = 0, electron_error = 0;  // electrons: a molecule's
    };

    // Surfaces of the five atoms on the grid, then the volumes and the
    // electrons with a 64 x 96 outer rule, summed over the cell.
    CellSums cell_sums(int n_theta, int n_phi)
    {
        CellSums sums;
        BasinJobRequest request;
        request.mode = BasinJobMode::surfaces;
        request.atoms = {1, 2, 3, 4, 5};
        request.n_theta = n_theta;
        request.n_phi = n_phi;
        request.cluster_radius = CLUSTER_RADIUS;
        request.surface_file = "urea.ias";
        EXPECT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
            << ui_->answers.message_log();
        request.n_theta = 64;
        request.n_phi = 96;
        request.mode = BasinJobMode::volume;
        EXPECT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed);
        request.mode = BasinJobMode::property;
        request.code = RHO;
        EXPECT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed);
        const BasinIntegrationResults& results = session().basin_results;
        double volume = 0, electrons = 0;
        for (int a = 1; a <= 5; ++a) {
            sums.volume.push_back(results.basin_volume[a]);
            volume += SITES_A_CELL[a - 1] * results.basin_volume[a];
            electrons += SITES_A_CELL[a - 1] * results.basin_property_integral[a];
        }
        sums.volume_error_percent = 100.0 * (volume / session().model.cell.cell_volume - 1.0);
        sums.electron_error = electrons / 2 - UREA_ELECTRONS;
        return sums;
    }
};

TEST_F(ReentrantBasinTest, RayLeavesTheCarbonBasinAndComesBack)
{
    // From C1 at theta = 15 pi / 32, phi = 14 pi / 24 (a direction of the
    // 32 x 48 grid) the ray leaves the carbon's basin near 1.8 A, crosses a
    // neighbour's and comes back into the carbon's before it leaves for
    // good near 2.4 A.  The search must find all three crossings whatever
    // radius it starts from, and a tracer of its own must see the owners
    // change as they say.
    ASSERT_TRUE(load_urea());
    build_cluster_around(UREA_C1);
    SurfaceRaySearch rays;
    const std::shared_ptr<const JobInput> input = take_job_input();
    ASSERT_TRUE(prepare_surface_ray_search(*input, UREA_C1, 0.015, 0.0005, rays));
    const Vector3 u = ray_direction(15.0 * M_PI / 32.0, 14.0 * M_PI / 24.0);
    const Vector3 centre = working_atom_position(session().model.atoms, UREA_C1);
    std::vector<double> reference;
    for (double guess : {1.0, 1.8, 2.1, 2.35, 3.0}) {
        const std::vector<double> crossings = trace_surface_crossings(rays, u, guess, 0.05, rays.beta_radius, 3.0);
        ASSERT_EQ(crossings.size(), 3u) << "starting from " << guess;
        if (reference.empty())
            reference = crossings;
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(crossings[k], reference[k], 0.001) << "starting from " << guess;
    }
    EXPECT_GT(reference[1] - reference[0], 0.1);
    EXPECT_GT(reference[2] - reference[1], 0.1);
    // Owners between the crossings: C1, a neighbour, C1 again, then not C1.
    const double middles[] = {0.5 * (rays.beta_radius + reference[0]), 0.5 * (reference[0] + reference[1]),
                              0.5 * (reference[1] + reference[2]), reference[2] + 0.05};
    std::vector<int> owners;
    for (double r : middles)
        owners.push_back(owner_of(*input, {centre[0] + r * u[0], centre[1] + r * u[1], centre[2] + r * u[2]}));
    EXPECT_EQ(owners[0], UREA_C1);
    EXPECT_NE(owners[1], UREA_C1);
    EXPECT_NE(owners[1], 0);
    EXPECT_EQ(owners[2], UREA_C1);
    EXPECT_NE(owners[3], UREA_C1);
}

TEST_F(ReentrantBasinTest, PathsEndOnlyWhereTheFinishedSurfaceKnowsTheAtom)
{
    // Carbon's surface on a 16 x 24 grid; where it is smooth the parts of
    // the space it says are in the basin and outside it are checked point
    // by point with the test's own tracer, and the ray that leaves the basin
    // and comes back is traced with and without them to the same crossings.
    ASSERT_TRUE(load_urea());
    constexpr int N_THETA = 16, N_PHI = 24;
    BasinJobRequest request;
    request.mode = BasinJobMode::surfaces;
    request.atoms = {UREA_C1};
    request.n_theta = N_THETA;
    request.n_phi = N_PHI;
    request.cluster_radius = CLUSTER_RADIUS;
    request.surface_file = "urea.ias";
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
        << ui_->answers.message_log();
    const InteratomicSurfaceTable& table = session().surfaces;
    std::vector<double> first;
    for (int j = 0; j <= N_PHI; ++j)
        for (int i = 0; i <= N_THETA; ++i)
            first.push_back(table.radius(i, j, UREA_C1));
    const SurfaceGrid* reach = surface_reach(table, UREA_C1);
    ASSERT_NE(reach, nullptr);
    const auto known = std::make_shared<const KnownBasin>(make_known_basin(N_THETA, N_PHI, first, reach->radii));

    build_cluster_around(UREA_C1);
    const std::shared_ptr<const JobInput> input = take_job_input();
    const Vector3 centre = working_atom_position(session().model.atoms, UREA_C1);
    int inside_cells = 0, outside_cells = 0, checked = 0;
    for (int j = 0; j < N_PHI; ++j)
        for (int i = 0; i < N_THETA; ++i) {
            const size_t cell = static_cast<size_t>(j) * N_THETA + i;
            const Vector3 u = ray_direction((i + 0.5) * M_PI / N_THETA, (j + 0.5) * 2.0 * M_PI / N_PHI);
            auto at = [&](double r) { return Vector3{r * u[0], r * u[1], r * u[2]}; };
            auto point = [&](double r) {
                return Vector3{centre[0] + r * u[0], centre[1] + r * u[1], centre[2] + r * u[2]};
            };
            const double below = known->inside_below[cell], beyond = known->outside_beyond[cell];
            inside_cells += below > 0;
            outside_cells += std::isfinite(beyond);
            // Each side of the unknown band, and within it, as side() says.
            if (below > 0) {
                EXPECT_EQ(known->side(at(0.99 * below), 0.99 * below), 1);
                EXPECT_EQ(known->side(at(1.01 * below), 1.01 * below),
                          std::isfinite(beyond) && 1.01 * below > beyond ? -1 : 0);
            }
            if (std::isfinite(beyond)) {
                EXPECT_EQ(known->side(at(1.01 * beyond), 1.01 * beyond), -1);
            }
            // Every other cell's points go to the tracer.
            if (cell % 2 != 0)
                continue;
            if (below > 0) {
                EXPECT_EQ(owner_of(*input, point(0.99 * below)), UREA_C1) << "cell " << i << ", " << j;
                ++checked;
            }
            if (std::isfinite(beyond)) {
                EXPECT_NE(owner_of(*input, point(1.01 * beyond)), UREA_C1) << "cell " << i << ", " << j;
                ++checked;
            }
        }
    EXPECT_GT(inside_cells, 20);
    EXPECT_GT(outside_cells, 0);
    EXPECT_GT(checked, 10);

    SurfaceRaySearch rays;
    ASSERT_TRUE(prepare_surface_ray_search(*input, UREA_C1, 0.015, 0.0005, rays));
    const Vector3 u = ray_direction(15.0 * M_PI / 32.0, 14.0 * M_PI / 24.0);
    const std::vector<double> plain = trace_surface_crossings(rays, u, 1.8, 0.05, rays.beta_radius, 3.0);
    rays.known = known;
    const std::vector<double> ended = trace_surface_crossings(rays, u, 1.8, 0.05, rays.beta_radius, 3.0);
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(ended.size(), plain.size());
    for (size_t k = 0; k < plain.size(); ++k)
        EXPECT_NEAR(ended[k], plain[k], 0.0005);
}

TEST_F(ReentrantBasinTest, NeighbourBallsLieOutsideTheAtom)
{
    // A path that enters a bonded neighbour's ball ends outside the atom
    // without being traced on.  Points just within each ball of each of
    // urea's atoms, on its axes and diagonals, must belong to another atom
    // by the test's own tracer.
    int balls = 0;
    for (int atom = 1; atom <= 5; ++atom) {
        ASSERT_TRUE(load_urea());
        build_cluster_around(atom);
        const std::shared_ptr<const JobInput> input = take_job_input();
        SurfaceRaySearch rays;
        ASSERT_TRUE(prepare_surface_ray_search(*input, atom, 0.015, 0.0005, rays));
        for (const VerifiedBall& ball : rays.balls.others) {
            ++balls;
            const double r = 0.999 * ball.radius;
            for (int x = -1; x <= 1; ++x)
                for (int y = -1; y <= 1; ++y)
                    for (int z = -1; z <= 1; ++z) {
                        const int axes = std::abs(x) + std::abs(y) + std::abs(z);
                        if (axes == 0 || axes == 2)
                            continue;
                        const double scale = r / std::sqrt(static_cast<double>(axes));
                        const Vector3 q{ball.centre[0] + scale * x, ball.centre[1] + scale * y,
                                        ball.centre[2] + scale * z};
                        EXPECT_NE(owner_of(*input, q), atom) << "atom " << atom << ", ball round " << ball.centre[0]
                                                             << " " << ball.centre[1] << " " << ball.centre[2];
                    }
        }
    }
    EXPECT_GE(balls, 9);  // at least C1's three bonds, O1's one, N1's three, one for each H
}

TEST_F(ReentrantBasinTest, VerifiedBallsHaveAnInwardGradientAllOverTheirSpheres)
{
    // Paths end on entering a verified ball: inside in the atom's own,
    // outside in a neighbour's.  That holds when the gradient points into
    // the ball everywhere on its sphere, so every path that enters stays.
    // Checked here on a grid of directions four times as fine each way as
    // the search's own and placed apart from it, for the balls of every
    // atom's search, in urea as a promolecule and with multipoles.
    for (const char* fixture : {"urea_basin_promolecule.kdn", "urea_basin_multipole.kdn"})
        for (int atom = 1; atom <= 5; ++atom) {
            ASSERT_TRUE(load_model("urea.kdn", file_text(fs::path(KD_SOURCE_DIR) / "tests/fixtures/kdn" / fixture)));
            build_cluster_around(atom);
            const std::shared_ptr<const JobInput> input = take_job_input();
            SurfaceRaySearch rays;
            ASSERT_TRUE(prepare_surface_ray_search(*input, atom, 0.015, 0.0005, rays));
            // The atom's own ball is far from degenerate: over half its
            // distance to the nearest bond point.
            EXPECT_GT(rays.balls.own.radius, 0.5 * rays.beta_radius) << fixture << ", atom " << atom;
            std::vector<VerifiedBall> balls = rays.balls.others;
            balls.push_back(rays.balls.own);
            for (const VerifiedBall& ball : balls) {
                if (!(ball.radius > 0))
                    continue;
                int outward = 0;
                constexpr int N_THETA = 4 * BALL_THETA_POINTS, N_PHI = 4 * BALL_PHI_POINTS;
                for (int i = 0; i < N_THETA; ++i)
                    for (int j = 0; j < N_PHI; ++j) {
                        const Vector3 u = ray_direction((i + 0.37) * M_PI / N_THETA, (j + 0.21) * 2.0 * M_PI / N_PHI);
                        const Vector3 q{ball.centre[0] + ball.radius * u[0], ball.centre[1] + ball.radius * u[1],
                                        ball.centre[2] + ball.radius * u[2]};
                        double value = 0;
                        Vector3 g{};
                        evaluate_density_value_gradient(*input, q, value, g, RHO);
                        outward += !(dot_product(g, u) < 0);
                    }
                EXPECT_EQ(outward, 0) << fixture << ", atom " << atom << ", ball of atom " << ball.atom << ", radius "
                                      << ball.radius;
            }
        }
}

TEST_F(ReentrantBasinTest, RowsOfASymmetricSiteAreSearchedOnceAndHoldTheirImagesRays)
{
    // C1 sits on a site of symmetry mm2 whose two-fold axis is z: on a
    // grid of 48 rows, phi and phi + pi and their mirror images are one
    // row, 11 sets of four and two pairs on the mirror planes.  N1's site
    // has one mirror: 23 pairs and the two rows in the plane.  Along an
    // image row a ray traced on its own crosses where its row's ray does.
    ASSERT_TRUE(load_urea());
    for (const auto& [atom, rows_kept] : {std::pair{UREA_C1, 13}, std::pair{3, 25}}) {
        build_cluster_around(atom);
        const std::shared_ptr<const JobInput> input = take_job_input();
        const Vector3 centre = working_atom_position(session().model.atoms, atom);
        const std::vector<int> rows = symmetric_rows(*input, centre, 48);
        ASSERT_EQ(rows.size(), 48u);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&, first = 0](int j) mutable { return j == first++; }),
                  rows_kept)
            << "atom " << atom;
        if (atom == UREA_C1)
            for (int j = 0; j < 48; ++j)
                EXPECT_EQ(rows[static_cast<size_t>(j)], rows[static_cast<size_t>((j + 24) % 48)]) << j;
        SurfaceRaySearch rays;
        ASSERT_TRUE(prepare_surface_ray_search(*input, atom, 0.015, 0.0005, rays));
        int checked = 0;
        for (int j = 1; j < 48 && checked < 3; j += 7) {
            const int own = rows[static_cast<size_t>(j)];
            if (own == j)
                continue;
            const double theta = M_PI / 3;
            const auto image =
                trace_surface_crossings(rays, ray_direction(theta, j * M_PI / 24), 1.3, 0.05, rays.beta_radius, 3.0);
            const auto original =
                trace_surface_crossings(rays, ray_direction(theta, own * M_PI / 24), 1.3, 0.05, rays.beta_radius, 3.0);
            ASSERT_EQ(image.size(), original.size()) << "row " << j;
            for (size_t k = 0; k < image.size(); ++k)
                EXPECT_NEAR(image[k], original[k], 0.001) << "row " << j;
            ++checked;
        }
        EXPECT_EQ(checked, 3);
    }
}

TEST_F(ReentrantBasinTest, CellSumsAgreeAtTwoGridsAndTheListingCountsReentrantRays)
{
    SKIP_WHEN_SANITIZED();
    // The five basins of a molecule fill half the cell and hold the
    // molecule's 32 electrons at 32 x 48 and at 64 x 96, and each atom's
    // volume is the same at both grids: when one crossing was searched per
    // ray, which crossing of H1's re-entrant rays it found depended on the
    // grid (1.03 or 1.35 A), and H1's volume by 1.5 %.
    ASSERT_TRUE(load_urea());
    const CellSums coarse = cell_sums(32, 48);
    int reentrant = 0;
    for (const std::string& line : listing_lines())
        if (line.rfind("Directions in which the ray re-enters the basin =", 0) == 0)
            reentrant += std::stoi(line.substr(line.find('=') + 1));
    EXPECT_GT(reentrant, 0);
    const CellSums fine = cell_sums(64, 96);
    for (const CellSums& sums : {coarse, fine}) {
        EXPECT_NEAR(sums.volume_error_percent, 0.0, 0.3);
        EXPECT_NEAR(sums.electron_error, 0.0, 0.01);
    }
    // The finer grid's sum lies within 0.1 % of the cell (-0.07 %) once its
    // directions take the surface's own rays: radii interpolated between
    // them fell short where the surface bulges, and lost 0.1 % besides.
    EXPECT_NEAR(fine.volume_error_percent, 0.0, 0.1);
    for (size_t a = 0; a < 5; ++a)
        EXPECT_NEAR(coarse.volume[a], fine.volume[a], 0.01 * fine.volume[a]) << "atom " << a + 1;
}

// Surfaces made, saved and read back in a fresh session (the model loaded
// again) are the same surfaces: each basin's volume is the one the
// computed surfaces gave, to the last bit.  Read from a file that keeps
// each ray's first crossing only (blocks and closing record, as older
// builds wrote), the re-entrant basins integrate otherwise: the test
// prints both beside the computed volume.
TEST_F(ReentrantBasinTest, SurfacesReadBackInAFreshSessionGiveTheVolumesTheyGaveWhenComputed)
{
    SKIP_WHEN_SANITIZED();
    const struct {
        const char* name;
        const char* file;   // of its surfaces
        const char* model;  // below the source tree
        std::vector<int> atoms;
    } cases[] = {
        {"urea, multipoles", "urea_multipole", "tests/fixtures/kdn/urea_basin_multipole.kdn", {1, 2, 3, 4, 5}},
        {"urea, promolecule", "urea_promolecule", "tests/fixtures/kdn/urea_basin_promolecule.kdn", {1, 4}},
        {"cyanogen", "cyanogen", "examples/cyanogen/cyanogen.kdn", {1, 2}},
        {"benzoquinone", "benzoquinone", "examples/benzoquinone/benzoquinone.kdn", {1, 3}},
    };
    double first_only_off = 0;  // the largest share a volume moved by without the record
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string model = file_text(fs::path(KD_SOURCE_DIR) / c.model);
        ASSERT_TRUE(load_model("model.kdn", model));
        BasinJobRequest request;
        request.mode = BasinJobMode::surfaces;
        request.atoms = c.atoms;
        request.n_theta = 8;
        request.n_phi = 12;
        request.cluster_radius = CLUSTER_RADIUS;
        request.surface_tolerance = 0.001;
        request.step_factor = 0.02;
        const fs::path saved = directory_ / (std::string(c.file) + ".ias");
        request.surface_file = saved.string();
        ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
            << ui_->answers.message_log();
        // A rule finer than the surfaces: rays between theirs are traced
        // (the cells are not cut, to keep it short).
        request.mode = BasinJobMode::volume;
        request.n_theta = 16;
        request.n_phi = 24;
        request.cell_splits = 0;
        const auto volumes = [&] {
            EXPECT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
                << ui_->answers.message_log();
            std::vector<double> v;
            for (int a : c.atoms)
                v.push_back(session().basin_results.basin_volume[a]);
            return v;
        };
        const std::vector<double> computed = volumes();

        // A fresh session: the model loaded again, the file read, the job
        // set up from what the file says the surfaces were made with.
        const auto read_back = [&](const fs::path& file) {
            EXPECT_TRUE(load_model("model.kdn", model));
            const SurfaceFileRead read = read_interatomic_surface_path(file.string(), session().surfaces);
            EXPECT_TRUE(read) << read.refusal.message;
            BasinJobRequest again = request;
            again.cluster_radius = read.made_with.cluster_radius;
            again.surface_tolerance = read.made_with.surface_tolerance;
            again.step_factor = read.made_with.step_factor;
            request = again;
            return read;
        };
        const SurfaceFileRead read = read_back(saved);
        EXPECT_EQ(read.with_crossings, static_cast<int>(c.atoms.size()));
        EXPECT_EQ(read.made_with, (SurfaceMadeWith{CLUSTER_RADIUS, 0.001, 0.02}));
        const std::vector<double> again = volumes();

        const std::string whole = file_text(saved);
        const size_t block = 4 + 8 + 3 * 8 + 8 + (9 + 11 * 7) * 8;
        {
            std::ofstream older(directory_ / "first_only.ias", std::ios::binary);
            older << whole.substr(0, 11 + c.atoms.size() * block) << whole.substr(whole.size() - 32);
        }
        EXPECT_EQ(read_back(directory_ / "first_only.ias").with_crossings, 0);
        const std::vector<double> first_only = volumes();
        for (size_t k = 0; k < c.atoms.size(); ++k) {
            std::printf(
                "%s atom %d: volume computed %.6f, read back %.6f (%+.2e %%), first crossings only %.6f "
                "(%+.3f %%)\n",
                c.name, c.atoms[k], computed[k], again[k], 100.0 * (again[k] / computed[k] - 1.0), first_only[k],
                100.0 * (first_only[k] / computed[k] - 1.0));
            EXPECT_EQ(again[k], computed[k]) << "atom " << c.atoms[k];
            first_only_off = std::max(first_only_off, std::abs(first_only[k] / computed[k] - 1.0));
        }
    }
    // Benzoquinone's C3 moves by 0.1 % (8 x 12): the record is what keeps it.
    EXPECT_GT(first_only_off, 1e-4);
}

// A surface job that writes its file anew keeps the surfaces of the other
// atoms it held, and their every crossing with them.
TEST_F(ReentrantBasinTest, AJobWritingItsFileAnewKeepsTheOtherSurfacesCrossings)
{
    ASSERT_TRUE(load_urea());
    BasinJobRequest request;
    request.mode = BasinJobMode::surfaces;
    request.atoms = {UREA_C1};  // rays that leave its basin and come back
    request.n_theta = 32;
    request.n_phi = 48;
    request.cluster_radius = CLUSTER_RADIUS;
    request.surface_file = (directory_ / "kept.ias").string();
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
        << ui_->answers.message_log();
    ASSERT_NE(surface_crossings(session().surfaces, UREA_C1), nullptr);
    const std::vector<std::vector<double>> c1 = *surface_crossings(session().surfaces, UREA_C1);
    const double c1_start = session().surfaces.ias_start_radius[UREA_C1];
    request.atoms = {4};
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
        << ui_->answers.message_log();

    ASSERT_TRUE(load_urea());
    const SurfaceFileRead read = read_interatomic_surface_path(request.surface_file, session().surfaces);
    ASSERT_TRUE(read) << read.refusal.message;
    EXPECT_EQ(read.surfaces, 2);
    EXPECT_EQ(read.with_crossings, 2);
    ASSERT_NE(surface_crossings(session().surfaces, UREA_C1), nullptr);
    EXPECT_EQ(*surface_crossings(session().surfaces, UREA_C1), c1);
    EXPECT_EQ(session().surfaces.ias_start_radius[UREA_C1], c1_start);
    size_t reentrant = 0;
    for (const std::vector<double>& ray : c1)
        reentrant += ray.size() > 1;
    EXPECT_GT(reentrant, 0u);
}

TEST_F(ReentrantBasinTest, ProgressMovesWhileTheSurfaceIsTracedForTheIntegral)
{
    // Outside the beta sphere the integral first traces the rays where the
    // surface is steep or re-enters, most of its time on urea: the bar must
    // move then, not only once the radial sums begin, and the Theta and Phi
    // lines show the directions traced.
    ASSERT_TRUE(load_urea());
    BasinJobRequest request;
    request.mode = BasinJobMode::surfaces;
    request.atoms = {UREA_C1};
    request.n_theta = 16;
    request.n_phi = 24;
    request.cluster_radius = CLUSTER_RADIUS;
    request.surface_file = "urea.ias";
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
        << ui_->answers.message_log();
    long long integrand_at_outside = -1;
    int percent_while_tracing = 0;
    std::set<std::string> lines_while_tracing[2];  // Theta, Phi
    size_t calls_seen = 0;
    ui_->on_pump = [&] {
        const size_t calls_before = calls_seen;
        calls_seen = ui_->progress_calls.size();
        if (!ui_->progress_open || ui_->progress_titles.back().find("outside BETA") == std::string::npos)
            return;
        if (integrand_at_outside < 0)
            integrand_at_outside = basin_integrand_count();
        if (basin_integrand_count() != integrand_at_outside)
            return;
        percent_while_tracing = std::max(percent_while_tracing, ui_->last_percent);
        for (size_t k = calls_before; k < calls_seen; ++k) {
            const ProgressCall& call = ui_->progress_calls[k];
            if (call.kind == ProgressCall::line && (call.number == 1 || call.number == 2))
                lines_while_tracing[call.number - 1].insert(call.text);
        }
    };
    request.mode = BasinJobMode::volume;
    request.n_theta = 64;
    request.n_phi = 96;
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed);
    ui_->on_pump = nullptr;
    EXPECT_GE(integrand_at_outside, 0);
    EXPECT_GT(percent_while_tracing, 0);
    EXPECT_GT(lines_while_tracing[0].size(), 2u);
    EXPECT_GT(lines_while_tracing[1].size(), 2u);
}

TEST_F(ReentrantBasinTest, OpenBasinStopsAtTheClusterRadius)
{
    // Two equal spherical atoms alone: the surface is the plane halfway
    // between them, and every other direction is open, so the basin within
    // a cluster radius R is the ball of R less its cap beyond the plane.
    // Every radius stays within R (a search that started its rays beyond
    // R once gave radii of 12 A for R = 4).
    const double bond = 1.1, radius = 3.0;
    ASSERT_TRUE(load_model("n2.kdn", spherical_atoms_model("Two nitrogen atoms",
                                                           {{"N1", 10.0, 10.0, 10.0}, {"N2", 10.0, 10.0, 10.0 + bond}},
                                                           20.0, 20.0, 20.0)));
    BasinJobRequest request;
    request.mode = BasinJobMode::surfaces;
    request.atoms = {1};
    request.n_theta = 16;
    request.n_phi = 24;
    request.cluster_radius = radius;
    request.surface_file = (directory_ / "n2.ias").string();
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed)
        << ui_->answers.message_log();
    const InteratomicSurfaceTable& table = session().surfaces;
    for (int j = 0; j <= 24; ++j)
        for (int i = 0; i <= 16; ++i)
            EXPECT_LE(table.radius(i, j, 1), radius) << i << ", " << j;
    // The rim where the plane meets the ball needs a fine outer rule.
    request.mode = BasinJobMode::volume;
    request.n_theta = 64;
    request.n_phi = 96;
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed);
    const double cap = radius - 0.5 * bond;
    const double expected = 4.0 / 3.0 * M_PI * std::pow(radius, 3) - M_PI * cap * cap * (3.0 * radius - cap) / 3.0;
    EXPECT_NEAR(session().basin_results.basin_volume[1], expected, 0.005 * expected);
    EXPECT_FALSE(
        contains_line(listing_lines(), "  Surface of N1     from a file: one crossing per grid direction assumed"));

    // Read back from its file, the surface keeps every crossing and gives
    // the same volume; from a file without them (as older builds wrote:
    // the block and the closing record) it no longer knows where its rays
    // re-enter, and the integral says so.
    const double computed = session().basin_results.basin_volume[1];
    ASSERT_TRUE(read_interatomic_surface_path(request.surface_file, session().surfaces));
    EXPECT_NE(surface_reach(session().surfaces, 1), nullptr);
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed);
    EXPECT_EQ(session().basin_results.basin_volume[1], computed);
    EXPECT_FALSE(
        contains_line(listing_lines(), "  Surface of N1     from a file: one crossing per grid direction assumed"));
    const std::string whole = file_text(request.surface_file);
    const size_t block = 4 + 8 + 3 * 8 + 8 + (17 + 23 * 15) * 8;
    {
        std::ofstream older(directory_ / "older.ias", std::ios::binary);
        older << whole.substr(0, 11 + block) << whole.substr(whole.size() - 32);
    }
    ASSERT_TRUE(read_interatomic_surface_path((directory_ / "older.ias").string(), session().surfaces));
    EXPECT_EQ(surface_reach(session().surfaces, 1), nullptr);
    ASSERT_TRUE(basin_job_shown(*take_job_input(), request, basin_job_output()).completed);
    EXPECT_NEAR(session().basin_results.basin_volume[1], expected, 0.005 * expected);
    EXPECT_TRUE(
        contains_line(listing_lines(), "  Surface of N1     from a file: one crossing per grid direction assumed"));
}

}  // namespace
