/*
 * Checks the parsing of electron-configuration text such as "[Ar]3d10 4s2" into a ShellOccupation
 * split into core and valence counts. Each text is laid into an 80-column blank-padded field and
 * analysed inside a JobReport whose messages are then written out. The table is read back as a map
 * of the non-zero subshells of one part. A ScopedScriptedUi must exist before the analysis so that
 * the written messages are captured and can be counted. Well-formed texts give no message and
 * malformed ones give exactly one; the listing test also opens the report output before the
 * analysis and closes it before reading the file.
 */
#include "keldana/model/electron_configuration.h"

#include "common/scripted_ui.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/report_output.h"
#include "keldana/model/text_fields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Subshells as written in chemistry, e.g. {"3d", 10}.
using Subshells = std::map<std::string, int>;

// The analyser reads a fixed 80-column field, so the text is laid over blanks; the listing test
// shows those blanks as 12 characters of text followed by 68.
FixedText<80> configuration_text(const std::string& text)
{
    FixedText<80> field = blank_text<80>();
    set_text_field(field, text);
    return field;
}

// The non-zero counts of one part, keyed "1s", "2p", ...
Subshells subshells_of(const ShellOccupation& occupation, int part)
{
    // Walks every n from 1 to 7 and l from 0 to 3, impossible pairs such as 1p or 2d included, so
    // a misplaced count still shows up. Zero counts are left out, so an empty part gives an empty
    // map. The key is the digit and the letter, e.g. n = 3, l = 2 gives "3d".
    Subshells found;
    for (int n = 1; n <= 7; ++n)
        for (int l = 0; l <= 3; ++l)
            if (const int count = occupation[shell_occupation_index(part, l, n)])
                found[std::to_string(n) + "spdf"[l]] = count;
    return found;
}

// The analysis as the load runs it: its messages shown, its lines listed.
bool analysed(std::span<const char> text, ShellOccupation& occupation)
{
    JobReport report;
    // The result is taken before the report is written; without write_job_report no message would
    // reach the scripted UI.
    const bool clean = analyse_electron_configuration(text, occupation, report);
    write_job_report(report);
    return clean;
}

// Analyses the configuration stored for one atom of a model; the occupation lands in
// model.atom_types.shell_occupation rather than being returned.
bool analysed(StructureModel& model, int atom)
{
    JobReport report;
    const bool clean = analyse_electron_configuration(model, atom, report);
    write_job_report(report);
    return clean;
}

// Eighteen electrons; the heavier noble-gas cores below are built on it with with().
const Subshells ARGON_CORE = {{"1s", 2}, {"2s", 2}, {"2p", 6}, {"3s", 2}, {"3p", 6}};

// Takes base by value, so the caller's map is left alone. A shell not yet present starts at 0, so
// with(ARGON_CORE, {{"3d", 10}}) adds a new 3d entry of 10.
Subshells with(Subshells base, const Subshells& added)
{
    for (const auto& [shell, count] : added)
        base[shell] += count;
    return base;
}

// Core and valence hold the exact non-zero maps that subshells_of must return for the text.
struct ConfigurationCase {
    std::string text;
    Subshells core;
    Subshells valence;
};

}  // namespace

TEST(ElectronConfiguration, WellFormedTextsGiveCoreAndValenceShells)
{
    // 36, 54 and 86 electrons, each the previous core plus the shells filled after it.
    const Subshells krypton_core = with(ARGON_CORE, {{"3d", 10}, {"4s", 2}, {"4p", 6}});
    const Subshells xenon_core = with(krypton_core, {{"4d", 10}, {"5s", 2}, {"5p", 6}});
    const Subshells radon_core = with(xenon_core, {{"4f", 14}, {"5d", 10}, {"6s", 2}, {"6p", 6}});
    // The cases cover a text without brackets (empty core), upper-case letters, a subshell written
    // inside the brackets that joins the core, and a bare core with no valence.
    const std::vector<ConfigurationCase> cases = {
        {"1s1", {}, {{"1s", 1}}},
        {"[He]2s2 2p4", {{"1s", 2}}, {{"2s", 2}, {"2p", 4}}},
        {"[He]2S2 2P4", {{"1s", 2}}, {{"2s", 2}, {"2p", 4}}},
        {"[Ne]3s2 3p2", {{"1s", 2}, {"2s", 2}, {"2p", 6}}, {{"3s", 2}, {"3p", 2}}},
        {"[Ar]3d10 4s2", ARGON_CORE, {{"3d", 10}, {"4s", 2}}},
        {"[Ar 3d10]4s2", with(ARGON_CORE, {{"3d", 10}}), {{"4s", 2}}},
        {"[Ar]", ARGON_CORE, {}},
        {"[Kr]4d10 5s2 5p5", krypton_core, {{"4d", 10}, {"5s", 2}, {"5p", 5}}},
        {"[Xe]4f1 5d1 6s2", xenon_core, {{"4f", 1}, {"5d", 1}, {"6s", 2}}},
        {"[Rn]7s2", radon_core, {{"7s", 2}}},
    };
    // One UI serves all cases, so the final check proves that none of the ten texts produced a
    // message.
    ScopedScriptedUi ui;
    for (const ConfigurationCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Zeroed for each case, so counts from the previous text cannot reach the comparison.
        ShellOccupation occupation{};
        EXPECT_TRUE(analysed(configuration_text(c.text), occupation));
        EXPECT_EQ(subshells_of(occupation, CORE_ELECTRONS), c.core);
        EXPECT_EQ(subshells_of(occupation, VALENCE_ELECTRONS), c.valence);
    }
    EXPECT_TRUE(ui->answers.messages.empty()) << ui->answers.message_log();
}

TEST(ElectronConfiguration, SubshellEntriesReadTheDigitsAroundTheirLetter)
{
    // Positions are 1-based: in "4s2 3d10 s2 4p" the letters s, d, s and p stand at 2, 6, 10 and
    // 14.
    const FixedText<80> text = configuration_text("4s2 3d10 s2 4p");
    struct EntryCase {
        int position, n, count, error;
    };
    // A missing digit on either side gives -1 for that number and error 1. The "s2" at 10 has a
    // blank before it, so n is -1, and the "4p" at 14 ends the text, so the count is -1. The 10 of
    // "3d10" shows that a count reads more than one digit.
    for (const EntryCase& c : std::vector<EntryCase>{{2, 4, 2, 0}, {6, 3, 10, 0}, {10, -1, 2, 1}, {14, 4, -1, 1}}) {
        SCOPED_TRACE(c.position);
        int n = 0, count = 0, error = 0;
        parse_subshell_entry(text, c.position, n, count, error);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(error, c.error);
    }
    // Digits are also addressed from 1; 0 and 81 lie outside the 80-column field and give -1.
    EXPECT_EQ(get_configuration_digit_at(text, 1), 4);
    EXPECT_EQ(get_configuration_digit_at(text, 0), -1);
    EXPECT_EQ(get_configuration_digit_at(text, 81), -1);
}

TEST(ElectronConfiguration, MalformedTextsAreReportedAndStopTheAnalysis)
{
    // Each text breaks the bracket or subshell syntax, and the analysis must give up with one
    // general message.
    const std::vector<std::string> texts = {
        "[He][Ne]2s2",   // two bracket pairs
        "[He 2s2",       // a lone "["
        "He]2s2",        // a lone "]"
        "[H]1s1",        // brackets too close to hold a core
        "]He[2s2",       // closing before opening
        "[He]2s2 2p",    // count missing
        "[He]s2",        // principal quantum number missing
        "[He]2s2 gold",  // a subshell letter inside a word
        "8s1",           // beyond the seventh shell
        "[He 0s2]",      // no shell 0 in the core either
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // A fresh UI for each text, so the single message counted belongs to that text alone.
        ScopedScriptedUi ui;
        ShellOccupation occupation{};
        EXPECT_FALSE(analysed(configuration_text(text), occupation));
        ASSERT_EQ(ui->answers.messages.size(), 1u);
        EXPECT_EQ(ui->answers.messages[0].text, "Description of electron shell is incorrect");
        EXPECT_EQ(ui->answers.messages[0].caption, "Error!");
    }
}

TEST(ElectronConfiguration, ImpossibleOrOverfilledSubshellsAreReportedAndKept)
{
    struct SubshellCase {
        std::string text;
        std::string message;
        Subshells valence;
    };
    // Counts above a subshell's capacity, or a subshell that cannot exist for its n, are reported
    // by letter. "3p7" exceeds the six places of a p subshell, and "[Ne]2p1" puts 6 core plus 1
    // valence electrons into 2p.
    const std::vector<SubshellCase> cases = {
        {"2d1", "Check carefully d-subshells!!!", {{"2d", 1}}},
        {"[He]2s2 3p7", "Check carefully p-subshells!!!", {{"2s", 2}, {"3p", 7}}},
        {"1p1", "Check carefully p-subshells!!!", {{"1p", 1}}},
        {"3f2", "Check carefully f-subshells!!!", {{"3f", 2}}},
        {"4s3", "Check carefully s-subshells!!!", {{"4s", 3}}},
        {"5d11", "Check carefully d-subshells!!!", {{"5d", 11}}},
        {"[Ne]2p1", "Check carefully p-subshells!!!", {{"2p", 1}}},  // core and valence together
    };
    for (const SubshellCase& c : cases) {
        SCOPED_TRACE(c.text);
        ScopedScriptedUi ui;
        ShellOccupation occupation{};
        EXPECT_FALSE(analysed(configuration_text(c.text), occupation));
        ASSERT_EQ(ui->answers.messages.size(), 1u);
        EXPECT_EQ(ui->answers.messages[0].text, c.message);
        EXPECT_EQ(ui->answers.messages[0].caption, "Error!");
        // The counts stay in the table after the report, so the failed analysis still leaves the
        // valence as written.
        EXPECT_EQ(subshells_of(occupation, VALENCE_ELECTRONS), c.valence);
    }
}

TEST(ElectronConfiguration, ListingShowsTheShellsInFixedColumns)
{
    // The listing is written as keldana0.out in the current directory, so the test works inside a
    // fresh temporary directory. mkdtemp fills in the XXXXXX in place through the string's
    // writable data().
    const fs::path previous = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "kd_configuration_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::current_path(pattern);
    {
        // The report output is closed inside the block, so the file is complete before it is read
        // back.
        ScopedScriptedUi ui;
        ASSERT_TRUE(open_report_output());
        ShellOccupation occupation{};
        EXPECT_TRUE(analysed(configuration_text("[Ar]3d10 4s2"), occupation));
        close_report_output();
    }
    std::ifstream listing("keldana0.out");
    std::vector<std::string> lines;
    for (std::string line; std::getline(listing, line);)
        lines.push_back(line);
    // The working directory is restored before the temporary one is removed.
    fs::current_path(previous);
    fs::remove_all(pattern);

    // Adjacent literals follow the edit descriptors: 2X, the letter, the
    // blanks before the first I3 field, then the fields.
    const std::vector<std::string> expected = {
        " "
        "[Ar]3d10 4s2" +
            std::string(68, ' '),
        "",
        " Core electrons",
        " n=  1  2  3  4  5  6  7",
        " -----------------------",
        "  "
        "s"
        " "
        "  2"
        "  2"
        "  2"
        "  0"
        "  0"
        "  0"
        "  0",
        "  "
        "p"
        "    "
        "  6"
        "  6"
        "  0"
        "  0"
        "  0"
        "  0",
        "  "
        "d"
        "       "
        "  0"
        "  0"
        "  0"
        "  0"
        "  0",
        "  "
        "f"
        "          "
        "  0"
        "  0"
        "  0"
        "  0",
        "",
        " Valence electrons",
        " n=  1  2  3  4  5  6  7",
        " -----------------------",
        "  "
        "s"
        " "
        "  0"
        "  0"
        "  0"
        "  2"
        "  0"
        "  0"
        "  0",
        "  "
        "p"
        "    "
        "  0"
        "  0"
        "  0"
        "  0"
        "  0"
        "  0",
        "  "
        "d"
        "       "
        " 10"
        "  0"
        "  0"
        "  0"
        "  0",
        "  "
        "f"
        "          "
        "  0"
        "  0"
        "  0"
        "  0",
        "",
        " Electron shells",
        " n=  1  2  3  4  5  6  7",
        " -----------------------",
        "    "
        "  2"
        "  8"
        " 18"
        "  2"
        "  0"
        "  0"
        "  0",
    };
    // The last table sums each shell over core and valence. n = 3 holds 3s2 3p6 from the core and
    // 3d10 from the valence, 18 in all, and n = 4 holds only the 4s2.
    EXPECT_EQ(lines, expected);
}

TEST(ElectronConfiguration, ImageAtomsUseTheirParentsConfiguration)
{
    ScopedScriptedUi ui;
    auto model = std::make_unique<StructureModel>();
    // Three working atoms, two of them independent. Atom 3 is an image whose configuration must
    // come from parent 2, as no text is stored for it.
    model->atoms.atom_count = 3;
    model->atoms.independent_atom_count = 2;
    model->pseudoatoms.electron_configuration[1] = configuration_text("1s1");
    model->pseudoatoms.electron_configuration[2] = configuration_text("[He]2s2 2p4");
    model->images.parent_atom[3] = 2;

    EXPECT_TRUE(analysed(*model, 3));
    EXPECT_EQ(subshells_of(model->atom_types.shell_occupation, VALENCE_ELECTRONS), (Subshells{{"2s", 2}, {"2p", 4}}));

    // Configurations are kept for 120 atoms: a later image needs its parent.
    EXPECT_FALSE(analysed(*model, 130));
    // Atom 130 lies past the stored configurations, so the analysis fails with a single message.
    EXPECT_EQ(ui->answers.messages.size(), 1u);
}
