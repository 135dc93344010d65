// The MAP dialog, the line-profile dialog and the map file operations as the
// user drives them: what they show, the rules that enable their controls,
// the GRID page's arithmetic, a plane, a grid map and a trajectory map
// computed through the dialog, bad boxes refused with the dialog left open,
// and a cancelled map.
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/model_revision.h"
#include "keldana/shell/line_profile_dialog.h"
#include "keldana/shell/map_dialog.h"
#include "keldana/shell/map_file_operations_dialog.h"

#include "../properties/test_map_support.h"
#include "common/job_control.h"
#include "common/qt/dialog.h"
#include "common/worker_pool.h"
#include "common/worker_rows.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/property_stores.h"
#include "keldana/loader/session.h"
#include "keldana/model/text_fields.h"
#include "keldana/properties/line_profile.h"
#include "keldana/resources/command_ids.h"
#include "keldana/resources/map_dialogs.h"

#include <gtest/gtest.h>
#include <QColor>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// A value as the Ymin and Ymax boxes show it: (F15.3), left-adjusted.
std::string value_text_of(double value)
{
    // format_line pads the value to 15 columns with three decimals, right-adjusted, and the
    // substring from the first non-blank drops the padding, so 0.5 gives "0.500". The plot's axis
    // labels are compared against this form.
    const std::string text = format_line("(F15.3)", {value});
    return text.substr(text.find_first_not_of(' '));
}

using namespace map_tests;

// Indices of the IDC_MAP_TABS tab control. Index 0 is the ATOMS page, which is selected when the
// dialog opens and is reached in the tests with user_select(IDC_MAP_TABS, 0).
constexpr int TAB_VECTORS = 1;
constexpr int TAB_CENTRE = 2;
constexpr int TAB_GRID = 3;
constexpr int TAB_TRAJECTORY = 4;
constexpr double PI = 3.14159265358979323846;
// The first part of the warning for an unreadable GRID box. The tests append a blank line and the
// sentence that names the box and its range.
const std::string GRID_ERROR = "Error!: Can not read data. Please, check GRID data in boxes";

// Reference density exp(-2r/BOHR) / (PI * BOHR^3), used as the expected map value at distance r
// from the single atom. At r = 0 it is 1/(PI * BOHR^3), the grid maximum. At r = sqrt(2) it is the
// value at a corner (±1, ±1) of the 3×3 test grid, the grid minimum.
double hydrogen_density(double r)
{
    return std::exp(-2.0 * r / BOHR) / (PI * BOHR * BOHR * BOHR);
}

// Acts on the dialog once it is open; a dialog the actions leave open is
// closed so that the test goes on.
void when_open(std::function<void(Dialog&)> actions, bool leave_open_is_failure = false)
{
    // A zero-delay single shot runs only once the event loop turns, which is after run_map_dialog
    // (or the file-operations call) has opened the modal dialog and started waiting. That is why
    // when_open is called before the run. actions is copied into the lambda because when_open has
    // returned by the time the timer fires.
    QTimer::singleShot(0, [actions, leave_open_is_failure] {
        Dialog* dialog = topmost_dialog();
        ASSERT_NE(dialog, nullptr);
        actions(*dialog);
        if (dialog->is_open()) {
            if (leave_open_is_failure)
                ADD_FAILURE() << "the dialog was left open";
            // Ending with result 2 lets the blocking run call return, so a test whose actions
            // never close the dialog still finishes instead of hanging.
            dialog->end(2);
        }
    });
}

class MapDialogTest : public MapTest {
protected:
    // Property code 3 is the one the dialogs show as " RHO     ". The tests switch to other codes
    // (22, 23, 24, 8), so both SetUp and TearDown put it back, and each test starts and leaves
    // with the same property.
    void SetUp() override
    {
        MapTest::SetUp();
        session().selection.property_code = 3;
    }

    void TearDown() override
    {
        session().selection.property_code = 3;
        MapTest::TearDown();
    }

    // Joins caption and text with ": ". The expected strings in the tests, such as "Map files
    // operation: The process is completed successfully!", are written in this joined form.
    std::vector<std::string> messages()
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : ui_->answers.messages)
            texts.push_back(m.caption + ": " + m.text);
        return texts;
    }

    // Pages of the tab control are looked up by their dialog resource id. Controls on a page are
    // then reached through the returned page, not through the host.
    static Dialog& page(Dialog& host, int resource) { return *host.get_page(resource); }

    // Reads every line of the dialog's output list box, in order. The tests compare its length
    // before and after a plane, map or trajectory calculation to see how many lines each step
    // adds.
    static std::vector<std::string> items(Dialog& host)
    {
        std::vector<std::string> lines;
        for (int k = 0; k < host.get_item_count(IDC_MAP_OUT_BOX); ++k)
            lines.push_back(host.get_item_text(IDC_MAP_OUT_BOX, k));
        return lines;
    }

    // The plane of the default basis vectors (x, y) through atom 1, for a
    // map of the given type radio.
    static void calculate_default_plane(Dialog& host, int map_type = IDC_MAP_2D)
    {
        // The steps must run in this order. Ok on the VECTORS page defines the plane and moves the
        // dialog to the CENTRE tab, where the map-type radio is chosen. Calculate Plane then takes
        // that type. For IDC_MAP_2D or IDC_MAP_3D it moves to the GRID tab, and for
        // IDC_MAP_PATHGRAF to the TRAJECTORY tab.
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_VECTORS));
        ASSERT_TRUE(page(host, IDD_MAP_PAGE_VECTORS).user_click(IDC_PLANE_OK));
        ASSERT_EQ(host.get_selected_tab(IDC_MAP_TABS), TAB_CENTRE);
        ASSERT_TRUE(page(host, IDD_MAP_PAGE_CENTRE).user_click(map_type));
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_PLANE));
    }

    static void type_window(Dialog& grid, const std::vector<std::pair<int, std::string>>& boxes)
    {
        // Each entry is typed with user_set_text, in the order given, so the dialog reacts to
        // every box as it would to typing. For example, a step typed after its limits fills in the
        // point count. A later entry can therefore replace what an earlier one produced.
        for (const auto& [id, text] : boxes)
            ASSERT_TRUE(grid.user_set_text(id, text)) << id;
    }
};

TEST_F(MapDialogTest, OpeningShowsTheAtomsAndTheDefaults)
{
    ASSERT_TRUE(load_example("free_atoms/hydrogen.kdn"));
    // The settings' output name is set to something else, and the dialog is expected to show
    // "map.dat" regardless.
    session().settings.output_files.map_file_name = "other.dat";
    bool checked = false;
    when_open([&](Dialog& host) {
        checked = true;
        EXPECT_EQ(host.get_resource_id(), IDD_MAP);
        // command_menu_state is 0 while the MAP dialog is open and 1 once run_map_dialog has
        // returned.
        EXPECT_EQ(ui_->command_menu_state, 0);
        EXPECT_EQ(host.get_text(IDC_MAP_FILE), "map.dat");
        EXPECT_EQ(host.get_text(IDC_POST_FILE), "map.pos");
        EXPECT_EQ(host.get_text(IDC_MAP_PROPERTY), " RHO     ");
        std::string head = "num  atom     mask     x       y       z";
        // The header line of the atom list is padded with blanks to 60 characters.
        head.resize(60, ' ');
        const std::vector<std::string> atom_list = {head, "  1  H1         1    0.0000  0.0000  0.0000"};
        EXPECT_EQ(items(host), atom_list);
        EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_PLANE));
        EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_MAP));
        EXPECT_EQ(host.get_selected_tab(IDC_MAP_TABS), 0);

        Dialog& atoms = page(host, IDD_MAP_PAGE_ATOMS);
        EXPECT_EQ(atoms.get_text(IDC_POINT_1_ATOM), "  1");
        EXPECT_EQ(atoms.get_text(1202), "   0.00000");
        Dialog& vectors = page(host, IDD_MAP_PAGE_VECTORS);
        EXPECT_EQ(vectors.get_text(1202), " 1.00000");
        EXPECT_EQ(vectors.get_text(1206), " 1.00000");
        EXPECT_EQ(vectors.get_text(1203), " 0.00000");
        Dialog& centre = page(host, IDD_MAP_PAGE_CENTRE);
        EXPECT_TRUE(centre.get_checked(IDC_MAP_2D));
        EXPECT_TRUE(centre.get_checked(IDC_CENTRE_ATOM));
        EXPECT_EQ(centre.get_text(IDC_PLANE_SHIFT), "0.000");
        EXPECT_TRUE(centre.is_enabled(IDC_POINT_1_ATOM));
        EXPECT_FALSE(centre.is_enabled(IDC_POINT_2_ATOM));
        EXPECT_FALSE(centre.is_enabled(IDC_CENTRE_X));
        EXPECT_TRUE(centre.is_enabled(IDC_MAP_PATHGRAF));
        Dialog& grid = page(host, IDD_MAP_PAGE_GRID);
        EXPECT_FALSE(grid.is_enabled(IDC_GRID_X_MIN));
        EXPECT_FALSE(grid.is_enabled(IDC_MAP_CLUSTER_K));
        EXPECT_EQ(grid.get_text(IDC_MAP_CLUSTER_M), "1");
        Dialog& trajectory = page(host, IDD_MAP_PAGE_TRAJECTORY);
        EXPECT_EQ(trajectory.get_text(IDC_PATH_COUNT), " 36");
        EXPECT_EQ(trajectory.get_text(IDC_PATH_START), "0.100");
        EXPECT_EQ(trajectory.get_text(IDC_PATH_STEP), "0.010");
        EXPECT_EQ(trajectory.get_text(IDC_PATH_END_VALUE), "0.10E-04");
        EXPECT_EQ(trajectory.get_text(IDC_OUT_OF_PLANE), "0.300");
        EXPECT_TRUE(trajectory.is_enabled(IDC_MAP_CLUSTER_K));
        EXPECT_FALSE(trajectory.is_enabled(IDC_PATH_COUNT));
        // page_key holds the name of the page in use: "ATOMS" at opening, and "CENT" after the
        // CENTRE tab is selected.
        EXPECT_EQ(text_field_string(session().map_definition.page_key), "ATOMS");

        // The post name follows the map name.
        ASSERT_TRUE(host.user_set_text(IDC_MAP_FILE, "a.b.data"));
        // Only the last extension is replaced by ".pos", so "a.b.data" keeps "a.b".
        EXPECT_EQ(host.get_text(IDC_POST_FILE), "a.b.pos");
        ASSERT_TRUE(host.user_set_text(IDC_MAP_FILE, "result"));
        EXPECT_EQ(host.get_text(IDC_POST_FILE), "result.pos");  // never the map's own name
        host.user_click(IDC_MAP_CANCEL);
    });
    run_map_dialog();
    EXPECT_TRUE(checked);
    EXPECT_EQ(ui_->command_menu_state, 1);
    // A second opening shows "map.dat" and "map.pos" again: the names typed before Cancel were not
    // kept.
    when_open([](Dialog& host) {
        EXPECT_EQ(host.get_text(IDC_MAP_FILE), "map.dat");
        EXPECT_EQ(host.get_text(IDC_POST_FILE), "map.pos");
    });
    run_map_dialog();
}

TEST_F(MapDialogTest, TrajectoriesAreRefusedForFieldEnergyAndGradientNorm)
{
    ASSERT_TRUE(load_example("free_atoms/hydrogen.kdn"));
    // Of the three codes, only 23 leaves the trajectory radio enabled. The 3-D radio stays enabled
    // for all three.
    for (int code : {22, 24, 23}) {
        session().selection.property_code = code;
        when_open([code](Dialog& host) {
            EXPECT_EQ(page(host, IDD_MAP_PAGE_CENTRE).is_enabled(IDC_MAP_PATHGRAF), code == 23) << code;
            EXPECT_TRUE(page(host, IDD_MAP_PAGE_CENTRE).is_enabled(IDC_MAP_3D));
        });
        run_map_dialog();
    }
}

TEST_F(MapDialogTest, CentreAndTypeRadiosEnableTheirBoxes)
{
    ASSERT_TRUE(load_example("free_atoms/hydrogen.kdn"));
    when_open([](Dialog& host) {
        // Selecting the CENTRE tab enables Calculate Plane, which is greyed on the ATOMS page at
        // opening.
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_CENTRE));
        EXPECT_EQ(text_field_string(session().map_definition.page_key), "CENT");
        EXPECT_TRUE(host.is_enabled(IDC_CALCULATE_PLANE));
        Dialog& centre = page(host, IDD_MAP_PAGE_CENTRE);
        // Each centre radio enables just the boxes it reads. Two atoms enable point 2 but not
        // point 3, three atoms enable point 3, and a point turns the atom boxes off and the
        // coordinate boxes on.
        ASSERT_TRUE(centre.user_click(IDC_CENTRE_TWO_ATOMS));
        EXPECT_TRUE(centre.is_enabled(IDC_POINT_2_ATOM));
        EXPECT_FALSE(centre.is_enabled(IDC_POINT_3_ATOM));
        ASSERT_TRUE(centre.user_click(IDC_CENTRE_THREE_ATOMS));
        EXPECT_TRUE(centre.is_enabled(IDC_POINT_3_ATOM));
        ASSERT_TRUE(centre.user_click(IDC_CENTRE_POINT));
        EXPECT_FALSE(centre.is_enabled(IDC_POINT_1_ATOM));
        EXPECT_TRUE(centre.is_enabled(IDC_CENTRE_Z));
        // The plane shift is greyed for a 3-D map and enabled again for a trajectory.
        ASSERT_TRUE(centre.user_click(IDC_MAP_3D));
        EXPECT_FALSE(centre.is_enabled(IDC_PLANE_SHIFT));
        ASSERT_TRUE(centre.user_click(IDC_MAP_PATHGRAF));
        EXPECT_TRUE(centre.is_enabled(IDC_PLANE_SHIFT));
    });
    run_map_dialog();
}

TEST_F(MapDialogTest, GridStepAndPointsFollowEachOther)
{
    ASSERT_TRUE(load_example("free_atoms/hydrogen.kdn"));
    when_open([](Dialog& host) {
        calculate_default_plane(host);
        ASSERT_EQ(host.get_selected_tab(IDC_MAP_TABS), TAB_GRID);
        Dialog& grid = page(host, IDD_MAP_PAGE_GRID);
        EXPECT_FALSE(grid.is_enabled(IDC_GRID_Z_MIN));
        EXPECT_FALSE(grid.is_enabled(IDC_MAP_CLUSTER_K));
        // Points = (max - min) / step + 1, so (4 - 0) / 0.5 + 1 = 9. The step is typed last so
        // that both limits are already there when the count is made.
        type_window(grid, {{IDC_GRID_X_MIN, "0"}, {IDC_GRID_X_MAX, "4"}, {IDC_GRID_X_STEP, "0.5"}});
        EXPECT_EQ(grid.get_text(IDC_GRID_X_POINTS), "9");
        // The other way round, step = (max - min) / (points - 1) = 4 / 4, shown with four decimals
        // as "1.0000".
        type_window(grid, {{IDC_GRID_X_POINTS, "5"}});
        EXPECT_EQ(grid.get_text(IDC_GRID_X_STEP), "1.0000");
        // A step of 0 or below, or one point, changes nothing.
        type_window(grid, {{IDC_GRID_X_STEP, "0"}});
        EXPECT_EQ(grid.get_text(IDC_GRID_X_POINTS), "5");
        type_window(grid, {{IDC_GRID_X_STEP, "-1"}, {IDC_GRID_X_POINTS, "1"}});
        EXPECT_EQ(grid.get_text(IDC_GRID_X_STEP), "-1");
        // Changing a limit recounts the points from the step.
        type_window(grid, {{IDC_GRID_Y_MIN, "-1"}, {IDC_GRID_Y_MAX, "1"}, {IDC_GRID_Y_STEP, "0.25"}});
        EXPECT_EQ(grid.get_text(IDC_GRID_Y_POINTS), "9");
        type_window(grid, {{IDC_GRID_Y_MAX, "2"}});
        EXPECT_EQ(grid.get_text(IDC_GRID_Y_POINTS), "13");
        // Only counts the map takes (1 to 999) are followed: past them the
        // other box is emptied, never left showing what went with a count
        // before.  Each axis alike.
        const struct {
            int min, max, step, points;
        } axes[] = {{IDC_GRID_X_MIN, IDC_GRID_X_MAX, IDC_GRID_X_STEP, IDC_GRID_X_POINTS},
                    {IDC_GRID_Y_MIN, IDC_GRID_Y_MAX, IDC_GRID_Y_STEP, IDC_GRID_Y_POINTS},
                    {IDC_GRID_Z_MIN, IDC_GRID_Z_MAX, IDC_GRID_Z_STEP, IDC_GRID_Z_POINTS}};
        for (const auto& axis : axes) {
            // The Z boxes are greyed for a 2-D map, so all four boxes of each axis are turned on
            // by hand before they are typed into.
            grid.set_enabled(axis.points, true);
            grid.set_enabled(axis.step, true);
            grid.set_enabled(axis.min, true);
            grid.set_enabled(axis.max, true);
            // 999 points over 0..4 give 4 / 998 = 0.004008…, shown as "0.0040".
            type_window(grid, {{axis.min, "0"}, {axis.max, "4"}, {axis.points, "999"}});
            EXPECT_EQ(grid.get_text(axis.step), "0.0040") << axis.step;
            type_window(grid, {{axis.points, "1000"}});
            EXPECT_EQ(grid.get_text(axis.step), "") << axis.step;
            // 401 points give 4 / 400 = 0.01. A step of 0.5 gives 4 / 0.5 + 1 = 9.
            type_window(grid, {{axis.points, "401"}});
            EXPECT_EQ(grid.get_text(axis.step), "0.0100") << axis.step;
            type_window(grid, {{axis.step, "0.001"}});  // 4001 points
            EXPECT_EQ(grid.get_text(axis.points), "") << axis.points;
            type_window(grid, {{axis.step, "0.5"}});
            EXPECT_EQ(grid.get_text(axis.points), "9") << axis.points;
        }
    });
    run_map_dialog();
}

TEST_F(MapDialogTest, TabsReenableCalculateMapOnlyForAPlaneFromOkOrA3dMap)
{
    ASSERT_TRUE(load_example("free_atoms/hydrogen.kdn"));
    when_open([](Dialog& host) {
        Dialog& grid = page(host, IDD_MAP_PAGE_GRID);
        // The default axes without "Ok".
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_CENTRE));
        // Calculate Plane with the default axes, without Ok on a plane page. It moves to GRID and
        // greys Calculate Plane.
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_PLANE));
        EXPECT_EQ(host.get_selected_tab(IDC_MAP_TABS), TAB_GRID);
        EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_PLANE));
        type_window(grid, {{IDC_GRID_X_MIN, "-1"},
                           {IDC_GRID_X_MAX, "1"},
                           {IDC_GRID_X_POINTS, "3"},
                           {IDC_GRID_Y_MIN, "-1"},
                           {IDC_GRID_Y_MAX, "1"},
                           {IDC_GRID_Y_POINTS, "3"}});
        EXPECT_TRUE(host.is_enabled(IDC_CALCULATE_MAP));
        // Leaving the GRID tab greys Calculate Map. Returning does not enable it again, because
        // this plane did not come from Ok and the map is 2-D.
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, 0));
        EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_MAP));
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_GRID));
        EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_MAP));
        // A 3-D map.
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_CENTRE));
        // With a 3-D map and the Z boxes filled, returning to GRID from another tab enables
        // Calculate Map again.
        ASSERT_TRUE(page(host, IDD_MAP_PAGE_CENTRE).user_click(IDC_MAP_3D));
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_PLANE));
        EXPECT_TRUE(grid.is_enabled(IDC_GRID_Z_POINTS));
        type_window(grid, {{IDC_GRID_Z_MIN, "-1"}, {IDC_GRID_Z_MAX, "1"}, {IDC_GRID_Z_POINTS, "3"}});
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_CENTRE));
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_GRID));
        EXPECT_TRUE(host.is_enabled(IDC_CALCULATE_MAP));
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_TRAJECTORY));
        EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_PLANE));
        // The trajectory page after "Ok".
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_VECTORS));
        EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_MAP));
        // Ok on the VECTORS page records that the plane came from vectors. The shift box stays
        // greyed because the 3-D radio picked above is still checked.
        ASSERT_TRUE(page(host, IDD_MAP_PAGE_VECTORS).user_click(IDC_PLANE_OK));
        EXPECT_TRUE(session().map_definition.plane_from_vectors);
        EXPECT_FALSE(page(host, IDD_MAP_PAGE_CENTRE).is_enabled(IDC_PLANE_SHIFT));
        ASSERT_TRUE(page(host, IDD_MAP_PAGE_CENTRE).user_click(IDC_MAP_PATHGRAF));
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_PLANE));
        // The TRAJECTORY page uses the same limit ids as the GRID page, so type_window fills it
        // with the same constants.
        type_window(page(host, IDD_MAP_PAGE_TRAJECTORY),
                    {{IDC_GRID_X_MIN, "-1"}, {IDC_GRID_X_MAX, "1"}, {IDC_GRID_Y_MIN, "-1"}, {IDC_GRID_Y_MAX, "1"}});
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_VECTORS));
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_TRAJECTORY));
        EXPECT_TRUE(host.is_enabled(IDC_CALCULATE_MAP));
    });
    run_map_dialog();
}

TEST_F(MapDialogTest, CalculateMapWaitsForBoxesThatHoldValues)
{
    ASSERT_TRUE(load_example("free_atoms/hydrogen.kdn"));
    when_open([this](Dialog& host) {
        // A plane from "Ok" on the ATOMS page: the GRID and TRAJECTORY boxes
        // are still greyed and empty, so there is nothing to calculate.
        ASSERT_TRUE(page(host, IDD_MAP_PAGE_ATOMS).user_click(IDC_PLANE_OK));
        EXPECT_TRUE(session().map_definition.plane_from_points);
        for (int tab : {TAB_GRID, TAB_TRAJECTORY}) {
            ASSERT_TRUE(host.user_select(IDC_MAP_TABS, tab));
            EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_MAP)) << tab;
            // A greyed Calculate Map refuses the click, and no message is shown.
            EXPECT_FALSE(host.user_click(IDC_CALCULATE_MAP));
        }
        EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
        // After "Calculate Plane" it waits for every box the map reads.
        Dialog& grid = page(host, IDD_MAP_PAGE_GRID);
        const std::vector<std::pair<int, std::string>> boxes = {{IDC_GRID_X_MIN, "-1"},   {IDC_GRID_X_MAX, "1"},
                                                                {IDC_GRID_Y_MIN, "-1"},   {IDC_GRID_Y_MAX, "1"},
                                                                {IDC_GRID_X_POINTS, "3"}, {IDC_GRID_Y_POINTS, "3"}};
        // The boxes show a first window: emptied, nothing can be calculated.
        EXPECT_EQ(grid.get_text(IDC_GRID_X_MIN), "-2");
        EXPECT_EQ(grid.get_text(IDC_GRID_X_POINTS), "41");
        EXPECT_EQ(grid.get_text(IDC_GRID_X_STEP), "0.1000");
        // set_text empties the boxes before the plane is calculated. The user_set_text calls that
        // follow are the typing the dialog checks box by box.
        for (const auto& box : boxes)
            ASSERT_TRUE(grid.set_text(box.first, ""));
        for (int id : {IDC_GRID_X_STEP, IDC_GRID_Y_STEP})
            ASSERT_TRUE(grid.set_text(id, ""));
        calculate_default_plane(host);
        for (const auto& [id, text] : boxes) {
            // Before each box is typed, the boxes still blank keep Calculate Map greyed. It is
            // checked only once all six hold values.
            EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_MAP)) << id;
            ASSERT_TRUE(grid.user_set_text(id, text));
        }
        EXPECT_TRUE(host.is_enabled(IDC_CALCULATE_MAP));
        // A box of blanks counts as empty.
        ASSERT_TRUE(grid.user_set_text(IDC_GRID_Y_MIN, "  "));
        EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_MAP));
        // A point count filled in from the step counts as well.
        ASSERT_TRUE(grid.user_set_text(IDC_GRID_Y_MIN, "-1"));
        ASSERT_TRUE(grid.user_set_text(IDC_GRID_X_POINTS, ""));
        EXPECT_FALSE(host.is_enabled(IDC_CALCULATE_MAP));
        // The step fills the emptied point count: (1 - (-1)) / 0.5 + 1 = 5. That filled count is
        // enough to enable the button.
        ASSERT_TRUE(grid.user_set_text(IDC_GRID_X_STEP, "0.5"));
        EXPECT_EQ(grid.get_text(IDC_GRID_X_POINTS), "5");
        EXPECT_TRUE(host.is_enabled(IDC_CALCULATE_MAP));
        EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
    });
    run_map_dialog();
}

TEST_F(MapDialogTest, GridMapThroughTheDialog)
{
    ASSERT_TRUE(load_example("free_atoms/hydrogen.kdn"));
    when_open([this](Dialog& host) {
        calculate_default_plane(host);
        const std::vector<std::string> lines = items(host);
        // After the plane, the list holds 10 lines. The last two are the in-plane table, with H1
        // at the origin and at distance 0 from the plane.
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_EQ(lines[8], "num atom           x         y    dist. to plane ");
        EXPECT_EQ(lines[9], "  1  H1         0.00000   0.00000   0.00000");
        Dialog& grid = page(host, IDD_MAP_PAGE_GRID);
        // Xmin and Xmax are typed reversed. The map orders them, so x_min comes out as -1.
        type_window(grid, {{IDC_GRID_X_MIN, "1"},
                           {IDC_GRID_X_MAX, "-1"},
                           {IDC_GRID_X_POINTS, "3"},
                           {IDC_GRID_Y_MIN, "-1"},
                           {IDC_GRID_Y_MAX, "1"},
                           {IDC_GRID_Y_POINTS, "3"}});
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_MAP));
        EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
        const std::vector<std::string> after = items(host);
        // A map adds three lines to the list: a blank line, the header and the minimum and
        // maximum. The last of these is selected.
        ASSERT_EQ(after.size(), lines.size() + 3);
        EXPECT_EQ(after[after.size() - 3], "");
        EXPECT_EQ(after[after.size() - 2], "     Minimum value             Maximum value");
        double low = 0, high = 0;
        // The record format skips 4 columns, reads a 14-wide E field, skips 12 columns and reads
        // the second. The 3×3 grid at -1, 0, 1 has its lowest value at a corner (r = sqrt(2)) and
        // its highest at the atom (r = 0).
        ASSERT_TRUE(read_record(after.back(), "(4X,E14.7,12X,E14.7)", {&low, &high})) << after.back();
        EXPECT_NEAR(low, hydrogen_density(std::sqrt(2.0)), 1e-5 * low);
        EXPECT_NEAR(high, hydrogen_density(0.0), 1e-5 * high);
        EXPECT_EQ(host.get_selected_index(IDC_MAP_OUT_BOX), static_cast<int>(after.size()) - 1);
        // The limits were ordered.
        EXPECT_EQ(session().map_definition.x_min, -1.0);
        const std::vector<std::string> map = file_lines(directory_ / "map.dat");
        ASSERT_EQ(map.size(), 10u);
        EXPECT_EQ(map[0].substr(0, 24), "    -1.00000    -1.00000");
        EXPECT_EQ(map[4].substr(0, 30), "     0.00000     0.00000      ");
        EXPECT_NEAR(std::stod(map[4].substr(30)), hydrogen_density(0.0), 1e-5 * hydrogen_density(0.0));
        EXPECT_EQ(map[9], "");
        EXPECT_EQ(file_lines(directory_ / "map.pos")[1], "  0.0000    0.0000  H1      ");
        // A successful map leaves the dialog open for the next one.
        EXPECT_TRUE(host.is_open());
    });
    run_map_dialog();
    const std::vector<std::string> listing = listing_lines();
    ASSERT_GE(listing.size(), 3u);
    // The listing's minimum and maximum line puts its two labels at columns 0 and 32.
    EXPECT_EQ(listing[listing.size() - 2].substr(0, 18), "   Minimum value: ");
    EXPECT_EQ(listing[listing.size() - 2].substr(32, 17), "  Maximum value: ");
}

TEST_F(MapDialogTest, BadBoxesGiveTheMessageAndKeepTheDialogOpen)
{
    ASSERT_TRUE(load_example("free_atoms/hydrogen.kdn"));
    when_open([this](Dialog& host) {
        calculate_default_plane(host);
        Dialog& grid = page(host, IDD_MAP_PAGE_GRID);
        type_window(grid, {{IDC_GRID_X_MIN, "abc"},
                           {IDC_GRID_X_MAX, "1"},
                           {IDC_GRID_X_POINTS, "3"},
                           {IDC_GRID_Y_MIN, "-1"},
                           {IDC_GRID_Y_MAX, "1"},
                           {IDC_GRID_Y_POINTS, "3"}});
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_MAP));
        // The box is named, with what it takes.
        EXPECT_EQ(messages(),
                  std::vector<std::string>{GRID_ERROR + "\n\n\"Xmin\" takes a number from -1000 to 1000 (Angstrom)."});
        EXPECT_EQ(ui_->answers.messages[0].icon, MessageIcon::warning);
        EXPECT_TRUE(host.is_open());
        // A blank box greys the button; a point count of 0 is refused.
        type_window(grid, {{IDC_GRID_X_MIN, "   "}});
        // A blank box greys Calculate Map, so the click is refused without a message.
        EXPECT_FALSE(host.user_click(IDC_CALCULATE_MAP));
        const MapDefinition before = session().map_definition;
        // Xmin now reads, but a YPoints of 0 falls outside 1 to 999, so a second message names
        // YPoints.
        type_window(grid, {{IDC_GRID_X_MIN, "-0.75"}, {IDC_GRID_Y_POINTS, "0"}});
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_MAP));
        EXPECT_EQ(messages().size(), 2u);
        EXPECT_EQ(messages().back(), GRID_ERROR + "\n\n\"YPoints\" takes a whole number from 1 to 999.");
        // The boxes read before the bad one changed nothing.
        EXPECT_EQ(session().map_definition.x_min, before.x_min);
        EXPECT_EQ(session().map_definition.x_points, before.x_points);
        // A map name that starts with a blank.
        type_window(grid, {{IDC_GRID_Y_POINTS, "2"}});
        // A map name with a leading blank is refused by name, and no map file is created.
        ASSERT_TRUE(host.user_set_text(IDC_MAP_FILE, " map.dat"));
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_MAP));
        EXPECT_EQ(messages().back(), "Error!: Please, check OutFile name in boxes (box \"map\")");
        EXPECT_FALSE(std::filesystem::exists(directory_ / "map.dat"));
        // The plane pages' own messages.
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, 0));
        Dialog& atoms = page(host, IDD_MAP_PAGE_ATOMS);
        ASSERT_TRUE(atoms.user_set_text(1206, "1.x"));
        // An unreadable coordinate on the ATOMS page stops Ok. No plane is recorded, and the
        // dialog stays on tab 0.
        ASSERT_TRUE(atoms.user_click(IDC_PLANE_OK));
        EXPECT_EQ(messages().back(),
                  "Error!: Can not read data. Please, check POINTS data in boxes\n\n"
                  "\"Point no.2\" takes a number from -1000 to 1000.");
        EXPECT_FALSE(session().map_definition.plane_from_points);
        EXPECT_EQ(host.get_selected_tab(IDC_MAP_TABS), 0);
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, TAB_CENTRE));
        // An unreadable shift is combined with a checked trajectory radio. This shows that the map
        // type is not stored when the plane boxes fail to read.
        ASSERT_TRUE(page(host, IDD_MAP_PAGE_CENTRE).user_set_text(IDC_PLANE_SHIFT, "?"));
        ASSERT_TRUE(page(host, IDD_MAP_PAGE_CENTRE).user_set_checked(IDC_MAP_PATHGRAF, true));
        ASSERT_FALSE(session().map_definition.map_is_trajectory);
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_PLANE));
        EXPECT_FALSE(session().map_definition.map_is_trajectory);  // nothing changes before the boxes read
        EXPECT_EQ(messages().back(),
                  "Error!: Can not read data. Please, check 3-D MAP data in boxes\n\n"
                  "\"Shift Plane along Z axis\" takes a number from -1000 to 1000 (Angstrom).");
        // The dialog stays on the CENTRE tab, where the bad box is.
        EXPECT_EQ(host.get_selected_tab(IDC_MAP_TABS), TAB_CENTRE);
        EXPECT_TRUE(host.is_open());
    });
    run_map_dialog();
}

TEST_F(MapDialogTest, CollinearAtomsDefineNoPlane)
{
    // Three atoms on one line along x at 10, 11 and 12, so any plane through them is undefined.
    ASSERT_TRUE(load_model("line.kdn",
                           spherical_model({{"C1", 10, 10, 10}, {"N1", 11, 10, 10}, {"H1", 12, 10, 10}}, 20, 20, 20)));
    when_open([this](Dialog& host) {
        Dialog& atoms = page(host, IDD_MAP_PAGE_ATOMS);
        EXPECT_EQ(atoms.get_text(1208), "  12.00000");
        // Ok still succeeds, because all the coordinates read. Collinearity is checked only by
        // Calculate Plane.
        ASSERT_TRUE(atoms.user_click(IDC_PLANE_OK));
        EXPECT_TRUE(session().map_definition.plane_from_points);
        Dialog& centre = page(host, IDD_MAP_PAGE_CENTRE);
        // The centre X shows the coordinate of the first atom, C1 at 10.
        EXPECT_EQ(centre.get_text(IDC_CENTRE_X), "10.00000");
        const size_t before = items(host).size();
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_PLANE));
        EXPECT_EQ(messages().back(), "Error!: Please, check selected atoms. They are not define plane.");
        // The refused plane adds nothing to the list. Calculate Plane stays enabled and the tab
        // stays CENTRE, so another choice can be tried.
        EXPECT_EQ(items(host).size(), before);
        EXPECT_TRUE(host.is_enabled(IDC_CALCULATE_PLANE));
        EXPECT_EQ(host.get_selected_tab(IDC_MAP_TABS), TAB_CENTRE);
        // Choosing another atom for point 3 fills its coordinates.
        ASSERT_TRUE(host.user_select(IDC_MAP_TABS, 0));
        // Index 1 of the point 3 list is the second atom, N1 at x = 11.
        ASSERT_TRUE(atoms.user_select(IDC_POINT_3_ATOM, 1));
        EXPECT_EQ(atoms.get_text(1208), "  11.00000");
    });
    run_map_dialog();
}

TEST_F(MapDialogTest, CancelledMapKeepsTheOldMapAndSaysSo)
{
    ASSERT_TRUE(load_example("free_atoms/hydrogen.kdn"));
    bool open_after_job = false;
    std::string old_map, old_post;
    when_open([&](Dialog& host) {
        calculate_default_plane(host);
        // 5 × 5 = 25 grid points. This is the total in the "0 of 25" lines below.
        type_window(page(host, IDD_MAP_PAGE_GRID), {{IDC_GRID_X_MIN, "-1"},
                                                    {IDC_GRID_X_MAX, "1"},
                                                    {IDC_GRID_X_POINTS, "5"},
                                                    {IDC_GRID_Y_MIN, "-1"},
                                                    {IDC_GRID_Y_MAX, "1"},
                                                    {IDC_GRID_Y_POINTS, "5"}});
        // A whole map first: its figures must not stay for the cancelled one.
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_MAP));
        // The files of this complete map are kept. At the end, the cancelled run must have left
        // them unchanged.
        old_map = file_text(directory_ / "map.dat");
        old_post = file_text(directory_ / "map.pos");
        const size_t before = items(host).size();
        EXPECT_EQ(items(host)[before - 2], "     Minimum value             Maximum value");
        const int pumps_before = ui_->pump_count;
        // While the map runs its dialog is locked: its Cancel, its close
        // box and its boxes do nothing; the progress dialog's Cancel ends
        // the map at its first look at the windows, before any point.
        Dialog& grid = page(host, IDD_MAP_PAGE_GRID);
        // on_pump fires each time the job lets events through. The first pump after the start is
        // the point at which the dialog is checked as locked and the cancel is made.
        ui_->on_pump = [&, pumps_before] {
            if (ui_->pump_count - pumps_before == 1) {
                EXPECT_FALSE(host.user_click(IDC_MAP_CANCEL));
                EXPECT_FALSE(host.user_click(IDC_CALCULATE_MAP));
                EXPECT_FALSE(grid.user_set_text(IDC_GRID_X_MIN, "-49"));
                EXPECT_FALSE(host.user_select(IDC_MAP_TABS, 0));
                // A close request while the job runs does not close the dialog.
                host.handle_cancel_request();
                EXPECT_TRUE(host.is_open());
                // Clearing job_running stands in for the progress dialog's Cancel.
                job_control().job_running = false;
            }
        };
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_MAP));
        ui_->on_pump = nullptr;
        const std::vector<std::string> lines = items(host);
        ASSERT_EQ(lines.size(), before + 3);
        EXPECT_EQ(lines[before], "");
        EXPECT_EQ(lines[before + 1], " *** Map calculating has been terminated by user ***");
        // No point was computed, so the message reports 0 of the 25 points.
        EXPECT_EQ(lines.back(), " Stopped after 0 of 25 points: no map file written");
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("Minimum value"), std::string::npos);
            EXPECT_EQ(line.find("E+"), std::string::npos) << line;
        }
        // Everything comes back as it was; the dialog stays open.
        open_after_job = host.is_open();
        // The -49 typed while the job ran was refused, so Xmin still shows -1. The boxes and
        // Calculate Map are enabled again.
        EXPECT_EQ(grid.get_text(IDC_GRID_X_MIN), "-1");
        EXPECT_TRUE(grid.is_enabled(IDC_GRID_X_MIN));
        EXPECT_TRUE(host.is_enabled(IDC_CALCULATE_MAP));
        EXPECT_TRUE(host.user_click(IDC_MAP_CANCEL));
    });
    run_map_dialog();
    EXPECT_TRUE(open_after_job);
    EXPECT_EQ(file_text(directory_ / "map.dat"), old_map);
    EXPECT_EQ(file_text(directory_ / "map.pos"), old_post);
    // Besides the unchanged files, no temporary file from the write is left in the directory.
    EXPECT_TRUE(safe_write_temporaries(directory_).empty());
    const std::vector<std::string> listing = listing_lines();
    ASSERT_GE(listing.size(), 2u);
    // The listing ends with a blank line followed by the stop line.
    EXPECT_EQ(listing.back(), " Map stopped by user after 0 of 25 points: the map file was not written.");
    EXPECT_EQ(listing[listing.size() - 2], "");
}

TEST_F(MapDialogTest, TrajectoryMapWritesTheDataAndPostFiles)
{
    // Two carbon atoms 1.4 apart on a line parallel to x, in a 20-unit cell.
    ASSERT_TRUE(load_model("c2.kdn", spherical_model({{"C1", 9.3, 10, 10}, {"C2", 10.7, 10, 10}}, 20, 20, 20)));
    // A trajectory run switches the CP search's H...H pairs and angle filter
    // on for the searches after it.
    CriticalPointSearchSettings& search = session().cp_search;
    // Both switches start at 0. After the run they must read 1.
    search.search_hh = 0;
    search.hbond_angle_filter = 0;
    when_open([this](Dialog& host) {
        // The trajectory radio sends Calculate Plane to the TRAJECTORY tab rather than GRID.
        calculate_default_plane(host, IDC_MAP_PATHGRAF);
        ASSERT_EQ(host.get_selected_tab(IDC_MAP_TABS), TAB_TRAJECTORY);
        Dialog& trajectory = page(host, IDD_MAP_PAGE_TRAJECTORY);
        EXPECT_FALSE(trajectory.is_enabled(IDC_MAP_CLUSTER_K));
        // The Y limits are typed reversed. The data file's first line shows them ordered: -1.5,
        // then 1.5.
        type_window(trajectory, {{IDC_GRID_X_MIN, "-1"},
                                 {IDC_GRID_X_MAX, "2.5"},
                                 {IDC_GRID_Y_MIN, "1.5"},
                                 {IDC_GRID_Y_MAX, "-1.5"},
                                 {IDC_PATH_COUNT, "8"},
                                 {IDC_PATH_STEP, "0.05"}});
        ASSERT_TRUE(host.user_click(IDC_CALCULATE_MAP));
        EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
        EXPECT_EQ(items(host).back(), "Trajectory has been calculated successfully!");
        EXPECT_EQ(session().trajectory.path_count, 8);
        // The typed count and step are stored in the session's trajectory settings.
        EXPECT_EQ(session().trajectory.path_step, 0.05);
        // Both atoms are written to the post file. Its header is "ATOMS" followed by the count "
        // 2", and C1 comes first.
        EXPECT_EQ(session().map_post_atoms.post_atom_count, 2);
    });
    run_map_dialog();
    EXPECT_EQ(search.search_hh, 1);
    EXPECT_EQ(search.hbond_angle_filter, 1);
    const std::vector<std::string> data = file_lines(directory_ / "map.dat");
    ASSERT_GT(data.size(), 10u);
    EXPECT_EQ(data[0], "  -1.00000   2.50000  -1.50000   1.50000");
    EXPECT_EQ(data[1].substr(6, 4), "  TP");
    const std::vector<std::string> post = file_lines(directory_ / "map.pos");
    ASSERT_GE(post.size(), 4u);
    EXPECT_EQ(post[0], "ATOMS");
    EXPECT_EQ(post[1], "  2");
    EXPECT_EQ(post[2].substr(0, 10), "C1        ");
}

class LineProfileDialogTest : public MapDialogTest {
protected:
    void TearDown() override
    {
        // A test may end with the profile window still open, so it is closed here. processEvents
        // then lets its deletion finish before the base class's teardown.
        if (Dialog* dialog = line_profile_dialog())
            dialog->user_click(IDC_PROFILE_CLOSE);
        QCoreApplication::processEvents();
        MapDialogTest::TearDown();
    }
};

TEST_F(LineProfileDialogTest, ProfileBetweenTwoAtomsIsReportedAndDrawn)
{
    // C1 at x = 9 and C2 at x = 11 give a profile 2 units long.
    ASSERT_TRUE(load_model("c2.kdn", spherical_model({{"C1", 9, 10, 10}, {"C2", 11, 10, 10}}, 20, 20, 20)));
    open_line_profile_dialog();
    Dialog* dialog = line_profile_dialog();
    ASSERT_NE(dialog, nullptr);
    // While the profile window is open, the "property along line" command is disabled.
    EXPECT_EQ(ui_->enabled_commands.back(), std::make_pair(int(CMD_PROPERTY_ALONG_LINE), false));
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_POINT_1), "  1   C1           1");
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_POINT_2), "  2   C2           1");
    EXPECT_EQ(dialog->get_text(1205), "  11.00000");
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_COUNT), "50");
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_PROPERTY_NAME), " RHO     ");
    EXPECT_FALSE(dialog->is_enabled(IDC_PROFILE_CLUSTER_K));
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_CLUSTER_K), "1");

    // 5 points over a length of 2 give a step of 2 / (5 - 1) = 0.5. The values are indexed 1 to 5,
    // and points 1 and 5 fall on the two nuclei.
    ASSERT_TRUE(dialog->user_set_text(IDC_PROFILE_COUNT, "5"));
    ASSERT_TRUE(dialog->user_click(IDC_PROFILE_START));
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_START), "Start");
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_LAST), "5");
    const LineProfile& profile = session().line_profile;
    EXPECT_DOUBLE_EQ(profile.profile_step, 0.5);
    // Symmetric about the midpoint, highest at the nuclei.
    EXPECT_NEAR(profile.profile_value[1], profile.profile_value[5], 1e-6 * profile.profile_value[1]);
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_Y_MIN), "0.000");
    // The last line in the pane starts with the distance of point 5, which is 2.0000.
    EXPECT_EQ(pane_lines().back().substr(0, 13), "       2.0000");

    // A zoom to points 2..4.
    ASSERT_TRUE(dialog->user_set_text(IDC_PROFILE_FIRST, "2"));
    ASSERT_TRUE(dialog->user_set_text(IDC_PROFILE_LAST, "4"));
    ASSERT_TRUE(dialog->user_click(IDC_PROFILE_REFRESH));
    EXPECT_DOUBLE_EQ(profile.profile_length, 1.0);
    QWidget* plot = dialog->window()->findChild<QWidget*>("line_profile_plot");
    ASSERT_NE(plot, nullptr);
    EXPECT_GT(plot->width(), 100);
    const QImage image = plot->grab().toImage();
    // The drawn points are pure red, so a single such pixel shows that the plot was drawn.
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x)
            red = image.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_TRUE(red) << "no point drawn";

    // Ymax below points 2 and 4: the curve is cut at the frame, the point
    // in range still shows.
    const double y_max = 0.5 * (profile.profile_value[2] + profile.profile_value[3]);
    ASSERT_LT(y_max, profile.profile_value[2]);
    const std::string typed = std::to_string(y_max);
    ASSERT_TRUE(dialog->user_set_text(IDC_PROFILE_Y_MAX, typed));
    ASSERT_TRUE(dialog->user_click(IDC_PROFILE_REFRESH));
    // The typed text, not the double it came from, is what the dialog reads. The comparison is
    // therefore with stod of the same text.
    ASSERT_DOUBLE_EQ(profile.profile_max, std::stod(typed));
    const LineProfilePlot layout = drawn_line_profile_plot();
    // The frame's right and bottom lines lie at left + width and top + height. The +1 makes the
    // rectangle include them.
    const QRect frame(layout.left, layout.top, layout.width + 1, layout.height + 1);
    const QImage cut = plot->grab().toImage();
    int inside = 0, above = 0;
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x) {
            inside += frame.contains(x, y) && cut.pixelColor(x, y) == QColor(255, 0, 0) ? 1 : 0;
            // Nothing but the curve could be drawn above the frame (left
            // of it the top value stands level with the frame's top).
            above += y < frame.top() && x >= frame.left() && cut.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
        }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(above, 0) << "the curve is drawn above its frame";
    // The last distance fits whole right of its tick, and the values of the
    // y axis stand left of the frame, Ymax at its top and Ymin at its bottom.
    const QFontMetrics metrics(plot->font());
    EXPECT_LE(layout.label_x[4] + metrics.horizontalAdvance(QString::fromStdString(layout.labels[4])), cut.width());
    EXPECT_EQ(layout.value_labels[0], value_text_of(profile.profile_max));
    EXPECT_EQ(layout.value_labels[4], value_text_of(profile.profile_min));
    auto ink_left_of_frame = [&](int row) {
        int ink = 0;
        // Scans a band half a font height above and below the label row. It stops 5 pixels short
        // of the frame so that the frame's own line is not counted as ink.
        for (int y = std::max(row - metrics.height() / 2, 0); y < std::min(row + metrics.height() / 2, cut.height());
             ++y)
            for (int x = 0; x < frame.left() - 5; ++x)
                ink += cut.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
        return ink;
    };
    EXPECT_GT(ink_left_of_frame(layout.value_row[0]), 0) << "no Ymax on the axis";
    EXPECT_GT(ink_left_of_frame(layout.value_row[4]), 0) << "no Ymin on the axis";
    // When KD_SHELL_PICTURES names a directory, the clipped plot is saved there as a PNG for
    // viewing.
    if (const char* pictures = std::getenv("KD_SHELL_PICTURES"))  // to look at
        cut.save(QString(pictures) + "/line profile.png");

    // An unreadable coordinate: the message naming the box, nothing
    // computed, and "Start" stays, so that the next click runs.
    ASSERT_TRUE(dialog->user_set_text(1203, "x"));
    ASSERT_TRUE(dialog->user_click(IDC_PROFILE_START));
    EXPECT_EQ(
        messages().back(),
        "Error!: Can not read data. Please, check data in boxes\n\n\"Point 1\" takes a number from -1000 to 1000.");
    // After the refusal the button still reads "Start", so the next click starts a run instead of
    // stopping one.
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_START), "Start");

    // "STOP" while it runs ends the profile at its next point.
    ASSERT_TRUE(dialog->user_set_text(1203, "10"));
    ASSERT_TRUE(dialog->user_set_text(IDC_PROFILE_COUNT, "100"));
    // Once point 3 has a value and the button reads "STOP", it is clicked. The run ends before
    // point 4 is computed, which leaves profile_value[4] at 0.
    ui_->on_pump = [&] {
        if (session().line_profile.profile_value[3] != 0 && dialog->get_text(IDC_PROFILE_START) == "STOP")
            dialog->user_click(IDC_PROFILE_START);
    };
    ASSERT_TRUE(dialog->user_click(IDC_PROFILE_START));
    ui_->on_pump = nullptr;
    EXPECT_EQ(session().line_profile.profile_value[4], 0.0);
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_START), "Start");

    ASSERT_TRUE(dialog->user_click(IDC_PROFILE_CLOSE));
    // Close removes the dialog and enables the menu command again. The dialog is gone from the
    // live list only after processEvents.
    EXPECT_EQ(line_profile_dialog(), nullptr);
    EXPECT_EQ(ui_->enabled_commands.back(), std::make_pair(int(CMD_PROPERTY_ALONG_LINE), true));
    QCoreApplication::processEvents();
    EXPECT_EQ(find_live_dialog(IDD_LINE_PROFILE), nullptr);
}

TEST_F(LineProfileDialogTest, LatticeTranslationsFollowTheProperty)
{
    ASSERT_TRUE(load_example("free_atoms/hydrogen.kdn"));
    // Code 23 enables the K, L, M boxes.
    session().selection.property_code = 23;
    open_line_profile_dialog();
    Dialog* dialog = line_profile_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->is_enabled(IDC_PROFILE_CLUSTER_K));
    session().selection.property_code = 3;
    // The stub property picker switches the code to 22. The dialog then shows its name and keeps K
    // enabled.
    set_line_profile_property_dialog([](QWidget*) { session().selection.property_code = 22; });
    ASSERT_TRUE(dialog->user_click(IDC_PROFILE_PROPERTY));
    set_line_profile_property_dialog(nullptr);
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_PROPERTY_NAME), " ESFED   ");
    EXPECT_TRUE(dialog->is_enabled(IDC_PROFILE_CLUSTER_K));
    // One atom: both lists hold it, the second point is left as typed.
    EXPECT_EQ(dialog->get_item_count(IDC_PROFILE_POINT_2), 1);
}

TEST_F(LineProfileDialogTest, ProfileIsAJobThatNothingChanges)
{
    // While its profile runs the window's Property and K, L, M are greyed
    // (Start, reading "STOP", stays), a second job is refused, and changes
    // made to the settings and the model by the calls the dialogs make leave
    // the values those of an undisturbed run.
    ASSERT_TRUE(load_model("c2.kdn", spherical_model({{"C1", 9, 10, 10}, {"C2", 11, 10, 10}}, 20, 20, 20)));
    open_line_profile_dialog();
    Dialog* dialog = line_profile_dialog();
    ASSERT_NE(dialog, nullptr);
    // A 600-point profile keeps the job running across several pumps. Its values, indexed 1 to
    // 600, are the reference for the disturbed run.
    ASSERT_TRUE(dialog->user_set_text(IDC_PROFILE_COUNT, "600"));
    ASSERT_TRUE(dialog->user_click(IDC_PROFILE_START));
    const std::vector<double> undisturbed(session().line_profile.profile_value.begin(),
                                          session().line_profile.profile_value.end());
    ASSERT_NE(undisturbed[600], 0.0);

    bool property_ran = false;
    set_line_profile_property_dialog([&](QWidget*) { property_ran = true; });
    int pumps = 0;
    ui_->on_pump = [&] {
        // Acts on the third pump only, by which time the job is well under way.
        if (++pumps != 3)
            return;
        EXPECT_TRUE(job_in_progress());
        // A second JobScope cannot start while the profile runs.
        EXPECT_FALSE(JobScope().started());
        EXPECT_FALSE(dialog->is_enabled(IDC_PROFILE_PROPERTY));
        EXPECT_FALSE(dialog->is_enabled(IDC_PROFILE_CLUSTER_K));
        EXPECT_TRUE(dialog->is_enabled(IDC_PROFILE_START));
        // Property is greyed, so this click must not reach the picker. property_ran stays false.
        dialog->user_click(IDC_PROFILE_PROPERTY);
        session().settings.calculation.rCut = 1.0;
        session().selection.property_code = 8;
        note_model_change();
        session().model.pseudoatoms.valence_population[1] = 1.0;
        note_model_change();
    };
    ASSERT_TRUE(dialog->user_click(IDC_PROFILE_START));
    ui_->on_pump = nullptr;
    set_line_profile_property_dialog(nullptr);
    // More than three pumps prove that the checks above actually ran.
    EXPECT_GT(pumps, 3);
    EXPECT_FALSE(property_ran);
    EXPECT_FALSE(job_in_progress());
    EXPECT_TRUE(dialog->is_enabled(IDC_PROFILE_PROPERTY));
    // Every one of the 600 values equals the undisturbed run. The settings and model edits made
    // during the job did not reach it.
    for (int k = 1; k <= 600; ++k)
        ASSERT_EQ(session().line_profile.profile_value[k], undisturbed[static_cast<std::size_t>(k)]) << k;

    // A worker out of memory ends the profile with a message; the window
    // is ready for the next one.
    set_worker_thread_count(4);
    set_worker_failure_after(10);  // mid-profile: a worker takes 32 points
    dialog->user_click(IDC_PROFILE_START);
    set_worker_failure_after(-1);
    ASSERT_FALSE(messages().empty());
    EXPECT_NE(messages().back().find("not enough memory"), std::string::npos) << messages().back();
    // The failure leaves the button reading "Start" and no job in progress, so the next Start
    // below runs normally.
    EXPECT_EQ(dialog->get_text(IDC_PROFILE_START), "Start");
    EXPECT_FALSE(job_in_progress());
    ASSERT_TRUE(dialog->user_click(IDC_PROFILE_START));
    // Restores the default thread count for the tests that follow.
    set_worker_thread_count(0);
    EXPECT_NE(session().line_profile.profile_value[600], 0.0);  // the edits now apply: a Laplacian
}

class MapFileOperationsDialogTest : public MapDialogTest {};

TEST_F(MapFileOperationsDialogTest, SumThroughTheDialogAndCancel)
{
    // Two points with values 1.5 and -2.0, followed by an empty line.
    write_file(directory_ / "a.dat", "0.0 0.0 1.5\n0.5 0.0 -2.0\n\n");
    when_open(
        [](Dialog& dialog) {
            // Addition is the default operation. Cut off enables its value box, and only
            // Subtraction among the choices tried here enables the second source.
            EXPECT_TRUE(dialog.get_checked(IDC_MAP_ADDITION));
            EXPECT_FALSE(dialog.is_enabled(IDC_MAP_CUT_OFF_VALUE));
            ASSERT_TRUE(dialog.user_click(IDC_MAP_CUT_OFF));
            EXPECT_TRUE(dialog.is_enabled(IDC_MAP_CUT_OFF_VALUE));
            EXPECT_FALSE(dialog.is_enabled(IDC_SOURCE_FILE_2));
            ASSERT_TRUE(dialog.user_click(IDC_MAP_SUBTRACTION));
            EXPECT_TRUE(dialog.is_enabled(IDC_SOURCE_FILE_2));
            ASSERT_TRUE(dialog.user_click(IDC_MAP_ADDITION));
            dialog.user_set_text(IDC_SOURCE_FILE_1, "a.dat");
            dialog.user_set_text(IDC_SOURCE_FILE_2, "a.dat");
            dialog.user_set_text(IDC_TARGET_FILE, "sum.dat");
            // Button 1 runs the operation. The true passed below makes a dialog left open count as
            // a failure, so the run must close it.
            dialog.user_click(1);
        },
        true);
    run_map_file_operations_dialog();
    EXPECT_EQ(messages(), std::vector<std::string>{"Map files operation: The process is completed successfully!"});
    // Adding the file to itself doubles each value, 1.5 → 3.0 and -2.0 → -4.0, written in E
    // format.
    const std::vector<std::string> sum = {"     0.00000     0.00000       0.3000000E+01",
                                          "     0.50000     0.00000      -0.4000000E+01", ""};
    EXPECT_EQ(file_lines(directory_ / "sum.dat"), sum);

    // Cancel touches no file; "..." puts the chosen file into its box.
    ui_->answers.file_answers.push_back((directory_ / "a.dat").string());
    when_open(
        [](Dialog& dialog) {
            ASSERT_TRUE(dialog.user_click(IDC_SOURCE_1_BROWSE));
            EXPECT_EQ(dialog.get_text(IDC_SOURCE_FILE_1), (std::filesystem::current_path() / "a.dat").string());
            dialog.user_set_text(IDC_TARGET_FILE, "never.dat");
            // Button 2 closes the dialog without running, so never.dat must not exist afterwards.
            dialog.user_click(2);
        },
        true);
    run_map_file_operations_dialog();
    EXPECT_FALSE(std::filesystem::exists(directory_ / "never.dat"));
    EXPECT_EQ(ui_->answers.file_requests.back().description, "formatted data file (*.dat)");
    // Cancel adds no message, so only the message from the first run remains.
    EXPECT_EQ(messages().size(), 1u);
}

}  // namespace
