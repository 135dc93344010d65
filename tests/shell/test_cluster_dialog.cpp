// The cluster dialogs as the user drives them: generation, reading and
// saving cluster files, Apply and Cancel, and the "Lattice" dialog.
#include "keldana/loader/cluster_commands.h"
#include "keldana/loader/model_commands.h"
#include "keldana/shell/cluster_dialog.h"

#include "common/qt/dialog.h"
#include "common/scripted_ui.h"
#include "keldana/loader/session.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/cluster_files.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/model/text_fields.h"
#include "keldana/resources/cluster_dialog_resource.h"
#include "support/text_files.h"
#include "support/unreadable_inputs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Creates the one QApplication the process needs, so that QTimer and the modal dialogs have an
// event loop; it is made on first use and never deleted, so it lasts until the process ends.
void ensure_qt_application()
{
    // Static storage because QApplication keeps argc and argv, and they must stay valid for its
    // whole life, long after this function returns.
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};
    // Each test's SetUp calls this; checking instance() stops a second QApplication from being
    // made, since Qt allows only one per process.
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

// Acts on the dialog as soon as its modal run has started; a dialog the
// actions leave open is a failure and is cancelled so the test goes on.
void when_open(std::function<void(Dialog&)> actions)
{
    // A zero-delay single shot only runs once an event loop turns, which is the dialog's modal
    // run. So when_open must be called before the run_... call that opens the dialog. The actions
    // are captured by value because the timer outlives this call.
    QTimer::singleShot(0, [actions] {
        Dialog* dialog = topmost_dialog();
        // ASSERT_NE in a void lambda returns from the lambda only, not from the test that
        // scheduled it.
        ASSERT_NE(dialog, nullptr);
        actions(*dialog);
        if (dialog->is_open()) {
            ADD_FAILURE() << "the dialog was left open";
            // Ending with IDC_CANCEL makes the run call report the dialog as cancelled.
            dialog->end(IDC_CANCEL);
        }
    });
}

// Item texts of the cluster list in display order, indexed from 0; the first two items are the
// title and the column header once a list exists.
std::vector<std::string> list_lines(const Dialog& dialog)
{
    std::vector<std::string> lines;
    for (int j = 0; j < dialog.get_item_count(IDC_CLUSTER_LINES); ++j)
        lines.push_back(dialog.get_item_text(IDC_CLUSTER_LINES, j));
    return lines;
}

// A flat, comparable copy of one symmetry application entry. The defaulted == compares all six
// members, doubles exactly, so EXPECT_EQ on vectors of Entry compares whole lists entry by entry.
struct Entry {
    int operation;
    double x, y, z;
    int first, last;
    bool operator==(const Entry&) const = default;
};

// The application arrays are 1-based (entries 1..entry_count), and so is translation, whose
// element 0 is left out. For example, translation {0, 1, 0, 0} on operation 1 for atoms 1..1 gives
// Entry {1, 1, 0, 0, 1, 1}.
std::vector<Entry> entries_of(const SymmetryApplicationList& list)
{
    std::vector<Entry> entries;
    for (int e = 1; e <= list.entry_count; ++e)
        entries.push_back({list.operation[e], list.translation[e][1], list.translation[e][2], list.translation[e][3],
                           list.first_atom[e], list.last_atom[e]});
    return entries;
}

// P2_1/c in a 10 Angstrom cubic cell with two atoms.
std::unique_ptr<StructureModel> make_model(int lattice_type)
{
    auto model = std::make_unique<StructureModel>();
    // A cubic 10 Angstrom cell; the trailing 0 fills the last field of the cell record.
    model->cell = {10, 10, 10, 90, 90, 90, 0};
    // acos(0) is pi/2, so the three cell angles are passed as right angles in radians.
    const double right = std::acos(0.0);
    EXPECT_TRUE(build_orthogonalisation_matrix(right, right, right, model->cell, model->orthogonalisation));
    // Each operator is three rows of rotation plus a translation column. The second one, for
    // example, sends (x, y, z) to (-x, y + 1/2, -z + 1/2).
    const double ops[4][3][4] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
                                 {{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0.5}},
                                 {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}},
                                 {{1, 0, 0, 0}, {0, -1, 0, 0.5}, {0, 0, 1, 0.5}}};
    // symop is 1-based in all three indices, hence the +1 on every index when copying.
    model->operators.symop_count = 4;
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                model->operators.symop[k + 1][r + 1][c + 1] = ops[k][r][c];
    // Callers pass 0 (no type set), 1 or 7; the other tests show which radio each of these checks.
    model->space_group.lattice_type = lattice_type;
    const struct {
        const char* label;
        double x, y, z;
    } atoms[2] = {{"C1", 0.1, 0.2, 0.3}, {"O1", 0.25, 0.15, 0.35}};
    WorkingAtomSet& set = model->atoms;
    // Both atoms are independent and no images exist yet; cluster building adds atoms after index
    // 2.
    set.atom_count = set.independent_atom_count = 2;
    for (int a = 1; a <= 2; ++a) {
        set_text_field(set.atom_label[a], atoms[a - 1].label);
        set.frac_x[a] = atoms[a - 1].x;
        set.frac_y[a] = atoms[a - 1].y;
        set.frac_z[a] = atoms[a - 1].z;
        convert_fractional_to_cartesian(model->orthogonalisation, set.frac_x[a], set.frac_y[a], set.frac_z[a],
                                        set.cart_x[a], set.cart_y[a], set.cart_z[a]);
        set.atomic_number[a] = a == 1 ? 6 : 8;
        // Each independent atom begins as the only entry of its own image list, which is the
        // first-entry rule expect_consistent_image_map checks.
        model->images.image_count[a] = 1;
        model->images.image_list[a][1] = a;
        model->local_axes.frame_axis_1[a] = 1;
        model->local_axes.frame_axis_2[a] = 2;
    }
    return model;
}

// Every image in the atom list is found once in its parent's image list.
void expect_consistent_image_map(const StructureModel& model)
{
    // Image lists are 1-based, and entry 1 is the atom itself. Every further entry must be a
    // generated atom (index above nind, at most atom_count) whose parent_atom points back.
    // Counting them against atom_count - nind shows a generated atom left out of every list.
    const int nind = model.atoms.independent_atom_count;
    int images = 0;
    for (int a = 1; a <= nind; ++a) {
        EXPECT_EQ(model.images.image_list[a][1], a);
        for (int j = 2; j <= model.images.image_count[a]; ++j) {
            const int k = model.images.image_list[a][j];
            EXPECT_GT(k, nind);
            EXPECT_LE(k, model.atoms.atom_count);
            EXPECT_EQ(model.images.parent_atom[k], a);
            ++images;
        }
    }
    EXPECT_EQ(images, model.atoms.atom_count - nind);
}

// This order is the order enabled_fields reports, so the expected vectors in the tests must follow
// it.
const std::vector<int> ENTRY_FIELDS = {IDC_ATOM_LIST, IDC_RADIUS, IDC_POINT_X, IDC_POINT_Y, IDC_POINT_Z, IDC_BOX_X1,
                                       IDC_BOX_Y1,    IDC_BOX_Z1, IDC_BOX_X2,  IDC_BOX_Y2,  IDC_BOX_Z2};

// Keeps only the enabled fields, in ENTRY_FIELDS order.
std::vector<int> enabled_fields(const Dialog& dialog)
{
    std::vector<int> enabled;
    for (int id : ENTRY_FIELDS)
        if (dialog.is_enabled(id))
            enabled.push_back(id);
    return enabled;
}

// Each test runs in a fresh temporary directory made the current one, so files the dialogs write
// under a relative name (such as gspace.cls) land there and are removed afterwards.
class ClusterDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensure_qt_application();
        previous_directory_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kd_cluster_dialog_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place and returns null on failure; the
        // ASSERT stops the test before anything is written.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        fs::current_path(directory_);
        // Saved before working_directory is changed, so that TearDown can put the session's file
        // dialog state back.
        saved_settings_ = session().settings.file_dialog;
        session().settings.file_dialog.working_directory = directory_.string();
        // The cluster services and windows are reset so that no state from an earlier test reaches
        // this one.
        cluster_services() = ClusterServices{};
        cluster_windows() = ClusterWindows{};
    }

    void TearDown() override
    {
        session().settings.file_dialog = saved_settings_;
        // The current directory is moved back before remove_all, so the process is not left inside
        // a deleted directory.
        fs::current_path(previous_directory_);
        fs::remove_all(directory_);
    }

    // Every shown message as "caption: text", in the order shown; tests clear the messages before
    // each case that compares the whole list.
    std::vector<std::string> message_texts()
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : ui_->answers.messages)
            texts.push_back(m.caption + ": " + m.text);
        return texts;
    }

    // Tests queue file paths in answers.file_answers for the file prompts, and read the shown
    // messages and file requests back from answers.
    ScopedScriptedUi ui_;
    fs::path previous_directory_;
    fs::path directory_;
    FileDialogState saved_settings_;
};

}  // namespace

TEST_F(ClusterDialogTest, OpensWithTheAtomsTheLatticeAndTheSphereAroundAnAtom)
{
    // Lattice type 7 must show as the R hexagonal radio, as the Lattice dialog test also maps it.
    auto model = make_model(7);
    when_open([](Dialog& d) {
        EXPECT_EQ(d.get_resource_id(), IDD_SYMMETRY_GENERATION);
        // (I3,4X,A8,3F8.4)
        ASSERT_EQ(d.get_item_count(IDC_ATOM_LIST), 2);
        // "  1" is the I3 number, four blanks follow, then "C1" padded to eight, then each
        // coordinate in F8.4, so 0.1 becomes "  0.1000".
        EXPECT_EQ(d.get_item_text(IDC_ATOM_LIST, 0), "  1    C1        0.1000  0.2000  0.3000");
        EXPECT_EQ(d.get_item_text(IDC_ATOM_LIST, 1), "  2    O1        0.2500  0.1500  0.3500");
        // The first atom is preselected, so a sphere around an atom works without a selection.
        EXPECT_EQ(d.get_text(IDC_ATOM_LIST), d.get_item_text(IDC_ATOM_LIST, 0));
        EXPECT_TRUE(d.get_checked(IDC_LATTICE_R_HEXAGONAL));
        EXPECT_FALSE(d.get_checked(IDC_LATTICE_P));
        EXPECT_TRUE(d.get_checked(IDC_SPHERE_AROUND_ATOM));
        EXPECT_TRUE(d.get_checked(IDC_FRACTIONAL));
        EXPECT_FALSE(d.get_checked(IDC_CARTESIAN));
        // In sphere-around-atom mode only the atom list and the radius take input.
        EXPECT_EQ(enabled_fields(d), (std::vector<int>{IDC_ATOM_LIST, IDC_RADIUS}));
        EXPECT_EQ(d.get_text(IDC_RADIUS), "0.0");
        EXPECT_EQ(d.get_text(IDC_POINT_X), "  0.0");
        EXPECT_EQ(d.get_text(IDC_BOX_X1), " 0");
        EXPECT_EQ(d.get_text(IDC_BOX_Z2), " 1");
        EXPECT_EQ(d.get_item_count(IDC_CLUSTER_LINES), 0);
        // Apply and Set as default cluster stay disabled until a cluster list exists.
        EXPECT_FALSE(d.is_enabled(IDC_APPLY));
        EXPECT_FALSE(d.is_enabled(IDC_SET_DEFAULT_CLUSTER));
        EXPECT_TRUE(d.user_click(IDC_CANCEL));
    });
    EXPECT_FALSE(run_symmetry_generation_dialog(*model));
}

TEST_F(ClusterDialogTest, TheKindRadiosEnableTheirOwnFields)
{
    auto model = make_model(1);
    when_open([](Dialog& d) {
        // Clicking a kind radio unchecks the others and swaps the enabled fields; the run's result
        // does not matter here.
        EXPECT_TRUE(d.user_click(IDC_SPHERE_AROUND_POINT));
        EXPECT_EQ(enabled_fields(d), (std::vector<int>{IDC_RADIUS, IDC_POINT_X, IDC_POINT_Y, IDC_POINT_Z}));
        EXPECT_TRUE(d.user_click(IDC_BOX));
        EXPECT_FALSE(d.get_checked(IDC_SPHERE_AROUND_POINT));
        EXPECT_EQ(enabled_fields(d),
                  (std::vector<int>{IDC_BOX_X1, IDC_BOX_Y1, IDC_BOX_Z1, IDC_BOX_X2, IDC_BOX_Y2, IDC_BOX_Z2}));
        EXPECT_TRUE(d.user_click(IDC_SPHERE_AROUND_ATOM));
        EXPECT_EQ(enabled_fields(d), (std::vector<int>{IDC_ATOM_LIST, IDC_RADIUS}));
        d.user_click(IDC_CANCEL);
    });
    run_symmetry_generation_dialog(*model);
}

TEST_F(ClusterDialogTest, GenerateThenCancelLeavesTheListAndTheImagesAsTheyWere)
{
    auto model = make_model(1);
    model->applications.entry_count = 0;
    // One entry (operator 3, translation 1 along x, atoms 1 to 2) yields two images, hence the
    // four atoms checked below.
    const int e = ++model->applications.entry_count;
    model->applications.operation[e] = 3;
    model->applications.translation[e] = {0, 1, 0, 0};
    model->applications.first_atom[e] = 1;
    model->applications.last_atom[e] = 2;
    ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_CURRENT_LIST, *model));
    ASSERT_EQ(model->atoms.atom_count, 4);
    // A copy of the whole model taken before the dialog, to compare with after Cancel.
    const auto before = std::make_unique<StructureModel>(*model);

    int generated = 0;
    when_open([&](Dialog& d) {
        ASSERT_TRUE(d.user_set_text(IDC_RADIUS, "6.0"));
        ASSERT_TRUE(d.user_click(IDC_GENERATE_CLUSTER));
        const auto lines = list_lines(d);
        // The two header lines and at least one generated entry.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], CLUSTER_TITLE_IN_SPACE);
        EXPECT_EQ(lines[1], CLUSTER_COLUMN_HEADER);
        generated = static_cast<int>(lines.size()) - 2;
        // Generating already writes its entries into model->applications while the dialog is open;
        // this is why Cancel must put the old list back.
        EXPECT_EQ(model->applications.entry_count, generated);
        // Images are numbered from the independent atoms on.
        EXPECT_EQ(lines[2].substr(52), "  3");
        EXPECT_TRUE(d.is_enabled(IDC_APPLY));
        EXPECT_TRUE(d.is_enabled(IDC_SET_DEFAULT_CLUSTER));
        d.user_click(IDC_CANCEL);
    });
    EXPECT_FALSE(run_symmetry_generation_dialog(*model));
    EXPECT_GT(generated, 0);
    // After Cancel, the list, the atom count, the coordinates and the image arrays all equal the
    // copy.
    EXPECT_EQ(entries_of(model->applications), entries_of(before->applications));
    EXPECT_EQ(model->atoms.atom_count, before->atoms.atom_count);
    EXPECT_EQ(model->atoms.frac_x, before->atoms.frac_x);
    EXPECT_EQ(model->images.image_count, before->images.image_count);
    EXPECT_EQ(model->images.image_list, before->images.image_list);
    expect_consistent_image_map(*model);
    // The old list still makes the same cluster.
    ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_CURRENT_LIST, *model));
    EXPECT_EQ(model->atoms.frac_x, before->atoms.frac_x);
}

TEST_F(ClusterDialogTest, GenerateThenApplyTakesTheListedEntries)
{
    auto model = make_model(1);
    std::vector<Entry> generated;
    when_open([&](Dialog& d) {
        d.user_set_text(IDC_RADIUS, "5.0");
        d.user_click(IDC_GENERATE_CLUSTER);
        // Taken while the dialog is open, straight after generation, to compare with what Apply
        // leaves.
        generated = entries_of(model->applications);
        d.user_click(IDC_APPLY);
    });
    ASSERT_TRUE(run_symmetry_generation_dialog(*model));
    ASSERT_FALSE(generated.empty());
    // The lines carry the translations to five decimals, which the
    // generator's integer translations keep exactly.
    EXPECT_EQ(entries_of(model->applications), generated);
    ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_CURRENT_LIST, *model));
    // Here each applied entry adds exactly one atom after the two independent ones.
    EXPECT_EQ(model->atoms.atom_count, 2 + static_cast<int>(generated.size()));
    expect_consistent_image_map(*model);
    // Atoms from index 3 on are the generated ones. With atom 1 preselected, each must lie within
    // the 5 Angstrom radius of atom 1 (1e-9 allows for rounding) and not on top of it.
    for (int k = 3; k <= model->atoms.atom_count; ++k) {
        const int a = model->images.parent_atom[k];
        const double d =
            std::hypot(model->atoms.cart_x[k] - model->atoms.cart_x[1], model->atoms.cart_y[k] - model->atoms.cart_y[1],
                       model->atoms.cart_z[k] - model->atoms.cart_z[1]);
        EXPECT_GT(d, 0.1) << k << " of " << a;
        EXPECT_LE(d, 5.0 + 1e-9) << k << " of " << a;
    }
}

TEST_F(ClusterDialogTest, SpheresAroundAnAtomAndAroundItsPositionAgree)
{
    // Around atom 2, around its fractional position and around its
    // Cartesian position (25, 15, 35 times 0.1 of the 10 Angstrom cell).
    struct Case {
        const char* name;
        std::function<void(Dialog&)> choose;
    };
    const std::vector<Case> cases = {
        {"atom", [](Dialog& d) { d.user_select(IDC_ATOM_LIST, 1); }},
        {"fractional point",
         [](Dialog& d) {
             d.user_click(IDC_SPHERE_AROUND_POINT);
             d.user_set_text(IDC_POINT_X, "0.25");
             d.user_set_text(IDC_POINT_Y, "0.15");
             d.user_set_text(IDC_POINT_Z, "0.35");
         }},
        {"Cartesian point",
         [](Dialog& d) {
             d.user_click(IDC_SPHERE_AROUND_POINT);
             d.user_click(IDC_CARTESIAN);
             d.user_set_text(IDC_POINT_X, "2.5");
             d.user_set_text(IDC_POINT_Y, "1.5");
             d.user_set_text(IDC_POINT_Z, "3.5");
         }},
    };
    std::vector<std::vector<Entry>> results;
    // Each case starts from its own new model, so the three lists are compared from the same start
    // and must agree entry for entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = make_model(1);
        // c is captured by reference; the timer fires inside run_symmetry_generation_dialog,
        // before this iteration ends.
        when_open([&](Dialog& d) {
            c.choose(d);
            d.user_set_text(IDC_RADIUS, "8.0");
            d.user_click(IDC_GENERATE_CLUSTER);
            d.user_click(IDC_APPLY);
        });
        ASSERT_TRUE(run_symmetry_generation_dialog(*model));
        results.push_back(entries_of(model->applications));
    }
    ASSERT_FALSE(results[0].empty());
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
    EXPECT_TRUE(ui_->answers.messages.empty()) << ui_->answers.message_log();
}

TEST_F(ClusterDialogTest, UnreadableFieldsAreReportedAndTheDialogStaysOpen)
{
    // The last does not fit the field of eight: refused, not read as 12.34567.
    for (const char* radius : {"", "   ", "abc", "1.5e999", "12.345678", "0", "75"}) {
        // Empty, blank, not a number, overflowing, nine characters long, below 0.1 and above 50:
        // every one gives the same single message with the 0.1 to 50 range.
        SCOPED_TRACE(radius);
        // Cleared for each case, because the whole message list is compared after each run.
        ui_->answers.messages.clear();
        auto model = make_model(1);
        when_open([&](Dialog& d) {
            d.user_set_text(IDC_RADIUS, radius);
            d.user_click(IDC_GENERATE_CLUSTER);
            // The refused radius leaves the dialog open, with no list and with Apply disabled.
            EXPECT_TRUE(d.is_open());
            EXPECT_EQ(d.get_item_count(IDC_CLUSTER_LINES), 0);
            EXPECT_FALSE(d.is_enabled(IDC_APPLY));
            d.user_click(IDC_CANCEL);
        });
        EXPECT_FALSE(run_symmetry_generation_dialog(*model));
        EXPECT_EQ(message_texts(), std::vector<std::string>{"ERROR!: Can not read data. Please, check data in boxes\n\n"
                                                            "\"Radius\" takes a number from 0.1 to 50 (Angstrom)."});
    }
}

TEST_F(ClusterDialogTest, WithoutALatticeTypeGenerateAsksForOne)
{
    auto model = make_model(0);
    // Type 0 checks no lattice radio. The first Generate is refused with one message; after C is
    // marked, the second one makes lines without another message.
    when_open([&](Dialog& d) {
        for (int id : {IDC_LATTICE_P, IDC_LATTICE_A, IDC_LATTICE_B, IDC_LATTICE_C, IDC_LATTICE_F, IDC_LATTICE_I,
                       IDC_LATTICE_R_RHOMBOHEDRAL, IDC_LATTICE_R_HEXAGONAL})
            EXPECT_FALSE(d.get_checked(id)) << id;
        d.user_set_text(IDC_RADIUS, "3.0");
        d.user_click(IDC_GENERATE_CLUSTER);
        EXPECT_EQ(d.get_item_count(IDC_CLUSTER_LINES), 0);
        d.user_click(IDC_LATTICE_C);
        d.user_click(IDC_GENERATE_CLUSTER);
        EXPECT_GT(d.get_item_count(IDC_CLUSTER_LINES), 2);
        d.user_click(IDC_CANCEL);
    });
    EXPECT_FALSE(run_symmetry_generation_dialog(*model));
    EXPECT_EQ(message_texts(), std::vector<std::string>{"ERROR!: Please, set lattice type"});
    // The lattice type chosen for the generation stays.
    EXPECT_EQ(model->space_group.lattice_type, 4);
}

TEST_F(ClusterDialogTest, TheUnitCellIsGeneratedAsTheBoxOfOneCell)
{
    auto model = make_model(1);
    // In unit cell mode the kind radios, Cartesian and the atom list are not offered, and Generate
    // needs no radius.
    model->translations.unit_cell_mode = 1;
    // An atom at the origin has its 7 other corners in the cell; the two
    // atoms' images by the operators fill the rest.
    model->atoms.frac_x[1] = model->atoms.frac_y[1] = model->atoms.frac_z[1] = 0;
    when_open([&](Dialog& d) {
        for (int id : {IDC_SPHERE_AROUND_ATOM, IDC_SPHERE_AROUND_POINT, IDC_BOX, IDC_CARTESIAN})
            EXPECT_FALSE(d.is_enabled(id)) << id;
        EXPECT_TRUE(d.is_enabled(IDC_CANCEL));
        EXPECT_FALSE(d.get_checked(IDC_SPHERE_AROUND_ATOM));
        EXPECT_FALSE(d.get_checked(IDC_LATTICE_P));
        EXPECT_TRUE(enabled_fields(d).empty());
        EXPECT_EQ(d.get_item_count(IDC_ATOM_LIST), 0);
        d.user_click(IDC_GENERATE_CLUSTER);
        const auto lines = list_lines(d);
        ASSERT_GT(lines.size(), 2u);
        EXPECT_EQ(lines[0], CLUSTER_TITLE_UNIT_CELL);
        d.user_click(IDC_APPLY);
    });
    ASSERT_TRUE(run_symmetry_generation_dialog(*model));
    ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_CURRENT_LIST, *model));
    int corners = 0;
    // Every atom must lie within the cell, bounds included. A corner atom is shared by eight
    // cells, so it gets site weight 0.125; this value is exact in binary, so == is reliable. The
    // origin atom and its seven other corners make eight.
    for (int k = 1; k <= model->atoms.atom_count; ++k) {
        for (double c : {model->atoms.frac_x[k], model->atoms.frac_y[k], model->atoms.frac_z[k]}) {
            EXPECT_GE(c, 0.0) << k;
            EXPECT_LE(c, 1.0) << k;
        }
        if (model->atoms.site_weight[k] == 0.125)
            ++corners;
    }
    EXPECT_EQ(corners, 8);
}

// The unit cell's dialog (EPOT asks for it) can be left: Cancel, Escape and
// the close box end it unapplied, the model's list as it was.
TEST_F(ClusterDialogTest, TheUnitCellDialogCanBeCancelled)
{
    auto model = make_model(1);
    model->translations.unit_cell_mode = 1;
    const int entries = model->applications.entry_count;
    // Each pass opens the dialog again; handle_cancel_request stands for the close box, and a user
    // click on Cancel for the button.
    for (bool close_box : {false, true}) {
        SCOPED_TRACE(close_box ? "close box" : "Cancel");
        when_open([&](Dialog& d) {
            d.user_click(IDC_GENERATE_CLUSTER);
            if (close_box)
                d.handle_cancel_request();
            else
                d.user_click(IDC_CANCEL);
        });
        EXPECT_FALSE(run_symmetry_generation_dialog(*model));
        // Generating fills the list, but neither way of leaving changes the model's entry count.
        EXPECT_EQ(model->applications.entry_count, entries);
    }
}

TEST_F(ClusterDialogTest, AFileReadIntoTheListIsAppliedLineByLine)
{
    const fs::path file = directory_ / "my.cls";
    std::ofstream(file) << CLUSTER_TITLE_IN_SPACE << "\n"
                        << CLUSTER_COLUMN_HEADER << "\n"
                        << "  2     0.00000  0.00000  0.00000       1    2        3\n"
                        << " -3,1,0,0.5,1,1\n";
    auto model = make_model(1);
    // This path answers the file prompt that Read opens.
    ui_->answers.file_answers.push_back(file.string());
    when_open([&](Dialog& d) {
        d.user_click(IDC_READ_CLUSTER);
        EXPECT_EQ(list_lines(d).size(), 4u);
        // The list keeps the line exactly as read from the file.
        EXPECT_EQ(d.get_item_text(IDC_CLUSTER_LINES, 3), " -3,1,0,0.5,1,1");
        EXPECT_TRUE(d.is_enabled(IDC_APPLY));
        d.user_click(IDC_APPLY);
    });
    ASSERT_TRUE(run_symmetry_generation_dialog(*model));
    ASSERT_EQ(ui_->answers.file_requests.size(), 1u);
    EXPECT_EQ(ui_->answers.file_requests[0].description, "Keldana cluster file (*.cls)");
    EXPECT_EQ(ui_->answers.file_requests[0].pattern, "*.cls");
    EXPECT_EQ(entries_of(model->applications), (std::vector<Entry>{{2, 0, 0, 0, 1, 2}, {-3, 1, 0, 0.5, 1, 1}}));

    // Headers only: an empty list is applied.
    std::ofstream(file) << CLUSTER_TITLE_IN_SPACE << "\n" << CLUSTER_COLUMN_HEADER << "\n";
    ui_->answers.file_answers.push_back(file.string());
    when_open([](Dialog& d) {
        d.user_click(IDC_READ_CLUSTER);
        d.user_click(IDC_APPLY);
    });
    ASSERT_TRUE(run_symmetry_generation_dialog(*model));
    EXPECT_EQ(model->applications.entry_count, 0);
}

// A file saved by "Set as default cluster" and then cut after one of its
// entries is refused by "Read default cluster" with the file and the line;
// the list stays.  Whole, its header shows without the count.
TEST_F(ClusterDialogTest, ReadRefusesASavedFileCutShortAndKeepsTheList)
{
    const fs::path file = directory_ / "saved.cls";
    const std::vector<std::string> lines = {CLUSTER_TITLE_IN_SPACE, CLUSTER_COLUMN_HEADER,
                                            "  2     0.00000  0.00000  0.00000       1    2        3",
                                            " -3     1.00000  0.00000  0.50000       1    1        4"};
    ASSERT_TRUE(write_cluster_file(file.string(), lines));
    const std::string whole = file_text(file);
    auto model = make_model(1);
    ui_->answers.file_answers.push_back(file.string());
    // The second answer is for the second Read, which picks up the cut copy written inside the
    // dialog.
    ui_->answers.file_answers.push_back((directory_ / "cut.cls").string());
    when_open([&](Dialog& d) {
        d.user_click(IDC_READ_CLUSTER);
        ASSERT_EQ(list_lines(d).size(), 4u);
        EXPECT_EQ(d.get_item_text(IDC_CLUSTER_LINES, 1), std::string(CLUSTER_COLUMN_HEADER) + " ");
        std::ofstream(directory_ / "cut.cls", std::ios::binary)
            << whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1);
        d.user_click(IDC_READ_CLUSTER);
        // The refused read leaves the four lines of the first file, and Apply then takes its two
        // entries.
        EXPECT_EQ(list_lines(d).size(), 4u);
        d.user_click(IDC_APPLY);
    });
    ASSERT_TRUE(run_symmetry_generation_dialog(*model));
    EXPECT_EQ(model->applications.entry_count, 2);
    const std::vector<std::string> texts = message_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Error!: Can not read the cluster file " + (directory_ / "cut.cls").string() +
                            ": it ends after line 3, but its line 2 gives 2 entries and only 1 is there: the "
                            "file was cut.");
}

TEST_F(ClusterDialogTest, ReadRefusesWhatIsNoClusterFileAndKeepsTheList)
{
    auto model = make_model(1);
    // Each returned path must be refused. The extra missing path is read last and, as the
    // expectation shows, gives no message.
    const std::vector<std::string> sources = unreadable_inputs(directory_, ".cls");
    for (const std::string& source : sources)
        ui_->answers.file_answers.push_back(source);
    ui_->answers.file_answers.push_back((directory_ / "missing.cls").string());
    when_open([&](Dialog& d) {
        const std::size_t lines = list_lines(d).size();
        // sources.size() + 1 clicks use up every queued answer, the missing file included.
        for (std::size_t i = 0; i <= sources.size(); ++i)
            d.user_click(IDC_READ_CLUSTER);
        EXPECT_EQ(list_lines(d).size(), lines);
        d.user_click(IDC_CANCEL);
    });
    run_symmetry_generation_dialog(*model);
    const std::vector<std::string> texts = message_texts();
    // A missing file ends the read without a message.
    ASSERT_EQ(texts.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i)
        EXPECT_NE(texts[i].find(sources[i]), std::string::npos) << texts[i];
}

TEST_F(ClusterDialogTest, ApplyRefusesLinesThatCannotMakeACluster)
{
    // The cases hold five values, a word, operator 5 of four, atom 3 of two, and a translation of
    // 0.35, which is no lattice translation for type 1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  2 0 0 0 1\n", "line 3"},    // five values
        {"  2 0 0 0 1 x\n", "line 3"},  // not a number
        {"  5 0 0 0 1 1\n", "only 4 operators"},
        {"  2 0 0 0 1 3\n", "2 independent atoms"},
        {"  2 0 0.35 0 1 1\n", "Lattice translations are not correct!"},
    };
    for (const auto& [line, message_part] : cases) {
        SCOPED_TRACE(line);
        ui_->answers.messages.clear();
        const fs::path file = directory_ / "bad.cls";
        std::ofstream(file) << "title\nheader\n" << line;
        auto model = make_model(1);
        // Each model starts with one entry (operation 1, translation 1 along x, atom 1). Since
        // every Apply is refused, this is the list expected after Cancel.
        const int e = ++model->applications.entry_count;
        model->applications.operation[e] = 1;
        model->applications.translation[e] = {0, 1, 0, 0};
        model->applications.first_atom[e] = model->applications.last_atom[e] = 1;
        ui_->answers.file_answers.push_back(file.string());
        when_open([&](Dialog& d) {
            d.user_click(IDC_READ_CLUSTER);
            d.user_click(IDC_APPLY);
            EXPECT_TRUE(d.is_open());
            d.user_click(IDC_CANCEL);
        });
        EXPECT_FALSE(run_symmetry_generation_dialog(*model));
        // Exactly one message, from the read or the apply, and it must contain the case's text.
        ASSERT_EQ(ui_->answers.messages.size(), 1u);
        EXPECT_NE(ui_->answers.messages[0].text.find(message_part), std::string::npos) << ui_->answers.messages[0].text;
        EXPECT_EQ(entries_of(model->applications), (std::vector<Entry>{{1, 1, 0, 0, 1, 1}}));
    }
}

TEST_F(ClusterDialogTest, SetAsDefaultSavesTheFileTheClusterBuilderReads)
{
    auto model = make_model(1);
    when_open([&](Dialog& d) {
        d.user_set_text(IDC_RADIUS, "4.0");
        d.user_click(IDC_GENERATE_CLUSTER);
        d.user_click(IDC_SET_DEFAULT_CLUSTER);
        d.user_click(IDC_APPLY);
    });
    ASSERT_TRUE(run_symmetry_generation_dialog(*model));
    const fs::path file = directory_ / "gspace.cls";
    ASSERT_TRUE(fs::exists(file));
    std::ifstream input(file);
    // Record 1, the column header, is 70 characters long and every other record 60. There are as
    // many records as entries plus the two headers.
    int records = 0;
    // (A60) records; the column header's is followed by the entry count.
    for (std::string record; std::getline(input, record); ++records)
        EXPECT_EQ(record.size(), records == 1 ? 70u : 60u);
    EXPECT_EQ(records, model->applications.entry_count + 2);

    auto from_file = make_model(1);
    // A new model built from the default file must get the same entries without showing any
    // message.
    ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_DEFAULT_FILE, *from_file));
    EXPECT_EQ(entries_of(from_file->applications), entries_of(model->applications));
    EXPECT_TRUE(ui_->answers.messages.empty()) << ui_->answers.message_log();
}

TEST_F(ClusterDialogTest, TheLatticeDialogSetsTheMarkedType)
{
    struct Case {
        int radio;
        bool ok;
        int expected;
    };
    const std::vector<Case> cases = {{IDC_LATTICE_F, true, 5},
                                     {IDC_LATTICE_R_HEXAGONAL, true, 7},
                                     {IDC_LATTICE_R_RHOMBOHEDRAL, true, 1},
                                     {IDC_LATTICE_I, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        // A new space group for each case, so no type is carried from an earlier case.
        SpaceGroupSymmetry space_group;
        when_open([&](Dialog& d) {
            EXPECT_EQ(d.get_resource_id(), IDD_LATTICE);
            d.user_click(c.radio);
            if (c.ok)
                d.user_click(IDC_OK);
            else
                d.handle_cancel_request();  // the close box
        });
        run_lattice_type_dialog(space_group);
        EXPECT_EQ(space_group.lattice_type, c.expected);
    }
}
