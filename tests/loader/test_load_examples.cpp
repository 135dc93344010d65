// The example models and the model fixtures loaded the way File > Open loads
// them: the load listing, the symmetry images, the populations in the global
// frame, and a save followed by a reload.  Positions, local frames and
// symmetry rotations are worked out here from the cell, the operators and the
// frame definitions, apart from the program's own routines.
#include "keldana/loader/model_loader.h"

#include "common/scripted_ui.h"
#include "keldana/density/spherical_harmonics.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/kdn_file.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/text_fields.h"
#include "keldana/model/wavefunction_bank.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The shipped-cluster check compares the folder two levels above a cluster file with this path.
const fs::path EXAMPLES = fs::path(KD_SOURCE_DIR) / "examples";
const fs::path FIXTURES = fs::path(KD_TEST_DATA_DIR) / "fixtures";
// When the working directory has no default cluster file, the load asks exactly this question, and
// the first test expects it as the only message of such a load.
const std::string CLUSTER_QUESTION = "File \"GSPACE.CLS\" not found. Do you want to create it?";

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;  // rows

// Matrix times column vector, with each array of the matrix a row, so `times(m, f)` turns
// fractional coordinates into Cartesian ones.
Vec times(const Mat& m, const Vec& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat product(const Mat& a, const Mat& b)
{
    // `Mat c{}` starts at zero, so the `+=` below sums each row-by-column product into an empty
    // matrix.
    Mat c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[i][j] += a[i][k] * b[k][j];
    return c;
}

double determinant(const Mat& m)
{
    // A cofactor expansion along the first row; for the orthogonalisation matrix this equals the
    // cell volume, which the listing test checks.
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Mat inverse(const Mat& m)
{
    Mat r{};
    const double d = determinant(m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The cyclic indices pick the 2x2 minor of element (j, i), so the adjugate comes out
            // already transposed. For i = 0, j = 1 the term is m21·m02 − m22·m01, the signed
            // cofactor of (1, 0).
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / d;
        }
    return r;
}

double dot(const Vec& a, const Vec& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec unit(const Vec& a)
{
    // The vector is scaled to length one; here it is used only for frame axes.
    const double n = std::sqrt(dot(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
}

// Fractional to Cartesian with a along x and b in the xy plane.  Angles go
// to radians with the program's degree, 0.0174532925 (1e-9 off pi/180).
Mat orthogonalisation(const UnitCell& cell)
{
    // DEG_TO_RAD is the program's own constant, so the expected matrix carries the same rounding
    // as the program's matrix.
    const double ca = std::cos(cell.cell_alpha * DEG_TO_RAD), cb = std::cos(cell.cell_beta * DEG_TO_RAD);
    const double cg = std::cos(cell.cell_gamma * DEG_TO_RAD), sg = std::sin(cell.cell_gamma * DEG_TO_RAD);
    // The volume factor of the cell. For a cubic cell all the cosines are 0, root is 1, and the
    // matrix is diag(a, b, c).
    const double root = std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    // The columns are the Cartesian a, b and c axes, so the determinant is a · b·sg · c·root/sg =
    // abc·root.
    return {{{cell.cell_a, cell.cell_b * cg, cell.cell_c * cb},
             {0, cell.cell_b * sg, cell.cell_c * (ca - cb * cg) / sg},
             {0, 0, cell.cell_c * root / sg}}};
}

// A fractional operator that maps f to rotation · f + translation.
struct Operator {
    Mat rotation{};
    Vec translation{};
};

// "-x,y+1/2,-z+1/2" as a rotation and a translation.
Operator parse_operator(const std::string& text)
{
    Operator op;
    std::istringstream rows(text);
    std::string row;
    // Each comma-separated part becomes one row, and no more than three rows are read.
    for (int r = 0; r < 3 && std::getline(rows, row, ','); ++r) {
        // The sign starts at + in each row and applies to the next letter or fraction it meets.
        double sign = 1;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const char c = row[i];
            if (c == '+' || c == '-')
                sign = c == '-' ? -1 : 1;
            else if (c >= 'x' && c <= 'z')
                op.rotation[r][c - 'x'] = sign;
            else if (c >= '1' && c <= '9') {
                // Only fractions of one digit over one digit are read. For "y+1/2" the '1' sits at
                // i and '2' at i+2, which gives 0.5; then i += 2 skips the '/' and the '2'.
                op.translation[r] = sign * (c - '0') / (row[i + 2] - '0');
                i += 2;
            }
        }
    }
    return op;
}

// One line of a cluster file: a signed operation number, a lattice translation, and the range
// first..last of the parent atoms it images.
struct ClusterEntry {
    int operation, first, last;
    Vec translation;
};

std::vector<ClusterEntry> read_cluster_entries(const fs::path& file)
{
    std::vector<ClusterEntry> entries;
    std::ifstream in(file);
    std::string line;
    // The cluster file's first two lines are skipped as its header.
    for (int skip = 0; skip < 2; ++skip)
        std::getline(in, line);
    while (std::getline(in, line)) {
        ClusterEntry e{};
        std::istringstream values(line);
        // The fields are read in the order operation, tx, ty, tz, first, last. Any line that does
        // not give all six is dropped.
        if (values >> e.operation >> e.translation[0] >> e.translation[1] >> e.translation[2] >> e.first >> e.last)
            entries.push_back(e);
    }
    return entries;
}

std::string label_of(const StructureModel& model, int atom)
{
    // Exactly eight characters are taken, padding included, so labels compare and print at the
    // listing's fixed width; atom numbers start at 1.
    return std::string(model.atoms.atom_label[atom].data(), 8);
}

int atomic_number_of(const std::string& label)
{
    static const std::map<std::string, int> numbers = {{"H", 1}, {"C", 6}, {"N", 7}, {"O", 8}, {"Ne", 10}};
    // The symbol has two letters only when the second character is lowercase: "Ne1" gives "Ne" and
    // "C12" gives "C". Because `at` throws for any other symbol, a case with a new element needs
    // an entry in the map.
    const std::string symbol = label.substr(0, label.size() > 1 && std::islower(label[1]) ? 2 : 1);
    return numbers.at(symbol);
}

int axis_of(char letter)
{
    // Any letter other than y or z, in either case, counts as the x axis (0).
    return letter == 'y' || letter == 'Y' ? 1 : letter == 'z' || letter == 'Z' ? 2 : 0;
}

// A model file, the cluster it is opened with and what the load must make
// of it.
struct ModelCase {
    std::string name;
    fs::path file;
    fs::path cluster;  // copied in as the default cluster file; empty: none, and the load is told not to make one
    // These are the counts the load must give. `atoms` includes the symmetry images, so
    // benzoquinone's 6 independent atoms become 60.
    int independent_atoms, dummy_atoms, atoms;
    std::vector<std::string> cards;  // the operators of the cards, before a centrosymmetric group doubles them
    bool centrosymmetric;
    fs::path saved_text;  // the text a save must give; empty: only the reloaded model is compared
};

// The ethyne fixture appears twice: with its cluster it grows to 4 atoms and must save as
// ethyne_written.kdn, and that written file, loaded without a cluster, stays at 2.
std::vector<ModelCase> model_cases()
{
    const fs::path hydrogen = EXAMPLES / "free_atoms" / "hydrogen.kdn", neon = EXAMPLES / "free_atoms" / "neon.kdn";
    const fs::path cyanogen = EXAMPLES / "cyanogen" / "cyanogen.kdn";
    const fs::path quinone = EXAMPLES / "benzoquinone" / "benzoquinone.kdn";
    const fs::path ethyne = FIXTURES / "kdn" / "ethyne.kdn", written = FIXTURES / "kdn" / "ethyne_written.kdn";
    return {
        {"hydrogen example", hydrogen, {}, 1, 0, 1, {"x,y,z"}, false, hydrogen},
        {"neon example", neon, {}, 1, 0, 1, {"x,y,z"}, false, neon},
        {"cyanogen example", cyanogen, EXAMPLES / "cyanogen" / "gspace.cls", 2, 1, 4, {"x,y,z"}, true, cyanogen},
        {"benzoquinone example",
         quinone,
         EXAMPLES / "benzoquinone" / "gspace.cls",
         6,
         0,
         60,
         {"x,y,z", "-x,y+1/2,-z+1/2"},
         true,
         quinone},
        {"ethyne fixture with its image",
         ethyne,
         FIXTURES / "loader" / "ethyne_gspace.cls",
         2,
         2,
         4,
         {"x,y,z"},
         true,
         written},
        {"ethyne as written", written, {}, 2, 2, 2, {"x,y,z"}, true, written},
        {"hand-written free atom", FIXTURES / "kdn" / "free_atom.kdn", {}, 1, 0, 1, {"x,y,z"}, false, {}},
    };
}

// Operator k of the loaded model: the cards', then their inverted copies.
std::vector<Operator> operators_of(const ModelCase& c)
{
    // Slot 0 is a placeholder, so ops[k] is operator k and `size() - 1` is the operator count the
    // first test expects.
    std::vector<Operator> ops(1);  // 1-based
    for (const std::string& card : c.cards)
        ops.push_back(parse_operator(card));
    // An inverted copy negates the rotation and keeps the translation. For benzoquinone, operator
    // 3 is −x,−y,−z and operator 4 is x,−y+1/2,z+1/2.
    if (c.centrosymmetric)
        for (const std::string& card : c.cards) {
            Operator op = parse_operator(card);
            for (Vec& row : op.rotation)
                for (double& v : row)
                    v = -v;
            ops.push_back(op);
        }
    return ops;
}

// The fractional rotation of a signed operation.
Mat rotation_of(const std::vector<Operator>& ops, int operation)
{
    // A negative operation number means operator |operation| with its rotation negated. Only the
    // rotation is returned; callers look up the translation themselves. `at` throws for a number
    // beyond the list.
    Mat r = ops.at(std::abs(operation)).rotation;
    if (operation < 0)
        for (Vec& row : r)
            for (double& v : row)
                v = -v;
    return r;
}

Vec fractional(const StructureModel& model, int k)
{
    return {model.atoms.frac_x[k], model.atoms.frac_y[k], model.atoms.frac_z[k]};
}

// The local axes (rows x, y, z) of independent atom i as its definition
// reads: the first axis towards the first frame atom, the second along the
// part of (third - second frame atom) perpendicular to it, the third making a
// right-handed set, reversed when the first frame atom is given negative.
// Frame atoms beyond the independent atoms are the dummy atoms.
Mat expected_frame(const StructureModel& model, const Mat& m, int i)
{
    // Indices above the independent-atom count refer to dummies: with nind = 2, frame atom 3 is
    // dummy 1.
    const int nind = model.atoms.independent_atom_count;
    auto point = [&](int index) {
        if (index <= nind)
            return times(m, fractional(model, index));
        const DummyAtoms& d = model.dummies;
        const int k = index - nind;
        return times(m, Vec{d.dummy_x[k], d.dummy_y[k], d.dummy_z[k]});
    };
    const LocalAxisDefinitions& axes = model.local_axes;
    const int f1 = axes.loaded_frame_atom_1[i];
    // The sign of the first frame atom only marks reversal; its position comes from the absolute
    // index.
    const Vec here = point(i), first = point(std::abs(f1));
    const Vec from = point(axes.loaded_frame_atom_2[i]), to = point(axes.loaded_frame_atom_3[i]);
    const int a1 = axis_of(axes.frame_axis_letter_1[i]), a2 = axis_of(axes.frame_axis_letter_2[i]);
    // The three axis indices add up to 3, so the third axis is the one left over: x (0) and y (1)
    // leave z (2). This works only when the two letters differ.
    const int a3 = 3 - a1 - a2;
    Mat frame{};
    frame[a1] = unit({first[0] - here[0], first[1] - here[1], first[2] - here[2]});
    const Vec w = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const double along = dot(w, frame[a1]);
    // One Gram-Schmidt step: the component of w along the first axis is removed before scaling to
    // unit length.
    frame[a2] = unit({w[0] - along * frame[a1][0], w[1] - along * frame[a1][1], w[2] - along * frame[a1][2]});
    // When the second axis follows the first cyclically (x→y, y→z, z→x), first × second gives the
    // third; otherwise the order is swapped. Either way the rows form a right-handed set, as with
    // z then x giving y.
    frame[a3] = a2 == (a1 + 1) % 3 ? cross(frame[a1], frame[a2]) : cross(frame[a2], frame[a1]);
    // Reversing the third axis leaves a left-handed set, which the listing test reports as 'L'.
    if (f1 < 0)
        for (double& v : frame[a3])
            v = -v;
    return frame;
}

// sum over m of P(l, m) y_lm(r).
double order_density(const MultipolePopulations& p, int l, const Vec& r)
{
    double sum = 0;
    // r is not normalised; both sides of each comparison use vectors of the same length, because
    // the frames and rotations applied to r keep lengths.
    for (int m = -l; m <= l; ++m)
        sum += p(l, m) * evaluate_real_harmonic(l, m, r[0], r[1], r[2]);
    return sum;
}

std::vector<Vec> random_directions(int count)
{
    // A fixed seed gives the same twelve directions on every run, so a failure repeats.
    std::mt19937 random(11);
    std::normal_distribution<double> normal;
    std::vector<Vec> directions;
    for (int i = 0; i < count; ++i)
        directions.push_back({normal(random), normal(random), normal(random)});
    return directions;
}

std::string formatted(const char* format, double a, double b = 0, double c = 0)
{
    char text[200];
    // The three values are always passed; a format with fewer conversions ignores the extras, and
    // text beyond 199 characters is cut.
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// An integer right-aligned in `width` columns, as an I edit descriptor writes it.
std::string integer(int value, int width)
{
    char text[40];
    // A value wider than `width` is printed in full, not cut: integer(12345, 4) gives "12345".
    std::snprintf(text, sizeof text, "%*d", width, value);
    return text;
}

// The numbers of a listing line after its fixed text.
std::vector<double> numbers_after(const std::string& line, std::size_t start)
{
    std::vector<double> values;
    // A start past the end gives an empty substring instead of throwing, so no numbers; reading
    // stops at the first token that is not a number.
    std::istringstream in(line.substr(std::min(start, line.size())));
    for (double v; in >> v;)
        values.push_back(v);
    return values;
}

void expect_numbers(const std::string& line, std::size_t start, const std::vector<double>& expected, double half_unit)
{
    const std::vector<double> values = numbers_after(line, start);
    // The count of numbers must match exactly before any value is compared.
    ASSERT_EQ(values.size(), expected.size()) << line;
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], half_unit + 1e-9) << line;
}

// Index of the first line from `from` on that starts with `start`.
std::size_t find_line(const std::vector<std::string>& lines, const std::string& start, std::size_t from = 0)
{
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].compare(0, start.size(), start) == 0)
            return i;
    // "Not found" is lines.size(), which callers test with `<`.
    return lines.size();
}

class LoadExamplesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test runs in a fresh temporary folder as its working directory, because the load
        // writes its listing and reads gspace.cls from there.
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kd_loader_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        fs::current_path(directory_);
    }

    void TearDown() override
    {
        // The report output is closed before the folder is removed.
        close_report_output();
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }

    // Loads `file` with `cluster` as the default cluster file of the working
    // directory; without one the question to create it is answered No.
    bool load(const fs::path& file, const fs::path& cluster)
    {
        // The previous case's cluster file is removed so it cannot reach this load.
        fs::remove(directory_ / "gspace.cls");
        // The scripted answers and recorded messages are cleared, so the messages the first test
        // counts belong to this load alone.
        ui_->answers.message_answers.clear();
        ui_->answers.messages.clear();
        if (!cluster.empty())
            fs::copy_file(cluster, directory_ / "gspace.cls");
        else
            ui_->answers.message_answers.push_back(MessageAnswer::no);
        RunSettings& settings = session().settings;
        settings.file_dialog.start_directory = KD_RUNTIME_DIR;
        settings.file_dialog.working_directory = directory_.string();
        settings.file_dialog.dialog_path = file.string();
        settings.file_dialog.file_title = file.filename().string();
        settings.output_files.input_type = "kdn";
        settings.output_files.input_file_path = file.string();
        // With the bank path cleared, no earlier wavefunction bank setting reaches this load.
        settings.paths.wavefun_bank_path.clear();
        return load_structure_file();
    }

    // The listing file the load wrote in the working directory, as lines.
    std::vector<std::string> listing() const { return file_lines(directory_ / listing_file_name()); }

    ScopedScriptedUi ui_;
    fs::path directory_, previous_;
};

TEST_F(LoadExamplesTest, EveryModelLoadsWithItsCaptionSurfaceNameAndCluster)
{
    for (const ModelCase& c : model_cases()) {
        SCOPED_TRACE(c.name);
        const int pane_before = text_pane_state().line_count;
        ASSERT_TRUE(load(c.file, c.cluster)) << ui_->answers.message_log();
        const auto& messages = ui_->answers.messages;
        if (c.cluster.empty()) {
            ASSERT_EQ(messages.size(), 1u) << ui_->answers.message_log();
            EXPECT_EQ(messages[0].text, CLUSTER_QUESTION);
            EXPECT_EQ(messages[0].caption, "Warning!");
            EXPECT_EQ(messages[0].buttons, MessageButtons::yes_no);
        } else {
            EXPECT_TRUE(messages.empty()) << ui_->answers.message_log();
            // The shipped cluster files carry their counts: no note about them.
            const bool shipped = c.cluster.parent_path().parent_path() == EXAMPLES;
            const int first = text_pane_state().line_count > pane_before ? pane_before + 1 : 1;
            for (int k = first; shipped && k <= text_pane_state().line_count; ++k)
                EXPECT_EQ(read_pane_line(k).find("Note:"), std::string::npos) << read_pane_line(k);
        }
        EXPECT_EQ(ui_->caption, "Keldana - [" + c.file.string() + "]");
        EXPECT_EQ(session().settings.output_files.ias_file_name, c.file.stem().string() + ".ias");
        const StructureModel& model = session().model;
        EXPECT_EQ(model.atoms.independent_atom_count, c.independent_atoms);
        EXPECT_EQ(model.dummies.dummy_count, c.dummy_atoms);
        EXPECT_EQ(model.atoms.atom_count, c.atoms);
        // The expected count leaves out the placeholder slot: 4 for benzoquinone, 2 for the
        // centrosymmetric single-card cases.
        EXPECT_EQ(model.operators.symop_count, static_cast<int>(operators_of(c).size()) - 1);
        EXPECT_EQ(session().bank.bank_loaded, 1);
    }
}

TEST_F(LoadExamplesTest, ListingShowsCellMatrixOperatorsAtomsFramesAndImages)
{
    for (const ModelCase& c : model_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.file, c.cluster)) << ui_->answers.message_log();
        const StructureModel& model = session().model;
        const UnitCell& cell = model.cell;
        const Mat m = orthogonalisation(cell);
        const std::vector<Operator> ops = operators_of(c);
        const std::vector<std::string> lines = listing();
        const int nind = model.atoms.independent_atom_count, n = model.atoms.atom_count;

        // The six cell parameters in %8.3f fields, after the fixed text.
        const std::string cell_line =
            "  Unit cell parameters:  " + formatted("%8.3f%8.3f%8.3f", cell.cell_a, cell.cell_b, cell.cell_c) +
            formatted("%8.3f%8.3f%8.3f", cell.cell_alpha, cell.cell_beta, cell.cell_gamma);
        EXPECT_LT(find_line(lines, cell_line), lines.size()) << cell_line;
        const std::size_t volume = find_line(lines, "        Unit cell volume:  ");
        ASSERT_LT(volume, lines.size());
        // The volume's number starts after the 27 columns of its fixed text; 0.0005 is half of the
        // third decimal.
        EXPECT_NEAR(numbers_after(lines[volume], 27).at(0), determinant(m), 0.0005 + 1e-9);
        for (int column = 0; column < 3; ++column) {
            // Each of the a, b and c lines gives one column of the matrix, i.e. that axis in
            // Cartesian coordinates, to six decimals.
            const std::string start = std::string("        ") + "abc"[column] + "  =  ";
            const std::size_t at = find_line(lines, start);
            ASSERT_LT(at, lines.size()) << start;
            // The 10-character " Angstroms" suffix is checked and then cut off, so only numbers
            // are left to read.
            EXPECT_EQ(lines[at].substr(lines[at].size() - 10), " Angstroms");
            expect_numbers(lines[at].substr(0, lines[at].size() - 10), start.size(),
                           {m[0][column], m[1][column], m[2][column]}, 5e-6);
        }

        // The cards as the file gives them, numbered.
        const std::vector<std::string> file = file_lines(c.file);
        // The card lines follow the first line of the model file that starts with CEN or NON. Each
        // card is padded to 30 columns and listed with its number, as in "   1. CARD".
        std::size_t centring = find_line(file, c.centrosymmetric ? "CEN" : "NON");
        ASSERT_LT(centring, file.size());
        for (std::size_t k = 1; k <= c.cards.size(); ++k) {
            std::string card = file[centring + k];
            card.resize(30, ' ');
            const std::string expected = "     " + card + "    " + integer(static_cast<int>(k), 4) + ". CARD";
            EXPECT_LT(find_line(lines, expected), lines.size()) << expected;
        }
        EXPECT_LT(find_line(lines, c.centrosymmetric ? "CENTROSYMMETRIE = CEN" : "CENTROSYMMETRIE = NON"),
                  lines.size());

        // Atoms, then images, each under its own column heading.
        const std::string heading = "     Symop  Z       xf      yf      zf         x      y      z ";
        const std::size_t atoms_at = find_line(lines, heading);
        const std::size_t images_at =
            find_line(lines, heading, find_line(lines, "       ========= SYMMETRY-GENERATED"));
        ASSERT_LT(images_at, lines.size());
        for (int k = 1; k <= n; ++k) {
            SCOPED_TRACE(k);
            // Independent atom k is on line atoms_at + k; image k is on line images_at + (k −
            // nind).
            const std::size_t at = k <= nind ? atoms_at + k : images_at + (k - nind);
            ASSERT_LT(at, lines.size());
            const std::string label = label_of(model, k);
            // A line opens with a space, the 8-character label, and the atomic number in 4
            // columns, followed by six numbers: three fractional, then three Cartesian, to four
            // decimals.
            const std::string start = " " + label + integer(atomic_number_of(label), 4) + "  ";
            EXPECT_EQ(lines[at].substr(0, start.size()), start);
            const Vec f = fractional(model, k), r = times(m, f);
            expect_numbers(lines[at], start.size(), {f[0], f[1], f[2], r[0], r[1], r[2]}, 5e-5);
        }
        for (int d = 1; d <= model.dummies.dummy_count; ++d) {
            // A dummy line has six spaces where an atom's atomic number would be.
            const std::string start = " " + std::string(model.dummies.dummy_label[d].data(), 8) + "      ";
            const std::size_t at = find_line(lines, start);
            ASSERT_LT(at, lines.size()) << start;
            const Vec f = {model.dummies.dummy_x[d], model.dummies.dummy_y[d], model.dummies.dummy_z[d]};
            const Vec r = times(m, f);
            expect_numbers(lines[at], start.size(), {f[0], f[1], f[2], r[0], r[1], r[2]}, 5e-5);
        }

        // Frame atoms as loaded, then with dummy references moved behind the images.
        std::size_t at = 0;
        // `at` carries over between passes, so the second pass reads the second block of " New
        // axes=" lines.
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 1; i <= nind; ++i) {
                at = find_line(lines, " New axes=", at) + 1;
                ASSERT_LE(at, lines.size());
                const LocalAxisDefinitions& axes = model.local_axes;
                auto moved = [&](int f) {
                    // In the second block, dummy references move past the images by n − nind with
                    // their sign kept. For cyanogen (2 independent atoms, 4 atoms), frame atom 3
                    // becomes 5 and −3 becomes −5.
                    return pass == 1 && std::abs(f) > nind ? f + (f < 0 ? -1 : 1) * (n - nind) : f;
                };
                EXPECT_EQ(lines[at - 1], " New axes=" + integer(moved(axes.loaded_frame_atom_1[i]), 12) +
                                             integer(moved(axes.loaded_frame_atom_2[i]), 12) +
                                             integer(moved(axes.loaded_frame_atom_3[i]), 12));
            }

        // Handedness of every frame: the atom's own, an image's turned by its operator.
        std::vector<char> hand(n + 1, ' ');
        for (int k = 1; k <= n; ++k) {
            // Spherical atoms (l_max 0) get no handedness line.
            if (model.pseudoatoms.l_max[k] == 0)
                continue;
            if (k <= nind) {
                const Mat frame = expected_frame(model, m, k);
                // The sign of the triple product of the frame's rows decides R or L.
                hand[k] = dot(cross(frame[0], frame[1]), frame[2]) > 0 ? 'R' : 'L';
            } else {
                // An image keeps its parent's handedness unless its rotation is improper (negative
                // determinant), which flips it. Parents come first in numbering, so hand[parent]
                // is already set.
                const Mat turn = rotation_of(ops, model.images.generating_operator[k]);
                const bool same = (determinant(turn) > 0) == (hand[model.images.parent_atom[k]] == 'R');
                hand[k] = same ? 'R' : 'L';
            }
            // The expected line is the atom number in 3 columns, four spaces, the label, ten
            // spaces, then R or L.
            const std::string line = integer(k, 3) + "    " + label_of(model, k) + "          " + hand[k];
            EXPECT_LT(find_line(lines, line), lines.size()) << line;
        }
    }
}

TEST_F(LoadExamplesTest, ImagesAreTheirParentsMovedByTheirOperators)
{
    for (const ModelCase& c : model_cases()) {
        // Only cases loaded with a cluster file have images to check.
        if (c.cluster.empty())
            continue;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.file, c.cluster)) << ui_->answers.message_log();
        const StructureModel& model = session().model;
        const Mat m = orthogonalisation(model.cell);
        const std::vector<Operator> ops = operators_of(c);
        const int nind = model.atoms.independent_atom_count;
        // Images are expected to be numbered from nind + 1, in the order of the cluster file's
        // entries and ranges.
        int k = nind;
        // Each count starts at 1, so the first image is expected at image_list[a][2] and
        // image_count[a] is one more than the number of images.
        std::vector<int> images(nind + 1, 1);
        for (const ClusterEntry& e : read_cluster_entries(c.cluster))
            for (int a = e.first; a <= e.last; ++a) {
                ++k;
                SCOPED_TRACE(k);
                ASSERT_LE(k, model.atoms.atom_count);
                EXPECT_EQ(model.images.parent_atom[k], a);
                EXPECT_EQ(model.images.generating_operator[k], e.operation);
                EXPECT_EQ(model.images.image_list[a][++images[a]], k);
                // The label is the parent's first six characters plus the operation number in 2
                // columns, e.g. "C1    " + "-3".
                EXPECT_EQ(label_of(model, k), label_of(model, a).substr(0, 6) + integer(e.operation, 2));
                const Vec turned = times(rotation_of(ops, e.operation), fractional(model, a));
                const Vec& t = ops[std::abs(e.operation)].translation;
                const Vec f = fractional(model, k), r = times(m, f);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(f[i], turned[i] + t[i] + e.translation[i], 1e-12);
                EXPECT_NEAR(model.atoms.cart_x[k], r[0], 1e-9);
                EXPECT_NEAR(model.atoms.cart_y[k], r[1], 1e-9);
                EXPECT_NEAR(model.atoms.cart_z[k], r[2], 1e-9);
                const PseudoatomParameters& p = model.pseudoatoms;
                EXPECT_EQ(model.atoms.atomic_number[k], model.atoms.atomic_number[a]);
                EXPECT_EQ(model.atoms.atom_type_index[k], model.atoms.atom_type_index[a]);
                EXPECT_EQ(p.l_max[k], p.l_max[a]);
                EXPECT_EQ(p.core_electron_count[k], p.core_electron_count[a]);
                EXPECT_EQ(p.valence_population[k], p.valence_population[a]);
                EXPECT_EQ(p.kappa[k], p.kappa[a]);
                EXPECT_EQ(p.kappa_prime[k], p.kappa_prime[a]);
                EXPECT_EQ(p.radial_zeta[k], p.radial_zeta[a]);
                EXPECT_EQ(model.atoms.site_weight[k], 1.0);
            }
        // No atoms beyond the cluster file's images may be present.
        EXPECT_EQ(model.atoms.atom_count, k);
        for (int a = 1; a <= nind; ++a)
            EXPECT_EQ(model.images.image_count[a], images[a]);
    }
}

// The density of every order l must be the same whichever way the model
// gives it: local populations in the atom's own frame, global-frame
// populations, an image's populations against its parent's density carried
// by the image's operator.  The program's degree leaves a right angle 2e-9
// rad off square, so a symmetry operator in Cartesian axes is a rotation only
// to about 1e-9: hence the tolerance.
TEST_F(LoadExamplesTest, GlobalFramePopulationsAreTheLocalOnesTurnedByTheFramesAndOperators)
{
    const std::vector<Vec> directions = random_directions(12);
    for (const ModelCase& c : model_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.file, c.cluster)) << ui_->answers.message_log();
        const StructureModel& model = session().model;
        const Mat m = orthogonalisation(model.cell), m_inverse = inverse(m);
        const std::vector<Operator> ops = operators_of(c);
        const int nind = model.atoms.independent_atom_count;
        const auto& global = model.global_populations.population;
        const auto& local = model.pseudoatoms.multipole_population;
        for (int k = 1; k <= model.atoms.atom_count; ++k) {
            SCOPED_TRACE(label_of(model, k));
            const int l_max = model.pseudoatoms.l_max[k];
            if (l_max == 0)
                continue;
            // An image uses its parent's frame, since images have no frame definition of their
            // own.
            const int parent = k <= nind ? k : model.images.parent_atom[k];
            const Mat frame = expected_frame(model, m, parent);
            // The operator's rotation is taken into Cartesian axes as M R M⁻¹ and then inverted,
            // mapping a direction at the image back to the parent. It is used only for images.
            const Mat back =
                inverse(product(m, product(rotation_of(ops, model.images.generating_operator[k]), m_inverse)));
            // The monopole has no direction, so it is compared directly rather than through the
            // density.
            EXPECT_EQ(global[k](0, 0), local[k](0, 0));
            for (const Vec& r : directions)
                for (int l = 1; l <= l_max; ++l) {
                    const double in_global_frame = order_density(global[k], l, r);
                    // The local populations are evaluated at r expressed in the local axes, frame
                    // · r.
                    EXPECT_NEAR(order_density(local[k], l, times(frame, r)), in_global_frame, 1e-8) << "l = " << l;
                    if (k > nind) {
                        // The image's global density must equal its parent's global density taken
                        // at the direction turned back.
                        EXPECT_NEAR(order_density(global[parent], l, times(back, r)), in_global_frame, 1e-8)
                            << "l = " << l;
                    }
                }
        }
    }
}

TEST_F(LoadExamplesTest, SavedModelGivesTheFileAgainAndReloadsTheSame)
{
    for (const ModelCase& c : model_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.file, c.cluster)) << ui_->answers.message_log();
        // A copy is needed because the reload below overwrites session().model.
        const auto first = std::make_unique<StructureModel>(session().model);
        const fs::path saved = directory_ / "saved.kdn";
        {
            std::ofstream out(saved);
            ASSERT_TRUE(write_kdn_input_file(out, session().model));
        }
        // The saved text is compared only for cases that name an expected file; the hand-written
        // free atom checks the reload alone.
        if (!c.saved_text.empty()) {
            EXPECT_EQ(file_text(saved), file_text(c.saved_text));
        }
        // The saved file is reloaded with the same cluster, so the atom counts must match the
        // first load.
        ASSERT_TRUE(load(saved, c.cluster)) << ui_->answers.message_log();
        const StructureModel& again = session().model;

        ASSERT_EQ(again.atoms.atom_count, first->atoms.atom_count);
        ASSERT_EQ(again.atoms.independent_atom_count, first->atoms.independent_atom_count);
        EXPECT_EQ(again.space_group.input_title, first->space_group.input_title);
        EXPECT_EQ(again.space_group.symmetry_card_text, first->space_group.symmetry_card_text);
        EXPECT_EQ(again.operators.symop, first->operators.symop);
        // A pointer to member steps through all six cell parameters, lengths and angles alike.
        for (double UnitCell::*length : {&UnitCell::cell_a, &UnitCell::cell_b, &UnitCell::cell_c, &UnitCell::cell_alpha,
                                         &UnitCell::cell_beta, &UnitCell::cell_gamma})
            EXPECT_NEAR(again.cell.*length, first->cell.*length, 5e-5);
        for (int d = 1; d <= first->dummies.dummy_count; ++d) {
            EXPECT_EQ(again.dummies.dummy_label[d], first->dummies.dummy_label[d]);
            EXPECT_NEAR(again.dummies.dummy_x[d], first->dummies.dummy_x[d], 5e-7);
            EXPECT_NEAR(again.dummies.dummy_y[d], first->dummies.dummy_y[d], 5e-7);
            EXPECT_NEAR(again.dummies.dummy_z[d], first->dummies.dummy_z[d], 5e-7);
        }
        const PseudoatomParameters &p = again.pseudoatoms, &q = first->pseudoatoms;
        for (int k = 1; k <= first->atoms.atom_count; ++k) {
            SCOPED_TRACE(label_of(*first, k));
            EXPECT_EQ(again.atoms.atom_label[k], first->atoms.atom_label[k]);
            EXPECT_NEAR(again.atoms.frac_x[k], first->atoms.frac_x[k], 5e-7);
            EXPECT_NEAR(again.atoms.frac_y[k], first->atoms.frac_y[k], 5e-7);
            EXPECT_NEAR(again.atoms.frac_z[k], first->atoms.frac_z[k], 5e-7);
            EXPECT_NEAR(p.occupancy[k], q.occupancy[k], 5e-7);
            EXPECT_EQ(p.l_max[k], q.l_max[k]);
            EXPECT_EQ(p.core_electron_count[k], q.core_electron_count[k]);
            EXPECT_EQ(p.radial_n[k], q.radial_n[k]);
            for (int l = 0; l <= q.l_max[k]; ++l)
                EXPECT_NEAR(p.radial_zeta[k][l], q.radial_zeta[k][l], 5e-5 / BOHR_ANGSTROM);
            EXPECT_NEAR(p.kappa[k], q.kappa[k], 5e-7);
            EXPECT_NEAR(p.kappa_prime[k], q.kappa_prime[k], 5e-7);
            EXPECT_NEAR(p.valence_population[k], q.valence_population[k], 5e-5);
            EXPECT_EQ(again.local_axes.frame_atom_1[k], first->local_axes.frame_atom_1[k]);
            EXPECT_EQ(again.local_axes.frame_atom_2[k], first->local_axes.frame_atom_2[k]);
            EXPECT_EQ(again.local_axes.frame_atom_3[k], first->local_axes.frame_atom_3[k]);
            EXPECT_EQ(again.local_axes.frame_axis_letter_1[k], first->local_axes.frame_axis_letter_1[k]);
            EXPECT_EQ(again.local_axes.frame_axis_letter_2[k], first->local_axes.frame_axis_letter_2[k]);
            for (int l = 0; l <= q.l_max[k]; ++l)
                for (int mm = -l; mm <= l; ++mm) {
                    EXPECT_NEAR(p.multipole_population[k](l, mm), q.multipole_population[k](l, mm), 5e-5);
                    // The global populations are derived from the reloaded local ones, so they get
                    // a wider tolerance (2e-4) than the locals (5e-5).
                    EXPECT_NEAR(again.global_populations.population[k](l, mm),
                                first->global_populations.population[k](l, mm), 2e-4);
                }
        }
    }
}

// A spherical atom (l_max 0) with a monopole deformation population keeps it
// in the global frame as its images do: the evaluator in the global frame
// reads P(0,0) from there.
// Fault: model_loader.cpp rotate_populations_to_global_frame copies the
// populations into the global frame only for l_max > 0, so the atom's global
// P(0,0) stays 0 while its images get the parent's value.
TEST_F(LoadExamplesTest, SphericalAtomKeepsItsMonopolePopulationInTheGlobalFrame)
{
    // This fixture pairs a spherical atom carrying a monopole population with a cluster that makes
    // one image of it.
    ASSERT_TRUE(load(FIXTURES / "loader" / "spherical_p00.kdn", FIXTURES / "loader" / "spherical_p00_gspace.cls"))
        << ui_->answers.message_log();
    const StructureModel& model = session().model;
    // Two atoms: the independent atom and its single image.
    ASSERT_EQ(model.atoms.atom_count, 2);
    EXPECT_EQ(model.pseudoatoms.multipole_population[1](0, 0), 0.1);
    // The atom's global P(0,0) must match its local value, as its image's does.
    EXPECT_EQ(model.global_populations.population[1](0, 0), 0.1);
    EXPECT_EQ(model.global_populations.population[2](0, 0), 0.1);
}

}  // namespace
