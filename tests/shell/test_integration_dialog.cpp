// The "Integration of the Property" dialog as the user drives it: what it
// shows, the mode buttons and the atom lists, the checks of the typed boxes,
// surfaces computed, written and read back, basin volumes, Cancel, and what
// the dialog leaves behind.
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/shell/integration_dialog.h"

#include "common/job_control.h"
#include "common/qt/dialog.h"
#include "common/scripted_ui.h"
#include "keldana/loader/model_loader.h"
#include "keldana/loader/report_output.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/resources/integration_dialog_resource.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/interatomic_surface.h"

#include "support/text_files.h"

#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Acts on the dialog once it is open; a dialog the actions leave open is a
// failure and is closed so that the test goes on.
void when_open(std::function<void(Dialog&)> actions)
{
    QTimer::singleShot(0, [actions] {
        Dialog* dialog = topmost_dialog();
        ASSERT_NE(dialog, nullptr);
        actions(*dialog);
        if (dialog->is_open()) {
            ADD_FAILURE() << "the dialog was left open";
            dialog->end(2);
        }
    });
}

// Two spherical carbon atoms 1.4 Angstrom apart along z in a 20 Angstrom
// cubic cell.
const char* MODEL = R"(Two carbon atoms
  20.0000  20.0000  20.0000  90.0000  90.0000  90.0000
 2 0
C1          0.500000    0.500000    0.465000     1.000000
C2          0.500000    0.500000    0.535000     1.000000
     0     2     0   X     0     0   Y          /* atom: C1     */
[He]2s2 2p2
     2
  3.0000
 1.000000 1.000000
                                  4.0000
                                  0.0000
     0     2     0   X     0     0   Y          /* atom: C2     */
[He]2s2 2p2
     2
  3.0000
 1.000000 1.000000
                                  4.0000
                                  0.0000
Space group P1
NON                  /P
     X         Y         Z
END
)";

const std::string BOX_ERROR = "Error!: Can not read data. Please, check data in boxes";

// A surface file as builds before its closing record wrote it: the header
// and the first `blocks` atom blocks of `file`, on an n_theta x n_phi grid.
std::string blocks_alone(const std::string& file, int n_theta, int n_phi, int blocks)
{
    const size_t block = 4 + 8 + 3 * 8 + 8 + static_cast<size_t>(n_theta + 1 + (n_phi - 1) * (n_theta - 1)) * 8;
    return file.substr(0, 11 + blocks * block);
}

class IntegrationDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_directory_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kd_integration_dialog_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        fs::current_path(directory_);
        {
            std::ofstream out(directory_ / "c2.kdn");
            out << MODEL;
        }
        RunSettings& settings = session().settings;
        settings.calculation = CalculationSettings{};
        apply_default_calculation_settings(settings.calculation);
        settings.file_dialog.start_directory = KD_RUNTIME_DIR;
        settings.file_dialog.working_directory = directory_.string();
        settings.file_dialog.dialog_path = (directory_ / "c2.kdn").string();
        settings.file_dialog.file_title = "c2.kdn";
        settings.paths.wavefun_bank_path.clear();
        settings.output_files.input_type = "kdn";
        settings.output_files.input_file_path = (directory_ / "c2.kdn").string();
        ui_->answers.message_answers.push_back(MessageAnswer::no);  // no cluster file
        ASSERT_TRUE(load_structure_file()) << ui_->answers.message_log();
        apply_default_calculation_settings(settings.calculation);
        ui_->answers.messages.clear();
        job_control() = JobControl{};
        session().critical_points.cp_count = 0;
    }

    void TearDown() override
    {
        ui_->on_pump = nullptr;
        session().critical_points.cp_count = 0;
        session().surfaces.ias_present.fill(0);
        fs::current_path(previous_directory_);
        fs::remove_all(directory_);
    }

    std::vector<std::string> messages()
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : ui_->answers.messages)
            texts.push_back(m.caption + ": " + m.text);
        return texts;
    }

    std::vector<std::string> pane_lines()
    {
        std::vector<std::string> lines;
        for (int k = 1; k <= text_pane_state().line_count; ++k) {
            std::string line = read_pane_line(k);
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(line);
        }
        return lines;
    }

    // Surfaces of both atoms on a coarse grid, from inside the dialog.
    void compute_surfaces(Dialog& d, const char* tolerance = "0.0005", const char* step = "0.0150")
    {
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_RIGHT));
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_IAS, true));
        EXPECT_TRUE(d.user_set_text(IDC_INTEGRATION_THETA, "  8"));
        EXPECT_TRUE(d.user_set_text(IDC_INTEGRATION_PHI, "  6"));
        EXPECT_TRUE(d.user_set_text(IDC_CLUSTER_RADIUS, " 4.00"));
        EXPECT_TRUE(d.user_set_text(IDC_IAS_TOLERANCE, tolerance));
        EXPECT_TRUE(d.user_set_text(IDC_STEP_FACTOR, step));
        EXPECT_TRUE(d.user_set_text(IDC_IAS_FILE, (directory_ / "pair.ias").string()));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
    }

    ScopedScriptedUi ui_;
    fs::path previous_directory_;
    fs::path directory_;
};

}  // namespace

TEST_F(IntegrationDialogTest, OpensWithTheAtomsAndTheDefaults)
{
    session().settings.output_files.ias_file_name = "c2.ias";
    when_open([this](Dialog& d) {
        EXPECT_EQ(d.get_resource_id(), IDD_INTEGRATION);
        EXPECT_EQ(ui_->command_menu_state, 0);
        ASSERT_EQ(d.get_item_count(IDC_INTEGRATION_ATOMS), 2);
        EXPECT_EQ(d.get_item_text(IDC_INTEGRATION_ATOMS, 0), "  1  C1    ");
        EXPECT_EQ(d.get_item_count(IDC_INTEGRATION_SELECTED), 0);
        EXPECT_EQ(d.get_item_count(IDC_INTEGRATION_THETA), 22);
        EXPECT_EQ(d.get_item_text(IDC_INTEGRATION_THETA, 0), "  2");
        EXPECT_EQ(d.get_item_text(IDC_INTEGRATION_PHI, 21), "120");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_THETA), " 32");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_PHI), " 48");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_PROP), " RHO     ");
        EXPECT_TRUE(d.get_checked(IDC_INTEGRATION_PROP));
        EXPECT_FALSE(d.get_checked(IDC_INTEGRATION_IAS));
        EXPECT_EQ(d.get_text(IDC_IAS_TOLERANCE), "0.0005");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_TOLERANCE), "0.0005");
        EXPECT_EQ(d.get_text(IDC_CLUSTER_RADIUS), "10.00");
        EXPECT_EQ(d.get_text(IDC_STEP_FACTOR), "0.0150");
        EXPECT_EQ(d.get_text(IDC_IAS_FILE), "c2.ias");
        for (int id : {IDC_IAS_FILE, IDC_IAS_SAVE, IDC_IAS_TOLERANCE})
            EXPECT_FALSE(d.is_enabled(id)) << id;
        for (int id : {IDC_INTEGRATION_PROPERTY, IDC_INTEGRATION_TOLERANCE, IDC_IAS_OPEN})
            EXPECT_TRUE(d.is_enabled(id)) << id;

        // "IAS" turns the surface controls on and the integration ones off.
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_IAS, true));
        for (int id : {IDC_IAS_FILE, IDC_IAS_SAVE, IDC_IAS_TOLERANCE})
            EXPECT_TRUE(d.is_enabled(id)) << id;
        for (int id : {IDC_INTEGRATION_PROPERTY, IDC_INTEGRATION_TOLERANCE, IDC_IAS_READ_LIST, IDC_IAS_OPEN})
            EXPECT_FALSE(d.is_enabled(id)) << id;
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_FALSE(d.get_checked(IDC_INTEGRATION_IAS));
        EXPECT_FALSE(d.is_enabled(IDC_IAS_SAVE));
        EXPECT_TRUE(d.is_enabled(IDC_IAS_OPEN));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    EXPECT_EQ(ui_->command_menu_state, 1);
}

TEST_F(IntegrationDialogTest, ListButtonsMoveAtomsBetweenTheLists)
{
    when_open([](Dialog& d) {
        EXPECT_TRUE(d.user_select(IDC_INTEGRATION_ATOMS, 1));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_RIGHT));
        ASSERT_EQ(d.get_item_count(IDC_INTEGRATION_SELECTED), 1);
        // (I3,2X,A6,4X,A,4X,F16.4,2X,F8.3): no surface and no result known yet.
        EXPECT_EQ(d.get_item_text(IDC_INTEGRATION_SELECTED, 0), "  2  C2" + std::string(39, ' '));
        EXPECT_EQ(d.get_item_count(IDC_INTEGRATION_ATOMS), 1);
        // "<<" without a selected line changes nothing.
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_LEFT));
        EXPECT_EQ(d.get_item_count(IDC_INTEGRATION_SELECTED), 1);
        EXPECT_TRUE(d.user_select(IDC_INTEGRATION_SELECTED, 0));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_LEFT));
        EXPECT_EQ(d.get_item_count(IDC_INTEGRATION_SELECTED), 0);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_RIGHT));
        EXPECT_EQ(d.get_item_count(IDC_INTEGRATION_SELECTED), 2);
        EXPECT_EQ(d.get_item_count(IDC_INTEGRATION_ATOMS), 0);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_LEFT));
        EXPECT_EQ(d.get_item_count(IDC_INTEGRATION_ATOMS), 2);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
}

TEST_F(IntegrationDialogTest, BoxesThatCannotBeUsedAreRefusedWithTheirNameAndLimits)
{
    struct Case {
        const char* name;
        bool surfaces;
        int id;
        const char* text;
        const char* refusal;  // what the message says after the box reading text
    };
    const Case cases[] = {
        {"cluster radius not a number", false, IDC_CLUSTER_RADIUS, "abc",
         "\"Cluster radius around every atom\" takes a number from 1 to 100 (Angstrom)."},
        {"blank integration tolerance", false, IDC_INTEGRATION_TOLERANCE, "",
         "\"Integration tolerance\" takes a number from 0.000001 to 0.1."},
        {"theta points the rule does not know", false, IDC_INTEGRATION_THETA, "  5",
         "takes one of the sizes 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 40, 48, 54, 64, 96."},
        {"phi points beyond the rules", false, IDC_INTEGRATION_PHI, "128",
         "\"Phi points\" takes one of the sizes 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 40, 48, 54, 64, "
         "96, 120."},
        {"surface grid below the fit", true, IDC_INTEGRATION_THETA, "  2", "takes a whole number from 4 to 96."},
        {"surface grid past the table", true, IDC_INTEGRATION_PHI, "128",
         "\"Phi points\" takes a whole number from 6 to 120."},
        {"surface grid the integration cannot take", true, IDC_INTEGRATION_PHI, " 80",
         "\"Phi points\" takes one of the sizes 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 40, 48, 54, 64, "
         "96, 120."},
        {"odd surface grid", true, IDC_INTEGRATION_THETA, "  9", "\"Theta points\" takes one of the sizes 4, 6, 8,"},
        {"surface tolerance not a number", true, IDC_IAS_TOLERANCE, "x",
         "takes a number from 0.000001 to 0.1 (Angstrom)."},
        {"negative cluster radius", true, IDC_CLUSTER_RADIUS, "-1.0",
         "\"Cluster radius around every atom\" takes a number from 1 to 100 (Angstrom)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_->answers.messages.clear();
        when_open([&c](Dialog& d) {
            EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_RIGHT));
            if (c.surfaces) {
                EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_IAS, true));
            }
            EXPECT_TRUE(d.user_set_text(c.id, c.text));
            EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
            EXPECT_TRUE(d.is_enabled(IDC_INTEGRATION_START));
            EXPECT_TRUE(d.is_enabled(IDC_INTEGRATION_EXIT));
            EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
        });
        run_integration_dialog();
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].rfind(BOX_ERROR + "\n\n", 0), 0u) << messages()[0];
        EXPECT_NE(messages()[0].find(c.refusal), std::string::npos) << messages()[0];
    }
    EXPECT_EQ(session().surfaces.ias_present[1], 0);
    EXPECT_FALSE(fs::exists(directory_ / "c2.ias"));
}

// A step factor outside its limits is refused with them, never cut to them.
TEST_F(IntegrationDialogTest, StepFactorOutsideItsLimitsIsRefused)
{
    when_open([](Dialog& d) {
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_IAS, true));
        EXPECT_TRUE(d.user_set_text(IDC_IAS_FILE, "x.ias"));
        BasinJobRequest request;
        request.step_factor = 0.05;
        for (const auto& [typed, read] : {std::pair{"0.5", false}, {"0.00001", false}, {"0.02", true}}) {
            EXPECT_TRUE(d.user_set_text(IDC_STEP_FACTOR, typed));
            EXPECT_EQ(read_integration_request(d, request), read) << typed;
            EXPECT_EQ(d.get_text(IDC_STEP_FACTOR), typed);
        }
        EXPECT_DOUBLE_EQ(request.step_factor, 0.02);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0],
              BOX_ERROR + "\n\n\"Gradient trajectory increment factor\" takes a number from 0.0001 to 0.1.");
}

TEST_F(IntegrationDialogTest, SurfacesAreWrittenReadBackAndIntegrated)
{
    session().critical_points.cp_count = 2;  // the user's search results
    const double r_cut = session().settings.calculation.rCut;
    when_open([this](Dialog& d) {
        compute_surfaces(d);
        EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
        EXPECT_TRUE(fs::exists(directory_ / "pair.ias"));
        EXPECT_EQ(session().surfaces.ias_present[1], 1);
        EXPECT_EQ(session().surfaces.ias_present[2], 1);
        EXPECT_EQ(d.get_item_text(IDC_INTEGRATION_SELECTED, 0).substr(0, 16), "  1  C1        *");
        EXPECT_TRUE(d.get_checked(IDC_INTEGRATION_PROP));
        EXPECT_FALSE(d.get_checked(IDC_INTEGRATION_IAS));
        EXPECT_TRUE(d.is_enabled(IDC_INTEGRATION_START));
        EXPECT_EQ(session().model.atoms.atom_count, 2);  // the cluster is restored

        // The file read back: its grid shows in the point boxes.
        ui_->answers.file_answers.push_back((directory_ / "pair.ias").string());
        EXPECT_TRUE(d.user_set_text(IDC_INTEGRATION_THETA, " 32"));
        EXPECT_TRUE(d.user_click(IDC_IAS_OPEN));
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_THETA), "  8");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_PHI), "  6");
        ASSERT_EQ(d.get_item_count(IDC_IAS_READ_LIST), 1);
        EXPECT_EQ(d.get_item_text(IDC_IAS_READ_LIST, 0), (directory_ / "pair.ias").string());
        // The one-line list has no scroll bar to cover its line, and the
        // whole path shows over it.
        const auto* list = qobject_cast<QListWidget*>(d.get_control_widget(IDC_IAS_READ_LIST));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(list->toolTip().toStdString(), (directory_ / "pair.ias").string());
        EXPECT_LE(list->visualItemRect(list->item(0)).height(), list->viewport()->height());

        // Volumes of both basins.
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
    const BasinIntegrationResults& results = session().basin_results;
    EXPECT_GT(results.basin_volume[1], 10.0);
    EXPECT_GT(results.basin_volume[2], 10.0);
    EXPECT_EQ(results.basin_property_integral[1], 0.0);

    const std::vector<std::string> lines = pane_lines();
    auto has = [&lines](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    EXPECT_TRUE(has(" INTEGRATED PROPERTY WITHIN ATOMIC BASIN"));
    // (2X,' num  atom',7X,A9,5X,'CPU time (sec)')
    EXPECT_TRUE(has("   num  atom        VOLUME       CPU time (sec)"));
    EXPECT_TRUE(has("  ---------------------------------------------"));
    int rows = 0, totals = 0;
    for (const std::string& line : lines) {
        rows += line.rfind("    1   C1    ", 0) == 0 || line.rfind("    2   C2    ", 0) == 0;
        totals += line.rfind("    TOTAL   ", 0) == 0;
    }
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(totals, 1);

    // Closing drops the surface search's points, not the user's.
    EXPECT_EQ(session().critical_points.cp_count, 2);
    EXPECT_EQ(session().surface_critical_points.cp_count, 0);
    EXPECT_EQ(session().settings.calculation.rCut, r_cut);
    EXPECT_EQ(ui_->command_menu_state, 1);
}

TEST_F(IntegrationDialogTest, CancelRestoresTheClusterAndKeepsTheSearchResults)
{
    session().critical_points.cp_count = 2;
    session().model.atoms.subset_mask[2] = 0;
    // Cancel confirmed at the first look while the progress dialog is up.
    bool cancelled = false;
    ui_->on_pump = [this, &cancelled] {
        if (ui_->progress_open) {
            cancelled = true;
            job_control().job_running = false;
        }
    };
    when_open([this](Dialog& d) {
        compute_surfaces(d);
        EXPECT_TRUE(d.is_enabled(IDC_INTEGRATION_START));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
    EXPECT_EQ(session().model.atoms.atom_count, 2);
    EXPECT_EQ(session().model.atoms.subset_mask[2], 0);
    EXPECT_EQ(session().critical_points.cp_count, 2);
    EXPECT_EQ(session().surfaces.ias_present[1], 0);
    EXPECT_FALSE(ui_->progress_open);
}

// A surface job cancelled part-way leaves the surfaces file as it was: the
// surfaces it held (of both atoms, from the run before) all stay, byte for
// byte, and the message says so.  A job that ends writes every surface the
// file held besides its own.
TEST_F(IntegrationDialogTest, ACancelledSurfaceJobLeavesTheSurfacesFileAsItWas)
{
    bool second_run = false;
    ui_->on_pump = [&] {
        if (second_run && ui_->progress_open && session().surfaces.ias_present[1] == 1)
            job_control().job_running = false;
    };
    std::string before;
    when_open([&](Dialog& d) {
        compute_surfaces(d);
        before = file_text(directory_ / "pair.ias");
        ASSERT_FALSE(before.empty());
        // Again for both atoms, C1 first: stopped once C1's surface is done.
        session().surfaces.ias_present.fill(0);
        second_run = true;
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_IAS, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    EXPECT_EQ(file_text(directory_ / "pair.ias"), before);
    const std::string listing = file_text(directory_ / listing_file_name());
    EXPECT_NE(listing.find("pair.ias is left as it was"), std::string::npos) << listing;
}

// After a run cancelled in its second atom the list shows the first atom's
// new volume and nothing for the second: neither the zero of the cancelled
// atom nor its volume from the earlier run at another grid.  The listing
// says what grid and tolerances each run's results were computed with.
TEST_F(IntegrationDialogTest, ACancelledRunLeavesOnlyItsOwnResultsInTheList)
{
    const BasinIntegrationResults& results = session().basin_results;
    bool second_run = false;
    ui_->on_pump = [&] {
        if (second_run && ui_->progress_open && results.basin_volume[2] == 0.0)
            job_control().job_running = false;
    };
    std::vector<std::string> first, second;
    when_open([&](Dialog& d) {
        compute_surfaces(d);
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_set_text(IDC_INTEGRATION_THETA, "  8"));
        EXPECT_TRUE(d.user_set_text(IDC_INTEGRATION_PHI, "  6"));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        for (int k = 0; k < d.get_item_count(IDC_INTEGRATION_SELECTED); ++k)
            first.push_back(d.get_item_text(IDC_INTEGRATION_SELECTED, k));
        second_run = true;
        // More points than the surfaces' grid: directions between its rays.
        EXPECT_TRUE(d.user_set_text(IDC_INTEGRATION_THETA, " 16"));
        EXPECT_TRUE(d.user_set_text(IDC_INTEGRATION_PHI, " 12"));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        for (int k = 0; k < d.get_item_count(IDC_INTEGRATION_SELECTED); ++k)
            second.push_back(d.get_item_text(IDC_INTEGRATION_SELECTED, k));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    // (I3,2X,A6,4X,A,4X,F16.4,2X,F8.3): the volume in the last eight places.
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    for (const std::string& line : first)
        EXPECT_GT(std::stod(line.substr(line.size() - 8)), 10.0) << line;
    EXPECT_GT(std::stod(second[0].substr(second[0].size() - 8)), 10.0) << second[0];
    EXPECT_NE(second[0], first[0]);  // computed again at the finer grid
    EXPECT_EQ(second[1], "  2  C2        *" + std::string(30, ' '));
    EXPECT_EQ(results.basin_volume[2], 0.0);  // what the cancelled atom left

    std::ifstream listing(directory_ / listing_file_name());
    std::string line;
    std::vector<std::string> grids;
    while (std::getline(listing, line))
        if (line.find("Computed with") != std::string::npos)
            grids.push_back(line);
    ASSERT_EQ(grids.size(), 3u);
    EXPECT_EQ(grids[0],
              "  Computed with theta x phi =   8 x   6, cluster radius =   4.00 Ang., IAS radius tolerance = "
              "0.00050 Ang., increment factor = 0.0150");
    EXPECT_EQ(grids[2].substr(0, 39), "  Computed with theta x phi =  16 x  12");
}

// A model loaded again shows no result of the runs before it.
TEST_F(IntegrationDialogTest, ALoadLeavesNoResultOfTheModelBefore)
{
    when_open([this](Dialog& d) {
        compute_surfaces(d);
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        ASSERT_EQ(d.get_item_count(IDC_INTEGRATION_SELECTED), 2);
        EXPECT_NE(d.get_item_text(IDC_INTEGRATION_SELECTED, 0).find('.'), std::string::npos);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    ui_->answers.message_answers.push_back(MessageAnswer::no);  // no cluster file
    ASSERT_TRUE(load_structure_file()) << ui_->answers.message_log();
    when_open([](Dialog& d) {
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_RIGHT));
        ASSERT_EQ(d.get_item_count(IDC_INTEGRATION_SELECTED), 2);
        EXPECT_EQ(d.get_item_text(IDC_INTEGRATION_SELECTED, 0), "  1  C1" + std::string(39, ' '));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
}

namespace {

// The volume column of a line of the selected list, blank when none shows.
std::string volume_of(const std::string& line)
{
    return line.size() >= 8 ? line.substr(line.size() - 8) : "";
}

std::vector<std::string> selected_lines(Dialog& d)
{
    std::vector<std::string> lines;
    for (int k = 0; k < d.get_item_count(IDC_INTEGRATION_SELECTED); ++k)
        lines.push_back(d.get_item_text(IDC_INTEGRATION_SELECTED, k));
    return lines;
}

}  // namespace

// Surfaces and volumes at 8 x 6, then surfaces again at 12 x 8 cancelled
// once C1's is done: C1 shows its new surface without the volume of the old
// one, C2 neither surface nor volume, the lines under the lists say so, and
// Start agrees with the list: it refuses C2 and integrates C1 alone.
TEST_F(IntegrationDialogTest, AfterACancelledSurfaceRunTheListAndStartAgreeWithTheSurfacesHeld)
{
    const InteratomicSurfaceTable& table = session().surfaces;
    bool second_run = false;
    ui_->on_pump = [&] {
        if (second_run && ui_->progress_open && table.ias_theta_count == 12 && table.ias_present[1] == 1)
            job_control().job_running = false;
    };
    when_open([&](Dialog& d) {
        compute_surfaces(d);
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_SURFACES_HELD),
                  "Surfaces held: 2 atoms, theta x phi =   8 x   6, cluster radius 4.00 Ang.");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_VALUES_GRID), "Values shown: none");
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        for (const std::string& line : selected_lines(d))
            EXPECT_GT(std::stod(volume_of(line)), 10.0) << line;
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_VALUES_GRID),
                  "Values shown: Volume at theta x phi =   8 x   6, cluster radius 4.00 Ang.");

        second_run = true;
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_IAS, true));
        EXPECT_TRUE(d.user_set_text(IDC_INTEGRATION_THETA, " 12"));
        EXPECT_TRUE(d.user_set_text(IDC_INTEGRATION_PHI, "  8"));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        second_run = false;
        ASSERT_EQ(table.ias_present[1], 1);
        ASSERT_EQ(table.ias_present[2], 0);
        EXPECT_EQ(selected_lines(d), (std::vector<std::string>{"  1  C1        *" + std::string(30, ' '),
                                                               "  2  C2" + std::string(39, ' ')}));
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_SURFACES_HELD),
                  "Surfaces held: 1 atom, theta x phi =  12 x   8, cluster radius 4.00 Ang.");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_VALUES_GRID), "Values shown: none");

        // Start over both: C2 has no surface, as the list shows.
        ui_->answers.messages.clear();
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].rfind("Error!: No interatomic surface for C2.", 0), 0u) << messages()[0];
        ui_->answers.messages.clear();
        EXPECT_TRUE(d.user_select(IDC_INTEGRATION_SELECTED, 1));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_LEFT));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
        ASSERT_EQ(selected_lines(d).size(), 1u);
        EXPECT_GT(std::stod(volume_of(selected_lines(d)[0])), 10.0) << selected_lines(d)[0];
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_VALUES_GRID),
                  "Values shown: Volume at theta x phi =  12 x   8, cluster radius 4.00 Ang.");
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
}

// Reopened, the dialog offers the grid and cluster radius the surfaces were
// made with, so Start gives the volumes of the first opening exactly.
TEST_F(IntegrationDialogTest, ReopenedItIntegratesAtTheGridAndRadiusOfTheSurfacesHeld)
{
    std::vector<std::string> first;
    when_open([&](Dialog& d) {
        compute_surfaces(d);
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        first = selected_lines(d);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(session().settings.calculation.rCut, 10.0);  // restored at the close

    when_open([&](Dialog& d) {
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_THETA), "  8");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_PHI), "  6");
        EXPECT_EQ(d.get_text(IDC_CLUSTER_RADIUS), " 4.00");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_SURFACES_HELD),
                  "Surfaces held: 2 atoms, theta x phi =   8 x   6, cluster radius 4.00 Ang.");
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_RIGHT));
        EXPECT_EQ(selected_lines(d), first);  // the values of the same surfaces
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        EXPECT_EQ(selected_lines(d), first);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
    const std::string listing = file_text(directory_ / listing_file_name());
    EXPECT_NE(listing.find("  Computed with theta x phi =   8 x   6, cluster radius =   4.00 Ang.,"),
              std::string::npos);
    EXPECT_NE(listing.find(
                  "\n  Over the surfaces of theta x phi =   8 x   6; Simpson cells on their rays, cut in four up to 3 "
                  "times where the surface jumps or bends\n"),
              std::string::npos)
        << listing;
}

// Surfaces made at two cluster radii are said to be so, and one run does
// not sum their basins.  A file closes with the settings its surfaces were
// made with; one without them (written before files were closed so) leaves
// the radius unknown.  A model loaded again holds none.
TEST_F(IntegrationDialogTest, SurfacesOfDifferentOrUnknownRadiiAreSaidToBeSo)
{
    when_open([&](Dialog& d) {
        compute_surfaces(d);
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_IAS, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_LEFT));
        EXPECT_TRUE(d.user_select(IDC_INTEGRATION_ATOMS, 1));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_RIGHT));
        EXPECT_TRUE(d.user_set_text(IDC_CLUSTER_RADIUS, " 5.00"));
        EXPECT_TRUE(d.user_set_text(IDC_IAS_FILE, (directory_ / "c2.ias").string()));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
    when_open([&](Dialog& d) {
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_THETA), "  8");
        EXPECT_EQ(d.get_text(IDC_CLUSTER_RADIUS), "10.00");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_SURFACES_HELD),
                  "Surfaces held: 2 atoms, theta x phi =   8 x   6, cluster radii 4.00 to 5.00 Ang.");
        // Each basin is integrated in its surface's cluster: not in one run.
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_RIGHT));
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find("Error!: The surfaces of the selected atoms were made with other cluster radii, "
                                     "IAS radius tolerances or increment factors (C1 4.00 Ang., 0.00050 Ang., 0.0150, "
                                     "C2 5.00 Ang., 0.00050 Ang., 0.0150)"),
                  std::string::npos)
            << messages()[0];
        EXPECT_EQ(session().basin_results.basin_volume[1], 0.0);
        ui_->answers.messages.clear();
        // The first file read back: it says both were made at 4.00.
        ui_->answers.file_answers.push_back((directory_ / "pair.ias").string());
        EXPECT_TRUE(d.user_click(IDC_IAS_OPEN));
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_SURFACES_HELD),
                  "Surfaces held: 2 atoms, theta x phi =   8 x   6, cluster radius 4.00 Ang.");
        EXPECT_EQ(d.get_text(IDC_CLUSTER_RADIUS), " 4.00");
        EXPECT_FALSE(d.is_enabled(IDC_CLUSTER_RADIUS));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
    // The same file as an older build wrote it: its blocks alone.
    const std::string closed = file_text(directory_ / "pair.ias");
    {
        std::ofstream out(directory_ / "older.ias", std::ios::binary);
        out << blocks_alone(closed, 8, 6, 2);
    }
    ui_->answers.message_answers.push_back(MessageAnswer::no);  // no cluster file
    ASSERT_TRUE(load_structure_file()) << ui_->answers.message_log();
    when_open([this](Dialog& d) {
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_THETA), " 32");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_PHI), " 48");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_SURFACES_HELD), "Surfaces held: none");
        ui_->answers.file_answers.push_back((directory_ / "older.ias").string());
        EXPECT_TRUE(d.user_click(IDC_IAS_OPEN));
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_THETA), "  8");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_SURFACES_HELD),
                  "Surfaces held: 2 atoms, theta x phi =   8 x   6, cluster radius unknown (read from a file)");
        EXPECT_TRUE(d.is_enabled(IDC_CLUSTER_RADIUS));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
}

namespace {

// The values of the selected list's property column (F16.4 from its 21st
// character), blank where none shows.
std::vector<std::string> integrals_of(Dialog& d)
{
    std::vector<std::string> values;
    for (const std::string& line : selected_lines(d))
        values.push_back(line.size() >= 36 ? trimmed(line.substr(20, 16)) : "");
    return values;
}

std::vector<std::string> listing_lines_with(const fs::path& listing, const std::string& part)
{
    std::ifstream in(listing);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    return found;
}

}  // namespace

// Surfaces made in a 4 A cluster with their own tolerance and step, read
// back from their file after the model was loaded again, integrated in one
// opening of the dialog for d2RHO and in the next for -d2RHO: both in the
// surfaces' cluster (the program's rCut is 10 A), so the integrals are
// exact negatives, and the listing names what the surfaces were made with.
TEST_F(IntegrationDialogTest, SurfacesReadBackAreIntegratedInTheirOwnClusterInEveryOpening)
{
    // d2RHO over the surfaces as they were computed: read back, they give
    // the same integrals to the last bit.
    session().selection.property_code = 8;
    session().selection.laplacian_sign = 1;
    std::vector<double> computed;
    when_open([&](Dialog& d) {
        compute_surfaces(d, "0.0010", "0.0200");
        EXPECT_TRUE(d.get_checked(IDC_INTEGRATION_PROP));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        computed = {session().basin_results.basin_property_integral[1],
                    session().basin_results.basin_property_integral[2]};
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    ui_->answers.message_answers.push_back(MessageAnswer::no);  // no cluster file
    ASSERT_TRUE(load_structure_file()) << ui_->answers.message_log();
    ui_->answers.messages.clear();
    ASSERT_EQ(session().settings.calculation.rCut, 10.0);

    PropertySelection& selection = session().selection;
    selection.property_code = 8;
    bool full_bar_seen = false;
    ui_->on_pump = [&] { full_bar_seen = full_bar_seen || (ui_->progress_open && ui_->last_percent == 100); };
    std::vector<double> integrals[2];
    for (int sign : {1, -1}) {
        SCOPED_TRACE(sign);
        selection.laplacian_sign = sign;
        full_bar_seen = false;
        when_open([&](Dialog& d) {
            ui_->answers.file_answers.push_back((directory_ / "pair.ias").string());
            EXPECT_TRUE(d.user_click(IDC_IAS_OPEN));
            EXPECT_EQ(d.get_text(IDC_CLUSTER_RADIUS), " 4.00");
            EXPECT_FALSE(d.is_enabled(IDC_CLUSTER_RADIUS));
            EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_RIGHT));
            EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
            const std::string name = sign > 0 ? "d2RHO" : "-d2RHO";
            EXPECT_EQ(d.get_text(IDC_INTEGRATION_VALUES_GRID),
                      "Values shown: " + name + " at theta x phi =   8 x   6, cluster radius 4.00 Ang.");
            EXPECT_EQ(d.get_text(IDC_INTEGRATION_VALUES_HEADING),
                      std::string(16 - name.size(), ' ') + name + "    Volume");
            EXPECT_EQ(integrals_of(d).size(), 2u);
            EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
        });
        run_integration_dialog();
        EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
        EXPECT_TRUE(full_bar_seen);  // the bar was full while the window was looked at
        // Outside the beta sphere "Prop" shows the integral so far in every
        // phase, the surface's rays traced included: never the zero it began at.
        bool outside = false;
        int zeros = 0, props = 0;
        for (const ProgressCall& call : ui_->progress_calls) {
            if (call.kind == ProgressCall::open || call.kind == ProgressCall::title)
                outside = call.text.find("outside BETA sphere") != std::string::npos;
            if (outside && call.kind == ProgressCall::line && call.number == 3) {
                ++props;
                zeros += call.text == "Prop =  0.00000";
            }
        }
        EXPECT_GT(props, 0);
        EXPECT_EQ(zeros, 0);
        ui_->progress_calls.clear();
        integrals[sign > 0 ? 0 : 1] = {session().basin_results.basin_property_integral[1],
                                       session().basin_results.basin_property_integral[2]};
    }
    for (int a = 0; a < 2; ++a) {
        EXPECT_NE(integrals[0][a], 0.0);
        EXPECT_EQ(integrals[0][a], computed[a]) << a;
        EXPECT_EQ(integrals[1][a], -integrals[0][a]) << a;
    }
    const std::vector<std::string> runs =
        listing_lines_with(directory_ / listing_file_name(), "Computed with theta x phi =   8 x   6");
    ASSERT_EQ(runs.size(), 2u);  // the two integrals (the load began a new listing)
    for (const std::string& line : runs)
        EXPECT_EQ(line,
                  "  Computed with theta x phi =   8 x   6, cluster radius =   4.00 Ang., IAS radius tolerance = "
                  "0.00100 Ang., increment factor = 0.0200");
}

// Surfaces read from a file that does not record their settings: Start
// asks whether they were made in the box's cluster, and from then on the
// answer is kept with them, so the next opening integrates them alike.
TEST_F(IntegrationDialogTest, AFileWithoutItsSettingsAsksForTheClusterRadiusOnce)
{
    when_open([&](Dialog& d) {
        compute_surfaces(d);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    const std::string closed = file_text(directory_ / "pair.ias");
    {
        std::ofstream out(directory_ / "older.ias", std::ios::binary);
        out << blocks_alone(closed, 8, 6, 2);
    }
    ui_->answers.message_answers.push_back(MessageAnswer::no);  // no cluster file
    ASSERT_TRUE(load_structure_file()) << ui_->answers.message_log();
    ui_->answers.messages.clear();
    std::vector<std::string> first;
    when_open([&](Dialog& d) {
        ui_->answers.file_answers.push_back((directory_ / "older.ias").string());
        EXPECT_TRUE(d.user_click(IDC_IAS_OPEN));
        EXPECT_EQ(d.get_text(IDC_CLUSTER_RADIUS), "10.00");
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_RIGHT));
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_set_text(IDC_CLUSTER_RADIUS, " 4.00"));
        ui_->answers.message_answers.push_back(MessageAnswer::no);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0],
                  "Question: The surface file does not record what the surfaces of C1, C2 were made with (a file "
                  "written before it did).\n\nIntegrate in a cluster of 4.00 Ang. (\"Cluster radius around every "
                  "atom\"), taking the IAS radius tolerance 0.0005 Ang. and the increment factor 0.0150 as they were "
                  "made with, and keep these with the surfaces?");
        EXPECT_EQ(session().basin_results.basin_volume[1], 0.0);  // answered no: nothing done
        ui_->answers.message_answers.push_back(MessageAnswer::yes);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        EXPECT_EQ(messages().size(), 2u);
        first = selected_lines(d);
        EXPECT_GT(session().basin_results.basin_volume[1], 10.0);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    ui_->answers.messages.clear();
    when_open([&](Dialog& d) {
        EXPECT_EQ(d.get_text(IDC_CLUSTER_RADIUS), " 4.00");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_SURFACES_HELD),
                  "Surfaces held: 2 atoms, theta x phi =   8 x   6, cluster radius 4.00 Ang.");
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_ALL_RIGHT));
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        EXPECT_EQ(selected_lines(d), first);
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
    EXPECT_EQ(
        listing_lines_with(directory_ / listing_file_name(), "from a file that does not record their settings").size(),
        2u);
}

// The point lists offer in each mode only what Start takes there, and the
// value columns are headed by what they hold.
TEST_F(IntegrationDialogTest, TheListsOfferWhatStartTakesAndTheColumnsAreNamed)
{
    when_open([](Dialog& d) {
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_VALUES_HEADING), std::string(13, ' ') + "RHO    Volume");
        EXPECT_TRUE(d.user_set_text(IDC_INTEGRATION_THETA, " 40"));
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_IAS, true));
        ASSERT_EQ(d.get_item_count(IDC_INTEGRATION_THETA), 21);
        EXPECT_EQ(d.get_item_text(IDC_INTEGRATION_THETA, 0), "  4");
        ASSERT_EQ(d.get_item_count(IDC_INTEGRATION_PHI), 21);
        EXPECT_EQ(d.get_item_text(IDC_INTEGRATION_PHI, 0), "  6");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_THETA), " 40");  // what the box showed stays
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_PHI), " 48");
        // Every size offered is one Start takes.
        BasinJobRequest request;
        EXPECT_TRUE(d.user_set_text(IDC_IAS_FILE, "x.ias"));
        for (int k = 0; k < d.get_item_count(IDC_INTEGRATION_THETA); ++k) {
            EXPECT_TRUE(d.user_select(IDC_INTEGRATION_THETA, k));
            EXPECT_TRUE(read_integration_request(d, request)) << d.get_text(IDC_INTEGRATION_THETA);
        }
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_PROP, true));
        ASSERT_EQ(d.get_item_count(IDC_INTEGRATION_THETA), 22);
        EXPECT_EQ(d.get_item_text(IDC_INTEGRATION_THETA, 0), "  2");
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_THETA), " 96");
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    EXPECT_TRUE(messages().empty()) << ui_->answers.message_log();
}

// Volumes of both atoms, then the same run again over the same surfaces
// stopped in C1: C2, which it did not reach, keeps its volume; C1's is
// dropped (its result was zeroed when its integration began), and the pane
// and the listing say so.
TEST_F(IntegrationDialogTest, ARunStoppedOverTheSameSurfacesKeepsTheValuesItDidNotReplace)
{
    bool second_run = false;
    ui_->on_pump = [&] {
        if (second_run && ui_->progress_open)
            job_control().job_running = false;
    };
    std::vector<std::string> first, second;
    when_open([&](Dialog& d) {
        compute_surfaces(d);
        EXPECT_TRUE(d.user_set_checked(IDC_INTEGRATION_VOLUME, true));
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        first = selected_lines(d);
        second_run = true;
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_START));
        second_run = false;
        second = selected_lines(d);
        EXPECT_EQ(d.get_text(IDC_INTEGRATION_VALUES_GRID),
                  "Values shown: Volume at theta x phi =   8 x   6, cluster radius 4.00 Ang.");
        EXPECT_TRUE(d.user_click(IDC_INTEGRATION_EXIT));
    });
    run_integration_dialog();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_GT(std::stod(volume_of(first[1])), 10.0) << first[1];
    EXPECT_EQ(second[0], "  1  C1        *" + std::string(30, ' '));
    EXPECT_EQ(second[1], first[1]);
    const std::string said = " Values kept from before: C2.  Values dropped: C1 (its integration was stopped).";
    EXPECT_EQ(listing_lines_with(directory_ / listing_file_name(), "Values kept").size(), 1u);
    EXPECT_NE(file_text(directory_ / listing_file_name()).find(said), std::string::npos);
    const std::vector<std::string> lines = pane_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end());
}
