// Interatomic surfaces whose shape is known without our code, and the
// surface file: a homonuclear diatomic's surface is its mid-plane, a file
// written and read back gives the same table, hostile files are refused.
#include "common/job_control.h"
#include "keldana/density/map_areas.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/interatomic_surface.h"
#include "keldana/topology/surface_file.h"
#include "support/shown_jobs.h"
#include "support/unreadable_inputs.h"
#include "topology_test_support.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr double C2_DISTANCE = 1.40;
constexpr double TOLERANCE = 0.0005;
constexpr double STEP = 0.015;

std::string carbon_pair(double d)
{
    return spherical_atoms_model("Two spherical carbon atoms along z",
                                 {{"C1", 10.0, 10.0, 10.0 - d / 2}, {"C2", 10.0, 10.0, 10.0 + d / 2}}, 20.0, 20.0,
                                 20.0);
}

class SurfaceTest : public TopologyTest {
protected:
    void SetUp() override
    {
        TopologyTest::SetUp();
        // A short reach keeps the rays that never meet the mid-plane cheap.
        session().settings.calculation.rCut = 4.0;
    }
};

TEST_F(SurfaceTest, HomonuclearDiatomicSurfaceIsTheMidPlane)
{
    ASSERT_TRUE(load_model("c2.kdn", carbon_pair(C2_DISTANCE)));
    session().settings.calculation.rCut = 4.0;
    const Vector3 centre_before = session().map_frame.map_centre;
    session().critical_points.cp_count = 3;  // the user's search results

    const SurfaceRun run =
        surface_shown(*take_job_input(), 1, 8, 6, STEP, TOLERANCE, session().surface_critical_points);
    ASSERT_EQ(run.outcome, SurfaceOutcome::completed) << ui_->answers.message_log();
    EXPECT_NEAR(run.beta_radius, C2_DISTANCE / 2, 1e-4);
    const int nt = run.grid.n_theta;
    int checked = 0;
    for (int j = 0; j <= run.grid.n_phi; ++j)
        for (int i = 0; i <= nt; ++i) {
            const double theta = i * M_PI / nt;
            const double expected = C2_DISTANCE / 2 / std::cos(theta);
            if (std::cos(theta) > 0.3) {
                EXPECT_NEAR(run.grid.at(i, j), expected, TOLERANCE) << "theta " << theta << " row " << j;
                ++checked;
            } else if (std::cos(theta) < 0) {
                EXPECT_GT(run.grid.at(i, j), 3.0) << "theta " << theta << " row " << j;
            }
        }
    EXPECT_GT(checked, 15);
    EXPECT_EQ(session().critical_points.cp_count, 3);
    EXPECT_EQ(session().map_frame.map_centre, centre_before);
    EXPECT_EQ(session().surface_critical_points.cp_count, 1);
    EXPECT_EQ(session().surface_critical_points.points[1].type, 2);
}

TEST_F(SurfaceTest, RaysNearTheBondMeetTheMidPlane)
{
    // Near the bond the paths from points beside its critical point cross
    // the bond's line, where the gradient turns across it: a long step over
    // that line must not end a path as if it had passed a nucleus.  By
    // symmetry the surface is the mid-plane, so the first crossing along a
    // ray at theta from the bond lies at d / 2 / cos(theta).
    ASSERT_TRUE(load_model("c2.kdn", carbon_pair(C2_DISTANCE)));
    for (const double step : {STEP, 2 * STEP}) {
        SurfaceRaySearch search;
        ASSERT_TRUE(prepare_surface_ray_search(*take_job_input(), 2, step, TOLERANCE, search));
        for (const double degrees : {1.0, 3.0, 8.0, 15.0, 30.0, 50.0}) {
            const double theta = degrees * M_PI / 180.0;
            // C2 looks down at C1: the ray leans from -z by theta.
            const Vector3 u{std::sin(theta), 0.0, -std::cos(theta)};
            const double expected = C2_DISTANCE / 2 / std::cos(theta);
            const std::vector<double> crossings = trace_surface_crossings(search, u, 1.2 * expected, 0.1, 0, 0);
            ASSERT_FALSE(crossings.empty()) << degrees << " degrees, step " << step;
            EXPECT_NEAR(crossings.front(), expected, TOLERANCE) << degrees << " degrees, step " << step;
        }
    }
}

TEST_F(SurfaceTest, CurvedSurfaceHardlyMovesWithThePathStep)
{
    // Between carbon and nitrogen the surface bends around the carbon, and
    // the paths that decide it curve.  Steps along the tangent would drift
    // to the convex side and move the surface in proportion to the step;
    // the radii found with a step ten times shorter must agree closely.
    ASSERT_TRUE(load_model(
        "cn.kdn", spherical_atoms_model("Spherical carbon and nitrogen along z",
                                        {{"C1", 10.0, 10.0, 9.42}, {"N1", 10.0, 10.0, 10.58}}, 20.0, 20.0, 20.0)));
    const SurfaceRun coarse =
        surface_shown(*take_job_input(), 1, 8, 6, 0.02, TOLERANCE, session().surface_critical_points);
    const SurfaceRun fine =
        surface_shown(*take_job_input(), 1, 8, 6, 0.002, TOLERANCE, session().surface_critical_points);
    ASSERT_EQ(coarse.outcome, SurfaceOutcome::completed) << ui_->answers.message_log();
    ASSERT_EQ(fine.outcome, SurfaceOutcome::completed) << ui_->answers.message_log();
    double worst = 0;
    for (int j = 0; j <= fine.grid.n_phi; ++j)
        for (int i = 0; i <= fine.grid.n_theta; ++i)
            if (fine.grid.at(i, j) < 2.0)
                worst = std::max(worst, std::abs(coarse.grid.at(i, j) - fine.grid.at(i, j)));
    EXPECT_LT(worst, 0.002);
}

TEST_F(SurfaceTest, AtomWithoutNeighbourIsReportedAndNotSearched)
{
    ASSERT_TRUE(load_model(
        "c.kdn", spherical_atoms_model("One spherical carbon atom", {{"C1", 10.0, 10.0, 10.0}}, 20.0, 20.0, 20.0)));
    const SurfaceRun run =
        surface_shown(*take_job_input(), 1, 8, 6, STEP, TOLERANCE, session().surface_critical_points);
    EXPECT_EQ(run.outcome, SurfaceOutcome::no_neighbour);
    EXPECT_EQ(run.beta_radius, NO_SURFACE_RADIUS);
    EXPECT_EQ(session().surface_critical_points.cp_count, 0);
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_NE(ui_->answers.messages[0].text.find("C1 has no neighbour"), std::string::npos);
    EXPECT_FALSE(ui_->progress_open);
    // 100 does not fit (F7.4).
    EXPECT_TRUE(contains_line(listing_lines(), "BETA sphera radius = *******"));
}

TEST_F(SurfaceTest, CancelEndsTheSearchWithNothingStored)
{
    ASSERT_TRUE(load_model("c2.kdn", carbon_pair(C2_DISTANCE)));
    session().settings.calculation.rCut = 4.0;
    // Cancel confirmed at the first look while the progress dialog is up.
    ui_->on_pump = [this] {
        if (ui_->progress_open)
            job_control().job_running = false;
    };
    const SurfaceRun run =
        surface_shown(*take_job_input(), 1, 8, 6, STEP, TOLERANCE, session().surface_critical_points);
    ui_->on_pump = nullptr;
    EXPECT_EQ(run.outcome, SurfaceOutcome::cancelled);
    EXPECT_FALSE(ui_->progress_open);
    EXPECT_TRUE(ui_->answers.messages.empty());
}

// The atom whose nucleus a path of small fixed uphill steps from q reaches:
// a tracer of the test's own, apart from the surface search's.
int owner_of(const JobInput& input, Vector3 q)
{
    const WorkingAtomSet& atoms = input.model.atoms;
    for (int step = 0; step < 20000; ++step) {
        for (int b = 1; b <= atoms.atom_count; ++b)
            if (point_distance(q, working_atom_position(atoms, b)) < 0.05)
                return b;
        double value = 0;
        Vector3 g{};
        evaluate_density_value_gradient(input, q, value, g, 3);
        const double norm = std::sqrt(dot_product(g, g));
        for (int k = 0; k < 3; ++k)
            q[k] += 0.002 * g[k] / norm;
    }
    return 0;
}

TEST_F(SurfaceTest, PathsNearABridgingHydrogenEndInTheAtomTheyReach)
{
    // A hydrogen 0.9 A from a carbon and from a nitrogen at a right angle.
    // The point the search lists for the carbon-hydrogen pair lies 0.56 A
    // from the hydrogen, so a ball of four fifths of that round the
    // hydrogen (0.45 A) holds points of the carbon's basin, by the test's
    // own tracer.  Along the ray from the carbon through each point of a
    // sphere of that radius round the hydrogen, the crossings must put the
    // point in the carbon's basin exactly where the tracer does.
    ASSERT_TRUE(load_model(
        "chn.kdn", spherical_atoms_model("A hydrogen bridging carbon and nitrogen",
                                         {{"C1", 10.0, 10.0, 10.0}, {"H1", 10.0, 10.0, 10.9}, {"N1", 10.9, 10.0, 10.9}},
                                         20.0, 20.0, 20.0)));
    const std::shared_ptr<const JobInput> input = take_job_input();
    SurfaceRaySearch search;
    ASSERT_TRUE(prepare_surface_ray_search(*input, 1, STEP, TOLERANCE, search));
    const Vector3 carbon{10.0, 10.0, 10.0}, hydrogen{10.0, 10.0, 10.9};
    double listed = 0;
    for (int k = 1; k <= search.points->cp_count; ++k)
        if (search.points->points[k].atom2 == 2)
            listed = point_distance(
                hydrogen, {search.points->points[k].x, search.points->points[k].y, search.points->points[k].z});
    ASSERT_GT(listed, 0.5);
    const double r = 0.79 * listed;
    int carbons = 0, checked = 0;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 8; ++j) {
            const double theta = (i + 0.5) * M_PI / 6, phi = j * M_PI / 4;
            const Vector3 q{hydrogen[0] + r * std::sin(theta) * std::cos(phi),
                            hydrogen[1] + r * std::sin(theta) * std::sin(phi), hydrogen[2] - r * std::cos(theta)};
            const double radius = point_distance(q, carbon);
            const Vector3 u{(q[0] - carbon[0]) / radius, (q[1] - carbon[1]) / radius, (q[2] - carbon[2]) / radius};
            const std::vector<double> crossings = trace_surface_crossings(search, u, radius, 0.1, 0, radius + 0.5);
            ASSERT_FALSE(crossings.empty()) << theta << ", " << phi;
            // The basin holds the ray up to the first crossing, from the
            // second to the third, and so on.
            bool inside = true;
            double nearest = HUGE_VAL;
            for (double c : crossings) {
                nearest = std::min(nearest, std::abs(c - radius));
                if (c < radius)
                    inside = !inside;
            }
            if (nearest < 0.005)
                continue;  // the tracer's own steps decide no better there
            const int owner = owner_of(*input, q);
            carbons += owner == 1;
            ++checked;
            EXPECT_EQ(inside, owner == 1) << "theta " << theta << ", phi " << phi << ", radius " << radius;
        }
    EXPECT_GT(carbons, 5);
    EXPECT_GT(checked - carbons, 5);
}

TEST_F(SurfaceTest, BesideATripleBondTheSurfaceComesNearerThanTheBondPoint)
{
    // Ethyne as a free molecule (its multipole model): beside the C-C
    // bond the surface between the carbons bends towards each carbon, and
    // comes nearer than their bond point (0.559 A), so a sphere of that
    // radius is not the atom's.  Along rays of the 8 x 6 grid there the
    // first crossing must be where the test's own tracer, bisected along
    // the ray, sees the owner change (a sphere of the bond point's radius
    // taken as the atom's put them 0.03 to 0.2 A further out).  Paths that
    // pass that close to the bond point run along the bond's ridge, where
    // steps of h across it put the surface up to 0.007 A off.
    const fs::path fixtures = fs::path(KD_SOURCE_DIR) / "tests/fixtures/kdn";
    fs::copy_file(fixtures / "ethyne_free.cls", directory_ / "gspace.cls");
    std::ifstream model(fixtures / "ethyne_free.kdn");
    std::stringstream text;
    text << model.rdbuf();
    ASSERT_TRUE(load_model("ethyne.kdn", text.str()));
    const std::shared_ptr<const JobInput> input = take_job_input();
    SurfaceRaySearch search;
    ASSERT_TRUE(prepare_surface_ray_search(*input, 1, STEP, TOLERANCE, search));
    const Vector3 carbon = working_atom_position(input->model.atoms, 1);
    double nearest = HUGE_VAL;
    for (const auto& [i, j] : {std::pair{4, 4}, std::pair{5, 4}, std::pair{5, 5}, std::pair{6, 5}}) {
        const double theta = i * M_PI / 8, phi = j * M_PI / 3;
        const Vector3 u{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        auto point = [&](double r) {
            return Vector3{carbon[0] + r * u[0], carbon[1] + r * u[1], carbon[2] + r * u[2]};
        };
        double low = 0.3, high = 1.0;
        ASSERT_EQ(owner_of(*input, point(low)), 1);
        ASSERT_NE(owner_of(*input, point(high)), 1);
        while (high - low > 0.0005)
            (owner_of(*input, point(0.5 * (low + high))) == 1 ? low : high) = 0.5 * (low + high);
        const std::vector<double> crossings = trace_surface_crossings(search, u, 0.6, 0.1, 0, 0);
        ASSERT_FALSE(crossings.empty()) << i << ", " << j;
        EXPECT_NEAR(crossings.front(), 0.5 * (low + high), 0.002) << i << ", " << j;
        nearest = std::min(nearest, crossings.front());
    }
    EXPECT_LT(nearest, search.beta_radius - 0.03);
}

// A table of two atoms on a 4 x 6 grid with distinct radii.
SurfaceGrid sample_grid(double base)
{
    SurfaceGrid grid;
    grid.n_theta = 4;
    grid.n_phi = 6;
    grid.start_radius = base;
    grid.radii.assign(5 * 7, 0.0);
    for (int j = 0; j <= 6; ++j)
        for (int i = 0; i <= 4; ++i)
            grid.at(i, j) = base + 0.01 * i + 0.1 * j;
    return grid;
}

std::string sample_file()
{
    std::ostringstream out;
    write_surface_file_header(out, 4, 6);
    AtomLabel label = blank_text<8>();
    std::memcpy(label.data(), "C1", 2);
    write_surface_block(out, 2, label, {1.0, 2.0, 3.0}, sample_grid(1.0));
    write_surface_block(out, 5, label, {4.0, 5.0, 6.0}, sample_grid(2.0));
    return out.str();
}

// The sample's blocks closed by the record of what they were made with.
const SurfaceMadeWith SAMPLE_SETTINGS{4.0, 0.001, 0.02};

std::string closed_sample_file(int count = 2, const SurfaceMadeWith& made_with = SAMPLE_SETTINGS)
{
    std::ostringstream out;
    out << sample_file();
    write_surface_file_end(out, count, made_with);
    return out.str();
}

TEST(SurfaceFile, WrittenAndReadBackGivesTheSameTable)
{
    const std::string bytes = sample_file();
    // "IAS", two int32, then per atom: index, label, position, start radius
    // and 5 + 5 x 3 = 20 radii.
    const size_t block = 4 + 8 + 3 * 8 + 8 + 20 * 8;
    ASSERT_EQ(bytes.size(), 3 + 8 + 2 * block);
    EXPECT_EQ(bytes.substr(0, 11), std::string("IAS\x04\0\0\0\x06\0\0\0", 11));

    auto written = std::make_unique<InteratomicSurfaceTable>();
    written->ias_theta_count = 4;
    written->ias_phi_count = 6;
    store_surface_grid(*written, 2, sample_grid(1.0));
    store_surface_grid(*written, 5, sample_grid(2.0));

    ScopedScriptedUi ui;
    auto table = std::make_unique<InteratomicSurfaceTable>();
    table->ias_present[7] = 1;  // from an earlier file: cleared by the read
    std::istringstream in(bytes);
    ASSERT_TRUE(read_interatomic_surface_stream(in, "sample.ias", *table));
    EXPECT_EQ(table->ias_theta_count, 4);
    EXPECT_EQ(table->ias_phi_count, 6);
    EXPECT_EQ(table->ias_atoms_read, 2);
    EXPECT_EQ(table->ias_atom_list[1], 2);
    EXPECT_EQ(table->ias_atom_list[2], 5);
    EXPECT_EQ(table->ias_atom_list[3], 0);
    EXPECT_EQ(table->ias_present, written->ias_present);
    EXPECT_EQ(table->ias_start_radius, written->ias_start_radius);
    EXPECT_EQ(table->ias_radius, written->ias_radius);
    // Row 6 repeats row 0, and every row's poles are those of row 0.
    for (int j = 1; j <= 6; ++j) {
        EXPECT_EQ(table->radius(0, j, 5), 2.0);
        EXPECT_EQ(table->radius(4, j, 5), 2.04);
    }
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(table->radius(i, 6, 2), table->radius(i, 0, 2));
    EXPECT_EQ(table->radius(2, 3, 2), 1.0 + 0.02 + 0.3);
    EXPECT_TRUE(ui->answers.messages.empty());

    // A file without its closing record (as older builds wrote) does not say
    // what its surfaces were made with; one with it says, bit for bit, and
    // holds the same table.  The record is 32 bytes: "MADE", the count and
    // three reals.
    std::istringstream older(bytes);
    auto again = std::make_unique<InteratomicSurfaceTable>();
    const SurfaceFileRead old_read = read_interatomic_surface_stream(older, "sample.ias", *again);
    ASSERT_TRUE(old_read);
    EXPECT_FALSE(old_read.made_with.known());
    const std::string closed = closed_sample_file();
    ASSERT_EQ(closed.size(), bytes.size() + 32);
    EXPECT_EQ(closed.substr(bytes.size(), 8), std::string("MADE\x02\0\0\0", 8));
    std::istringstream in_closed(closed);
    auto closed_table = std::make_unique<InteratomicSurfaceTable>();
    const SurfaceFileRead read = read_interatomic_surface_stream(in_closed, "sample.ias", *closed_table);
    ASSERT_TRUE(read) << read.refusal.message;
    EXPECT_EQ(read.surfaces, 2);
    EXPECT_EQ(read.made_with, SAMPLE_SETTINGS);
    EXPECT_EQ(closed_table->ias_radius, table->ias_radius);
    EXPECT_EQ(closed_table->ias_start_radius, table->ias_start_radius);
    EXPECT_EQ(surface_file_read_note("sample.ias", read),
              "The surface file sample.ias gave 2 surfaces, made with a cluster radius of 4 Ang., an IAS radius "
              "tolerance of 0.001 Ang. and an increment factor of 0.02.");
}

// The last crossings of a computed surface belong to its table, and only
// while the table holds the surface they were stored with.
TEST(SurfaceTable, KeepsTheLastCrossingsOfTheSurfaceItHolds)
{
    auto table = std::make_unique<InteratomicSurfaceTable>();
    auto other = std::make_unique<InteratomicSurfaceTable>();
    for (InteratomicSurfaceTable* t : {table.get(), other.get()}) {
        t->ias_theta_count = 4;
        t->ias_phi_count = 6;
    }
    const SurfaceGrid last = sample_grid(3.0);
    store_surface_grid(*table, 2, sample_grid(1.0), &last);
    store_surface_grid(*other, 2, sample_grid(1.0));
    ASSERT_NE(surface_reach(*table, 2), nullptr);
    EXPECT_EQ(surface_reach(*table, 2)->radii, last.radii);
    EXPECT_EQ(surface_reach(*other, 2), nullptr);  // another table's surface has none
    EXPECT_EQ(surface_reach(*table, 5), nullptr);  // no surface

    table->radius(1, 1, 2) += 0.5;  // the surface in the table is no longer the one searched
    EXPECT_EQ(surface_reach(*table, 2), nullptr);
    table->radius(1, 1, 2) -= 0.5;
    ASSERT_NE(surface_reach(*table, 2), nullptr);
    store_surface_grid(*table, 2, sample_grid(1.0));  // as a file read stores it
    EXPECT_EQ(surface_reach(*table, 2), nullptr);
}

std::string with_int32(std::string bytes, size_t at, int value)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<char>((static_cast<unsigned>(value) >> (8 * k)) & 0xFF);
    return bytes;
}

std::string with_radius(std::string bytes, double radius)
{
    std::memcpy(&bytes[11 + 4 + 8 + 24 + 8 + 8], &radius, 8);  // the first block's second radius
    return bytes;
}

TEST(SurfaceFile, HostileFilesAreRefusedAndLeaveTheTable)
{
    const std::string good = sample_file();
    const size_t second_block = 11 + 4 + 8 + 3 * 8 + 8 + 20 * 8;
    const std::string nan_radius = with_radius(good, std::nan(""));
    const std::string closed = closed_sample_file();
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"wrong magic", "XYZ" + good.substr(3), "This is not IAS file."},
        {"two bytes, not the letters", "IX", "This is not IAS file."},
        {"empty file", "", "ends inside its header (0 of its 11 bytes): it is cut short"},
        {"cut after one letter", "I", "ends inside its header (1 of its 11 bytes): it is cut short"},
        {"cut after two letters", "IA", "ends inside its header (2 of its 11 bytes): it is cut short"},
        {"theta count past the table", with_int32(good, 3, 97), "has a grid of 97 x 6 directions"},
        {"phi count past the table", with_int32(good, 7, 121), "has a grid of 4 x 121 directions"},
        {"negative grid", with_int32(good, 3, -4), "has a grid of -4 x 6"},
        {"atom past the table", with_int32(good, second_block, 121), "holds atom number 121 outside 1..120"},
        {"atom zero", with_int32(good, 11, 0), "holds atom number 0 outside"},
        {"cut inside the first block", good.substr(0, second_block - 5), "ends inside the block of atom 2"},
        {"cut inside the header", good.substr(0, 6), "ends inside its header (6 of its 11 bytes)"},
        {"radius not a number", nan_radius, "holds a radius of atom 2 that is not a positive number"},
        {"radius of 1e308", with_radius(good, 1e308),
         "holds a radius of atom 2 of 1e+308 Angstrom, which is no plausible length (a radius is 0.01 to 1000 "
         "Angstrom) (block 1)"},
        {"radius of 5e-324", with_radius(good, 5e-324), "of 4.94066e-324 Angstrom, which is no plausible length"},
        {"closing record cut short", closed.substr(0, closed.size() - 1),
         "ends in its closing record (block 3): it is cut short"},
        {"closing record counting another number", closed_sample_file(3),
         "counts 3 surfaces in its closing record (block 3) but holds 2"},
        {"closing record not at the end", closed + closed.substr(11, 40), "goes on after its closing record (block 3)"},
        {"closing record of a cluster radius no job takes", closed_sample_file(2, {1e308, 0.001, 0.02}),
         "gives a cluster radius of 1e+308 Ang., an IAS radius tolerance of 0.001 Ang. and an increment factor of "
         "0.02 in its closing record (block 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedScriptedUi ui;
        auto table = std::make_unique<InteratomicSurfaceTable>();
        table->ias_theta_count = 8;
        table->ias_phi_count = 12;
        table->ias_present[3] = 1;
        table->radius(1, 1, 3) = 1.25;
        std::istringstream in(c.bytes);
        const SurfaceFileRead read = read_interatomic_surface_stream(in, "bad.ias", *table);
        EXPECT_FALSE(read);
        EXPECT_EQ(read.refusal.file, "bad.ias");
        EXPECT_NE(read.refusal.message.find(c.message), std::string::npos) << read.refusal.message;
        EXPECT_NE(read.refusal.message.find("bad.ias"), std::string::npos) << read.refusal.message;
        // A refusal inside the blocks names the block.
        if (read.refusal.line > 0) {
            EXPECT_NE(read.refusal.message.find("(block " + std::to_string(read.refusal.line) + ")"), std::string::npos)
                << read.refusal.message;
        }
        // The reader only returns its refusal: the caller shows it.
        EXPECT_TRUE(ui->answers.messages.empty());
        EXPECT_EQ(table->ias_theta_count, 8);
        EXPECT_EQ(table->ias_phi_count, 12);
        EXPECT_EQ(table->ias_present[3], 1);
        EXPECT_EQ(table->ias_present[2], 0);
        EXPECT_EQ(table->radius(1, 1, 3), 1.25);
    }
}

// Every crossing of the sample's surface of atom 5 over the whole grid, as
// the table holds it (poles and row 6 those of row 0): one a ray, but the
// ray at theta point 2, phi point 3 leaves the basin and comes back twice.
std::vector<std::vector<double>> sample_crossings()
{
    const SurfaceGrid grid = sample_grid(2.0);
    std::vector<std::vector<double>> crossings(5 * 7);
    for (int j = 0; j <= 6; ++j)
        for (int i = 0; i <= 4; ++i) {
            const double r = grid.at(i, (j == 6 || i == 0 || i == 4) ? 0 : j);
            crossings[static_cast<size_t>(j) * 5 + i] = {r};
        }
    crossings[3 * 5 + 2] = {grid.at(2, 3), grid.at(2, 3) + 0.4, grid.at(2, 3) + 0.9, grid.at(2, 3) + 1.3, 4.5};
    return crossings;
}

constexpr double SAMPLE_INTEGRAL_START = 1.75;  // below the block's 2.0

// The sample's blocks, the record of every crossing with atom 5's entry
// (atom 2's crossings unknown), then the closing record; the record starts
// at `record_at`.
std::string crossing_sample_file(size_t* record_at = nullptr)
{
    std::ostringstream out;
    out << sample_file();
    if (record_at != nullptr)
        *record_at = out.str().size();
    SurfaceCrossingRecord record;
    const SurfaceGrid first = sample_grid(2.0);
    EXPECT_TRUE(record.add(5, SAMPLE_INTEGRAL_START, 4, 6, sample_crossings(), &first));
    record.write(out);
    write_surface_file_end(out, 2, SAMPLE_SETTINGS);
    return out.str();
}

// Raw bytes of a record entry, for damaged records: the atom, the start
// radius, then each stored ray's count and crossings.
std::string entry_bytes(int atom, double start, const std::vector<std::vector<double>>& rays)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &atom, 4);
    bytes.append(reinterpret_cast<const char*>(&start), 8);
    for (const std::vector<double>& ray : rays) {
        const auto count = static_cast<std::int32_t>(ray.size());
        bytes.append(reinterpret_cast<const char*>(&count), 4);
        for (double r : ray)
            bytes.append(reinterpret_cast<const char*>(&r), 8);
    }
    return bytes;
}

// The stored rays of atom 5's sample entry, in the block's order.
std::vector<std::vector<double>> stored_sample_rays()
{
    const std::vector<std::vector<double>> whole = sample_crossings();
    std::vector<std::vector<double>> stored;
    for (int j = 0; j < 6; ++j)
        for (int i = j == 0 ? 0 : 1; i <= (j == 0 ? 4 : 3); ++i)
            stored.push_back(whole[static_cast<size_t>(j) * 5 + i]);
    return stored;
}

std::string record_file(int entries, const std::string& entry_part, const std::string& after = "")
{
    std::ostringstream out;
    out << sample_file() << "RAYS";
    out.write(reinterpret_cast<const char*>(&entries), 4);
    out << entry_part;
    if (after.empty())
        write_surface_file_end(out, 2, SAMPLE_SETTINGS);
    else
        out << after;
    return out.str();
}

// A surface read from a file with every crossing is stored as the surface
// job stored it: its crossings, its last crossings and the sphere its
// integrals start from; one without an entry as its block alone.
TEST(SurfaceFile, EveryCrossingIsReadBackAsTheSurfaceJobStoredIt)
{
    const std::string bytes = crossing_sample_file();
    // The record: letters, count, then atom 5's entry: atom, start radius,
    // 20 rays with one crossing and one with five.
    ASSERT_EQ(bytes.size(), sample_file().size() + 8 + (4 + 8 + 20 * (4 + 8) + 4 * 8) + 32);

    auto computed = std::make_unique<InteratomicSurfaceTable>();
    computed->ias_theta_count = 4;
    computed->ias_phi_count = 6;
    SurfaceGrid first = sample_grid(2.0);
    first.start_radius = SAMPLE_INTEGRAL_START;
    const std::vector<std::vector<double>> crossings = sample_crossings();
    SurfaceGrid last = first;
    for (size_t at = 0; at < last.radii.size(); ++at)
        last.radii[at] = crossings[at].back();
    store_surface_grid(*computed, 5, first, &last, &crossings);

    ScopedScriptedUi ui;
    auto table = std::make_unique<InteratomicSurfaceTable>();
    std::istringstream in(bytes);
    const SurfaceFileRead read = read_interatomic_surface_stream(in, "every.ias", *table);
    ASSERT_TRUE(read) << read.refusal.message;
    EXPECT_EQ(read.surfaces, 2);
    EXPECT_EQ(read.with_crossings, 1);
    EXPECT_EQ(read.made_with, SAMPLE_SETTINGS);
    ASSERT_NE(surface_crossings(*table, 5), nullptr);
    EXPECT_EQ(*surface_crossings(*table, 5), *surface_crossings(*computed, 5));
    EXPECT_EQ(surface_reach(*table, 5)->radii, surface_reach(*computed, 5)->radii);
    EXPECT_EQ(surface_reach(*table, 5)->at(2, 3), 4.5);
    EXPECT_EQ(table->ias_start_radius[5], SAMPLE_INTEGRAL_START);
    for (int j = 0; j <= 6; ++j)
        for (int i = 0; i <= 4; ++i)
            EXPECT_EQ(table->radius(i, j, 5), computed->radius(i, j, 5));
    // Atom 2 has no entry: its block alone, its start radius the block's.
    EXPECT_EQ(surface_crossings(*table, 2), nullptr);
    EXPECT_EQ(surface_reach(*table, 2), nullptr);
    EXPECT_EQ(table->ias_start_radius[2], 1.0);
    EXPECT_TRUE(ui->answers.messages.empty());

    // Crossings a reader would refuse are not written: the surface then
    // reads as its block alone.
    SurfaceCrossingRecord record;
    std::vector<std::vector<double>> falling = crossings;
    falling[3 * 5 + 2] = {first.at(2, 3), first.at(2, 3) - 0.1};
    EXPECT_FALSE(record.add(5, 1.75, 4, 6, falling, &first));
    std::vector<std::vector<double>> elsewhere = crossings;
    elsewhere[1 * 5 + 1] = {first.at(1, 1) + 0.01};
    EXPECT_FALSE(record.add(5, 1.75, 4, 6, elsewhere, &first));
    std::vector<std::vector<double>> empty_ray = crossings;
    empty_ray[2 * 5 + 3].clear();
    EXPECT_FALSE(record.add(5, 1.75, 4, 6, empty_ray, &first));
    EXPECT_EQ(record.entries(), 0);
    std::ostringstream nothing;
    record.write(nothing);
    EXPECT_TRUE(nothing.str().empty());

    // The fuzz target's seed, written by a script of its own: ray 7 of
    // atom 1 (theta point 3, phi point 1) leaves the basin and comes back.
    auto seed = std::make_unique<InteratomicSurfaceTable>();
    const SurfaceFileRead seed_read = read_interatomic_surface_path(
        std::string(KD_SOURCE_DIR) + "/tests/fixtures/surfaces/two_atoms_every_crossing.ias", *seed);
    ASSERT_TRUE(seed_read) << seed_read.refusal.message;
    EXPECT_EQ(seed_read.with_crossings, 2);
    EXPECT_EQ(seed_read.made_with, (SurfaceMadeWith{6.0, 0.0005, 0.015}));
    ASSERT_NE(surface_reach(*seed, 1), nullptr);
    EXPECT_EQ(surface_reach(*seed, 1)->at(3, 1), 2.25);
    EXPECT_EQ(surface_reach(*seed, 2)->at(3, 1), 0.75);
    EXPECT_EQ(seed->ias_start_radius[1], 0.45);
}

// A file cut at any byte is refused with its name and the place of the cut,
// or, cut between two blocks, reads as a file without its closing record
// would (that cut can not be told): never as a whole file with less in it.
TEST(SurfaceFile, EveryCutIsRefusedWithItsPlaceOrReadsAsAnOlderFile)
{
    size_t record_at = 0;
    const std::string whole = crossing_sample_file(&record_at);
    const size_t block = 4 + 8 + 3 * 8 + 8 + 20 * 8;
    const size_t closing_at = whole.size() - 32;
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto table = std::make_unique<InteratomicSurfaceTable>();
        table->ias_present[3] = 1;
        std::istringstream in(whole.substr(0, cut));
        const SurfaceFileRead read = read_interatomic_surface_stream(in, "cut.ias", *table);
        const bool between_blocks = cut > 11 && cut <= record_at && (cut - 11) % block == 0;
        if (between_blocks) {
            ASSERT_TRUE(read) << read.refusal.message;
            EXPECT_EQ(static_cast<size_t>(read.surfaces), (cut - 11) / block);
            EXPECT_EQ(read.with_crossings, 0);
            EXPECT_FALSE(read.made_with.known());
            continue;
        }
        ASSERT_FALSE(read);
        EXPECT_EQ(read.refusal.file, "cut.ias");
        EXPECT_NE(read.refusal.message.find("cut.ias"), std::string::npos);
        EXPECT_NE(read.refusal.message.find("cut short"), std::string::npos) << read.refusal.message;
        EXPECT_EQ(table->ias_present[3], 1);  // the table as it was
        if (cut >= record_at) {
            // The record's place is that of a third block.
            EXPECT_EQ(read.refusal.line, 3);
            EXPECT_NE(read.refusal.message.find("(block 3)"), std::string::npos) << read.refusal.message;
            const char* where = cut < record_at + 4 ? "what follows its last surface"
                                : cut < closing_at  ? "in its record of every crossing"
                                : cut == closing_at ? "after its record of every crossing (block 3), before its closing"
                                                    : "in its closing record";
            EXPECT_NE(read.refusal.message.find(where), std::string::npos) << read.refusal.message;
        }
        // A cut inside an entry names the entry, its atom and the ray.
        if (cut > record_at + 8 + 12 && cut < closing_at)
            EXPECT_NE(read.refusal.message.find("in entry 1 (atom 5 along its ray at theta point"), std::string::npos)
                << read.refusal.message;
    }
}

TEST(SurfaceFile, DamagedRecordsOfEveryCrossingAreRefusedAndLeaveTheTable)
{
    const std::vector<std::vector<double>> rays = stored_sample_rays();
    auto with_ray = [&rays](size_t k, std::vector<double> ray) {
        std::vector<std::vector<double>> changed = rays;
        changed[k] = std::move(ray);
        return changed;
    };
    const std::string good_entry = entry_bytes(5, 1.75, rays);
    const std::string closing = [] {
        std::ostringstream out;
        write_surface_file_end(out, 2, SAMPLE_SETTINGS);
        return out.str();
    }();
    // Ray 12 of the block's order is theta point 2, phi point 3.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"no entries", record_file(0, ""),
         "counts 0 entries for its 2 surfaces in its record of every crossing (block 3)"},
        {"more entries than surfaces", record_file(3, good_entry), "counts 3 entries for its 2 surfaces"},
        {"an atom without a surface", record_file(1, entry_bytes(7, 1.75, rays)),
         "gives crossings of atom 7, whose surface is not among those before them"},
        {"two entries of one atom", record_file(2, good_entry + good_entry),
         "gives crossings of atom 5, whose surface is not among those before them"},
        {"a ray without crossings", record_file(1, entry_bytes(5, 1.75, with_ray(12, {}))),
         "gives atom 5 0 crossings along its ray at theta point 2, phi point 3"},
        {"crossings that fall",
         record_file(1, entry_bytes(5, 1.75, with_ray(12, {rays[12][0], rays[12][0] - 0.2, 3.0}))),
         "gives atom 5 crossings that do not rise along its ray at theta point 2, phi point 3"},
        {"a first crossing off the surface", record_file(1, entry_bytes(5, 1.75, with_ray(12, {rays[12][0] + 0.5}))),
         "gives atom 5 a first crossing of 2.82 Angstrom where its surface has 2.32 Angstrom, along its ray at theta "
         "point 2, phi point 3"},
        {"a crossing of 1e308", record_file(1, entry_bytes(5, 1.75, with_ray(12, {rays[12][0], 1e308}))),
         "gives atom 5 a radius of 1e+308 Angstrom, which is no plausible length along its ray"},
        {"a start radius that is no number", record_file(1, entry_bytes(5, std::nan(""), rays)),
         "gives atom 5 a radius that is not a positive number in its record"},
        {"a block after the record", record_file(1, good_entry, sample_file().substr(11, 40)),
         "goes on after its record of every crossing (block 3) without its closing record"},
        {"a second closing record", record_file(1, good_entry, closing + closing),
         "goes on after its closing record (block 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = std::make_unique<InteratomicSurfaceTable>();
        table->ias_present[3] = 1;
        std::istringstream in(c.bytes);
        const SurfaceFileRead read = read_interatomic_surface_stream(in, "bad.ias", *table);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.refusal.line, 3);
        EXPECT_NE(read.refusal.message.find(c.message), std::string::npos) << read.refusal.message;
        EXPECT_NE(read.refusal.message.find("bad.ias"), std::string::npos);
        EXPECT_NE(read.refusal.message.find("(block 3)"), std::string::npos) << read.refusal.message;
        EXPECT_EQ(table->ias_present[3], 1);
        EXPECT_EQ(table->ias_present[5], 0);
    }
    std::istringstream whole(record_file(1, good_entry));
    auto table = std::make_unique<InteratomicSurfaceTable>();
    EXPECT_TRUE(read_interatomic_surface_stream(whole, "good.ias", *table));
}

TEST_F(SurfaceTest, OpenRefusesWhatIsNoSurfaceFileAndKeepsTheTable)
{
    {
        std::ofstream out(directory_ / "pair.ias", std::ios::binary);
        out << sample_file();
    }
    ui_->answers.file_answers.push_back((directory_ / "pair.ias").string());
    ASSERT_TRUE(read_interatomic_surface_file(session().surfaces));
    for (const std::string& source : unreadable_inputs(directory_, ".ias")) {
        SCOPED_TRACE(source);
        ui_->answers.messages.clear();
        ui_->answers.file_answers.push_back(source);
        EXPECT_FALSE(read_interatomic_surface_file(session().surfaces));
        ASSERT_EQ(ui_->answers.messages.size(), 1u);
        EXPECT_NE(ui_->answers.messages[0].text.find(source), std::string::npos) << ui_->answers.messages[0].text;
        EXPECT_EQ(session().settings.output_files.ias_path, (directory_ / "pair.ias").string());
        EXPECT_EQ(session().surfaces.ias_present[5], 1);
    }
}

TEST_F(SurfaceTest, OpenDialogReadsTheChosenFileIntoTheProgramTable)
{
    {
        std::ofstream out(directory_ / "pair.ias", std::ios::binary);
        out << sample_file();
    }
    ui_->answers.file_answers.push_back(std::nullopt);
    EXPECT_FALSE(read_interatomic_surface_file(session().surfaces));
    ui_->answers.file_answers.push_back((directory_ / "pair.ias").string());
    ASSERT_TRUE(read_interatomic_surface_file(session().surfaces));
    EXPECT_EQ(session().settings.output_files.ias_path, (directory_ / "pair.ias").string());
    EXPECT_EQ(session().surfaces.ias_present[5], 1);
    // A file cut between two blocks would read as fewer surfaces: the pane
    // says how many this one gave.
    const std::string note =
        "The surface file " + (directory_ / "pair.ias").string() + " gave 2 surfaces; it carries no count of them";
    EXPECT_EQ(read_pane_line(text_pane_state().line_count).rfind(note, 0), 0u)
        << read_pane_line(text_pane_state().line_count);
    EXPECT_EQ(session().surfaces.ias_atoms_read, 2);
    ASSERT_EQ(ui_->answers.file_requests.size(), 2u);
    EXPECT_EQ(ui_->answers.file_requests[1].description, "InterAtomic Surface file (*.ias)");
    EXPECT_EQ(ui_->answers.file_requests[1].pattern, "*.ias");
}

}  // namespace
