// Cluster files: the entry line layout, write and read back, hand-made files
// in free form, and files that must be refused.
#include "keldana/loader/cluster_commands.h"
#include "keldana/loader/model_commands.h"
#include "keldana/model/cluster_files.h"

#include "common/safe_write.h"
#include "common/scripted_ui.h"
#include "keldana/loader/session.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/model/text_fields.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One cluster entry as the tests write it: the operator number (which may be negative), the
// translation x, y, z, and the range of atoms first to last.
struct Entry {
    int operation;
    double x, y, z;
    int first, last;
};

// The count is incremented before it is used, so entries are stored from index 1. Element 0 of
// each translation is padded with 0.0, so indices 1 to 3 hold x, y and z.
std::unique_ptr<SymmetryApplicationList> make_list(const std::vector<Entry>& entries)
{
    auto list = std::make_unique<SymmetryApplicationList>();
    for (const Entry& e : entries) {
        const int k = ++list->entry_count;
        list->operation[k] = e.operation;
        list->translation[k] = {0.0, e.x, e.y, e.z};
        list->first_atom[k] = e.first;
        list->last_atom[k] = e.last;
    }
    return list;
}

// The count is asserted first, so a wrong count stops the check before entries beyond the list are
// indexed. Every failure message carries the entry number.
void expect_entries(const SymmetryApplicationList& list, const std::vector<Entry>& expected)
{
    ASSERT_EQ(list.entry_count, static_cast<int>(expected.size()));
    for (int k = 1; k <= list.entry_count; ++k) {
        const Entry& e = expected[k - 1];
        EXPECT_EQ(list.operation[k], e.operation) << k;
        EXPECT_NEAR(list.translation[k][1], e.x, 1e-12) << k;
        EXPECT_NEAR(list.translation[k][2], e.y, 1e-12) << k;
        EXPECT_NEAR(list.translation[k][3], e.z, 1e-12) << k;
        EXPECT_EQ(list.first_atom[k], e.first) << k;
        EXPECT_EQ(list.last_atom[k], e.last) << k;
    }
}

// The two header records that the reader expects before any entry. The hand-made and hostile
// bodies are appended to it.
const std::string HEADERS = std::string(CLUSTER_TITLE_IN_SPACE) + "\n" + CLUSTER_COLUMN_HEADER + "\n";

class ClusterFilesTest : public ::testing::Test {
protected:
    // A scripted UI: the tests read ui_->answers.messages to see what was shown, and they preset
    // answers to questions.
    ScopedScriptedUi ui_;
};

// One atom C1 at (0.1, 0.2, 0.3) of a 10 Angstrom cubic cell; operators
// x,y,z and -x,y+1/2,-z+1/2.
std::unique_ptr<StructureModel> make_model()
{
    auto model = std::make_unique<StructureModel>();
    // The last field is the volume, left at 0 here; the build call below writes it.
    model->cell = {10, 10, 10, 90, 90, 90, 0};
    // acos(0) is pi/2, a right angle in radians, passed directly without DEG_TO_RAD.
    const double right = std::acos(0.0);
    EXPECT_TRUE(build_orthogonalisation_matrix(right, right, right, model->cell, model->orthogonalisation));
    // symop[k][row][column], where column 4 is the translation. Operator 2 is -x, y+1/2, -z+1/2,
    // and operator 1 is set to identity by the loop.
    model->operators.symop_count = 2;
    for (int r = 1; r <= 3; ++r)
        model->operators.symop[1][r][r] = 1;
    model->operators.symop[2][1][1] = -1;
    model->operators.symop[2][2][2] = 1;
    model->operators.symop[2][2][4] = 0.5;
    model->operators.symop[2][3][3] = -1;
    model->operators.symop[2][3][4] = 0.5;
    WorkingAtomSet& atoms = model->atoms;
    atoms.atom_count = atoms.independent_atom_count = 1;
    set_text_field(atoms.atom_label[1], "C1");
    atoms.frac_x[1] = 0.1;
    atoms.frac_y[1] = 0.2;
    atoms.frac_z[1] = 0.3;
    // In the 10 Angstrom cube the Cartesian position is (1, 2, 3).
    convert_fractional_to_cartesian(model->orthogonalisation, 0.1, 0.2, 0.3, atoms.cart_x[1], atoms.cart_y[1],
                                    atoms.cart_z[1]);
    atoms.atomic_number[1] = 6;
    // Atom 1's image list holds one entry, atom 1 itself.
    model->images.image_count[1] = 1;
    model->images.image_list[1][1] = 1;
    return model;
}

// Appends an entry to the model's own list, indexed from 1 in the same way as make_list.
void add_entry(StructureModel& model, const Entry& entry)
{
    const int e = ++model.applications.entry_count;
    model.applications.operation[e] = entry.operation;
    model.applications.translation[e] = {0.0, entry.x, entry.y, entry.z};
    model.applications.first_atom[e] = entry.first;
    model.applications.last_atom[e] = entry.last;
}

// The cluster builder reads the default files from the working directory,
// here a fresh temporary one.
class DefaultClusterFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer of a string.
        std::string pattern = (fs::temp_directory_path() / "kd_default_cls_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        // The working directory is saved here and restored in TearDown, so later tests see the
        // session's own value.
        saved_working_directory_ = session().settings.file_dialog.working_directory;
        session().settings.file_dialog.working_directory = directory_.string();
        // The services and windows are reset, so a dialog hook set by another test cannot answer
        // in this one.
        cluster_services() = ClusterServices{};
        cluster_windows() = ClusterWindows{};
    }

    void TearDown() override
    {
        // The reset is repeated before the working directory is restored and the folder removed,
        // so a hook set by a test does not outlive it.
        cluster_services() = ClusterServices{};
        cluster_windows() = ClusterWindows{};
        session().settings.file_dialog.working_directory = saved_working_directory_;
        fs::remove_all(directory_);
    }

    void write_file(const std::string& name, const std::string& body)
    {
        // HEADERS is prefixed, so each body holds entry lines only.
        std::ofstream(directory_ / name) << HEADERS << body;
    }

    ScopedScriptedUi ui_;
    fs::path directory_;
    std::string saved_working_directory_;
};

}  // namespace

TEST_F(ClusterFilesTest, EntryLinesHaveTheFixedLayout)
{
    auto list = make_list({{-2, 0.5, -1.0, 0.6666667, 1, 1}, {12, -3.0, 0.0, 2.25, 3, 120}});
    // (I3,3X,3(1X,F8.5),3X,2I5,6X,I3); the last column is Nind + entry.
    EXPECT_EQ(format_cluster_line(*list, 1, 2), " -2     0.50000 -1.00000  0.66667       1    1        3");
    // The last column is the third argument plus the entry number: 2 + 1 = 3 for entry 1, and 2 +
    // 2 = 4 for entry 2.
    EXPECT_EQ(format_cluster_line(*list, 2, 2), " 12    -3.00000  0.00000  2.25000       3  120        4");
    // 3 + 3 + 3*9 + 3 + 2*5 + 6 + 3 = 55 characters.
    EXPECT_EQ(format_cluster_line(*list, 1, 2).size(), 55u);
}

TEST_F(ClusterFilesTest, WrittenFilesReadBackToTheSameList)
{
    const std::vector<Entry> entries = {{1, 0, 0, 1, 1, 1}, {-2, 0.5, -1.0, 0.66667, 1, 2}, {3, -3, 3, 0.16667, 2, 2}};
    auto list = make_list(entries);
    // Title, column header, then one formatted line per entry, with 2 as the count added in the
    // last column.
    std::vector<std::string> lines = {CLUSTER_TITLE_IN_SPACE, CLUSTER_COLUMN_HEADER};
    for (int e = 1; e <= list->entry_count; ++e)
        lines.push_back(format_cluster_line(*list, e, 2));

    std::stringstream file;
    ASSERT_TRUE(write_cluster_file(file, lines));
    // Every record is exactly 60 characters, (A60); record 2 is followed by
    // the count of entries, (I10).
    std::istringstream records(file.str());
    int count = 0;
    for (std::string record; std::getline(records, record); ++count) {
        // count is the index of the record: index 1, the second record, carries the I10 count and
        // is 70 long.
        EXPECT_EQ(record.size(), count == 1 ? 70u : 60u);
        // Each record starts with its line cut to 60 characters; the rest is padding.
        EXPECT_EQ(record.substr(0, lines[count].size()), lines[count].substr(0, 60));
    }
    EXPECT_EQ(count, 5);
    // Offset 61 skips the first record and its newline, so this checks that the second record is
    // the header followed by the count of 3.
    EXPECT_EQ(file.str().substr(61, 71), std::string(CLUSTER_COLUMN_HEADER) + "          3\n");

    auto read = std::make_unique<SymmetryApplicationList>();
    const ClusterFileRead result = read_cluster_file(file, "gspace.cls", *read);
    ASSERT_TRUE(result) << result.refusal.message;
    // counted is true because the file carries the count that the entries were checked against.
    EXPECT_TRUE(result.counted);
    EXPECT_EQ(result.entries, 3);
    expect_entries(*read, entries);
    // A successful read shows no message.
    EXPECT_TRUE(ui_->answers.messages.empty());

    // The dialog shows record 2 without its count; saved again, the file is
    // the same.
    file.clear();
    // The first read left the stream at end of file, so its state is cleared before seeking back.
    file.seekg(0);
    std::vector<std::string> shown;
    ASSERT_TRUE(read_cluster_file_lines(file, "gspace.cls", shown));
    // The dialog's copy of record 2 has the count removed and is 60 characters long.
    EXPECT_EQ(shown[1].size(), 60u);
    std::stringstream again;
    ASSERT_TRUE(write_cluster_file(again, shown));
    // Rewriting the lines the dialog showed gives the same bytes as the first write.
    EXPECT_EQ(again.str(), file.str());
}

// A file the program wrote, cut after any line or inside one, is refused
// with the file and the line; one more entry than its count, too.  The same
// cuts of a file without the count read as before, a smaller cluster: only
// the count tells a cut.
TEST_F(ClusterFilesTest, AWrittenFileCutAnywhereIsRefusedWithItsLine)
{
    auto list = make_list({{1, 0, 0, 1, 1, 1}, {-2, 0.5, -1.0, 0.66667, 1, 2}, {3, -3, 3, 0.16667, 2, 2}});
    std::vector<std::string> lines = {CLUSTER_TITLE_IN_SPACE, CLUSTER_COLUMN_HEADER};
    for (int e = 1; e <= list->entry_count; ++e)
        lines.push_back(format_cluster_line(*list, e, 2));
    std::stringstream written;
    ASSERT_TRUE(write_cluster_file(written, lines));
    const std::string whole = written.str();
    // Every length from 0 to one short of the whole file is tried, so the file is cut after every
    // line and inside every line.
    for (std::size_t end = 0; end < whole.size(); ++end) {
        SCOPED_TRACE(end);
        const std::string cut = whole.substr(0, end);
        const int whole_lines = static_cast<int>(std::count(cut.begin(), cut.end(), '\n'));
        // inside is true when the cut falls in the middle of a line. For example, a cut within the
        // third record gives whole_lines 2 and an expected line of 3.
        const bool inside = !cut.empty() && cut.back() != '\n';
        auto read = make_list({{5, 1, 2, 3, 4, 4}});
        std::istringstream file(cut);
        const ClusterFileRead result = read_cluster_file(file, "gspace.cls", *read);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.refusal.file, "gspace.cls");
        EXPECT_EQ(result.refusal.line, whole_lines + (inside ? 1 : 0));
        EXPECT_NE(result.refusal.message.find("gspace.cls"), std::string::npos) << result.refusal.message;
        // Only once both header lines are complete must the message name the line. Shorter cuts
        // are refused because the headers are missing.
        if (whole_lines >= 2)
            EXPECT_NE(result.refusal.message.find("line " + std::to_string(result.refusal.line)), std::string::npos)
                << result.refusal.message;
        // The list preset before the read must be left as it was.
        expect_entries(*read, {{5, 1, 2, 3, 4, 4}});
        // The dialog's list: refused once the count could be read (a title
        // alone is shown, and Apply then finds the headers missing).
        std::vector<std::string> shown = {"kept"};
        std::istringstream again(cut);
        // The dialog's read is refused only once record 2, which holds the count, has begun. A cut
        // that ends right after the title gives a title alone, which the dialog shows.
        if (whole_lines >= 2 || (whole_lines == 1 && inside)) {
            EXPECT_FALSE(read_cluster_file_lines(again, "gspace.cls", shown));
            EXPECT_EQ(shown, std::vector<std::string>{"kept"});
        }
    }
    std::istringstream longer(whole + lines[2] + "\n");
    // An empty list, so the refusal cannot be confused with a list left over from before.
    auto read = make_list({});
    const ClusterFileRead result = read_cluster_file(longer, "gspace.cls", *read);
    EXPECT_EQ(result.refusal.line, 6);
    EXPECT_NE(result.refusal.message.find("line 6 is entry 4, but its line 2 gives 3 entries"), std::string::npos)
        << result.refusal.message;

    // Without its count, the file cut after line 4 is two entries.
    std::istringstream old(HEADERS + lines[2] + "\n" + lines[3] + "\n");
    const ClusterFileRead uncounted = read_cluster_file(old, "old.cls", *read);
    ASSERT_TRUE(uncounted) << uncounted.refusal.message;
    EXPECT_FALSE(uncounted.counted);
    EXPECT_EQ(uncounted.entries, 2);
    EXPECT_EQ(uncounted_cluster_file_note("old.cls", 2),
              "Note: the cluster file old.cls gave 2 entries (an older or hand-made file: no count to check them "
              "against).");
    // With one entry the note says "entry", not "entries".
    EXPECT_NE(uncounted_cluster_file_note("old.cls", 1).find(" gave 1 entry "), std::string::npos);
    EXPECT_TRUE(ui_->answers.messages.empty());
}

TEST_F(ClusterFilesTest, HandMadeFilesAreReadInFreeForm)
{
    struct Case {
        const char* name;
        std::string body;
        std::vector<Entry> expected;
    };
    const std::vector<Case> cases = {
        {"commas and tabs", "1,0.5,0,0,1,2\n-3\t1\t0\t0.25\t2\t2\n", {{1, 0.5, 0, 0, 1, 2}, {-3, 1, 0, 0.25, 2, 2}}},
        {"further values ignored", "2 0 0 0 1 1 13 extra text\n", {{2, 0, 0, 0, 1, 1}}},
        {"Windows line ends", "2 0 0 0 1 1\r\n4 1 1 1 2 2\r\n", {{2, 0, 0, 0, 1, 1}, {4, 1, 1, 1, 2, 2}}},
        {"blank lines skipped", "\n2 0 0 0 1 1\n   \n4 1 1 1 2 2\n\n", {{2, 0, 0, 0, 1, 1}, {4, 1, 1, 1, 2, 2}}},
        {"headers only", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream file(HEADERS + c.body);
        auto list = std::make_unique<SymmetryApplicationList>();
        // A count left from before; the expected lists check that the read replaces it rather than
        // adding to it.
        list->entry_count = 7;  // a list from before
        // The result is tested as a bool; true means the file was read.
        ASSERT_TRUE(read_cluster_file(file, "hand.cls", *list));
        expect_entries(*list, c.expected);
    }
    EXPECT_TRUE(ui_->answers.messages.empty());
}

TEST_F(ClusterFilesTest, HostileFilesAreRefusedAndTheListIsKept)
{
    std::string too_many;
    // One entry more than the list holds. i goes into x, so the lines are distinct.
    for (int i = 0; i <= MAX_SYMMETRY_APPLICATIONS; ++i)
        too_many += "1 " + std::to_string(i) + " 0 0 1 1\n";
    struct Case {
        const char* name;
        std::string file;
        const char* message_part;
        int line;
    };
    const std::vector<Case> cases = {
        {"empty file", "", "two header lines are missing", 0},
        {"one header line", std::string(CLUSTER_TITLE_IN_SPACE) + "\n", "two header lines are missing", 1},
        {"five values", HEADERS + "1 0 0 0 1\n", "line 3", 3},
        {"five values, six on the next line", HEADERS + "1 0 0 0 1\n2 0 0 0 1 1\n", "line 3", 3},
        {"letters", HEADERS + "2 0 0 0 1 1\nabc def\n", "line 4", 4},
        {"slash ends the values", HEADERS + "1 0 0 0 1 /\n", "line 3", 3},
        {"empty value", HEADERS + "1,,0,0,1,1\n", "line 3", 3},
        {"not a number", HEADERS + "1 nan 0 0 1 1\n", "line 3", 3},
        {"infinite translation", HEADERS + "1 1e400 0 0 1 1\n", "line 3", 3},
        {"integer overflow", HEADERS + "99999999999 0 0 0 1 1\n", "line 3", 3},
        {"real operation", HEADERS + "1.5 0 0 0 1 1\n", "line 3", 3},
        {"binary", HEADERS + std::string("\x01\xff\x7f\x00\x10 9", 7) + "\n", "line 3", 3},
        {"cut inside a record", HEADERS + "  2     0.00000  0.50000", "line 3", 3},
        {"more entries than the list holds", HEADERS + too_many, "at most 250", MAX_SYMMETRY_APPLICATIONS + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream file(c.file);
        // Each case starts from the same one-entry list, which every refusal must leave intact.
        auto list = make_list({{5, 1, 2, 3, 4, 4}});
        const ClusterFileRead result = read_cluster_file(file, "bad.cls", *list);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.refusal.file, "bad.cls");
        EXPECT_EQ(result.refusal.line, c.line);
        EXPECT_NE(result.refusal.message.find("bad.cls"), std::string::npos) << result.refusal.message;
        EXPECT_NE(result.refusal.message.find(c.message_part), std::string::npos) << result.refusal.message;
        expect_entries(*list, {{5, 1, 2, 3, 4, 4}});
    }
    // The reader only returns its refusal: the caller shows it.
    EXPECT_TRUE(ui_->answers.messages.empty());
}

TEST_F(ClusterFilesTest, TheDialogGetsTheLinesAsTextCutAtSeventyCharacters)
{
    // 55 characters of entry plus 30 x's gives 85, which the dialog cuts to 70.
    const std::string long_line = " 1     0.00000  0.00000  1.00000       1    1        2" + std::string(30, 'x');
    std::istringstream file(HEADERS + long_line + "\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(read_cluster_file_lines(file, "gspace.cls", lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], CLUSTER_TITLE_IN_SPACE);
    EXPECT_EQ(lines[2], long_line.substr(0, 70));

    // One line more than the list holds.
    std::string too_many = HEADERS;
    for (int i = 0; i <= MAX_SYMMETRY_APPLICATIONS; ++i)
        too_many += "1 0 0 0 1 1\n";
    std::istringstream big(too_many);
    const ClusterFileRead result = read_cluster_file_lines(big, "big.cls", lines);
    EXPECT_FALSE(result);
    EXPECT_NE(result.refusal.message.find("big.cls"), std::string::npos) << result.refusal.message;
    // The refused read leaves lines as the earlier read filled them: three lines.
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(ClusterFilesTest, DefaultFilesAreNamedByModeInTheWorkingDirectory)
{
    EXPECT_EQ(default_cluster_file_name(0), "gspace.cls");
    EXPECT_EQ(default_cluster_file_name(1), "unitcell.cls");
    // An empty directory gives the bare name, and a trailing slash in the directory is not
    // doubled.
    EXPECT_EQ(default_cluster_file_path(0, ""), "gspace.cls");
    EXPECT_EQ(default_cluster_file_path(1, "/data/work"), "/data/work/unitcell.cls");
    EXPECT_EQ(default_cluster_file_path(0, "/data/work/"), "/data/work/gspace.cls");
}

TEST_F(ClusterFilesTest, AFileThatCannotBeWrittenIsReported)
{
    const fs::path folder = fs::temp_directory_path() / "kd_no_such_folder_for_clusters" / "gspace.cls";
    // The folder does not exist, so the write must fail with one message that gives the reason.
    EXPECT_FALSE(write_cluster_file(folder.string(), {CLUSTER_TITLE_IN_SPACE}));
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_EQ(ui_->answers.messages[0].text, "Can not write file " + folder.string() + ": the folder does not exist");
}

TEST_F(ClusterFilesTest, AFailedWriteKeepsTheOldFile)
{
    // The process id keeps the folder apart from that of another run.
    const fs::path folder = fs::temp_directory_path() / ("kd_cluster_write_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path path = folder / "gspace.cls";
    const std::string old = "  1 1 0 0 1 1\n";
    std::ofstream(path, std::ios::binary) << old;
    // 40 records of 61 bytes make 2440 bytes, so a failure after 0 bytes and one after 1200 bytes
    // fall at the start and midway through the write.
    const std::vector<std::string> lines(40, CLUSTER_TITLE_IN_SPACE);  // 40 records of 61 bytes
    for (long long after : {0LL, 1200LL}) {
        ui_->answers.messages.clear();
        // Makes writes fail after the given number of bytes; -1 switches this off so later writes
        // are not affected.
        set_safe_write_failure_after(after);
        EXPECT_FALSE(write_cluster_file(path.string(), lines));
        set_safe_write_failure_after(-1);
        // After either failure the old contents must still be there byte for byte, and no
        // temporary file may be left behind.
        EXPECT_EQ(file_text(path), old);
        EXPECT_TRUE(safe_write_temporaries(folder).empty());
        ASSERT_EQ(ui_->answers.messages.size(), 1u);
        EXPECT_EQ(ui_->answers.messages[0].text, "Can not write file " + path.string() + ": no space left on device");
    }
    fs::remove_all(folder);
}

TEST_F(DefaultClusterFileTest, TheFileOfTheClusterModeMakesTheCluster)
{
    // In mode 0 the gspace file is read, with operator 2, zero translation and atom 1. The
    // unitcell file holds two translations of atom 1, for mode 1.
    write_file("gspace.cls", "  2     0.00000  0.00000  0.00000       1    1        2\n");
    write_file("unitcell.cls", "  1 1 0 0 1 1\n  1 0 1 0 1 1\n");
    auto model = make_model();
    ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_DEFAULT_FILE, *model));
    EXPECT_TRUE(ui_->answers.messages.empty()) << ui_->answers.message_log();
    ASSERT_EQ(model->atoms.atom_count, 2);
    // -x,y+1/2,-z+1/2 on (0.1,0.2,0.3): (-0.1,0.7,0.2), 10 Angstrom cell.
    EXPECT_NEAR(model->atoms.cart_x[2], -1.0, 1e-12);
    EXPECT_NEAR(model->atoms.cart_y[2], 7.0, 1e-12);
    EXPECT_NEAR(model->atoms.cart_z[2], 2.0, 1e-12);

    // In unit-cell mode, unitcell.cls is read. Its two entries add two images to atom 1, giving 3
    // atoms, and they replace the list.
    model->translations.unit_cell_mode = 1;
    ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_DEFAULT_FILE, *model));
    EXPECT_EQ(model->atoms.atom_count, 3);
    expect_entries(model->applications, {{1, 1, 0, 0, 1, 1}, {1, 0, 1, 0, 1, 1}});
}

TEST_F(DefaultClusterFileTest, AMissingDefaultFileIsOfferedToTheGenerationDialog)
{
    // One row per case: the answer to the question, whether the stubbed dialog applies, the number
    // of dialog calls and questions expected, the atom count after, and what
    // build_symmetry_cluster must return.
    struct Case {
        const char* name;
        int unit_cell_mode;
        MessageAnswer answer;
        bool dialog_applies;
        int dialog_calls;
        int questions;
        int atoms_after;
        bool built;
    };
    // No keeps the images there are; Yes opens the dialog; in unit-cell mode
    // the dialog comes at once, and its Cancel gives up the cell (the command
    // that asked for it is not carried out) with the model as it was.
    const std::vector<Case> cases = {
        {"no", 0, MessageAnswer::no, true, 0, 1, 2, true},
        {"yes, applied", 0, MessageAnswer::yes, true, 1, 1, 3, true},
        {"yes, cancelled", 0, MessageAnswer::yes, false, 1, 1, 2, true},
        {"unit cell, applied", 1, MessageAnswer::no, true, 1, 0, 3, true},
        {"unit cell, cancelled", 1, MessageAnswer::no, false, 1, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_->answers.messages.clear();
        ui_->answers.message_answers = {c.answer};
        auto model = make_model();
        add_entry(*model, {1, 1, 0, 0, 1, 1});
        // The one current entry gives a 2-atom model as the baseline. The folder has no default
        // file, so the next build meets a missing file.
        ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_CURRENT_LIST, *model));
        model->translations.unit_cell_mode = c.unit_cell_mode;
        int calls = 0;
        // The stub replaces the list with two entries, so an applied dialog gives 3 atoms. It also
        // counts its calls.
        cluster_windows().run_generation_dialog = [&](StructureModel& m) {
            ++calls;
            m.applications.entry_count = 0;
            add_entry(m, {1, 0, 1, 0, 1, 1});
            add_entry(m, {1, 0, 0, 1, 1, 1});
            return c.dialog_applies;
        };
        EXPECT_EQ(build_symmetry_cluster(CLUSTER_FROM_DEFAULT_FILE, *model), c.built);
        EXPECT_EQ(calls, c.dialog_calls);
        ASSERT_EQ(static_cast<int>(ui_->answers.messages.size()), c.questions);
        if (c.questions == 1) {
            // The question gives the file name in capitals, whatever the name on disk.
            EXPECT_EQ(ui_->answers.messages[0].text, "File \"GSPACE.CLS\" not found. Do you want to create it?");
            EXPECT_EQ(ui_->answers.messages[0].caption, "Warning!");
            EXPECT_EQ(ui_->answers.messages[0].buttons, MessageButtons::yes_no);
        }
        EXPECT_EQ(model->atoms.atom_count, c.atoms_after);
    }
}

TEST_F(DefaultClusterFileTest, AnUnreadableDefaultFileFailsAndChangesNothing)
{
    auto model = make_model();
    // One current entry with translation (1, 0, 0), built into 2 atoms. Each bad file must leave
    // this as it was.
    add_entry(*model, {1, 1, 0, 0, 1, 1});
    ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_CURRENT_LIST, *model));
    const std::vector<std::string> bodies = {
        "  1 0.0 0.0\n",                   // cut short
        "  1 0.0 0.0 0.35 1 1\n",          // not a lattice translation
        "  7 0.0 0.0 1.0 1 1\n",           // no operator 7
        "  1 0.0 0.0 1.0 1 2147483647\n",  // no such atom
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        ui_->answers.messages.clear();
        write_file("gspace.cls", body);
        EXPECT_FALSE(build_symmetry_cluster(CLUSTER_FROM_DEFAULT_FILE, *model));
        // Each bad file gives exactly one message, with no question about creating a file.
        EXPECT_EQ(ui_->answers.messages.size(), 1u);
        EXPECT_EQ(model->atoms.atom_count, 2);
        EXPECT_EQ(model->applications.entry_count, 1);
        // A tolerance of 0 makes this an exact check that the first entry's x is still 1.0.
        EXPECT_NEAR(model->applications.translation[1][1], 1.0, 0);
    }
    // A loop of links is no missing file: no offer to create one, but the
    // loop named.
    fs::remove(directory_ / "gspace.cls");
    // The two links point at each other, so opening gspace.cls never reaches a real file.
    fs::create_symlink("back.cls", directory_ / "gspace.cls");
    fs::create_symlink("gspace.cls", directory_ / "back.cls");
    ui_->answers.messages.clear();
    EXPECT_FALSE(build_symmetry_cluster(CLUSTER_FROM_DEFAULT_FILE, *model));
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    // The message names the loop instead of offering to create the file.
    EXPECT_EQ(ui_->answers.messages[0].text,
              "The file " + (directory_ / "gspace.cls").string() + " is a loop of symbolic links: it is not read.");
    EXPECT_EQ(model->applications.entry_count, 1);
}
