// Gradient trajectories in a plane and the two files Pathgraf reads: the
// record layouts to the column, a run on a homonuclear diatomic whose paths
// are known by symmetry, a cancelled run, the properties without paths and
// the capacities of one run.
#include "common/job_control.h"
#include "common/safe_write.h"
#include "common/worker_rows.h"
#include "keldana/density/map_areas.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/gradient_trajectories.h"
#include "keldana/topology/trajectory_files.h"
#include "support/map_job.h"
#include "support/shown_jobs.h"
#include "support/text_files.h"
#include "topology_test_support.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each fixture test runs trajectories_shown on the session's stores and then checks both its
// outcome and the files map.dat and map.pos that it writes into the fixture's directory.
// read_blocks parses the data file by fixed columns back into Block records, so tests can check
// each path's kind, its start, its end and its numbering. SetUp loads two carbon atoms, sets the
// plane, the window, the path settings and the output file names in the shared session, and
// TearDown resets what the tests change. set_plane copies plane coordinates from the current
// model, so it must run after each model load. Worker threads, the safe-write failure point and
// the potential tables are process-wide, so the tests that change them set them back.
constexpr int RHO = 3;
constexpr int EPOT = 23;
// With the map centre at x = 10, the atoms at 10 ∓ 0.7 get plane coordinates u = ∓0.7, as the
// expected post records show.
constexpr double HALF_BOND = 0.7;  // Angstrom

TEST(TrajectoryFiles, RecordsFollowTheLayoutsToTheColumn)
{
    // (4F10.5)
    EXPECT_EQ(trajectory_window_record(-2.5, 2.5, -1.0, 3.25), "  -2.50000   2.50000  -1.00000   3.25000");
    // (I6,2X,A2) then (2F12.5,I6)
    const std::vector<std::string> block = trajectory_block_records("AS", {{0.0, 0.0}, {0.125, -1.5}}, 2);
    // One header record and then one record per point: two points give three records.
    ASSERT_EQ(block.size(), 3u);
    // I6 right-aligns the count 2 in six columns, 2X adds two blanks, and A2 adds the kind.
    EXPECT_EQ(block[0], "     2  AS");
    EXPECT_EQ(block[1], "     0.00000     0.00000     2");
    EXPECT_EQ(block[2], "     0.12500    -1.50000     2");
    // A path of one point writes nothing.
    EXPECT_TRUE(trajectory_block_records("TP", {{1.0, 1.0}}, 1).empty());
    // "ATOMS", (I3), (A40) texts built with (A6,4X,2F12.5), one blank record.
    const std::vector<std::string> post = post_section_records("ATOMS", {{"C1234567", 1.5, -0.5}, {"H", 0.0, 2.0}});
    ASSERT_EQ(post.size(), 5u);
    EXPECT_EQ(post[0], "ATOMS");
    EXPECT_EQ(post[1], "  2");
    // A6 cuts the name "C1234567" to "C12345", then 4X and two F12.5 fields fill 6 + 4 + 24 = 34
    // columns, and six blanks pad the text to the A40 width checked below.
    EXPECT_EQ(post[2], "C12345         1.50000    -0.50000      ");
    EXPECT_EQ(post[3], "H              0.00000     2.00000      ");
    EXPECT_EQ(post[2].size(), 40u);
    // The closing blank record is a single space, not an empty line.
    EXPECT_EQ(post[4], " ");
}

TEST(TrajectoryFiles, MarkersBeyondTheCountFieldAreLeftOut)
{
    // 1200 markers overflow the (I3) count field, whose largest value is 999.
    const std::vector<PostMarker> markers(1200, {"C1", 0.0, 0.0});
    const std::vector<std::string> post = post_section_records("CP", markers);
    EXPECT_EQ(post[1], "999");
    // The name, the count, 999 marker records and the closing blank: 3 + 999 records.
    EXPECT_EQ(post.size(), 3u + 999u);
}

// One path as read back from the data file: the header's point count and two-letter kind, and per
// point its two plane coordinates and the integer from the last I6 column.
struct Block {
    int count = 0;
    std::string kind;
    std::vector<std::array<double, 2>> points;
    std::vector<int> numbers;
};

// Reads the data file by columns; fails the test on a malformed record.
std::vector<Block> read_blocks(const fs::path& path, std::string& window)
{
    const std::vector<std::string> lines = file_lines(path);
    std::vector<Block> blocks;
    if (lines.empty()) {
        ADD_FAILURE() << "empty data file";
        return blocks;
    }
    // The first record is the (4F10.5) window; the blocks follow it.
    window = lines[0];
    // k is advanced inside the body, once past the header and once per point record.
    for (size_t k = 1; k < lines.size();) {
        const std::string& header = lines[k];
        // A header is I6, 2X and A2: 6 + 2 + 2 = 10 columns.
        EXPECT_EQ(header.size(), 10u) << "header " << header;
        Block block;
        block.count = std::stoi(header.substr(0, 6));
        EXPECT_EQ(header.substr(6, 2), "  ");
        block.kind = header.substr(8, 2);
        EXPECT_GE(block.count, 2);
        EXPECT_LE(block.count, MAX_PATH_POINTS);
        ++k;
        for (int p = 0; p < block.count; ++p, ++k) {
            // On a truncated file the partial block is dropped and the blocks read so far are
            // returned.
            if (k >= lines.size()) {
                ADD_FAILURE() << "the file ends inside a path";
                return blocks;
            }
            const std::string& record = lines[k];
            // A point record is 2F12.5 plus I6: 12 + 12 + 6 = 30 columns.
            EXPECT_EQ(record.size(), 30u) << record;
            block.points.push_back({std::stod(record.substr(0, 12)), std::stod(record.substr(12, 12))});
            block.numbers.push_back(std::stoi(record.substr(24, 6)));
        }
        blocks.push_back(block);
    }
    return blocks;
}

// Gives each test two carbon atoms 1.4 apart along x, the xy plane through their midpoint, and
// output files in the test's directory.
class TrajectoryTest : public TopologyTest {
protected:
    void SetUp() override
    {
        TopologyTest::SetUp();
        // The atoms sit at x = 9.3 and x = 10.7, so the bond midpoint is (10, 10, 10).
        ASSERT_TRUE(load_model("c2.kdn", spherical_atoms_model("Two spherical carbon atoms along x",
                                                               {{"C1", 10.0 - HALF_BOND, 10.0, 10.0},
                                                                {"C2", 10.0 + HALF_BOND, 10.0, 10.0}},
                                                               20.0, 20.0, 20.0)));
        // The xy plane through the bond's midpoint; coarse paths.
        set_plane(10.0);
        // The window spans -2 to 2 on both plane axes, so it encloses both atoms at u = ∓0.7.
        session().map_definition = {-2.0, 2.0, -2.0, 2.0};
        TrajectorySettings& settings = session().trajectory;
        settings = TrajectorySettings{};
        // Eight paths per atom with step 0.05 keep each run short; the checks below count on
        // exactly eight per atom.
        settings.path_count = 8;
        settings.path_step = 0.05;
        session().settings.output_files.map_file_name = (directory_ / "map.dat").string();
        session().settings.output_files.post_file_name = (directory_ / "map.pos").string();
        // Each test starts with no job marked running; the cancel test clears the flag again
        // during the run to stop it.
        job_control().job_running = false;
    }

    void TearDown() override
    {
        // The cancel test's pump callback captures this fixture, so it is removed before the
        // fixture goes away.
        ui_->on_pump = nullptr;
        session().map_frame = MapFrame{};
        session().map_post_atoms = MapPostAtoms{};
        session().trajectory = TrajectorySettings{};
        TopologyTest::TearDown();
    }

    // Plane z = height, axes along x and y, and the atoms' plane coordinates.
    void set_plane(double height)
    {
        // Resetting the frame first leaves its default axes, so only the centre moves between
        // calls.
        MapFrame& frame = session().map_frame;
        frame = MapFrame{};
        frame.map_centre = {10.0, 10.0, height};
        const WorkingAtomSet& atoms = session().model.atoms;
        MapPostAtoms& post = session().map_post_atoms;
        // The post-atom arrays are indexed from 1 to atom_count, like the model's Cartesian
        // arrays.
        post.post_atom_count = atoms.atom_count;
        for (int a = 1; a <= atoms.atom_count; ++a) {
            // For C1 at (9.3, 10, 10) and centre (10, 10, 10) this gives u = -0.7, v = 0, w = 0.
            const Vector3 p = plane_coordinates(frame, {atoms.cart_x[a], atoms.cart_y[a], atoms.cart_z[a]});
            post.plane_u[a] = p[0];
            post.plane_v[a] = p[1];
            post.plane_w[a] = p[2];
        }
    }
};

TEST_F(TrajectoryTest, DiatomicPathsFollowTheMirrorPlaneAndTheBondAxis)
{
    // The message log is printed on failure to show why the run stopped.
    ASSERT_EQ(trajectories_shown(map_job_of_stores(), session().trajectory, session().map_definition, RHO),
              TrajectoryOutcome::completed)
        << ui_->answers.message_log();
    std::string window;
    const std::vector<Block> blocks = read_blocks(directory_ / "map.dat", window);
    EXPECT_EQ(window, "  -2.00000   2.00000  -2.00000   2.00000");

    // Eight paths around each atom, then the surface and bond paths of the
    // one bond point.
    std::vector<std::string> kinds;
    for (const Block& b : blocks)
        kinds.push_back(b.kind);
    // Eight TP paths for each of the two atoms, so 16, then AS AS BP BP for the single bond point.
    std::vector<std::string> expected(16, "TP");
    for (const char* k : {"AS", "AS", "BP", "BP"})
        expected.push_back(k);
    ASSERT_EQ(kinds, expected);
    for (int k = 0; k < 16; ++k) {
        const Block& b = blocks[k];
        // The last column holds the path's index at its atom: 1 to 8 for each atom.
        EXPECT_EQ(b.numbers.front(), k % 8 + 1);
        // Blocks 0 to 7 start at C1 (u = -0.7) and blocks 8 to 15 start at C2 (u = 0.7).
        EXPECT_NEAR(b.points[0][0], k < 8 ? -HALF_BOND : HALF_BOND, 1e-5);
        EXPECT_NEAR(b.points[0][1], 0.0, 1e-5);
        // Paths run away from their atom.
        const auto& last = b.points.back();
        // Each path must end more than 0.5 from its starting nucleus.
        EXPECT_GT(std::hypot(last[0] - b.points[0][0], last[1]), 0.5);
    }
    for (int k = 16; k < 18; ++k)  // the surface paths stay on the mirror plane u = 0
        for (const auto& p : blocks[k].points)
            EXPECT_NEAR(p[0], 0.0, 1e-4);
    for (int k = 18; k < 20; ++k) {  // the bond paths stay on the axis and end at a nucleus
        for (const auto& p : blocks[k].points)
            EXPECT_NEAR(p[1], 0.0, 1e-4);
        // The 0.03 tolerance allows a path to stop within a step or so of a nucleus.
        EXPECT_NEAR(std::abs(blocks[k].points.back()[0]), HALF_BOND, 0.03);
    }
    // The two bond paths end at opposite nuclei, one at -0.7 and one at 0.7.
    EXPECT_NEAR(blocks[18].points.back()[0], -blocks[19].points.back()[0], 0.03);

    std::vector<std::string> post = file_lines(directory_ / "map.pos");
    // The point lies on the plane to rounding: a coordinate of -1e-17 is
    // written "-0.00000", as the format writes it.
    if (post.size() > 7 && post[7].substr(0, 16) == "(3,-1)        -0")
        post[7][14] = ' ';
    // "(3,-1)" fills six columns and 4X adds four blanks, so the u field starts at column 10; a
    // "-0.00000" written as F12.5 puts its sign at column 14, which the check above blanks.
    const std::vector<std::string> expected_post = {"ATOMS",
                                                    "  2",
                                                    "C1            -0.70000     0.00000      ",
                                                    "C2             0.70000     0.00000      ",
                                                    " ",
                                                    "CP",
                                                    "  1",
                                                    "(3,-1)         0.00000     0.00000      ",
                                                    " "};
    EXPECT_EQ(post, expected_post);
}

TEST_F(TrajectoryTest, CancelledRunLeavesTwoWellFormedFiles)
{
    // Cancel confirmed while the surface and bond paths are traced.
    ui_->on_pump = [this] {
        // The second progress title opens with the surface and bond phase, so cancelling there
        // leaves only the TP blocks written.
        if (ui_->progress_open && ui_->progress_titles.size() == 2)
            job_control().job_running = false;
    };
    ASSERT_EQ(trajectories_shown(map_job_of_stores(), session().trajectory, session().map_definition, RHO),
              TrajectoryOutcome::cancelled);
    std::string window;
    const std::vector<Block> blocks = read_blocks(directory_ / "map.dat", window);
    // Paths finished before the cancel remain in the data file.
    EXPECT_FALSE(blocks.empty());
    for (const Block& b : blocks)
        EXPECT_EQ(b.kind, "TP");
    const std::vector<std::string> post = file_lines(directory_ / "map.pos");
    // Only ATOMS, the count, two atom records and the blank: no CP section is written when the run
    // is cancelled.
    EXPECT_EQ(post.size(), 5u);
    EXPECT_EQ(post.front(), "ATOMS");
    EXPECT_FALSE(ui_->progress_open);
}

std::string file_bytes(const fs::path& path)
{
    // Binary mode makes the comparisons byte for byte, line endings included.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST_F(TrajectoryTest, OneAndFourThreadsWriteTheSameFiles)
{
    // The EPOT runs need these tables; the flag is cleared at the end of the test.
    ASSERT_TRUE(build_spherical_potential_tables()) << ui_->answers.message_log();
    for (int code : {RHO, EPOT}) {
        std::string data[2], post[2];
        for (int k = 0; k < 2; ++k) {
            // The first run uses one worker thread and the second uses four; both must write
            // identical bytes.
            set_worker_thread_count(k == 0 ? 1 : 4);
            ASSERT_EQ(trajectories_shown(map_job_of_stores(), session().trajectory, session().map_definition, code),
                      TrajectoryOutcome::completed)
                << ui_->answers.message_log();
            data[k] = file_bytes(directory_ / "map.dat");
            post[k] = file_bytes(directory_ / "map.pos");
        }
        set_worker_thread_count(0);
        // Requires a nontrivial data file, so two empty or near-empty files cannot pass as equal.
        EXPECT_GT(data[0].size(), 1000u) << code;
        EXPECT_EQ(data[0], data[1]) << code;
        EXPECT_EQ(post[0], post[1]) << code;
    }
    // Clears the ready flag so later tests do not find tables built here.
    writable_esp_tables(session()).esp_tables_ready = 0;
}

TEST_F(TrajectoryTest, FailedWritesLeaveTheOldFiles)
{
    // Both files are written out before either replaces its old file: a
    // failure in either keeps the old pair and names the file that failed.
    ASSERT_EQ(trajectories_shown(map_job_of_stores(), session().trajectory, session().map_definition, RHO),
              TrajectoryOutcome::completed);
    // The size of a full data file sets where the injected failures fall.
    const long long data_size = static_cast<long long>(fs::file_size(directory_ / "map.dat"));
    const struct {
        long long after;
        const char* named;
    } cases[] = {{0, "map.dat"}, {data_size - 10, "map.dat"}, {data_size, "map.pos"}, {data_size + 5, "map.pos"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        for (const char* name : {"map.dat", "map.pos"}) {
            // Seeds both files with known contents so any replacement can be detected.
            std::ofstream out(directory_ / name, std::ios::binary);
            out << "old " << name;
        }
        ui_->answers.messages.clear();
        // The next safe write fails after c.after bytes; -1 below switches the failure off before
        // the checks.
        set_safe_write_failure_after(c.after);
        EXPECT_EQ(trajectories_shown(map_job_of_stores(), session().trajectory, session().map_definition, RHO),
                  TrajectoryOutcome::file_error);
        set_safe_write_failure_after(-1);
        EXPECT_EQ(file_bytes(directory_ / "map.pos"), "old map.pos");
        EXPECT_EQ(file_bytes(directory_ / "map.dat"), "old map.dat");
        ASSERT_EQ(ui_->answers.messages.size(), 1u);
        // The single message must contain the full path of the file that failed.
        EXPECT_NE(ui_->answers.messages[0].text.find((directory_ / c.named).string()), std::string::npos);
        int temporaries = 0;
        for (const auto& entry : fs::directory_iterator(directory_))
            temporaries += entry.path().filename().string().rfind('.', 0) == 0;
        EXPECT_EQ(temporaries, 0);
    }
}

TEST_F(TrajectoryTest, PropertiesWithoutTrajectoriesTouchNoFile)
{
    // Codes 22 and 24 have no paths; each refusal is expected to name its property.
    for (const auto& [code, name] : {std::pair{22, "ESFED"}, std::pair{24, "|GradRHO|"}}) {
        ui_->answers.messages.clear();
        EXPECT_EQ(trajectories_shown(map_job_of_stores(), session().trajectory, session().map_definition, code),
                  TrajectoryOutcome::not_traced);
        EXPECT_FALSE(
            trajectories_in_plane_shown(map_job_of_stores(), session().trajectory, session().map_definition, code));
        // Refused with the property named.
        ASSERT_EQ(ui_->answers.messages.size(), 2u);
        EXPECT_NE(ui_->answers.messages[0].text.find(name), std::string::npos) << ui_->answers.messages[0].text;
    }
    // No refused run creates either file.
    EXPECT_FALSE(fs::exists(directory_ / "map.dat"));
    EXPECT_FALSE(fs::exists(directory_ / "map.pos"));
}

TEST_F(TrajectoryTest, PlaneWithoutAtomsWritesTheWindowAndAnEmptyAtomList)
{
    // At z = 15 no atom lies in the plane, so no paths start and no atom markers are written.
    set_plane(15.0);  // 5 Angstrom above the atoms
    ASSERT_EQ(trajectories_shown(map_job_of_stores(), session().trajectory, session().map_definition, RHO),
              TrajectoryOutcome::completed);
    EXPECT_EQ(file_lines(directory_ / "map.dat"), std::vector<std::string>{"  -2.00000   2.00000  -2.00000   2.00000"});
    // The post file still has the ATOMS section, with count "  0" and its closing blank record.
    EXPECT_EQ(file_lines(directory_ / "map.pos"), (std::vector<std::string>{"ATOMS", "  0", " "}));
}

TEST_F(TrajectoryTest, LongPathsAreCutAtTheBufferAndReported)
{
    TrajectorySettings& settings = session().trajectory;
    settings.path_count = 2;    // path 1 leaves each atom away from the other
    settings.path_step = 1e-5;  // 1000 points cover about 1 Angstrom
    session().map_definition = {-3.0, 3.0, -3.0, 3.0};
    ASSERT_EQ(trajectories_shown(map_job_of_stores(), session().trajectory, session().map_definition, RHO),
              TrajectoryOutcome::completed);
    std::string window;
    const std::vector<Block> blocks = read_blocks(directory_ / "map.dat", window);
    ASSERT_GE(blocks.size(), 2u);
    // The first path, C1's outward one, reaches the MAX_PATH_POINTS buffer limit.
    EXPECT_EQ(blocks[0].count, MAX_PATH_POINTS);
    // Towards the other atom the path ends on the mirror plane, uncut.
    EXPECT_LT(blocks[1].count, MAX_PATH_POINTS);
    EXPECT_NEAR(blocks[1].points.back()[0], 0.0, 0.01);
    // Cut: the outward path of each atom and both surface paths.
    EXPECT_TRUE(contains_line(listing_lines(), " Paths cut at 1000 points:      4"));
}

TEST_F(TrajectoryTest, PathCountBeyondThreeDigitsIsCappedAndReported)
{
    TrajectorySettings& settings = session().trajectory;
    settings.path_count = 1500;
    settings.path_step = 0.5;
    ASSERT_EQ(trajectories_shown(map_job_of_stores(), session().trajectory, session().map_definition, RHO),
              TrajectoryOutcome::completed);
    std::string window;
    int largest = 0;
    for (const Block& b : read_blocks(directory_ / "map.dat", window))
        largest = std::max(largest, b.numbers.front());
    // Path numbers never exceed MAX_PATHS_PER_CENTRE, even though 1500 paths were asked for.
    EXPECT_LE(largest, MAX_PATHS_PER_CENTRE);
    EXPECT_TRUE(contains_line(listing_lines(), " Paths per atom limited to 999 (  1500 asked)"));
}

TEST_F(TrajectoryTest, HydrogenClimbEndsAtTheMaximumNextToTheNucleus)
{
    ASSERT_TRUE(load_model(
        "h.kdn", spherical_atoms_model("A spherical hydrogen atom", {{"H1", 10.0, 10.0, 10.0}}, 20.0, 20.0, 20.0)));
    set_plane(10.0);
    // The start is hypot(0.04, 0.03) = 0.05 from the nucleus, in the plane.
    double u = 0.04, v = -0.03, w = 0.0;
    ASSERT_TRUE(
        climb_to_plane_maximum(*take_job_input(), session().map_frame, session().trajectory.path_step, u, v, w, RHO));
    // The climb stops at the last point before the value falls: within a
    // few growing steps of the nucleus.
    EXPECT_LT(std::hypot(u, v), 0.05);
    // w stays 0: the climb moves only within the plane.
    EXPECT_NEAR(w, 0.0, 1e-12);
}

// The paths in the ring plane of the p-benzoquinone example: every record of
// both files in its columns, the blocks in their order.
TEST_F(TrajectoryTest, ExampleModelFilesFollowTheLayouts)
{
    const fs::path source = fs::path(KD_SOURCE_DIR) / "examples/benzoquinone";
    // The example's gspace.cls is copied next to the model before the model is loaded.
    fs::copy_file(source / "gspace.cls", directory_ / "gspace.cls", fs::copy_options::overwrite_existing);
    std::ifstream in(source / "benzoquinone.kdn");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(load_model("benzoquinone.kdn", text));
    const WorkingAtomSet& atoms = session().model.atoms;
    auto position = [&atoms](int a) { return Vector3{atoms.cart_x[a], atoms.cart_y[a], atoms.cart_z[a]}; };
    auto unit = [](Vector3 v) {
        const double n = std::hypot(v[0], v[1], v[2]);
        return Vector3{v[0] / n, v[1] / n, v[2] / n};
    };
    auto cross = [](const Vector3& a, const Vector3& b) {
        return Vector3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    // u along C1->C2, w normal to the ring through C1, C2, C3, about the
    // inversion centre at the origin.
    const Vector3 c1 = position(1), c2 = position(2), c3 = position(3);
    // u is the unit vector along C1->C2, w is the unit normal of C1, C2, C3, and v = w × u
    // completes a right-handed set; it is already of unit length because w and u are orthogonal
    // unit vectors.
    const Vector3 u = unit({c2[0] - c1[0], c2[1] - c1[1], c2[2] - c1[2]});
    const Vector3 w = unit(cross(u, {c3[0] - c1[0], c3[1] - c1[1], c3[2] - c1[2]}));
    const Vector3 v = cross(w, u);
    MapFrame& frame = session().map_frame;
    frame.map_centre = {0.0, 0.0, 0.0};
    set_frame_axes(frame, u, v, w);
    MapPostAtoms& post = session().map_post_atoms;
    post.post_atom_count = atoms.atom_count;
    // Plane coordinates of every atom, as set_plane does for the default axes.
    for (int a = 1; a <= atoms.atom_count; ++a) {
        const Vector3 p = plane_coordinates(frame, position(a));
        post.plane_u[a] = p[0];
        post.plane_v[a] = p[1];
        post.plane_w[a] = p[2];
    }
    session().map_definition = {-4.0, 4.0, -4.0, 4.0};
    session().trajectory.path_count = 6;
    session().trajectory.path_step = 0.1;

    ASSERT_EQ(trajectories_shown(map_job_of_stores(), session().trajectory, session().map_definition, RHO),
              TrajectoryOutcome::completed)
        << ui_->answers.message_log();
    std::string window;
    const std::vector<Block> blocks = read_blocks(directory_ / "map.dat", window);
    EXPECT_EQ(window, "  -4.00000   4.00000  -4.00000   4.00000");
    // TP blocks first, then AS AS BP BP per bond point.
    size_t k = 0;
    // Skips the leading TP blocks; k then counts them.
    while (k < blocks.size() && blocks[k].kind == "TP")
        ++k;
    // At least two TP blocks for each of the twelve ring-plane atoms.
    EXPECT_GE(k, 12u * 2);  // the twelve ring-plane atoms of the molecule, paths of at least two points
    const size_t pair_blocks = blocks.size() - k;
    EXPECT_GE(pair_blocks, 4u * 12);  // twelve bonds of the molecule in the plane
    // Every block after the TP run must be AS or BP.
    for (; k < blocks.size(); ++k)
        EXPECT_TRUE(blocks[k].kind == "AS" || blocks[k].kind == "BP") << blocks[k].kind;

    const std::vector<std::string> lines = file_lines(directory_ / "map.pos");
    ASSERT_GE(lines.size(), 3u);
    ASSERT_EQ(lines[0], "ATOMS");
    const int atom_markers = std::stoi(lines[1]);
    EXPECT_EQ(lines[1].size(), 3u);
    EXPECT_EQ(atom_markers, 12);
    size_t at = 2;
    for (int m = 0; m < atom_markers; ++m, ++at) {
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at].size(), 40u) << lines[at];
        // Columns 6 to 9 are the 4X blanks after the A6 name.
        EXPECT_EQ(lines[at].substr(6, 4), "    ");
        // Columns 34 to 39 are the six padding blanks that bring the text to 40 columns.
        EXPECT_EQ(lines[at].substr(34), "      ");
    }
    ASSERT_LT(at + 2, lines.size());
    EXPECT_EQ(lines[at++], " ");
    EXPECT_EQ(lines[at++], "CP");
    const int cp_markers = std::stoi(lines[at++]);
    EXPECT_GE(cp_markers, 12);
    for (int m = 0; m < cp_markers; ++m, ++at) {
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at].substr(0, 10), "(3,-1)    ");
        EXPECT_EQ(lines[at].size(), 40u);
    }
    // The blank record after the CP markers must be the last line of the file.
    ASSERT_EQ(at + 1, lines.size());
    EXPECT_EQ(lines[at], " ");
}

}  // namespace
