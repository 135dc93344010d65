// Reading the trajectory data and post files: path headers, the kinds and
// their display switches, points inside the window, skipped and truncated
// paths, files refused before they are shown, the post file's sections and
// its capacities, and the size of the full bitmap.
#include "common/safe_write.h"
#include "keldana/topology/trajectory_files.h"
#include "pathgraf/app/plot_files.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf_test_support.h"
#include "support/text_files.h"
#include "support/unreadable_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

struct ReadPath {
    PathKind kind;
    std::vector<PlanePointF> points;
};

// The paths of a data file given as text.
bool read_text(const std::string& text, const PathKindsShown& shown, std::vector<ReadPath>& paths, PlotWindowF& window,
               std::string* error = nullptr)
{
    std::istringstream in(text);
    RecordReader next = [&in](std::string& line) { return std::getline(in, line) ? 0 : -1; };
    return read_plot_paths(
        next, shown, window,
        [&paths](PathKind kind, const std::vector<PlanePointF>& points) {
            paths.push_back({kind, points});
        },
        error);
}

TEST(PathHeader, DecodesCountAndKindFromTheFirstTenColumns)
{
    struct Case {
        const char* record;
        bool header;
        int count;
        PathKind kind;
    };
    const Case cases[] = {
        {"     3  TP", true, 3, PathKind::trajectory},
        {"    15  AS", true, 15, PathKind::surface},
        {"    38  BP", true, 38, PathKind::bond},
        {"     2    ", true, 2, PathKind::trajectory},                       // blank kind is a trajectory
        {"     2", true, 2, PathKind::trajectory},                           // short record, blank kind
        {"     0.00000     0.50000     1", false, 0, PathKind::trajectory},  // a point record
        {"    -1.50000    -1.00000     1", false, 0, PathKind::trajectory},
        {"     2  XY", false, 0, PathKind::trajectory},
        {"  abc   TP", false, 0, PathKind::trajectory},  // not a number: passed over
        {"", true, 0, PathKind::trajectory},             // blank: a header of no points
    };
    for (const Case& c : cases) {
        int count = -1;
        PathKind kind = PathKind::surface;
        EXPECT_EQ(decode_path_header(c.record, count, kind), c.header) << c.record;
        if (c.header) {
            EXPECT_EQ(count, c.count) << c.record;
            EXPECT_EQ(kind, c.kind) << c.record;
        }
    }
}

TEST(DataFile, PathsComeInFileOrderWithTheirPointsInsideTheWindow)
{
    std::vector<ReadPath> paths;
    PlotWindowF window;
    ASSERT_TRUE(read_text(file_text(trajectory_fixture("map.dat")), PathKindsShown{}, paths, window));
    EXPECT_EQ(window.xmin, -2.0f);
    EXPECT_EQ(window.xmax, 2.0f);
    EXPECT_EQ(window.ymin, -1.5f);
    EXPECT_EQ(window.ymax, 1.5f);
    // The one-point path and the header of no points are not paths; the path
    // outside the window has no points; the last one is read whole.
    ASSERT_EQ(paths.size(), 6u);
    const PathKind kinds[] = {PathKind::trajectory, PathKind::bond,       PathKind::surface,
                              PathKind::trajectory, PathKind::trajectory, PathKind::trajectory};
    const std::size_t counts[] = {3, 2, 2, 2, 0, 2};
    for (std::size_t k = 0; k < paths.size(); ++k) {
        EXPECT_EQ(paths[k].kind, kinds[k]) << k;
        EXPECT_EQ(paths[k].points.size(), counts[k]) << k;
    }
    EXPECT_EQ(paths[5].points[0].x, -1.5f);
    EXPECT_EQ(paths[5].points[0].y, 1.0f);
    EXPECT_EQ(paths[5].points[1].x, -0.5f);
}

TEST(DataFile, AHiddenKindIsPassedOverRecordByRecord)
{
    PathKindsShown shown;
    shown.bond = false;
    shown.trajectory = false;
    std::vector<ReadPath> paths;
    PlotWindowF window;
    ASSERT_TRUE(read_text(file_text(trajectory_fixture("map.dat")), shown, paths, window));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].kind, PathKind::surface);
    EXPECT_EQ(paths[0].points.size(), 2u);
    EXPECT_EQ(paths[0].points[0].y, -1.0f);
}

TEST(DataFile, PointsOnTheWindowEdgeAreInsideAndTheFileMayEndInsideAPath)
{
    const std::string text =
        "  -1.00000   1.00000  -1.00000   1.00000\n"
        "     3  TP\n"
        "    -1.00000     1.00000     1\n"
        "     1.00001     0.00000     1\n"
        "     1.00000    -1.00000     1\n"
        "     5  BP\n"
        "     0.00000     0.00000     2\n"
        "     0.50000     0.00000     2\n";
    std::vector<ReadPath> paths;
    PlotWindowF window;
    ASSERT_TRUE(read_text(text, PathKindsShown{}, paths, window));
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].points.size(), 2u);  // the point past the right edge is left out
    EXPECT_EQ(paths[1].kind, PathKind::bond);
    EXPECT_EQ(paths[1].points.size(), 2u);  // what was there of the last path
}

TEST(DataFile, EngineFileReadsEveryPathOfItsRun)
{
    std::vector<ReadPath> paths;
    PlotWindowF window;
    ASSERT_TRUE(read_text(file_text(trajectory_fixture("engine_map.dat")), PathKindsShown{}, paths, window));
    int surface = 0, bond = 0, trajectory = 0;
    for (const ReadPath& p : paths)
        (p.kind == PathKind::surface ? surface : p.kind == PathKind::bond ? bond : trajectory)++;
    // Eight paths around each of four atoms; two surface and two bond paths
    // for each of three bond critical points.
    EXPECT_EQ(trajectory, 32);
    EXPECT_EQ(surface, 6);
    EXPECT_EQ(bond, 6);
}

TEST(DataFile, CheckAcceptsTheFixturesWithTheirWindows)
{
    PlotExtents extents;
    std::string message;
    ASSERT_TRUE(check_trajectory_data_file(trajectory_fixture("map.dat"), extents, message)) << message;
    EXPECT_EQ(extents.xmin, -2.0);
    EXPECT_EQ(extents.ymax, 1.5);
    ASSERT_TRUE(check_trajectory_data_file(trajectory_fixture("engine_map.dat"), extents, message)) << message;
    EXPECT_EQ(extents.xmax, 3.0);
    EXPECT_EQ(extents.ymin, -2.0);
}

class HostileDataFile : public PlotTest {};

// A path's header gives its count of points: a file cut at any line end
// inside a path is refused at Open, naming the file and the path; cut at a
// line end between two paths it can not be told from a shorter file.
TEST_F(HostileDataFile, ACutInsideAPathIsRefusedAtOpen)
{
    const std::string whole = file_text(trajectory_fixture("engine_map.dat"));
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < whole.size();) {
        const std::size_t end = whole.find('\n', start);
        lines.push_back(whole.substr(start, end - start));
        start = end + 1;
    }
    int cut_inside = 0, refused = 0;
    std::string text;
    int left_in_path = 0;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        text += lines[k] + "\n";
        int count = 0;
        PathKind kind;
        if (k > 0 && left_in_path == 0 && decode_path_header(lines[k], count, kind))
            left_in_path = count;
        else if (left_in_path > 0)
            --left_in_path;
        PlotExtents extents;
        std::string message;
        const bool read = check_trajectory_data_file(write_file("cut.dat", text), extents, message);
        if (k > 0 && left_in_path > 0) {
            ++cut_inside;
            refused += !read;
            EXPECT_FALSE(read) << "cut after line " << k + 1;
            EXPECT_NE(message.find("cut.dat: it ends (after line " + std::to_string(k + 1) + ") inside path"),
                      std::string::npos)
                << message;
        } else {
            EXPECT_TRUE(read) << "cut after line " << k + 1 << ": " << message;
        }
    }
    EXPECT_GT(cut_inside, 100);
    EXPECT_EQ(refused, cut_inside);
}

// A data file through Keldana's trajectory writer: surface, bond and atom
// paths of a few lengths, coordinates of both signs.
std::string written_data_file()
{
    std::vector<std::string> records = {trajectory_window_record(-3.0, 3.0, -2.0, 2.0)};
    const char* kinds[] = {"TP", "TP", "TP", "AS", "AS", "BP", "BP"};
    for (int p = 0; p < 7; ++p) {
        std::vector<PlanePoint> points;
        for (int k = 0; k < 3 + 4 * p; ++k)
            points.push_back({-2.9 + 0.37 * k * std::cos(p), 1.9 - 0.21 * k * std::sin(p + 1.0)});
        for (const std::string& record : trajectory_block_records(kinds[p], points, p % 2 + 1))
            records.push_back(record);
    }
    std::ostringstream text;
    write_records(text, records);
    return text.str();
}

std::string drawn_paths(const std::string& text)
{
    std::vector<ReadPath> paths;
    PlotWindowF window;
    std::ostringstream seen;
    if (!read_text(text, PathKindsShown{}, paths, window))
        return "refused";
    seen << window.xmin << ' ' << window.xmax << ' ' << window.ymin << ' ' << window.ymax << '\n';
    for (const ReadPath& path : paths) {
        seen << static_cast<int>(path.kind) << ':';
        for (const PlanePointF& point : path.points)
            seen << ' ' << point.x << ',' << point.y;
        seen << '\n';
    }
    return seen.str();
}

// The byte offsets at which a path's header starts: a file cut there holds
// whole paths only, and nothing tells it from a run that traced fewer.
std::vector<std::size_t> path_starts(const std::string& text)
{
    std::vector<std::size_t> starts;
    const std::vector<std::string> lines = split_lines(text);
    std::size_t offset = lines[0].size() + 1;
    for (std::size_t k = 1; k < lines.size();) {
        starts.push_back(offset);
        int count = 0;
        PathKind kind;
        EXPECT_TRUE(decode_path_header(lines[k], count, kind)) << lines[k];
        for (int n = 0; n <= count; ++n, ++k)
            offset += lines[k].size() + 1;
    }
    return starts;
}

// Every cut of a file Keldana wrote, at every byte, is refused at Open with
// the file and the line, or draws the very paths of the whole file; the one
// exception is a cut exactly where a path's header starts (one a path).
TEST_F(HostileDataFile, EveryCutOfAWrittenFileIsRefusedOrDrawsTheWholeFile)
{
    const std::string files[] = {written_data_file(), file_text(trajectory_fixture("engine_map.dat"))};
    for (const std::string& whole : files) {
        PlotExtents extents;
        std::string message;
        ASSERT_TRUE(check_trajectory_data_file(write_file("cut.dat", whole), extents, message)) << message;
        const std::string path = (directory_ / "cut.dat").string();
        const std::string expected = drawn_paths(whole);
        const std::vector<std::size_t> starts = path_starts(whole);
        std::size_t fewer_paths = 0;
        for (std::size_t end = 0; end < whole.size(); ++end) {
            // What Open reads from the file cut there.
            const std::string text = whole.substr(0, end);
            std::istringstream in(text);
            if (!check_trajectory_data(in, path, extents, message)) {
                EXPECT_NE(message.find(path + ": "), std::string::npos) << end << ": " << message;
                const bool names_line = message.find("line ") != std::string::npos;
                EXPECT_TRUE(names_line || (end == 0 && message.find("empty") != std::string::npos))
                    << "cut after " << end << " bytes: " << message;
                continue;
            }
            if (std::find(starts.begin(), starts.end(), end) != starts.end()) {
                ++fewer_paths;
                continue;
            }
            EXPECT_EQ(drawn_paths(text), expected) << "cut after " << end << " bytes is drawn otherwise";
        }
        EXPECT_EQ(fewer_paths, starts.size());
    }
}

TEST_F(HostileDataFile, IsRefusedWithAMessage)
{
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"letters in the window", "  xmin xmax ymin ymax\n     2  TP\n"},
        {"a window of three numbers", "  -1.0 1.0 -1.0\n"},
        {"an empty window", "  1.0 1.0 -1.0 1.0\n"},
        {"an inverted window", "  -1.0 1.0 1.0 -1.0\n"},
        {"a window beyond the writer's fields", "  -1.0 1.0e6 -1.0 1.0\n"},
        {"an unreadable point", "  -1.0 1.0 -1.0 1.0\n     2  TP\n     0.10000     0.20000     1\n  abc def\n"},
        {"binary garbage", std::string("\x01\x02\xff\xfe\n\x00\x00", 7)},
    };
    for (const auto& [what, text] : cases) {
        PlotExtents extents;
        std::string message;
        EXPECT_FALSE(check_trajectory_data_file(write_file("hostile.dat", text), extents, message)) << what;
        EXPECT_NE(message.find("hostile.dat"), std::string::npos) << what << ": " << message;
    }
    PlotExtents extents;
    std::string message;
    EXPECT_FALSE(check_trajectory_data_file((directory_ / "missing.dat").string(), extents, message));
    EXPECT_NE(message.find("missing.dat"), std::string::npos);
}

// A broken header would take its path out of the drawing, and a number no
// plot holds is no point: both are refused naming the line, also when
// drawing (a file that changed since it was opened).
TEST_F(HostileDataFile, BrokenHeadersAndPointsBeyondThePlotAreRefusedNamingTheLine)
{
    const std::string window = "  -1.0 1.0 -1.0 1.0\n";
    const std::string path = "     2  TP\n     0.1 0.2     1\n     0.2 0.3     1\n";
    const std::pair<std::string, std::string> cases[] = {
        {window + path + "   inf  TP\n     0.1 0.2     1\n     0.2 0.3     1\n",
         "line 5: the path header does not read"},
        {window + "99999999999  TP\n     0.1 0.2     1\n     0.2 0.3     1\n", "line 2: the path header does not read"},
        {window + "     2 BP\n     0.1 0.2     1\n     0.2 0.3     1\n", "line 2: the path header does not read"},
        {window + "     2  AS\n     0.1 1e308     1\n     0.2 0.3     1\n", "line 3: the point is out of range"},
        {window + "     2  AS\n     0.1 0.2     1\n     -1e5 0.3     1\n", "line 4: the point is out of range"},
        {window + "     2  AS\n     0.1 0.2     1\n     inf 0.3     1\n", "line 4: "},
        {window + path + "     2  T", "it ends inside line 5, which has no line end: the file was cut."},
        {window + path + "    2", "it ends inside line 5, which has no line end: the file was cut."},
    };
    for (const auto& [text, expected] : cases) {
        PlotExtents extents;
        std::string message;
        const std::string file = write_file("hostile.dat", text);
        EXPECT_FALSE(check_trajectory_data_file(file, extents, message)) << text;
        EXPECT_NE(message.find(file + ": " + expected), std::string::npos) << message;
        if (expected.find("line end") == std::string::npos) {
            std::vector<ReadPath> paths;
            PlotWindowF read_window;
            std::string error;
            EXPECT_FALSE(read_text(text, PathKindsShown{}, paths, read_window, &error)) << text;
            EXPECT_EQ(error.substr(0, expected.size()), expected);
        }
    }
    // A header of no points or of one stays passed over, as a record of no kind.
    PlotExtents extents;
    std::string message;
    EXPECT_TRUE(check_trajectory_data_file(
        write_file("short.dat", window + "     0  TP\n     1  BP\n     0.1 0.2     1\n" + path), extents, message))
        << message;
}

TEST_F(HostileDataFile, WhatIsNoDataFileIsRefusedAtOnceByEveryReader)
{
    const std::vector<std::string> sources = unreadable_inputs(directory_, ".dat");
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        PlotExtents extents;
        std::string message;
        EXPECT_FALSE(check_trajectory_data_file(source, extents, message));
        EXPECT_NE(message.find(source), std::string::npos) << message;
        // A data file of any size opens (its paths are read one by one, and
        // the check above refuses the endless line).
        if (source == sources.back()) {
            EXPECT_TRUE(open_trajectory_data_file(source, message)) << message;
        } else {
            EXPECT_FALSE(open_trajectory_data_file(source, message));
            EXPECT_NE(message.find(source), std::string::npos) << message;
        }
        PostData post;
        EXPECT_FALSE(read_post_file(source, post));
    }
}

class PostFile : public PlotTest {};

// A trajectory job killed between the renames of its pair leaves a new data
// file beside the old post file: opening the data file puts the old pair
// back and says so; a whole pair is left alone.
TEST_F(PostFile, AHalfReplacedPairIsPutBackBeforeItIsRead)
{
    const std::string data = (directory_ / "traj.dat").string(), post = (directory_ / "traj.pos").string();
    const std::string old_data = file_text(trajectory_fixture("map.dat")),
                      old_post = file_text(trajectory_fixture("map.pos"));
    write_file("traj.dat", old_data);
    write_file("traj.pos", old_post);
    bool failed = true;
    EXPECT_EQ(repair_trajectory_pair(data, failed), "");
    {
        SafeWrite first(data), second(post);
        first.stream() << file_text(trajectory_fixture("engine_map.dat"));
        second.stream() << file_text(trajectory_fixture("engine_map.pos"));
        set_safe_write_kill_point(4);  // after the data file's rename
        std::string error;
        EXPECT_FALSE(commit_in_order(first, second, error));
        set_safe_write_kill_point(0);
    }
    ASSERT_NE(file_text(data), old_data);
    const std::string said = repair_trajectory_pair(data, failed);
    EXPECT_FALSE(failed);
    EXPECT_NE(said.find("put back"), std::string::npos) << said;
    EXPECT_EQ(file_text(data), old_data);
    EXPECT_EQ(file_text(post), old_post);
    EXPECT_EQ(repair_trajectory_pair(data, failed), "");

    // Killed before the data file's rename, the job left both old files:
    // the message says so, and nothing of the job stays beside them.
    {
        SafeWrite first(data), second(post);
        first.stream() << file_text(trajectory_fixture("engine_map.dat"));
        second.stream() << file_text(trajectory_fixture("engine_map.pos"));
        set_safe_write_kill_point(3);
        std::string error;
        EXPECT_FALSE(commit_in_order(first, second, error));
        set_safe_write_kill_point(0);
    }
    const std::string found = repair_trajectory_pair(data, failed);
    EXPECT_NE(found.find("was stopped before it replaced them: they are the old files"), std::string::npos) << found;
    EXPECT_EQ(found.find("half replaced"), std::string::npos) << found;
    EXPECT_EQ(file_text(data), old_data);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), std::filesystem::directory_iterator()), 2);
}

TEST_F(PostFile, AtomsAndCriticalPointsFillTheLabelSlotsInOrder)
{
    PostData post;
    ASSERT_TRUE(read_post_file(trajectory_fixture("map.pos"), post));
    EXPECT_EQ(post.atom_count, 2);
    EXPECT_EQ(post.cp_count, 1);
    EXPECT_EQ(post.item_text[1], "C1        ");
    EXPECT_EQ(post.item_text[2], "N2        ");
    EXPECT_EQ(post.item_text[3], "(3,-1)    ");
    EXPECT_EQ(post.atom_marker[1].x, -1.0f);
    EXPECT_EQ(post.atom_marker[2].x, 1.0f);
    EXPECT_EQ(post.cp_marker[1].x, 0.0f);
    EXPECT_EQ(post.item_position[2].x, post.atom_marker[2].x);
    EXPECT_EQ(post.item_position[3].y, post.cp_marker[1].y);

    ASSERT_TRUE(read_post_file(trajectory_fixture("engine_map.pos"), post));
    EXPECT_EQ(post.atom_count, 4);
    EXPECT_EQ(post.cp_count, 3);
    EXPECT_EQ(post.atom_marker[2].x, 1.85f);
    EXPECT_EQ(post.item_text[5], "(3,-1)    ");
}

TEST_F(PostFile, AMissingCriticalPointSectionCountsAsReadButAtomsAreNeeded)
{
    PostData post;
    std::string note;
    const std::string atoms = write_file("atoms.pos", "ATOMS\n  1\nO1             0.50000     0.25000\n\n");
    ASSERT_TRUE(read_post_file(atoms, post, nullptr, &note));
    EXPECT_EQ(post.atom_count, 1);
    EXPECT_EQ(post.cp_count, 0);
    EXPECT_EQ(post.atom_marker[1].y, 0.25f);
    // Nothing tells such a file from one cut before "CP": the note says so.
    EXPECT_EQ(note, post_file_without_cp_note(atoms));
    EXPECT_NE(note.find("no critical points are shown"), std::string::npos) << note;
    ASSERT_TRUE(read_post_file(trajectory_fixture("map.pos"), post, nullptr, &note));
    EXPECT_EQ(note, "");
    ASSERT_TRUE(read_post_file(atoms, post));

    // Empty, blank or text without atoms: no post file, and the atoms read
    // before stay.
    for (const std::string& text : {std::string(), std::string("\n\n"), std::string("  1.0  2.0\nGRID Info\n")}) {
        std::string problem;
        EXPECT_FALSE(read_post_file(write_file("nothing.pos", text), post, &problem));
        EXPECT_EQ(problem, "it holds no ATOMS section");
        EXPECT_EQ(post.atom_count, 1);
        EXPECT_EQ(post.atom_marker[1].y, 0.25f);
    }
    post = PostData{};
    // Binary garbage is refused at its first record, even with ATOMS after it.
    std::string problem;
    EXPECT_FALSE(
        read_post_file(write_file("binary.pos", std::string("\x01\xff\x00garbage\nATOMS\n 0\n", 19)), post, &problem));
    EXPECT_EQ(problem, "line 1: a record does not read or is no text");
    // No atoms, a position beyond the writer's fields, or a record without
    // its numbers is no post file of a map: refused naming the line.
    const std::pair<std::string, std::string> refused[] = {
        {"ATOMS\n -3\nCP\n  0\n", "line 2: the ATOMS section holds no atoms"},
        {"ATOMS\n 0\n", "line 2: the ATOMS section holds no atoms"},
        {"ATOMS\n 1\nO1        99999999999.0     0.25000\n", "line 3: the position of atom 1 is out of range"},
        {"ATOMS\n 1\nO1\n", "line 3: the position of atom 1 is missing"},
        {"ATOMS\n 1\nO1             0.50000     0.25000\nCP\n 1\n(3,-1)      0.1\n",
         "line 6: the position of critical point 1 is missing"},
    };
    for (const auto& [text, expected] : refused) {
        post = PostData{};
        problem.clear();
        EXPECT_FALSE(read_post_file(write_file("refused.pos", text), post, &problem)) << text;
        EXPECT_EQ(problem, expected);
        EXPECT_EQ(post.atom_count, 0);
        EXPECT_EQ(post.cp_count, 0);
    }
}

std::string post_text(int atoms, int cps)
{
    std::string text = "ATOMS\n" + std::to_string(atoms) + "\n";
    for (int i = 0; i < atoms; ++i)
        text += "C1             0.10000     0.20000\n";
    text += "\nCP\n" + std::to_string(cps) + "\n";
    for (int i = 0; i < cps; ++i)
        text += "(3,-1)         0.00000     0.00000\n";
    return text;
}

// A refused post file changes nothing of the post data shown: counts,
// markers, label texts and the free texts' slots stay as they were.
TEST_F(PostFile, ARefusedFileKeepsThePostDataShown)
{
    PostData post;
    post.text_count = 1;
    post.item_text[MAX_ITEM_SLOTS] = "a free text";
    ASSERT_TRUE(read_post_file(trajectory_fixture("engine_map.pos"), post));
    const auto shown = std::make_unique<PostData>(post);
    for (const std::string& text :
         {std::string("ATOMS\n 2\nC1             0.10000     0.20000\n"),
          std::string("ATOMS\n 1\nO1             0.50000     0.25000\nCP\n 2\n(3,-1)         0.00000     0.00000\n"),
          std::string("ATOMS\n  two\n")}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_post_file(write_file("cut.pos", text), post));
        EXPECT_EQ(post.atom_count, shown->atom_count);
        EXPECT_EQ(post.cp_count, shown->cp_count);
        EXPECT_EQ(post.item_text, shown->item_text);
        EXPECT_EQ(post.atom_marker[1].x, shown->atom_marker[1].x);
        EXPECT_EQ(post.cp_marker[3].y, shown->cp_marker[3].y);
        EXPECT_EQ(post.text_count, 1);
    }
}

TEST_F(PostFile, CapacitiesAndUnreadableRecordsRefuseTheWholeFile)
{
    PostData post;
    EXPECT_TRUE(read_post_file(write_file("full.pos", post_text(250, 50)), post));
    EXPECT_EQ(post.atom_count + post.cp_count, 300);

    const std::pair<const char*, std::string> refused[] = {
        {"251 atoms", post_text(251, 0)},
        {"251 critical points", post_text(1, 251)},
        {"301 slots", post_text(250, 51)},
        {"an unreadable marker", "ATOMS\n  2\nC1             0.10000     0.20000\nN1             abc\n"},
        {"an unreadable count", "ATOMS\n  two\n"},
        {"a file that ends in the markers", "ATOMS\n  3\nC1             0.10000     0.20000\n"},
    };
    for (const auto& [what, text] : refused) {
        post = PostData{};
        EXPECT_FALSE(read_post_file(write_file("refused.pos", text), post)) << what;
        EXPECT_EQ(post.atom_count, 0) << what;
        EXPECT_EQ(post.cp_count, 0) << what;
    }
    // The free texts take their slots from the same 300.
    post = PostData{};
    post.text_count = 60;
    EXPECT_FALSE(read_post_file(write_file("with_texts.pos", post_text(241, 0)), post));
    EXPECT_TRUE(read_post_file(write_file("with_texts.pos", post_text(240, 0)), post));
    EXPECT_FALSE(read_post_file((directory_ / "missing.pos").string(), post));
}

TEST(FullBitmap, TheLongerSideIs2400Pixels)
{
    // Sizes from single-precision arithmetic (checked with gfortran).
    struct Case {
        PlotExtents extents;
        int width, height;
    };
    const Case cases[] = {
        {{-2.0, 2.0, -1.5, 1.5}, 2400, 1800},
        {{-3.0, 3.0, -2.0, 2.0}, 2400, 1600},
        {{-1.0, 1.0, -1.5, 1.5}, 1600, 2400},
        {{0.0, 2.5, 0.0, 2.5}, 2400, 2400},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        full_bitmap_size(c.extents, w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

}  // namespace
