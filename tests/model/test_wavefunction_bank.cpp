/*
 * Checks the wavefunction bank reader and the radial tables built from it against free-atom
 * physics computed here on its own terms: analytically normalised Slater functions, integrated by
 * Simpson's rule on a logarithmic grid. The fixture reads the element table in SetUp. Each test
 * then adds atoms whose types come from that table, reads a bank from text or from the data
 * directory, and, for density checks, runs tabulate_radial_functions_by_type before evaluating.
 * Refusals are checked through the messages the scripted UI records. Reading into a copy of an
 * earlier bank shows what a failed read keeps: bank_loaded 0 and the earlier contents unchanged.
 */
#include "keldana/model/wavefunction_bank.h"

#include "common/scripted_ui.h"
#include "keldana/loader/model_commands.h"
#include "keldana/model/element_table.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/text_fields.h"
#include "support/text_files.h"

#include "common/job_report.h"
#include "keldana/loader/job_reporting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Data files are found through the KD_SOURCE_DIR macro, not through the working directory.
const std::string DATA_DIRECTORY = std::string(KD_SOURCE_DIR) + "/data";
// The bohr radius the program's units are built on (CODATA 1986; the banks'
// 1/bohr exponents become 1/Angstrom with it).
constexpr double BOHR_IN_ANGSTROM = 0.529177249;

// ---- Physics of the free atom, independent of the program's evaluator ----

double factorial(int k)
{
    // Computed in double, so (2n)! for n = 10 (about 2.4e18) does not overflow as an int would. k
    // <= 1 returns 1, which covers both 0! and 1!.
    return k <= 1 ? 1.0 : k * factorial(k - 1);
}

// Normalised Slater function r^(n-1) exp(-zeta r): integral of f^2 r^2 dr = 1.
double slater_function(int n, double zeta, double r)
{
    // Worked example: n = 1 and zeta = 1 give a constant of 2^1.5 / sqrt(2) = 2, so f = 2 exp(-r).
    // The integral of 4 exp(-2r) r^2 dr is then 4 * 2/8 = 1.
    return std::pow(2 * zeta, n + 0.5) / std::sqrt(factorial(2 * n)) * std::pow(r, n - 1) * std::exp(-zeta * r);
}

// Integral of f(r) r^2 dr over (0, infinity) in Angstrom: Simpson's rule in
// x = ln r from 1e-7 to 60 Angstrom, where every orbital of the banks has
// died out at both ends.
template <typename F>
double radial_integral(F f)
{
    // Equal steps in x = ln r spread the points evenly over decades. The steep core near 1e-7 and
    // the slow tail out to 60 both get samples, and r is never 0, so pow(r, n - 1) stays finite.
    const double x0 = std::log(1e-7), x1 = std::log(60.0);
    // Simpson's rule needs an even number of intervals. With 2000 intervals over ln(60 / 1e-7) ≈
    // 20.21, the step h is about 0.0101.
    const int intervals = 2000;
    const double h = (x1 - x0) / intervals;
    double sum = 0;
    for (int k = 0; k <= intervals; ++k) {
        const double r = std::exp(x0 + k * h);
        // Simpson weights run 1, 4, 2, 4, ..., 2, 4, 1: odd k get 4, interior even k get 2, and
        // the two ends get 1.
        const double weight = k == 0 || k == intervals ? 1 : (k % 2 == 1 ? 4 : 2);
        sum += weight * f(r) * r * r * r;  // dr = r dx
    }
    // The weighted sum times h/3 completes Simpson's rule.
    return sum * h / 3;
}

// Spherical free-atom density (electrons per cubic Angstrom) of type t from
// the tabulated product sums: 1/(4 pi) times the sum over shells and pairs
// i <= j of (2 - delta) D(i, j) f_i f_j at the shell's exponents.
double free_atom_density(const WavefunctionBank& bank, const RadialLookupTables& tables, int t, double r)
{
    // Functions are numbered 1..count across every block of the type, so a p block read before an
    // s block takes the low numbers.
    const int count = bank.function_count[t];
    double sum = 0;
    // Each shell has its own exponent for each function. A function whose exponent is 0 in this
    // shell leaves f[j] at 0 and adds nothing. In the small bank, carbon's function 5 has exponent
    // 0 in shell 1.
    for (int shell = 1; shell <= bank.shell_count[t]; ++shell) {
        // Sized count + 1 so that it can be indexed by the bank's 1-based function numbers; slot 0
        // stays 0.
        std::vector<double> f(count + 1, 0.0);
        for (int j = 1; j <= count; ++j)
            if (const double zeta = bank.orbital_exponent[t][j][shell]; zeta != 0)
                f[j] = slater_function(bank.function_n[t][j], zeta, r);
        // Both parts are summed. The product-sum test puts core occupations in part 1 and valence
        // occupations in part 2, so the full free-atom density needs both.
        for (int part = 1; part <= 2; ++part)
            for (int i = 1; i <= count; ++i)
                for (int j = i; j <= count; ++j)
                    sum += (i == j ? 1 : 2) * tables.product_sum(t, i, j, shell, part) * f[i] * f[j];
    }
    // Dividing by 4 pi makes this a spherical density: integrating 4 pi rho r^2 dr gives back the
    // electron count.
    return sum / (4 * std::numbers::pi);
}

// A small bank: an unknown type first (skipped with its lines), carbon split
// into a p and an s block, hydrogen last with a record that goes on in the
// next line.
const std::string SMALL_BANK = R"(! small test bank
 ATOM Xx    not an element of the table
  0   1   1
  1   1.0   1.0
 ATOM C     p block first
  1   2   1
  2   0.6   1.5
  2   0.4   3.0
 ATOM C     then s
  0   3   2
  1   0.9   5.0  -0.2   5.0
  2   0.1   1.5   0.5   1.5
  2   0.0   0.0   0.6   2.0
 ATOM H     last, one record on two lines
  0   1   1
  1   1.0
        1.0
)";

// Holds the model, bank and tables on the heap, and ui_ records each message instead of showing
// it, so tests count and read the messages. Every test starts from a fresh fixture, so atoms and
// banks never leak between tests.
class WavefunctionBankTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every type lookup below needs the element table, so a failed read stops the test and
        // logs the messages that say why.
        ASSERT_TRUE(read_element_table_file(DATA_DIRECTORY, model_->atom_types)) << ui_->answers.message_log();
    }

    int type_of(const std::string& symbol) const
    {
        // Symbols are looked up as blank-padded four-character fields, so "C" is searched as C
        // followed by three blanks; a result of 0 means the table has no such type.
        FixedText<4> field = blank_text<4>();
        set_text_field(field, symbol);
        return find_atom_type(model_->atom_types, field);
    }

    // Appends an independent atom (image when independent is false) of a type
    // with the element table's configuration.
    int add_atom(const std::string& symbol, bool independent = true)
    {
        WorkingAtomSet& atoms = model_->atoms;
        // Atoms are numbered from 1. For an independent atom, independent_atom_count is set to its
        // number, so the independent atoms are taken to be the first ones and images must be added
        // after them.
        const int i = ++atoms.atom_count;
        if (independent)
            atoms.independent_atom_count = i;
        const int t = type_of(symbol);
        // A symbol missing from the element table would give type 0; the symbol is printed to name
        // it.
        EXPECT_NE(t, 0) << symbol;
        atoms.atom_type_index[i] = t;
        atoms.atomic_number[i] = model_->atom_types.type_atomic_number[t];
        // The configuration array is indexed by independent atom, so the index is clamped at
        // MAX_INDEPENDENT_ATOMS. The field is blanked, then filled with the element table's text
        // for the type, and the tabulation later works from this configuration.
        model_->pseudoatoms.electron_configuration[std::min(i, MAX_INDEPENDENT_ATOMS)] = blank_text<80>();
        set_text_field(model_->pseudoatoms.electron_configuration[std::min(i, MAX_INDEPENDENT_ATOMS)],
                       text_field_string(model_->atom_types.type_text[t]));
        return i;
    }

    bool read_bank(const std::string& text, WavefunctionBank& bank)
    {
        std::istringstream input(text);
        // "test.bnk" is the file name the reader puts into its messages, and the refusal tests
        // below look for it there.
        return read_wavefunction_bank_stream(input, "test.bnk", *model_, bank);
    }

    // The count before and after a read shows how many messages that read produced.
    std::size_t message_count() { return ui_->answers.messages.size(); }
    const ShownMessage& last_message() { return ui_->answers.messages.back(); }

    ScopedScriptedUi ui_;
    std::unique_ptr<StructureModel> model_ = std::make_unique<StructureModel>();
    std::unique_ptr<WavefunctionBank> bank_ = std::make_unique<WavefunctionBank>();
    std::unique_ptr<RadialLookupTables> tables_ = std::make_unique<RadialLookupTables>();
};

}  // namespace

// Every orbital of the bank with a nonzero coefficient must integrate to 1 within 1e-3. Requiring
// more than 250 such orbitals keeps the test from passing by skipping them all.
TEST_F(WavefunctionBankTest, EveryOrbitalOfTheClementiRoettiBankIsNormalised)
{
    // One independent hydrogen lets the read succeed; the loop then covers every type the bank
    // marks as present.
    add_atom("H");
    ASSERT_TRUE(read_bank(file_text(DATA_DIRECTORY + "/wavefCR.bnk"), *bank_)) << ui_->answers.message_log();
    int orbitals = 0;
    for (int t = 1; t <= MAX_ATOM_TYPES; ++t) {
        if (!bank_->type_in_bank[t])
            continue;
        for (int n = 1; n <= BANK_SHELL_COUNT; ++n)
            for (int l = 0; l < n && l <= 3; ++l) {
                const int o = bank_orbital_number(n, l);
                const auto& coefficient = bank_->orbital_coefficient[o][t];
                const int count = bank_->function_count[t];
                // An orbital the type does not have keeps all its coefficients 0 over functions
                // 1..count and is skipped, not counted.
                if (std::all_of(coefficient.begin() + 1, coefficient.begin() + count + 1,
                                [](double c) { return c == 0; }))
                    continue;
                const double norm = radial_integral([&](double r) {
                    double orbital = 0;
                    for (int j = 1; j <= count; ++j)
                        if (coefficient[j] != 0)
                            orbital += coefficient[j] *
                                       slater_function(bank_->function_n[t][j], bank_->orbital_exponent[t][j][n], r);
                    return orbital * orbital;
                });
                EXPECT_NEAR(norm, 1.0, 1e-3)
                    << text_field_string(model_->atom_types.type_symbol[t]) << " " << n << "spdf"[l];
                ++orbitals;
            }
    }
    // Counts only the orbitals actually checked, so a bank that read no types would fail here.
    EXPECT_GT(orbitals, 250);
}

// The ions check that the element table's configuration sets the electron count: O- holds 9
// electrons and Fe3+ holds 23.
TEST_F(WavefunctionBankTest, FreeAtomDensitiesHoldTheirElectrons)
{
    struct Atom {
        std::string symbol;
        double electrons;
    };
    const std::vector<Atom> atoms = {{"H", 1},   {"C", 6},   {"O", 8},  {"Ne", 10},
                                     {"Si", 14}, {"Fe", 26}, {"O-", 9}, {"Fe3+", 23}};
    for (const Atom& atom : atoms)
        add_atom(atom.symbol);
    ASSERT_TRUE(read_bank(file_text(DATA_DIRECTORY + "/wavefCR.bnk"), *bank_)) << ui_->answers.message_log();
    {
        JobReport configurations;
        // Tabulation builds the product sums that free_atom_density reads. Its configuration
        // report is written before the message count is checked, so any message it adds is caught.
        tabulate_radial_functions_by_type(*bank_, *model_, *tables_, configurations);
        write_job_report(configurations);
    }
    EXPECT_EQ(message_count(), 0u) << ui_->answers.message_log();
    for (const Atom& atom : atoms) {
        SCOPED_TRACE(atom.symbol);
        const int t = type_of(atom.symbol);
        const double electrons =
            radial_integral([&](double r) { return 4 * std::numbers::pi * free_atom_density(*bank_, *tables_, t, r); });
        EXPECT_NEAR(electrons, atom.electrons, 1e-3);
    }
}

// Hydrogen's tabulated density must match the exact 1s density to a relative 1e-10. This checks
// the bohr-to-Angstrom conversion of the exponent and the 1/(4 pi) factor together.
TEST_F(WavefunctionBankTest, HydrogenDensityIsTheExactOneSOrbital)
{
    add_atom("H");
    ASSERT_TRUE(read_bank(file_text(DATA_DIRECTORY + "/wavefCR.bnk"), *bank_)) << ui_->answers.message_log();
    {
        JobReport configurations;
        tabulate_radial_functions_by_type(*bank_, *model_, *tables_, configurations);
        write_job_report(configurations);
    }
    const int t = type_of("H");
    // zeta = 1/bohr: rho(r) = exp(-2 r / a0) / (pi a0^3), r in Angstrom.
    for (double r : {0.01, 0.05, 0.3, 1.0, 2.5}) {
        SCOPED_TRACE(r);
        // Worked example: at r = a0 this gives exp(-2) / (pi * 0.148185) ≈ 0.1353 / 0.4655 ≈
        // 0.2907 electrons per cubic Angstrom.
        const double exact = std::exp(-2 * r / BOHR_IN_ANGSTROM) / (std::numbers::pi * std::pow(BOHR_IN_ANGSTROM, 3));
        EXPECT_NEAR(free_atom_density(*bank_, *tables_, t, r), exact, 1e-10 * exact);
    }
}

// Two ATOM C blocks add to one type. The p block gives functions 1-2 and the s block gives 3-5, so
// function_count is 5 and shell_count is 2.
TEST_F(WavefunctionBankTest, BlocksAreNumberedOnPerTypeWithExponentsPerShell)
{
    const int carbon = add_atom("C");
    add_atom("H");
    ASSERT_TRUE(read_bank(SMALL_BANK, *bank_)) << ui_->answers.message_log();
    EXPECT_EQ(bank_->bank_loaded, 1);
    // Uses the type index stored on the atom, which is the same index type_of would return.
    const int c = model_->atoms.atom_type_index[carbon];
    // Bank exponents are given per bohr and stored per Angstrom: 3.0 becomes 3.0 / 0.529177249 ≈
    // 5.669.
    const double to_angstrom = 1 / BOHR_IN_ANGSTROM;
    EXPECT_EQ(bank_->function_count[c], 5);
    EXPECT_EQ(bank_->shell_count[c], 2);
    EXPECT_EQ(bank_->function_n[c][1], 2);
    EXPECT_EQ(bank_->function_n[c][3], 1);
    // The p block's second function has coefficient 0.4 in 2p, and its 2p exponent sits in shell
    // 2.
    EXPECT_EQ(bank_->orbital_coefficient[bank_orbital_number(2, 1)][c][2], 0.4);
    EXPECT_NEAR(bank_->orbital_exponent[c][2][2], 3.0 * to_angstrom, 1e-9);
    EXPECT_EQ(bank_->orbital_coefficient[bank_orbital_number(1, 0)][c][3], 0.9);
    // The s block's second orbital is 2s, so function 3's second coefficient -0.2 goes there.
    EXPECT_EQ(bank_->orbital_coefficient[bank_orbital_number(2, 0)][c][3], -0.2);
    EXPECT_NEAR(bank_->orbital_exponent[c][3][1], 5.0 * to_angstrom, 1e-9);
    // Function 5's 1s coefficient and exponent are both 0.0 in the bank text, so its shell-1
    // exponent stays 0 and only shell 2 has 2.0.
    EXPECT_EQ(bank_->orbital_exponent[c][5][1], 0.0);
    EXPECT_NEAR(bank_->orbital_exponent[c][5][2], 2.0 * to_angstrom, 1e-9);
    const int h = type_of("H");
    EXPECT_EQ(bank_->function_count[h], 1);
    // Hydrogen's record goes on to the next line, and its exponent is still read.
    EXPECT_EQ(bank_->orbital_coefficient[1][h][1], 1.0);
    EXPECT_TRUE(bank_->type_in_bank[h]);
    // SMALL_BANK has no O block, and no atom asked for O.
    EXPECT_FALSE(bank_->type_in_bank[type_of("O")]);
}

// A block of symmetry 3 with two orbitals numbers them from n = l + 1 = 4, so its two columns are
// 4f and 5f. The separate p block adds a 2p function.
TEST_F(WavefunctionBankTest, FExponentsSitUnderTheirOwnShellAndTheShellCountCoversThem)
{
    add_atom("Ce");
    const std::string bank = " ATOM Ce\n 3 1 2\n 4 1.0 2.0 0.5 3.0\n ATOM Ce\n 1 1 1\n 2 1.0 1.0\n";
    ASSERT_TRUE(read_bank(bank, *bank_)) << ui_->answers.message_log();
    const int ce = type_of("Ce");
    // Function 1's 4f and 5f coefficients come from the first and second column pairs of its
    // record.
    EXPECT_EQ(bank_->orbital_coefficient[bank_orbital_number(4, 3)][ce][1], 1.0);
    EXPECT_EQ(bank_->orbital_coefficient[bank_orbital_number(5, 3)][ce][1], 0.5);
    EXPECT_NEAR(bank_->orbital_exponent[ce][1][4], 2.0 / BOHR_IN_ANGSTROM, 1e-9);
    EXPECT_NEAR(bank_->orbital_exponent[ce][1][5], 3.0 / BOHR_IN_ANGSTROM, 1e-9);
    // The 5f orbital lives in shell 5 and the lone 2p in shell 2: shells
    // 1..5 must all be evaluated.
    EXPECT_EQ(bank_->shell_count[ce], 5);
}

// Every cut from 0 bytes up to one short of the whole text must fail: bank_loaded is 0, exactly
// one message is added, and the earlier carbon values in the copied bank survive.
TEST_F(WavefunctionBankTest, ABankCutShortAnywhereIsRefusedWithNothingLoaded)
{
    add_atom("C");
    add_atom("H");
    ASSERT_TRUE(read_bank(SMALL_BANK, *bank_));
    const int c = type_of("C");

    // At every byte: every record after the cut is missing, or the value at
    // the cut may be cut short (the last line without its line end too).
    for (std::size_t end = 0; end < SMALL_BANK.size(); ++end) {
        SCOPED_TRACE("first " + std::to_string(end) + " characters");
        const std::size_t messages = message_count();
        // Each attempt reads into a copy of the loaded bank, so the checks below show that a
        // refused read leaves the earlier contents as they were.
        auto bank = std::make_unique<WavefunctionBank>(*bank_);
        EXPECT_FALSE(read_bank(SMALL_BANK.substr(0, end), *bank));
        EXPECT_EQ(bank->bank_loaded, 0);
        // The ASSERT stops the loop at the first cut that produces no message or more than one.
        ASSERT_EQ(message_count(), messages + 1);
        EXPECT_EQ(bank->function_count[c], 5);
        EXPECT_EQ(bank->orbital_coefficient[1][c][3], 0.9);
    }
    // A blank after the last value: the line is whole.
    auto bank = std::make_unique<WavefunctionBank>(*bank_);
    // The text of the last cut, which was refused, becomes acceptable once a blank follows the
    // final value. So only a value that could still go on is refused.
    EXPECT_TRUE(read_bank(SMALL_BANK.substr(0, SMALL_BANK.size() - 1) + " ", *bank)) << ui_->answers.message_log();
}

TEST_F(WavefunctionBankTest, MoreThanFortyFunctionsForOneTypeAreRefused)
{
    add_atom("C");
    // Builds one block of symmetry l with the given number of functions. Each function has n = l +
    // 1, coefficient 0.1 and exponent 1.0 for a single orbital.
    auto block = [](int l, int functions) {
        std::string text = " ATOM C\n " + std::to_string(l) + " " + std::to_string(functions) + " 1\n";
        for (int j = 0; j < functions; ++j)
            text += " " + std::to_string(l + 1) + " 0.1 1.0\n";
        return text;
    };
    // 20 + 20 functions reach the limit of 40 exactly and are accepted.
    ASSERT_TRUE(read_bank(block(0, 20) + block(1, 20), *bank_)) << ui_->answers.message_log();
    EXPECT_EQ(bank_->function_count[type_of("C")], 40);

    EXPECT_FALSE(read_bank(block(0, 20) + block(1, 10) + block(2, 11), *bank_));
    EXPECT_EQ(bank_->bank_loaded, 0);
    // The text of the bank's table, then the file and the line.
    EXPECT_EQ(last_message().text,
              "More than  40 basis functions - adjust dimensions.\nWavefunctions file test.bnk, line 36.");
    EXPECT_EQ(last_message().caption, "Wavefunctions!");
    // The refused read keeps the 40 functions of the earlier read into the same bank.
    EXPECT_EQ(bank_->function_count[type_of("C")], 40);
}

TEST_F(WavefunctionBankTest, MalformedBlocksAreRefusedNamingTheLine)
{
    add_atom("H");
    ASSERT_TRUE(read_bank(SMALL_BANK, *bank_));
    struct BadBlock {
        std::string name, block, line;
    };
    const std::vector<BadBlock> cases = {
        {"symmetry 4", " ATOM H\n 4 1 1\n 5 1.0 1.0\n", "line 2"},
        {"negative function count", " ATOM H\n 0 -1 1\n", "line 2"},
        {"no orbitals", " ATOM H\n 0 1 0\n 1 1.0 1.0\n", "line 2"},
        {"seven s orbitals", " ATOM H\n 0 1 7\n 1 1.0 1.0\n", "line 2"},
        {"three f orbitals", " ATOM H\n 3 1 3\n 4 1.0 1.0\n", "line 2"},
        {"n = 0", " ATOM H\n 0 1 1\n 0 1.0 1.0\n", "line 3"},
        {"n = 11", " ATOM H\n 0 1 1\n 11 1.0 1.0\n", "line 3"},
        {"negative exponent", " ATOM H\n 0 1 1\n 1 1.0 -1.0\n", "line 3"},
        {"infinite coefficient", " ATOM H\n 0 1 1\n 1 inf 1.0\n", "line 3"},
        {"exponent beyond any atom's", " ATOM H\n 0 1 1\n 1 1.0 99999999999\n", "line 3"},
        {"letters for a number", " ATOM H\n 0 1 1\n 1 one 1.0\n", "line 3"},
        {"the next block where a record belongs", " ATOM H\n 0 2 1\n 1 1.0 1.0\n ATOM H\n 0 1 1\n", "line 4"},
    };
    for (const BadBlock& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the small-bank result lets the carbon check show that nothing of the refused
        // block is kept.
        auto bank = std::make_unique<WavefunctionBank>(*bank_);
        EXPECT_FALSE(read_bank(c.block, *bank));
        EXPECT_EQ(bank->bank_loaded, 0);
        EXPECT_EQ(last_message().caption, "Wavefunctions!");
        // Only the file-and-line part is matched, so the wording of each reason is free.
        EXPECT_NE(last_message().text.find("test.bnk, " + c.line), std::string::npos) << last_message().text;
        EXPECT_EQ(bank->function_count[type_of("C")], 5);
    }
}

// Zn has no block in SMALL_BANK and neither has O, yet exactly one message appears, naming Zn, the
// first independent atom without a block. Its caption is "Error!", not "Wavefunctions!".
TEST_F(WavefunctionBankTest, AnIndependentAtomWithoutABlockIsReportedOnce)
{
    add_atom("C");
    add_atom("Zn");
    add_atom("O");
    EXPECT_FALSE(read_bank(SMALL_BANK, *bank_));
    EXPECT_EQ(bank_->bank_loaded, 0);
    ASSERT_EQ(message_count(), 1u);
    EXPECT_EQ(last_message().text,
              "No atomic number for atom type Zn  . Please, check WAVEFUNCTIONS BANK!\n"
              "Wavefunctions file test.bnk has no block ATOM Zn.");
    EXPECT_EQ(last_message().caption, "Error!");

    // An empty bank has no blocks at all, so the first independent atom, C, is the one named.
    EXPECT_FALSE(read_bank("", *bank_));
    EXPECT_EQ(last_message().text,
              "No atomic number for atom type C   . Please, check WAVEFUNCTIONS BANK!\n"
              "Wavefunctions file test.bnk has no block ATOM C.");
}

// O is only an image here: independent_atom_count stays 1, so its missing block is not looked for
// and the read succeeds.
TEST_F(WavefunctionBankTest, TypesOfImagesOnlyAreNotLookedFor)
{
    add_atom("C");
    add_atom("O", false);
    EXPECT_TRUE(read_bank(SMALL_BANK, *bank_)) << ui_->answers.message_log();
    EXPECT_EQ(bank_->bank_loaded, 1);
}

// A path that names a readable bank is used directly. An empty path, a blank path and a missing
// file all fall back to wavefCR.bnk in the start directory, whose hydrogen has a single function.
TEST_F(WavefunctionBankTest, TheBankIsOpenedFromItsPathOrTheStartDirectory)
{
    add_atom("H");
    const int h = type_of("H");
    // "/nowhere" as the start directory shows that the given path alone is enough.
    EXPECT_TRUE(read_wavefunction_bank(*bank_, *model_, DATA_DIRECTORY + "/wavefSCM.bnk", "/nowhere"));
    EXPECT_EQ(bank_->function_count[h], 2);  // the Su-Coppens hydrogen
    // Each fallback must succeed without any message.
    for (const std::string& path : {std::string(), std::string("   "), DATA_DIRECTORY + "/missing.bnk"}) {
        SCOPED_TRACE("path '" + path + "'");
        EXPECT_TRUE(read_wavefunction_bank(*bank_, *model_, path, DATA_DIRECTORY)) << ui_->answers.message_log();
        EXPECT_EQ(bank_->function_count[h], 1);  // the Clementi-Roetti hydrogen
    }
    EXPECT_EQ(message_count(), 0u);

    // Neither the path nor the start directory holds a bank. The read fails, bank_loaded is 0, and
    // the hydrogen loaded earlier keeps its single function.
    EXPECT_FALSE(read_wavefunction_bank(*bank_, *model_, DATA_DIRECTORY + "/missing.bnk", DATA_DIRECTORY + "/none"));
    EXPECT_EQ(bank_->bank_loaded, 0);
    EXPECT_EQ(bank_->function_count[h], 1);
    ASSERT_EQ(message_count(), 1u);
    EXPECT_EQ(last_message().text, "Not found wavefunctions file. Please, check <Options>.");
    EXPECT_EQ(last_message().caption, "Wavefunctions!");

    // A bank path that is no file to read says so and what to do.
    EXPECT_FALSE(read_wavefunction_bank(*bank_, *model_, "/dev/zero", DATA_DIRECTORY));
    ASSERT_EQ(message_count(), 2u);
    EXPECT_NE(last_message().text.find("/dev/zero is not a regular file"), std::string::npos) << last_message().text;
    EXPECT_NE(last_message().text.find("choose a bank file (*.bnk) in <Options>"), std::string::npos)
        << last_message().text;
}

// Distinct types are listed once each, in order of first appearance: C, H, then O, whose first
// atom is image atom 4. The image of C adds no new type.
TEST_F(WavefunctionBankTest, ProductSumsWeightCoefficientsWithTheShellOccupations)
{
    add_atom("C");
    add_atom("H");
    add_atom("C", false);
    add_atom("O", false);
    // The appended O block gives the image's type one 1s function with coefficient 1.0 and an
    // exponent of 7.0 per bohr.
    ASSERT_TRUE(read_bank(SMALL_BANK + " ATOM O\n 0 1 1\n 1 1.0 7.0\n", *bank_));
    {
        JobReport configurations;
        tabulate_radial_functions_by_type(*bank_, *model_, *tables_, configurations);
        write_job_report(configurations);
    }

    EXPECT_EQ(tables_->distinct_type_count, 3);
    const std::vector<int> types = {tables_->distinct_type[1], tables_->distinct_type[2], tables_->distinct_type[3]};
    EXPECT_EQ(types, (std::vector<int>{type_of("C"), type_of("H"), type_of("O")}));
    EXPECT_EQ(tables_->distinct_type_first_atom[3], 4);
    EXPECT_EQ(tables_->distinct_type_atomic_number[3], 8);

    // Carbon [He]2s2 2p2 with the small bank: p functions 1, 2 (2p 0.6, 0.4);
    // s functions 3, 4, 5 (1s 0.9, 0.1, 0.0; 2s -0.2, 0.5, 0.6).
    const int c = type_of("C");
    const RadialLookupTables& d = *tables_;
    // A product sum is the orbital's occupation times c_i times c_j. For 1s2, functions 3 and 4 in
    // shell 1, part 1: 2 * 0.9 * 0.1.
    EXPECT_DOUBLE_EQ(d.product_sum(c, 3, 4, 1, 1), 2 * 0.9 * 0.1);  // core 1s2
    EXPECT_DOUBLE_EQ(d.product_sum(c, 3, 3, 1, 1), 2 * 0.9 * 0.9);
    EXPECT_DOUBLE_EQ(d.product_sum(c, 4, 5, 2, 2), 2 * 0.5 * 0.6);  // valence 2s2
    EXPECT_DOUBLE_EQ(d.product_sum(c, 1, 2, 2, 2), 2 * 0.6 * 0.4);  // valence 2p2
    EXPECT_DOUBLE_EQ(d.product_sum(c, 1, 1, 2, 2), 2 * 0.6 * 0.6);
    EXPECT_EQ(d.product_sum(c, 1, 3, 2, 2), 0.0);  // p with s: no common orbital
    EXPECT_EQ(d.product_sum(c, 4, 3, 1, 1), 0.0);  // only i <= j is kept
    EXPECT_EQ(d.product_sum(c, 3, 4, 1, 2), 0.0);  // no valence 1s
    EXPECT_EQ(d.product_sum(c, 4, 5, 2, 1), 0.0);  // no core 2s
    const int o = type_of("O");
    // O's one function carries only 1s, with coefficient 1, so the core 1s2 gives 2 * 1 * 1 = 2.
    EXPECT_DOUBLE_EQ(d.product_sum(o, 1, 1, 1, 1), 2.0);  // the image's own configuration [He]2s2 2p4
    EXPECT_EQ(message_count(), 0u) << ui_->answers.message_log();
}

// A second bank and structure must clear every slot the first one filled. O's bank entries and its
// table sums return to 0 once O is no longer in use.
TEST_F(WavefunctionBankTest, NothingCarriesOverFromAnEarlierBankOrStructure)
{
    add_atom("C");
    add_atom("O");
    ASSERT_TRUE(read_bank(SMALL_BANK + " ATOM O\n 0 1 1\n 1 1.0 7.0\n", *bank_));
    {
        JobReport configurations;
        tabulate_radial_functions_by_type(*bank_, *model_, *tables_, configurations);
        write_job_report(configurations);
    }
    const int o = type_of("O");
    ASSERT_EQ(tables_->product_sum(o, 1, 1, 1, 1), 2.0);

    // The structure is cut to its first atom, C, so O is no longer needed, and SMALL_BANK has no O
    // block.
    model_->atoms.atom_count = 1;
    model_->atoms.independent_atom_count = 1;
    ASSERT_TRUE(read_bank(SMALL_BANK, *bank_));
    {
        JobReport configurations;
        tabulate_radial_functions_by_type(*bank_, *model_, *tables_, configurations);
        write_job_report(configurations);
    }
    EXPECT_FALSE(bank_->type_in_bank[o]);
    EXPECT_EQ(bank_->function_count[o], 0);
    EXPECT_EQ(bank_->orbital_coefficient[1][o][1], 0.0);
    EXPECT_EQ(bank_->orbital_exponent[o][1][1], 0.0);
    EXPECT_EQ(tables_->distinct_type_count, 1);
    // Slot 2 held O after the first run and must be cleared, not left over.
    EXPECT_EQ(tables_->distinct_type[2], 0);
    EXPECT_EQ(tables_->product_sum(o, 1, 1, 1, 1), 0.0);
}
