// Potential-derived charges: the charge classes, the grid and the fitting
// shell, an exact fit to the potential of known point charges, the fit to
// the model's own potential for spherical ions and for a centrosymmetric
// molecule, and the refusals.
#include "common/fortran_format.h"
#include "common/scripted_ui.h"
#include "keldana/loader/model_loader.h"
#include "keldana/loader/property_stores.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/text_fields.h"
#include "keldana/properties/potential_charges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string without_trailing_blanks(std::string text)
{
    // An all-blank line has no non-blank character, so npos leaves it empty.
    const std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

class PotentialChargesTest : public ::testing::Test {
protected:
    // Same fresh-directory and default-settings set-up as the population tests; the start
    // directory is never changed here, so TearDown leaves it alone.
    void SetUp() override
    {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kd_charges_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        fs::current_path(directory_);
        RunSettings& settings = session().settings;
        settings.calculation = CalculationSettings{};
        apply_default_calculation_settings(settings.calculation);
        settings.file_dialog.start_directory = KD_RUNTIME_DIR;
        settings.file_dialog.working_directory = directory_.string();
        settings.paths.wavefun_bank_path.clear();
        ASSERT_TRUE(open_report_output());
    }

    void TearDown() override
    {
        close_report_output();
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }

    // Loads a model text; `cluster` is the default cluster file beside it.
    bool load(const std::string& name, const std::string& text, const std::string& cluster = "")
    {
        std::ofstream(directory_ / name) << text;
        // A given cluster text is written as gspace.cls beside the model, and no answer is queued;
        // without one, the loader's cluster question is answered no.
        if (!cluster.empty())
            std::ofstream(directory_ / "gspace.cls") << cluster;
        else
            ui_->answers.message_answers.push_back(MessageAnswer::no);
        RunSettings& settings = session().settings;
        settings.output_files.input_type = "kdn";
        settings.output_files.input_file_path = (directory_ / name).string();
        settings.file_dialog.dialog_path = (directory_ / name).string();
        settings.file_dialog.file_title = name;
        const bool loaded = load_structure_file();
        ui_->answers.messages.clear();
        // Defaults are applied again after loading, so every fit starts from the default
        // calculation settings whatever the load did to them.
        apply_default_calculation_settings(settings.calculation);
        return loaded;
    }

    bool load_cyanogen()
    {
        // The example model and its cluster file are read from the source tree and passed on whole
        // to load.
        const fs::path folder = fs::path(KD_SOURCE_DIR) / "examples" / "cyanogen";
        std::ifstream model(folder / "cyanogen.kdn");
        std::ifstream cluster(folder / "gspace.cls");
        const std::string model_text((std::istreambuf_iterator<char>(model)), std::istreambuf_iterator<char>());
        const std::string cluster_text((std::istreambuf_iterator<char>(cluster)), std::istreambuf_iterator<char>());
        return load("cyanogen.kdn", model_text, cluster_text);
    }

    std::vector<std::string> listing() const
    {
        std::vector<std::string> lines;
        std::ifstream in(directory_ / listing_file_name());
        for (std::string line; std::getline(in, line);)
            lines.push_back(without_trailing_blanks(line));
        return lines;
    }

    std::vector<std::string> pane() const
    {
        std::vector<std::string> lines;
        for (int k = 1; k <= text_pane_state().line_count; ++k)
            lines.push_back(without_trailing_blanks(read_pane_line(k)));
        return lines;
    }

    // The expected line is trimmed as well, so an expectation built with format_line and trailing
    // blanks still matches.
    static bool has_line(const std::vector<std::string>& lines, const std::string& line)
    {
        for (const std::string& l : lines)
            if (l == without_trailing_blanks(line))
                return true;
        return false;
    }

    ScopedScriptedUi ui_;
    fs::path previous_;
    fs::path directory_;
};

struct PointCharge {
    const char* label;
    double x, y, z, q;
};

// Atoms of type 1 (van der Waals radius 1.2 A, as hydrogen in the element
// table), so every fitting point lies 2.4 A or more from every atom.
std::unique_ptr<StructureModel> point_charge_model(const std::vector<PointCharge>& charges)
{
    // Builds a model in memory without the loader: arrays are indexed from 1, every atom is
    // independent, has type 1 and is in the subset, and only type 1's radius is set.
    auto model = std::make_unique<StructureModel>();
    model->atoms.atom_count = model->atoms.independent_atom_count = static_cast<int>(charges.size());
    model->atom_types.type_radius[1] = 1.2;
    for (int i = 1; i <= model->atoms.atom_count; ++i) {
        set_text_field(model->atoms.atom_label[i], charges[i - 1].label);
        model->atoms.cart_x[i] = charges[i - 1].x;
        model->atoms.cart_y[i] = charges[i - 1].y;
        model->atoms.cart_z[i] = charges[i - 1].z;
        model->atoms.atom_type_index[i] = 1;
        model->atoms.subset_mask[i] = 1;
    }
    return model;
}

PotentialFunction potential_of(const std::vector<PointCharge>& charges)
{
    // The charges are captured by copy, so the function outlives its argument. The potential is
    // the plain sum of q / r, with no constant factor; for example, a single charge of 0.5 gives
    // 0.25 at 2 Angstrom.
    return [charges](double x, double y, double z) {
        double v = 0;
        for (const PointCharge& c : charges)
            v += c.q / std::sqrt((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) + (z - c.z) * (z - c.z));
        return v;
    };
}

// The charges sum to zero, and the atoms' mean position is (0.24, 0.31, 0), which is the centroid
// printed in the listing below.
const std::vector<PointCharge> THREE_CHARGES = {
    {"O1", 0.0, 0.0, 0.0, -0.8}, {"H1", 0.96, 0.0, 0.0, 0.45}, {"H2", -0.24, 0.93, 0.0, 0.35}};

TEST(ChargeClasses, DefaultArraySharesEachParentsChargeWithItsImages)
{
    // Atoms 3 and 4 are made images of atoms 1 and 2 through parent_atom, so the default array
    // gives every atom its parent's index: 1, 2, 1, 2.
    auto model = point_charge_model({{"C1", 0, 0, 0, 0}, {"N1", 0, 0, 1, 0}, {"C1", 0, 0, -1, 0}, {"N1", 0, 0, -2, 0}});
    model->atoms.independent_atom_count = 2;
    model->images.parent_atom[3] = 1;
    model->images.parent_atom[4] = 2;
    ChargeClassArray array;
    fill_default_charge_class_array(*model, array);
    EXPECT_EQ(
        (std::vector<int>{array.class_value[1], array.class_value[2], array.class_value[3], array.class_value[4]}),
        (std::vector<int>{1, 2, 1, 2}));
    ChargeClasses classes;
    build_charge_classes(*model, array, classes);
    EXPECT_EQ(classes.class_count, 2);
    EXPECT_EQ(classes.atom_class[3], 1);
    EXPECT_EQ(classes.atom_class[4], 2);
    EXPECT_EQ(classes.member_count[1], 2);
    EXPECT_EQ(classes.member_count[2], 2);

    // Values 7, 7, 2, 2 (any numbers): two classes in order of first appearance.
    array.class_value[1] = array.class_value[2] = 7;
    array.class_value[3] = array.class_value[4] = 2;
    build_charge_classes(*model, array, classes);
    EXPECT_EQ(classes.class_count, 2);
    EXPECT_EQ(
        (std::vector<int>{classes.atom_class[1], classes.atom_class[2], classes.atom_class[3], classes.atom_class[4]}),
        (std::vector<int>{1, 1, 2, 2}));
    // Class 2 begins at atom 3, the first atom holding the value 2.
    EXPECT_EQ(classes.first_member[2], 3);
}

TEST(PotentialGrid, TwelvePointsOnAnElevenAngstromEdgeAreOneAngstromApart)
{
    auto grid = std::make_unique<PotentialGridPoints>();
    // Every edge is 11 Angstrom long, so 12 points per edge are 11 / 11 = 1 Angstrom apart.
    grid->box_min = {-5.5, -4.5, -3.5};
    grid->box_max = {5.5, 6.5, 7.5};
    build_potential_grid(
        12, [](double x, double y, double z) { return x + 10 * y + 100 * z; }, *grid);
    ASSERT_EQ(grid->point_count, 1728);
    // x innermost, then y, z outermost.
    EXPECT_DOUBLE_EQ(grid->x[2] - grid->x[1], 1.0);
    // Point index = ix + 12 iy + 144 iz + 1, so point 13 opens the second x row, at y = -4.5 + 1,
    // and point 145 opens the second layer, at z = -3.5 + 1.
    EXPECT_DOUBLE_EQ(grid->y[13], -3.5);
    EXPECT_DOUBLE_EQ(grid->z[145], -2.5);
    EXPECT_NEAR(grid->x[1728], 5.5, 1e-12);
    EXPECT_NEAR(grid->y[1728], 6.5, 1e-12);
    EXPECT_NEAR(grid->z[1728], 7.5, 1e-12);
    // Point 1 sits at the box minimum: -5.5 + 10(-4.5) + 100(-3.5).
    EXPECT_DOUBLE_EQ(grid->potential[1], -5.5 - 45.0 - 350.0);
    // Points get a weight of 1.0 when the grid is built.
    EXPECT_EQ(grid->weight[1728], 1.0);
}

TEST(PotentialGrid, FittingPointsLieInTheShellOutsideTheAtoms)
{
    auto model = point_charge_model({{"H1", 0, 0, 0, 0}});
    auto grid = std::make_unique<PotentialGridPoints>();
    grid->box_min = {-5.0, 0.0, 0.0};
    // The y and z edges have zero length, so every y and z step repeats the same x line.
    grid->box_max = {5.0, 0.0, 0.0};
    build_potential_grid(
        11, [](double x, double, double) { return x; }, *grid);
    // A flat box repeats the line of 11 points 121 times.  r = 1.2 + 1.2;
    // kept: 2.4 <= d < 2.4 + 1.0, that is x = -3 and 3 of every line, in order.
    const int kept = select_points_outside_atoms(*model, 1.0, *grid);
    ASSERT_EQ(kept, 2 * 121);
    for (int p = 1; p <= kept; ++p) {
        // Kept points are packed to the front in grid order, and x runs innermost from -5, so each
        // x line gives -3 and then 3. Each potential moves along with its point.
        EXPECT_DOUBLE_EQ(grid->x[p], p % 2 == 1 ? -3.0 : 3.0);
        EXPECT_DOUBLE_EQ(grid->potential[p], grid->x[p]);
    }
}

TEST_F(PotentialChargesTest, FitRecoversThePointChargesThatMadeThePotential)
{
    auto model = point_charge_model(THREE_CHARGES);
    ChargeClassArray array;
    for (int i = 1; i <= 3; ++i)
        array.class_value[i] = i;
    auto classes = std::make_unique<ChargeClasses>();
    auto grid = std::make_unique<PotentialGridPoints>();
    PotentialFitSettings settings;
    // 10 points per edge give the 1000 grid points reported below; the 11 Angstrom edge and the
    // 2.5 Angstrom envelope are the defaults.
    settings.points_per_edge = 10;
    ASSERT_TRUE(fit_potential_derived_charges(*model, array, settings, potential_of(THREE_CHARGES), *classes, *grid));
    ASSERT_EQ(classes->class_count, 3);
    EXPECT_GT(grid->point_count, 50);
    double sum = 0;
    for (int c = 1; c <= 3; ++c) {
        // The potential is exactly that of these charges, so the fit must return them almost
        // exactly.
        EXPECT_NEAR(classes->charge[c], THREE_CHARGES[c - 1].q, 1e-8);
        sum += classes->charge[c];
    }
    EXPECT_NEAR(sum, 0.0, 1e-14);

    const std::vector<std::string> lines = listing();
    EXPECT_TRUE(has_line(lines, " ******************* Potential-derived charges *****************"));
    EXPECT_TRUE(has_line(lines, " Number of symmetry-distinct atoms:    3"));
    EXPECT_TRUE(has_line(lines, "    Number of grid points for V(r): 1000"));
    EXPECT_TRUE(has_line(lines, "             Grid size (Angstroms):  11.0000"));
    EXPECT_TRUE(has_line(lines, "       Width of envelope of points:  2.500 Angstroms"));
    EXPECT_TRUE(has_line(lines, "                  Weighting scheme:    0"));
    EXPECT_TRUE(has_line(lines, "                       Centroid at:       0.2400      0.3100      0.0000"));
    // The box is centred on the centroid with half-edge 5.5: 0.24 +- 5.5 gives -5.26 and 5.74,
    // 0.31 +- 5.5 gives -5.19 and 5.81, and z runs from -5.5 to 5.5.
    EXPECT_TRUE(has_line(lines, " Grid limits (Angstroms):   -5.26   5.74  -5.19   5.81  -5.50   5.50"));
    // An exact fit leaves a zero residual.
    EXPECT_TRUE(has_line(lines, "  Mean residual for fitted charges:     0.0000000"));
    EXPECT_TRUE(
        has_line(lines, format_line("(' The following ',I4,' points were used in the fit: ')", {grid->point_count})));
    EXPECT_TRUE(has_line(lines, "  O1         -0.800000"));
    EXPECT_TRUE(has_line(pane(), "  H2          0.350000"));
    // Each fitting point with its potential and the fitted one.
    EXPECT_TRUE(has_line(
        lines, format_line("(5F12.6)", {grid->x[1], grid->y[1], grid->z[1], grid->potential[1], grid->potential[1]})));
    EXPECT_TRUE(has_line(pane(), "                  ===== POTENTIAL-DERIVED CHARGES ====="));
    EXPECT_TRUE(has_line(pane(), format_line("(' The',I4,' points were used in the fit ')", {grid->point_count})));
}

TEST_F(PotentialChargesTest, OneClassIsHeldAtZeroCharge)
{
    auto model = point_charge_model(THREE_CHARGES);
    // Default-constructed values are all zero, so every atom falls into one class, and that
    // class's charge comes out exactly 0.
    ChargeClassArray array;  // every value 0: one class
    auto classes = std::make_unique<ChargeClasses>();
    auto grid = std::make_unique<PotentialGridPoints>();
    PotentialFitSettings settings;
    settings.points_per_edge = 6;
    ASSERT_TRUE(fit_potential_derived_charges(*model, array, settings, potential_of(THREE_CHARGES), *classes, *grid));
    EXPECT_EQ(classes->class_count, 1);
    EXPECT_EQ(classes->charge[1], 0.0);
}

TEST_F(PotentialChargesTest, RefusesGridsWithoutStepOrRoomAndShellsWithoutPoints)
{
    auto model = point_charge_model(THREE_CHARGES);
    ChargeClassArray array;
    for (int i = 1; i <= 3; ++i)
        array.class_value[i] = i;
    auto classes = std::make_unique<ChargeClasses>();
    auto grid = std::make_unique<PotentialGridPoints>();
    // Both 1 and 22 points per edge are refused, each with the same dialog message.
    for (int n : {1, 22}) {
        PotentialFitSettings settings;
        settings.points_per_edge = n;
        EXPECT_FALSE(
            fit_potential_derived_charges(*model, array, settings, potential_of(THREE_CHARGES), *classes, *grid));
    }
    ASSERT_EQ(ui_->answers.messages.size(), 2u);
    EXPECT_EQ(ui_->answers.messages[0].text, "Can not read data. Please, check data in boxes");
    EXPECT_EQ(ui_->answers.messages[0].caption, "Error!");

    // A box smaller than the atoms' spheres leaves no fitting point.
    PotentialFitSettings small;
    small.edge_length = 1.0;
    small.points_per_edge = 3;
    EXPECT_FALSE(fit_potential_derived_charges(*model, array, small, potential_of(THREE_CHARGES), *classes, *grid));
    ASSERT_EQ(ui_->answers.messages.size(), 3u);
    EXPECT_NE(ui_->answers.messages[2].text.find("can not be fitted"), std::string::npos);
    for (int c = 1; c <= 3; ++c)
        EXPECT_TRUE(std::isfinite(classes->charge[c]));
}

// The fit's two steps return what the report shows, without a window: the
// set-up before the potential is computed, then each fitting point with the
// potential and the fitted one, whose squares give the mean residual; a
// refusal is one message and nothing else.
TEST(PotentialFitValues, StepsReturnTheSetUpThePointsAndTheRefusals)
{
    auto model = point_charge_model(THREE_CHARGES);
    ChargeClassArray array;
    for (int i = 1; i <= 3; ++i)
        array.class_value[i] = i;
    auto classes = std::make_unique<ChargeClasses>();
    auto grid = std::make_unique<PotentialGridPoints>();
    PotentialFitSettings settings;
    // 8 points per edge give 8^3 = 512 grid points.
    settings.points_per_edge = 8;
    PotentialFit fit;
    JobReport report;
    ASSERT_TRUE(start_potential_fit(*model, array, settings, *classes, *grid, fit, report));
    EXPECT_EQ(fit.class_count, 3);
    EXPECT_EQ(fit.grid_point_count, 512);
    // The centroid is the mean of the atom positions: 0.72 / 3 = 0.24 in x and 0.31 in y.
    EXPECT_NEAR(fit.centroid[0], (0.0 + 0.96 - 0.24) / 3, 1e-15);
    EXPECT_NEAR(fit.centroid[1], 0.93 / 3, 1e-15);
    EXPECT_EQ(fit.box_max[2] - fit.box_min[2], 11.0);
    ASSERT_TRUE(finish_potential_fit(*model, potential_of(THREE_CHARGES), *classes, *grid, fit, report));
    // A successful finish adds no report entries.
    EXPECT_TRUE(report.entries.empty());
    ASSERT_EQ(static_cast<int>(fit.points.size()), grid->point_count);
    double squares = 0;
    // Each point holds x, y, z, the given potential and the fitted potential, in that order.
    for (const std::array<double, 5>& p : fit.points) {
        double fitted = 0;  // the charges at their atoms, summed here
        for (int c = 1; c <= 3; ++c) {
            const PointCharge& q = THREE_CHARGES[c - 1];
            fitted += classes->charge[c] / std::sqrt((p[0] - q.x) * (p[0] - q.x) + (p[1] - q.y) * (p[1] - q.y) +
                                                     (p[2] - q.z) * (p[2] - q.z));
        }
        EXPECT_NEAR(p[4], fitted, 1e-12);
        EXPECT_EQ(p[3], potential_of(THREE_CHARGES)(p[0], p[1], p[2]));
        squares += (p[3] - p[4]) * (p[3] - p[4]);
    }
    // The mean residual is the root of the mean squared difference, not a plain mean.
    EXPECT_NEAR(fit.mean_residual, std::sqrt(squares / static_cast<double>(fit.points.size())), 1e-15);
    ASSERT_EQ(fit.charges.size(), 3u);
    // The fit's labels and charges are counted from 0, while the classes are counted from 1: entry
    // 1 is class 2.
    EXPECT_EQ(text_field_string(fit.class_labels[1]), "H1");
    EXPECT_EQ(fit.charges[1], classes->charge[2]);

    struct Refusal {
        int points_per_edge;
        double edge;
        bool started;
        const char* message;
    };
    for (const Refusal& r :
         {Refusal{1, 11.0, false, "Can not read data"}, Refusal{3, 1.0, true, "can not be fitted"}}) {
        PotentialFitSettings refused;
        refused.points_per_edge = r.points_per_edge;
        refused.edge_length = r.edge;
        JobReport told;
        const bool started = start_potential_fit(*model, array, refused, *classes, *grid, fit, told);
        EXPECT_EQ(started, r.started) << r.message;
        if (started) {
            EXPECT_FALSE(finish_potential_fit(*model, potential_of(THREE_CHARGES), *classes, *grid, fit, told));
        }
        ASSERT_EQ(told.entries.size(), 1u) << r.message;
        EXPECT_EQ(told.entries[0].target, ReportTarget::message);
        EXPECT_EQ(told.entries[0].caption, "Error!");
        EXPECT_NE(told.entries[0].text.find(r.message), std::string::npos) << told.entries[0].text;
    }
}

TEST(PotentialChargeDialogText, ListEntriesAndBoxesReadAsTheDialogShowsThem)
{
    // The class index fills three columns and the value five: 7 and 3 give "  7    3".
    EXPECT_EQ(format_charge_class_item(7, 3), "  7    3");
    EXPECT_EQ(format_charge_class_item(250, -12), "250  -12");
    int value = 0;
    EXPECT_TRUE(read_charge_class_item("250  -12", value));
    EXPECT_EQ(value, -12);
    // An entry with an index but no value is refused.
    EXPECT_FALSE(read_charge_class_item("  7  ", value));

    PotentialFitSettings settings;
    int bad_box = -1;
    // Blanks around a number are accepted in every box.
    ASSERT_TRUE(read_potential_fit_settings(" 10", "  9.5000  ", "  2.0000", settings, bad_box));
    EXPECT_EQ(settings.points_per_edge, 10);
    EXPECT_EQ(settings.edge_length, 9.5);
    EXPECT_EQ(settings.envelope_width, 2.0);
    // More than a box's field holds is refused, never cut to its field.
    EXPECT_FALSE(read_potential_fit_settings("8  9", "11", "2.5", settings, bad_box));
    // bad_box names the first refused box: 0 for the point count, 1 for the edge, 2 for the
    // envelope.
    EXPECT_EQ(bad_box, 0);
    EXPECT_FALSE(read_potential_fit_settings("10", "  9.5000xyz", "2.5", settings, bad_box));
    EXPECT_EQ(bad_box, 1);
    // A refused read leaves the settings from the last good read.
    EXPECT_EQ(settings.points_per_edge, 10);

    struct Case {
        const char* count;
        const char* edge;
        const char* envelope;
        int bad_box;
    };
    for (const Case& c :
         {Case{"abc", "11", "2.5", 0}, Case{"   ", "11", "2.5", 0}, Case{"1", "11", "2.5", 0},
          Case{"30", "11", "2.5", 0}, Case{"12", "x", "2.5", 1}, Case{"12", "0", "2.5", 1}, Case{"12", "11", "", 2}}) {
        PotentialFitSettings kept;
        EXPECT_FALSE(read_potential_fit_settings(c.count, c.edge, c.envelope, kept, bad_box)) << c.count;
        EXPECT_EQ(bad_box, c.bad_box) << c.count << "|" << c.edge << "|" << c.envelope;
        // A refused read leaves a fresh settings object at its default of 12 points per edge.
        EXPECT_EQ(kept.points_per_edge, 12);
    }
}

// Spherical ions C(+0.5) and N(-0.5) 1.4 A apart: outside the atoms their
// potential is that of the two charges, and the fit finds them.
TEST_F(PotentialChargesTest, ModelPotentialOfSphericalIonsGivesTheirCharges)
{
    std::string text = "Spherical ions\n";
    text += format_line("(6F9.4)", {20.0, 20.0, 20.0, 90.0, 90.0, 90.0}) + "\n";
    text += " 2 0\n";
    text += format_line("(A8,3F12.6,5X,F8.6)", {"C1", 0.0, 0.0, 0.0, 1.0}) + "\n";
    // N1 lies 1.4 Angstrom along x, which is 1.4 / 20 in fractions of the cell.
    text += format_line("(A8,3F12.6,5X,F8.6)", {"N1", 1.4 / 20, 0.0, 0.0, 1.0}) + "\n";
    for (const auto& [label, configuration, valence] :
         {std::tuple{"C1", "[He]2s2 2p2", 3.5}, std::tuple{"N1", "[He]2s2 2p3", 5.5}}) {
        text += format_line("(3I6,3X,A1,2I6,3X,A1,10X,'/* atom: ',A6,' */')", {0, 2, 0, "X", 0, 0, "Y", label}) + "\n";
        text += std::string(configuration) + "\n     2\n  3.0000\n 1.000000 1.000000\n";
        text += format_line("(32X,F8.4,32X)", {valence}) + "\n" + format_line("(32X,F8.4,32X)", {0.0}) + "\n";
    }
    text += "Space group P1\nNON                  /P\n     X         Y         Z\nEND\n";
    ASSERT_TRUE(load("ions.kdn", text));
    // The lattice translations of a load stay as they are: the fit takes
    // the ions alone, and leaves K, L, M untouched.
    const ClusterTranslations before = session().model.translations;
    ASSERT_GT(before.cluster_k, 0);

    ChargeClassArray array;
    fill_default_charge_class_array(session().model, array);
    // This form fits the session's own model and potential, and leaves its classes in
    // session().charge_classes.
    ASSERT_TRUE(fit_potential_derived_charges(array, PotentialFitSettings{}));
    const ChargeClasses& classes = session().charge_classes;
    ASSERT_EQ(classes.class_count, 2);
    EXPECT_NEAR(classes.charge[1], 0.5, 0.02);
    EXPECT_NEAR(classes.charge[2], -0.5, 0.02);
    // The two charges must cancel exactly, not just within the tolerance.
    EXPECT_EQ(classes.charge[1] + classes.charge[2], 0.0);
    const ClusterTranslations& after = session().model.translations;
    EXPECT_EQ(after.cluster_k, before.cluster_k);
    EXPECT_EQ(after.cluster_l, before.cluster_l);
    EXPECT_EQ(after.cluster_m, before.cluster_m);
}

// Cyanogen as loaded, with the dialog's defaults (one class per independent
// atom, its image sharing it): charges of a light molecule, equal and
// opposite, and a potential the two charges follow closely, however many
// lattice translations the maps would sum.
TEST_F(PotentialChargesTest, CyanogenAtTheDialogDefaultsGetsMolecularCharges)
{
    ASSERT_TRUE(load_cyanogen());
    ChargeClassArray array;
    fill_default_charge_class_array(session().model, array);
    ASSERT_GT(session().model.translations.cluster_k, 0);
    // -1 keeps the translations set by the load; 0 and 2 set all three counts before the fit.
    for (int cells : {-1, 0, 2}) {  // -1: what the load set
        if (cells >= 0) {
            ClusterTranslations& t = session().model.translations;
            t.cluster_k = t.cluster_l = t.cluster_m = cells;
        }
        ASSERT_TRUE(fit_potential_derived_charges(array, PotentialFitSettings{}));
        const ChargeClasses& classes = session().charge_classes;
        ASSERT_EQ(classes.class_count, 2);
        EXPECT_LT(std::abs(classes.charge[1]), 1.0) << cells;
        EXPECT_GT(std::abs(classes.charge[1]), 1e-3) << cells;
        EXPECT_NEAR(classes.charge[1], -classes.charge[2], 1e-12) << cells;
        // The residual starts at 1, so if no residual line is found the check below fails.
        double residual = 1;
        for (const std::string& line : listing()) {
            // The listing keeps growing across the loop, so each pass reads every residual line
            // and keeps the last one.
            if (line.rfind("  Mean residual for fitted charges:", 0) == 0) {
                // Column 37 lies past the label and its colon, where the number begins.
                ASSERT_TRUE(read_list(line.substr(37), {&residual}));  // the last fit's line wins
            }
        }
        EXPECT_LT(residual, 0.05) << cells;
    }
}

// Cyanogen on its inversion centre, each of its four atoms in a class of its
// own: the fitted charges of an atom and its image agree and the four sum
// to the molecule's charge, zero.
TEST_F(PotentialChargesTest, CentrosymmetricMoleculeGetsSymmetricCharges)
{
    ASSERT_TRUE(load_cyanogen());
    ASSERT_EQ(session().model.atoms.atom_count, 4);
    ChargeClassArray array;
    // Every atom gets a class of its own, so atoms and their images are fitted apart.
    for (int i = 1; i <= 4; ++i)
        array.class_value[i] = i;
    PotentialFitSettings settings;
    // 8 points per edge keep this four-class fit to a 512-point grid.
    settings.points_per_edge = 8;
    ASSERT_TRUE(fit_potential_derived_charges(array, settings));
    const ChargeClasses& classes = session().charge_classes;
    ASSERT_EQ(classes.class_count, 4);
    // Atoms 3 and 4 are the images of C1 and N1.
    EXPECT_NEAR(classes.charge[1], classes.charge[3], 1e-6);
    EXPECT_NEAR(classes.charge[2], classes.charge[4], 1e-6);
    EXPECT_NEAR(classes.charge[1] + classes.charge[2] + classes.charge[3] + classes.charge[4], 0.0, 1e-12);
    EXPECT_GT(std::abs(classes.charge[1]), 1e-3);
    EXPECT_TRUE(has_line(listing(), " Number of symmetry-distinct atoms:    4"));
}

}  // namespace
