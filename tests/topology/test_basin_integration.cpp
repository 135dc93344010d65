// Atomic basin integration checked against what holds without our code.
#include "common/job_control.h"
#include "keldana/density/property_selection.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/interatomic_surface.h"
#include "support/shown_jobs.h"
#include "support/text_files.h"
#include "topology_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int RHO = 3;
constexpr int LAPLACIAN = 8;

TEST(GaussLegendre, KnownRulesAndExactness)
{
    std::vector<double> x, w;
    ASSERT_TRUE(get_gauss_legendre_rule(4, x, w));
    // Abramowitz and Stegun, table 25.4.
    const std::vector<double> nodes = {-0.861136311594052575, -0.339981043584856265, 0.339981043584856265,
                                       0.861136311594052575};
    const std::vector<double> weights = {0.347854845137453857, 0.652145154862546143, 0.652145154862546143,
                                         0.347854845137453857};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(x[k], nodes[k], 1e-15);
        EXPECT_NEAR(w[k], weights[k], 1e-15);
    }
    ASSERT_TRUE(get_gauss_legendre_rule(1, x, w));
    EXPECT_EQ(x, std::vector<double>{0.0});
    EXPECT_EQ(w, std::vector<double>{2.0});
    // Every size is exact for x^(2n-2) and x^(2n-1) on [-1, 1].
    for (int n : {2, 4, 10, 32, 36, 40, 48, 54, 64, 96, 120}) {
        ASSERT_TRUE(get_gauss_legendre_rule(n, x, w)) << n;
        ASSERT_EQ(x.size(), static_cast<size_t>(n));
        double even = 0, odd = 0;
        for (int k = 0; k < n; ++k) {
            even += w[k] * std::pow(x[k], 2 * n - 2);
            odd += w[k] * std::pow(x[k], 2 * n - 1);
            if (k > 0) {
                EXPECT_LT(x[k - 1], x[k]);
            }
        }
        EXPECT_NEAR(even, 2.0 / (2 * n - 1), 1e-14) << n;
        EXPECT_NEAR(odd, 0.0, 1e-14) << n;
    }
    // Sizes the rule does not know leave the vectors untouched.
    for (int n : {0, 3, 5, 33, 34, 50, 121}) {
        std::vector<double> a = {7.0}, b = {8.0};
        EXPECT_FALSE(get_gauss_legendre_rule(n, a, b)) << n;
        EXPECT_EQ(a, std::vector<double>{7.0});
        EXPECT_EQ(b, std::vector<double>{8.0});
    }
}

class BasinTest : public TopologyTest {
protected:
    void TearDown() override
    {
        session().surfaces.ias_present.fill(0);
        TopologyTest::TearDown();
    }

    bool load_example(const std::string& folder, const std::string& name)
    {
        const fs::path source = fs::path(KD_SOURCE_DIR) / "examples" / folder;
        fs::copy_file(source / "gspace.cls", directory_ / "gspace.cls", fs::copy_options::overwrite_existing);
        return load_model(name, file_text(source / name));
    }

    bool load_neon()
    {
        return load_model(
            "ne.kdn", spherical_atoms_model("A spherical neon atom", {{"Ne1", 10.0, 10.0, 10.0}}, 20.0, 20.0, 20.0));
    }

    // The electrons of `atoms` on a 4 x 6 outer rule within 5 Angstrom.
    static BasinJobRequest electron_request(const std::vector<int>& atoms)
    {
        BasinJobRequest request;
        request.atoms = atoms;
        request.n_theta = 4;
        request.n_phi = 6;
        request.cluster_radius = 5.0;
        request.code = RHO;
        return request;
    }

    // Atom a's surface: the radius f(theta, phi) on an n_theta x n_phi grid.
    template <typename F>
    static void set_surface(int n_theta, int n_phi, double start_radius, F f, int a = 1)
    {
        InteratomicSurfaceTable& table = session().surfaces;
        table.ias_theta_count = n_theta;
        table.ias_phi_count = n_phi;
        SurfaceGrid grid;
        grid.n_theta = n_theta;
        grid.n_phi = n_phi;
        grid.start_radius = start_radius;
        grid.radii.assign((n_theta + 1) * (n_phi + 1), 0.0);
        for (int j = 0; j <= n_phi; ++j)
            for (int i = 0; i <= n_theta; ++i)
                grid.at(i, j) = f(i * M_PI / n_theta, j * 2 * M_PI / n_phi);
        store_surface_grid(table, a, grid);
    }
};

TEST_F(BasinTest, SphericalSurfaceEnclosesItsVolume)
{
    ASSERT_TRUE(load_neon());
    set_surface(8, 12, 0.8, [](double, double) { return 1.5; });
    double volume = 0;
    ASSERT_EQ(basin_integral_shown(*take_job_input(), 1, 10, 4, 0, session().surfaces, volume),
              BasinOutcome::completed);
    EXPECT_NEAR(volume, 4.0 / 3.0 * M_PI * 1.5 * 1.5 * 1.5, 1e-9);
    EXPECT_FALSE(ui_->progress_open);
}

TEST_F(BasinTest, FreeAtomHoldsItsElectronsAndNoLaplacian)
{
    // Neon's density beyond 5 Angstrom is negligible: the sphere holds its
    // ten electrons, and the Laplacian integrates to the vanishing flux of
    // the gradient through the sphere.
    ASSERT_TRUE(load_neon());
    set_surface(8, 12, 1.0, [](double, double) { return 5.0; });
    double electrons = 0, laplacian = 0;
    ASSERT_EQ(basin_integral_shown(*take_job_input(), 1, 4, 6, RHO, session().surfaces, electrons),
              BasinOutcome::completed);
    EXPECT_NEAR(electrons, 10.0, 1e-4);
    ASSERT_EQ(basin_integral_shown(*take_job_input(), 1, 4, 6, LAPLACIAN, session().surfaces, laplacian),
              BasinOutcome::completed);
    EXPECT_NEAR(laplacian, 0.0, 1e-4);
}

TEST_F(BasinTest, LaplacianIntegralTakesTheSignSetting)
{
    // Within 0.5 Angstrom of the nucleus the gradient points inwards: the
    // integral of the Laplacian is the negative flux, and that of -d2RHO
    // (the sign the Properties dialog gives it) its opposite.
    ASSERT_TRUE(load_neon());
    set_surface(8, 12, 0.3, [](double, double) { return 0.5; });
    double plus = 0, minus = 0;
    ASSERT_EQ(basin_integral_shown(*take_job_input(), 1, 4, 6, LAPLACIAN, session().surfaces, plus),
              BasinOutcome::completed);
    session().selection.laplacian_sign = -1;
    const BasinOutcome outcome = basin_integral_shown(*take_job_input(), 1, 4, 6, LAPLACIAN, session().surfaces, minus);
    session().selection.laplacian_sign = 1;
    ASSERT_EQ(outcome, BasinOutcome::completed);
    EXPECT_LT(plus, -1.0);
    EXPECT_DOUBLE_EQ(minus, -plus);
}

// Fills atom 1's radii on an n_theta x n_phi grid, the repeated row and the
// poles included.
template <typename F>
void fill_table(int n_theta, int n_phi, F f)
{
    InteratomicSurfaceTable& table = session().surfaces;
    table.ias_theta_count = n_theta;
    table.ias_phi_count = n_phi;
    for (int j = 0; j <= n_phi; ++j)
        for (int i = 0; i <= n_theta; ++i)
            table.radius(i, j, 1) = f(i * M_PI / n_theta, j * 2 * M_PI / n_phi);
}

TEST_F(BasinTest, OuterRuleSumsASmoothBodyFromTheGridsRaysToFourthOrder)
{
    // A sphere of radius 1.5 A whose centre lies off the nucleus: its
    // volume is the sum over the rule's directions of R^3 / 3.  On the
    // surface grid's own rays the rule is Simpson's, so the error falls
    // sixteenfold from 16 x 24 to 32 x 48; radii interpolated between the
    // rays would fall short where the surface bulges.
    ASSERT_TRUE(load_neon());
    const Vector3 c{0.2, -0.1, 0.3};
    const double a = 1.5;
    const auto sphere = [&](double theta, double phi) {
        const double along =
            std::sin(theta) * std::cos(phi) * c[0] + std::sin(theta) * std::sin(phi) * c[1] + std::cos(theta) * c[2];
        return along + std::sqrt(along * along - dot_product(c, c) + a * a);
    };
    const double exact = 4.0 / 3.0 * M_PI * a * a * a;
    std::vector<double> errors;
    for (const auto& [n_theta, n_phi] : {std::pair{16, 24}, std::pair{32, 48}}) {
        fill_table(n_theta, n_phi, sphere);
        session().surfaces.ias_present[1] = 1;
        AngularRule rule;
        ASSERT_TRUE(build_angular_rule(
            session().surfaces, 1, n_theta, n_phi, DEFAULT_CELL_SPLITS, nullptr, [](int, int) { return true; }, rule));
        double volume = 0, solid_angle = 0;
        for (size_t k = 0; k < rule.weight.size(); ++k) {
            ASSERT_EQ(rule.crossings[k].size(), 1u);
            EXPECT_EQ(rule.source[k], RaySource::grid);
            EXPECT_NEAR(rule.crossings[k][0], sphere(rule.theta[k], rule.phi[k]), 1e-12);
            volume += rule.weight[k] * std::pow(rule.crossings[k][0], 3) / 3.0;
            solid_angle += rule.weight[k];
        }
        EXPECT_NEAR(solid_angle, 4.0 * M_PI, 1e-12);
        errors.push_back(std::abs(volume / exact - 1.0));
    }
    EXPECT_LT(errors[1], 1e-6);
    EXPECT_GT(errors[0], 10.0 * errors[1]);
}

TEST_F(BasinTest, AtomWithoutSurfaceOrUnknownRuleIsRefused)
{
    ASSERT_TRUE(load_neon());
    double result = 1.0;
    EXPECT_EQ(basin_integral_shown(*take_job_input(), 1, 4, 6, RHO, session().surfaces, result), BasinOutcome::refused);
    set_surface(8, 12, 1.0, [](double, double) { return 2.0; });
    EXPECT_EQ(basin_integral_shown(*take_job_input(), 1, 5, 6, RHO, session().surfaces, result), BasinOutcome::refused);
    EXPECT_EQ(result, 0.0);
    ASSERT_EQ(ui_->answers.messages.size(), 2u);
    EXPECT_EQ(ui_->answers.messages[1].text, "Can not read data. Please, check data in boxes");
}

// One carbon atom in a simple cubic cell of 2 Angstrom: by symmetry its basin
// is the cell, a cube of 8 cubic Angstrom bounded by the mid-planes to the six
// nearest atoms.
constexpr double CUBE_EDGE = 2.0;

TEST_F(BasinTest, BasinOfTheAtomOfASimpleCubicCellFillsTheCell)
{
    ASSERT_TRUE(load_model(
        "sc.kdn", spherical_atoms_model("Simple cubic carbon", {{"C1", 0, 0, 0}}, CUBE_EDGE, CUBE_EDGE, CUBE_EDGE)));
    session().critical_points.cp_count = 4;  // the user's search results
    const int atom_count = session().model.atoms.atom_count;
    BasinJobRequest request;
    request.mode = BasinJobMode::surfaces;
    request.atoms = {1};
    request.n_theta = 16;
    request.n_phi = 24;
    request.cluster_radius = 4.0;
    request.surface_file = (directory_ / "sc.ias").string();
    const BasinJobResult surfaces = basin_job_shown(*take_job_input(), request, basin_job_output());
    ASSERT_TRUE(surfaces.completed) << ui_->answers.message_log();
    EXPECT_EQ(surfaces.done, std::vector<int>{1});
    EXPECT_EQ(session().model.atoms.atom_count, atom_count);  // the cluster is restored
    EXPECT_EQ(session().critical_points.cp_count, 4);
    // The nearest surface points are the six face centres, the bond points.
    EXPECT_EQ(session().surface_critical_points.cp_count, 6);
    EXPECT_NEAR(session().surfaces.ias_start_radius[1], CUBE_EDGE / 2, 0.001);

    request.mode = BasinJobMode::volume;
    request.n_theta = 32;
    request.n_phi = 48;
    const BasinJobResult volume = basin_job_shown(*take_job_input(), request, basin_job_output());
    ASSERT_TRUE(volume.completed);
    const double cell = CUBE_EDGE * CUBE_EDGE * CUBE_EDGE;
    EXPECT_NEAR(volume.total, cell, 0.005 * cell);
    EXPECT_EQ(session().basin_results.basin_volume[1], volume.total);
    const std::vector<std::string> lines = listing_lines();
    EXPECT_TRUE(contains_line(lines, "   num  atom        VOLUME       CPU time (sec)"));
    EXPECT_TRUE(contains_line(lines, "  ---------------------------------------------"));
}

TEST_F(BasinTest, CancelledIntegrationKeepsEarlierResultsAndRestoresTheCluster)
{
    ASSERT_TRUE(load_neon());
    set_surface(8, 12, 1.0, [](double, double) { return 2.0; });
    BasinIntegrationResults& results = session().basin_results;
    results.basin_property_integral[1] = 5.0;
    session().critical_points.cp_count = 2;
    session().model.atoms.subset_mask[1] = 0;  // the user's subset survives the job
    // Cancel confirmed at the first look while the progress dialog is up.
    ui_->on_pump = [this] {
        if (ui_->progress_open)
            job_control().job_running = false;
    };
    const BasinJobRequest request = electron_request({1});
    const BasinJobResult result = basin_job_shown(*take_job_input(), request, basin_job_output());
    ui_->on_pump = nullptr;
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.completed);
    EXPECT_TRUE(result.done.empty());
    EXPECT_EQ(results.basin_property_integral[1], 0.0);  // zeroed, not filled
    EXPECT_EQ(session().model.atoms.subset_mask[1], 0);
    EXPECT_EQ(session().critical_points.cp_count, 2);
    EXPECT_FALSE(ui_->progress_open);
    EXPECT_FALSE(job_control().job_running);
    for (const std::string& line : listing_lines())
        EXPECT_EQ(line.find("TOTAL"), std::string::npos);
    // The stop is said in the listing and the pane, as a stopped map's.
    EXPECT_TRUE(contains_line(listing_lines(), " *** Integration has been terminated by user ***"));
    bool in_pane = false;
    for (int k = 1; k <= text_pane_state().line_count; ++k)
        in_pane = in_pane || read_pane_line(k).find("Stopped at atom") != std::string::npos;
    EXPECT_TRUE(in_pane);
}

// Without a surface there is no basin to sum over: the job does not start
// and the message says what to compute first.
TEST_F(BasinTest, IntegrationWithoutASurfaceSaysWhatToComputeFirst)
{
    ASSERT_TRUE(load_neon());
    const BasinJobRequest request = electron_request({1});
    const BasinJobResult result = basin_job_shown(*take_job_input(), request, basin_job_output());
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.done.empty());
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_NE(ui_->answers.messages[0].text.find("No interatomic surface for "), std::string::npos);
    EXPECT_NE(ui_->answers.messages[0].text.find("Compute the surfaces first"), std::string::npos);
    for (const std::string& line : listing_lines())
        EXPECT_EQ(line.find("TOTAL"), std::string::npos);
}

TEST_F(BasinTest, RequestsTheTablesCannotTakeAreRefused)
{
    ASSERT_TRUE(load_neon());
    BasinJobRequest request;
    request.mode = BasinJobMode::surfaces;
    request.atoms = {1};
    request.cluster_radius = 5.0;
    request.surface_file = (directory_ / "x.ias").string();
    for (auto [n_theta, n_phi] : {std::pair{3, 48}, {97, 48}, {32, 5}, {32, 121}}) {
        request.n_theta = n_theta;
        request.n_phi = n_phi;
        EXPECT_FALSE(basin_job_shown(*take_job_input(), request, basin_job_output()).started)
            << n_theta << " x " << n_phi;
    }
    request.n_theta = 8;
    request.n_phi = 12;
    request.atoms = {2};  // not an atom of the asymmetric unit
    EXPECT_FALSE(basin_job_shown(*take_job_input(), request, basin_job_output()).started);
    EXPECT_FALSE(fs::exists(directory_ / "x.ias"));
    EXPECT_EQ(ui_->answers.messages.size(), 5u);
}

// Carbon atoms 10 Angstrom and more apart in a cell 1.6 Angstrom short
// along c: within 2 Angstrom each atom's cluster holds images of itself
// only.  Atom 2 has dipoles (none populated), so its images need its local
// frame: x towards atom 1, y from atom 2 to atom 3.
std::string chains_with_a_dipole_atom()
{
    const std::string text = spherical_atoms_model("Three carbon chains",
                                                   {{"C1", 0, 0, 0}, {"C2", 10, 10, 0}, {"C3", 10, 0, 0}}, 20, 20, 1.6);
    const std::size_t start = text.rfind('\n', text.find("C2 */")) + 1;
    const std::size_t end = text.rfind('\n', text.find("C3 */")) + 1;
    const std::string block =
        "     1     2     1   X     2     3   Y          /* atom:     C2 */\n[He]2s2 2p2\n"
        "     2       2\n  3.0000  3.0000\n 1.000000 1.000000\n   4.0000\n   0.0000\n"
        "   0.0000   0.0000   0.0000\n";
    return text.substr(0, start) + block + text.substr(end);
}

// The job sets up each atom's cluster before the atom before it is done:
// an atom whose cluster cannot be built (here its images' frame, refused by
// the frame service) still stops the job where it comes, after the atoms
// before it, with its one message, and those atoms' volumes are what they
// are alone.
TEST_F(BasinTest, AtomWhoseClusterCannotBeBuiltStopsTheJobWhereItComes)
{
    ASSERT_TRUE(load_model("chains.kdn", chains_with_a_dipole_atom())) << ui_->answers.message_log();
    for (int a : {1, 2, 3})
        set_surface(
            4, 6, 0.4, [](double, double) { return 0.5; }, a);
    BasinJobRequest request;
    request.mode = BasinJobMode::volume;
    request.n_theta = 4;
    request.n_phi = 6;
    request.cluster_radius = 2.0;
    request.atoms = {1, 2, 3};
    const BasinJobResult whole = basin_job_shown(*take_job_input(), request, basin_job_output());
    ASSERT_TRUE(whole.completed) << ui_->answers.message_log();
    const double volume = session().basin_results.basin_volume[1];
    EXPECT_NEAR(volume, 4.0 / 3.0 * M_PI * 0.125, 1e-3);

    ClusterServices& services = cluster_services();
    const auto frames = services.build_atom_local_axes;
    services.build_atom_local_axes = [](const StructureModel&, int, Vector3&, Vector3&, Vector3&) { return false; };
    struct Case {
        std::vector<int> atoms;
        std::vector<int> done;
    };
    for (const Case& c : {Case{{1, 2, 3}, {1}}, Case{{2, 1}, {}}}) {
        ui_->answers.messages.clear();
        session().basin_results.basin_volume[1] = -1.0;
        request.atoms = c.atoms;
        const BasinJobResult result = basin_job_shown(*take_job_input(), request, basin_job_output());
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.done, c.done);
        ASSERT_EQ(ui_->answers.messages.size(), 1u) << ui_->answers.message_log();
        EXPECT_EQ(ui_->answers.messages[0].text, "The local coordinate system of atom C2 can not be built.");
        EXPECT_EQ(session().basin_results.basin_volume[1], c.done.empty() ? -1.0 : volume);
        EXPECT_FALSE(job_control().job_running);
    }
    services.build_atom_local_axes = frames;
    const std::vector<std::string> lines = listing_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("TOTAL") != std::string::npos; }),
              1);  // the whole job's
}

// A Cancel at the second of three atoms, while the third's cluster is being
// set up, keeps the first atom's result and tells where the job stopped.
TEST_F(BasinTest, CancelAtALaterAtomKeepsTheAtomsBefore)
{
    ASSERT_TRUE(load_model(
        "ne3.kdn", spherical_atoms_model("Three neon atoms", {{"Ne1", 4, 4, 4}, {"Ne2", 12, 4, 4}, {"Ne3", 4, 12, 4}},
                                         20.0, 20.0, 20.0)));
    for (int a : {1, 2, 3})
        set_surface(
            4, 6, 0.8, [](double, double) { return 1.5; }, a);
    ui_->on_pump = [this] {
        if (ui_->progress_open && ui_->progress_titles.back().find("Ne2") != std::string::npos)
            job_control().job_running = false;
    };
    const BasinJobRequest request = electron_request({1, 2, 3});
    const BasinJobResult result = basin_job_shown(*take_job_input(), request, basin_job_output());
    ui_->on_pump = nullptr;
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.done, std::vector<int>{1});
    EXPECT_GT(session().basin_results.basin_property_integral[1], 0.0);
    EXPECT_EQ(session().basin_results.basin_property_integral[2], 0.0);
    EXPECT_TRUE(ui_->answers.messages.empty()) << ui_->answers.message_log();
    EXPECT_FALSE(job_control().job_running);
    EXPECT_TRUE(contains_line(listing_lines(), " Stopped at atom Ne2 after 1 of 3 atoms: no sum is given"));
}

}  // namespace
