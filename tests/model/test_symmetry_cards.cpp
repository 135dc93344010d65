// Symmetry cards into operators: fixed-column fields, centrosymmetric
// copies, errors and the capacity of the operator table.  Expected operators
// are copied by hand from International Tables for Crystallography, Vol. A.
#include "keldana/model/symmetry_cards.h"

#include "common/scripted_ui.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/report_output.h"
#include "keldana/model/text_fields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The cards parsed as the load parses them: listed, their messages shown.
bool parsed(const SpaceGroupSymmetry& space_group, SymmetryOperators& operators, bool write_listing)
{
    // parse_symmetry_cards only gathers its messages in the report, and write_job_report passes
    // them on. That is how errors reach ui_->answers.messages and the listing that the tests below
    // inspect, while the return value stays the parser's own.
    JobReport report;
    const bool read = parse_symmetry_cards(space_group, operators, write_listing, report);
    write_job_report(report);
    return read;
}

// One operator as rows (r11 r12 r13 t1).
using Operator = std::array<std::array<double, 4>, 3>;

// A card as its nine 3-character fields, row by row: translation, two terms.
using Card = std::array<const char*, 9>;

// Cards are stored from index 1, each as three rows of three fields, and field (row, field) takes
// element (row - 1) * 3 + field - 1, so row 2, field 3 is element 5. The card count is stored as
// given, but text is copied for at most MAX_SYMMETRY_CARDS cards, so a list longer than the table
// still reaches the parser with its real count.
std::unique_ptr<SpaceGroupSymmetry> make_space_group(const std::string& word, const std::vector<Card>& cards)
{
    auto space_group = std::make_unique<SpaceGroupSymmetry>();
    set_text_field(space_group->centring_word, word);
    set_text_field(space_group->symmetry_header_line, "SYMMETRY");
    space_group->symmetry_card_count = static_cast<int>(cards.size());
    for (std::size_t k = 0; k < cards.size() && k < MAX_SYMMETRY_CARDS; ++k)
        for (int row = 1; row <= 3; ++row)
            for (int field = 1; field <= 3; ++field)
                set_text_field(space_group->symmetry_card_text[k + 1][row][field], cards[k][(row - 1) * 3 + field - 1]);
    return space_group;
}

// Operators are numbered from 1, with rotation terms in columns 1-3 and the translation in column
// 4. Rotation terms are whole numbers and are compared exactly. Translations get a 1e-7 tolerance
// because the parser yields the nearest float of a fraction, 0.3333333432674408 for 1/3.
void expect_operator(const SymmetryOperators& operators, int k, const Operator& expected)
{
    for (int row = 1; row <= 3; ++row) {
        for (int column = 1; column <= 3; ++column)
            EXPECT_EQ(operators.symop[k][row][column], expected[row - 1][column - 1])
                << "operator " << k << " row " << row << " column " << column;
        EXPECT_NEAR(operators.symop[k][row][4], expected[row - 1][3], 1e-7) << "operator " << k << " row " << row;
    }
}

// Each row leaves its translation and second-term fields blank and puts its letter, right-aligned,
// in the first-term field.
const Card IDENTITY_CARD = {"   ", "  X", "   ", "   ", "  Y", "   ", "   ", "  Z", "   "};

// Each test runs in its own temporary directory, made current so that keldana0.out is opened there
// and listing() can read it back.
class SymmetryCardsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_directory_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kd_cards_XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern names the created directory afterwards;
        // a failed ASSERT here skips the test body.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        fs::current_path(directory_);
        ASSERT_TRUE(open_report_output());
    }

    void TearDown() override
    {
        // The report is closed first, and the old working directory is restored before remove_all,
        // so the directory being deleted is not the current one.
        close_report_output();
        fs::current_path(previous_directory_);
        fs::remove_all(directory_);
    }

    std::vector<std::string> listing() const
    {
        // Reads whatever the report holds so far; a missing or empty file gives an empty vector.
        std::ifstream input(directory_ / "keldana0.out");
        std::vector<std::string> lines;
        for (std::string line; std::getline(input, line);)
            lines.push_back(line);
        return lines;
    }

    // Its answers.messages records each message shown, with caption and text; tests clear it
    // between cases.
    ScopedScriptedUi ui_;
    fs::path previous_directory_;
    fs::path directory_;
};

}  // namespace

// With CEN, the cards' centrosymmetric copies follow the cards, with the rotation negated and the
// translation kept. For example, the P2_1/c card -x,y+1/2,-z+1/2 yields operator 4,
// x,-y+1/2,z+1/2, so 2 cards give 4 operators.
TEST_F(SymmetryCardsTest, CardsGiveTheOperatorsOfInternationalTables)
{
    struct Case {
        const char* group;
        const char* word;
        std::vector<Card> cards;
        std::vector<Operator> expected;
    };
    const std::vector<Case> cases = {
        // P2_1/c (No. 14): x,y,z; -x,y+1/2,-z+1/2; then -x,-y,-z; x,-y+1/2,z+1/2.
        {"P21/c",
         "CEN",
         {IDENTITY_CARD, {"   ", " -X", "   ", "1/2", "  Y", "   ", "1/2", " -Z", "   "}},
         {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
          {{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0.5}}},
          {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}}},
          {{{1, 0, 0, 0}, {0, -1, 0, 0.5}, {0, 0, 1, 0.5}}}}},
        // P3_1 (No. 144): x,y,z; -y,x-y,z+1/3; -x+y,-x,z+2/3.
        {"P31",
         "NON",
         {IDENTITY_CARD,
          {"   ", " -Y", "   ", "   ", "  X", " -Y", "1/3", "  Z", "   "},
          {"   ", " -X", " +Y", "   ", " -X", "   ", "2/3", "  Z", "   "}},
         {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
          {{{0, -1, 0, 0}, {1, -1, 0, 0}, {0, 0, 1, 1.0 / 3}}},
          {{{-1, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 2.0 / 3}}}}},
        // P6_1 (No. 169) operator (6): x-y,x,z+1/6; P6_5 (No. 170) operator
        // (2): -y,x-y,z+2/3 with "+" signs written out; P4_1 (No. 76)
        // operator (4): y,-x,z+3/4.
        {"P61 P65 P41",
         "NON",
         {{"   ", "  X", " -Y", "   ", "  X", "   ", "1/6", "  Z", "   "},
          {"   ", " -Y", "   ", "   ", " +X", " -Y", "2/3", " +Z", "   "},
          {"   ", "  Y", "   ", "   ", " -X", "   ", "3/4", "  Z", "   "}},
         {{{{1, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1.0 / 6}}},
          {{{0, -1, 0, 0}, {1, -1, 0, 0}, {0, 0, 1, 2.0 / 3}}},
          {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0.75}}}}},
        // Translations 1/4, 5/6, 1/2 with the identity.
        {"fractions",
         "NON",
         {{"1/4", "  X", "   ", "5/6", "  Y", "   ", "1/2", "  Z", "   "}},
         {{{{1, 0, 0, 0.25}, {0, 1, 0, 5.0 / 6}, {0, 0, 1, 0.5}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        auto space_group = make_space_group(c.word, c.cards);
        auto operators = std::make_unique<SymmetryOperators>();
        // An ASSERT inside the loop ends the whole test at the first failing case; SCOPED_TRACE
        // names that case.
        ASSERT_TRUE(parsed(*space_group, *operators, false));
        ASSERT_EQ(operators->symop_count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(operators->centrosymmetric, std::string(c.word) == "CEN" ? 1 : 0);
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            expect_operator(*operators, static_cast<int>(k) + 1, c.expected[k]);
    }
    // Checked once after every case: a valid card set shows no message at all.
    EXPECT_TRUE(ui_->answers.messages.empty());
}

TEST_F(SymmetryCardsTest, FractionsKeepTheirSinglePrecisionValues)
{
    // The values the cards always had: the nearest floats of the fractions.
    const std::vector<std::pair<std::string, double>> cases = {
        {"   ", 0.0},  {"1/2", 0.5},  {"1/3", 0.3333333432674408}, {"2/3", 0.6666666865348816},
        {"1/4", 0.25}, {"3/4", 0.75}, {"1/6", 0.1666666716337204}, {"5/6", 0.8333333134651184}};
    for (const auto& [field, value] : cases) {
        // -1 is none of the expected values, so a lookup that reports success without writing the
        // value is caught.
        double read = -1;
        ASSERT_TRUE(look_up_card_translation(field, read)) << field;
        EXPECT_DOUBLE_EQ(read, value) << field;
    }
}

TEST_F(SymmetryCardsTest, ASecondTermOnTheSameAxisOverwritesTheFirst)
{
    // Row 1 reads X then -X, and the result is -1 in column 1, not the sum 0: the second term
    // overwrites the first in its letter's column.
    auto space_group = make_space_group("NON", {{"   ", "  X", " -X", "   ", "  Y", "   ", "   ", "  Z", "   "}});
    auto operators = std::make_unique<SymmetryOperators>();
    ASSERT_TRUE(parsed(*space_group, *operators, false));
    expect_operator(*operators, 1, {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}});
}

TEST_F(SymmetryCardsTest, MalformedFieldsAreReportedAndNothingIsParsed)
{
    // Lower case, a left-aligned letter, a fraction not in the table, a
    // letter other than X, Y, Z, a sign in the wrong column.
    const Card lower = {"   ", "  x", "   ", "   ", "  Y", "   ", "   ", "  Z", "   "};
    const Card left_aligned = {"   ", "  X", "   ", "   ", "  Y", "   ", "   ", "Z  ", "   "};
    const Card eighth = {"1/8", "  X", "   ", "   ", "  Y", "   ", "   ", "  Z", "   "};
    const Card other_letter = {"   ", "  W", "   ", "   ", "  Y", "   ", "   ", "  Z", "   "};
    const Card sign_first = {"   ", "-X ", "   ", "   ", "  Y", "   ", "   ", "  Z", "   "};
    const std::vector<Card> bad_second_cards = {lower, left_aligned, eighth, other_letter, sign_first};
    for (const Card& card : bad_second_cards) {
        // The trace joins the first row's three fields with the third row's first term, which
        // between them hold every fault in the list.
        SCOPED_TRACE(std::string(card[0]) + card[1] + card[2] + card[7]);
        ui_->answers.messages.clear();
        auto space_group = make_space_group("NON", {IDENTITY_CARD, card});
        auto operators = std::make_unique<SymmetryOperators>();
        // A refused parse must leave these values untouched, and the checks below confirm that
        // neither the count nor the flag is written.
        operators->symop_count = 7;  // an earlier model's
        operators->centrosymmetric = 1;
        EXPECT_FALSE(parsed(*space_group, *operators, false));
        ASSERT_EQ(ui_->answers.messages.size(), 1u);
        // Card 1 is the valid identity, so each error names card 2, its number printed in a field
        // of width 3.
        EXPECT_EQ(ui_->answers.messages[0].text, "Error in symmetry operator no.  2: the model is not loaded.");
        EXPECT_EQ(ui_->answers.messages[0].caption, "ERROR");
        EXPECT_EQ(operators->symop_count, 7);
        EXPECT_EQ(operators->centrosymmetric, 1);
    }
    // Error records reach the listing even without the card listing.
    const auto lines = listing();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERRORMESSAGE/"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "0ERROR IN SYMMETRY OPERATOR NO.  2."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), " JOB TERMINATED."), lines.end());
}

TEST_F(SymmetryCardsTest, TheOperatorTableLimitIsEnforcedWithoutEndingTheProgram)
{
    struct Case {
        const char* word;
        int cards;
        bool accepted;
        int operators;
    };
    // 48 operators fit; a centrosymmetric group doubles its cards.
    const std::vector<Case> cases = {
        {"NON", 48, true, 48}, {"NON", 49, false, 0}, {"NON", 50, false, 0},
        {"CEN", 24, true, 48}, {"CEN", 25, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.cards));
        ui_->answers.messages.clear();
        // Every card is the identity, so only the count matters. Under CEN, 24 cards give 48
        // operators, which is the limit, while 25 would give 50 and are refused.
        auto space_group = make_space_group(c.word, std::vector<Card>(c.cards, IDENTITY_CARD));
        auto operators = std::make_unique<SymmetryOperators>();
        EXPECT_EQ(parsed(*space_group, *operators, false), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(ui_->answers.messages.empty());
            EXPECT_EQ(operators->symop_count, c.operators);
        } else {
            ASSERT_EQ(ui_->answers.messages.size(), 1u);
            EXPECT_EQ(ui_->answers.messages[0].text, "Too many symmetry cards: the model is not loaded.");
            EXPECT_EQ(ui_->answers.messages[0].caption, "ERROR");
        }
    }
    // A card count beyond the card table is refused before it is read.
    auto space_group = make_space_group("NON", {IDENTITY_CARD});
    // Only one card's text is filled in, so the parser must refuse on the count alone rather than
    // read 1000 cards.
    space_group->symmetry_card_count = 1000;
    auto operators = std::make_unique<SymmetryOperators>();
    EXPECT_FALSE(parsed(*space_group, *operators, false));
}

TEST_F(SymmetryCardsTest, OnlyTheWordCenMakesTheGroupCentrosymmetric)
{
    // CENTRO counts as CEN and NONCENTRO does not, so the leading characters decide; cen shows the
    // match is case-sensitive.
    const std::vector<std::pair<std::string, int>> cases = {{"CEN", 1}, {"CENTRO", 1}, {"NON", 0}, {"NONCENTRO", 0},
                                                            {"   ", 0}, {"cen", 0},    {"XYZ", 0}};
    for (const auto& [word, expected] : cases) {
        SCOPED_TRACE(word);
        auto space_group = make_space_group(word, {IDENTITY_CARD});
        auto operators = std::make_unique<SymmetryOperators>();
        // Preset so that a word other than CEN is seen to reset the flag to 0 rather than leave
        // it.
        operators->centrosymmetric = 1;  // left by an earlier model
        ASSERT_TRUE(parsed(*space_group, *operators, false));
        EXPECT_EQ(operators->centrosymmetric, expected);
        // One card, plus its centrosymmetric copy when the flag is set, gives 2 operators.
        EXPECT_EQ(operators->symop_count, expected == 1 ? 2 : 1);
    }
}

TEST_F(SymmetryCardsTest, TheLoadListingShowsHeaderCentringAndCards)
{
    auto space_group =
        make_space_group("CEN", {IDENTITY_CARD, {"   ", " -X", "   ", "1/2", "  Y", "   ", "1/2", " -Z", "   "}});
    auto operators = std::make_unique<SymmetryOperators>();
    ASSERT_TRUE(parsed(*space_group, *operators, true));
    const auto lines = listing();
    // Exactly four lines: the header record, the centring line and one line per card.
    ASSERT_EQ(lines.size(), 4u);
    // The header is padded to 80 columns: the 8 characters of SYMMETRY and 72 blanks.
    EXPECT_EQ(lines[0], "SYMMETRY" + std::string(72, ' '));
    EXPECT_EQ(lines[1], "CENTROSYMMETRIE = CEN");
    // (5X,3(3A3,1X),4X,I4,'. CARD')
    EXPECT_EQ(lines[2], "          X         Y         Z" + std::string(11, ' ') + "1. CARD");
    // Each row's three 3-character fields print as typed, such as " -X" or "1/2", followed by a
    // blank. After the last row, its blank, the 4X and the I4 field's three leading blanks make
    // the 11 blanks before the card number.
    EXPECT_EQ(lines[3], "         -X    1/2  Y    1/2 -Z" + std::string(11, ' ') + "2. CARD");
}
