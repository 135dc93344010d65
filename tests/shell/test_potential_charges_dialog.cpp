// The "Generate potential-derived charges" dialog as the user drives it:
// the default boxes and array, typing array values in a row, refused boxes
// that keep the dialog open, and a fit run by "Generate".
#include "keldana/shell/potential_charges_dialog.h"

#include "common/qt/dialog.h"
#include "common/scripted_ui.h"
#include "keldana/loader/model_loader.h"
#include "keldana/loader/property_stores.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/properties/potential_charges.h"
#include "keldana/resources/charges_dialog_resource.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QPixmap>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Schedules `actions` on a zero-delay single-shot timer, so they run only once the next modal
// dialog's event loop is spinning; call it before the `run_...` that opens the dialog. If the
// actions leave the dialog open, the failure is recorded and the dialog is ended with Cancel so
// the modal run still returns.
void when_open(std::function<void(Dialog&)> actions)
{
    QTimer::singleShot(0, [actions] {
        Dialog* dialog = topmost_dialog();
        ASSERT_NE(dialog, nullptr);
        actions(*dialog);
        if (dialog->is_open()) {
            ADD_FAILURE() << "the dialog was left open";
            dialog->end(IDC_CHARGES_CANCEL);
        }
    });
}

// Each test runs in a fresh temporary directory holding copies of the cyanogen example files, with
// that model loaded and the report output open; TearDown closes the report, restores the previous
// working directory and deletes the temporary one.
class PotentialChargesDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kd_charges_dialog_XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX of `pattern` in place, so after the call the buffer
        // names the created directory; a null return stops the setup.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        fs::current_path(directory_);
        RunSettings& settings = session().settings;
        // Defaults go in before the load and again after it, so every test starts from default
        // calculation settings whatever the loaded file set.
        settings.calculation = CalculationSettings{};
        apply_default_calculation_settings(settings.calculation);
        settings.file_dialog.start_directory = KD_RUNTIME_DIR;
        settings.file_dialog.working_directory = directory_.string();
        settings.paths.wavefun_bank_path.clear();
        ASSERT_TRUE(open_report_output());
        const fs::path folder = fs::path(KD_SOURCE_DIR) / "examples" / "cyanogen";
        for (const char* name : {"cyanogen.kdn", "gspace.cls"})
            fs::copy_file(folder / name, directory_ / name);
        settings.output_files.input_type = "kdn";
        settings.output_files.input_file_path = (directory_ / "cyanogen.kdn").string();
        settings.file_dialog.dialog_path = settings.output_files.input_file_path;
        settings.file_dialog.file_title = "cyanogen.kdn";
        ASSERT_TRUE(load_structure_file());
        apply_default_calculation_settings(settings.calculation);
        session().model.translations = ClusterTranslations{0, 0, 0, 0};
    }

    void TearDown() override
    {
        close_report_output();
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }

    // Scripted UI that records the messages shown and serves queued answers; the tests read it
    // through `ui_->answers`.
    ScopedScriptedUi ui_;
    fs::path previous_;
    fs::path directory_;
};

TEST_F(PotentialChargesDialogTest, OpensWithDefaultsAndTakesArrayValuesInARow)
{
    when_open([](Dialog& d) {
        EXPECT_EQ(d.get_resource_id(), IDD_POTENTIAL_CHARGES);
        EXPECT_EQ(d.get_text(IDC_CHARGES_GRID_POINTS), " 12");
        EXPECT_EQ(d.get_text(IDC_CHARGES_GRID_EDGE), " 11.0000");
        EXPECT_EQ(d.get_text(IDC_CHARGES_ENVELOPE), "  2.5000");
        ASSERT_EQ(d.get_item_count(IDC_CHARGES_ARRAY_LIST), 4);
        EXPECT_EQ(d.get_item_text(IDC_CHARGES_ARRAY_LIST, 2), "  3    1");  // image of atom 1
        EXPECT_EQ(d.get_item_text(IDC_CHARGES_ARRAY_LIST, 3), "  4    2");

        // Selecting row 1 copies its atom number into the atom box and leaves the value box empty.
        // Typing "7" rewrites that row and moves the selection on to row 2, which is what lets
        // values be typed in a row.
        ASSERT_TRUE(d.user_select(IDC_CHARGES_ARRAY_LIST, 1));
        EXPECT_EQ(d.get_text(IDC_CHARGES_ATOM_NUMBER), "  2");
        EXPECT_EQ(d.get_text(IDC_CHARGES_ARRAY_VALUE), "");
        ASSERT_TRUE(d.user_set_text(IDC_CHARGES_ARRAY_VALUE, "7"));
        EXPECT_EQ(d.get_item_text(IDC_CHARGES_ARRAY_LIST, 1), "  2    7");
        EXPECT_EQ(d.get_selected_index(IDC_CHARGES_ARRAY_LIST), 2);
        // Not a number yet: nothing changes.
        ASSERT_TRUE(d.user_set_text(IDC_CHARGES_ARRAY_VALUE, "x"));
        EXPECT_EQ(d.get_item_text(IDC_CHARGES_ARRAY_LIST, 1), "  2    7");
        d.user_click(IDC_CHARGES_CANCEL);
    });
    // Runs the dialog modally; the scheduled actions above drive it and press Cancel.
    run_potential_charges_dialog();
    // The array changes only when a fit reads the list.
    EXPECT_EQ(session().charge_class_array.class_value[2], 2);
}

// " 1" is below the range 2 to 21, so the first Generate shows one error and keeps the dialog
// open. The second Generate, with 6 points per edge, fits without closing the dialog; 6 × 6 × 6 =
// 216 grid points is what the report then shows.
TEST_F(PotentialChargesDialogTest, UnreadableBoxKeepsTheDialogOpenAndGenerateFits)
{
    when_open([this](Dialog& d) {
        d.user_set_text(IDC_CHARGES_GRID_POINTS, " 1");
        d.user_click(IDC_CHARGES_GENERATE);
        ASSERT_EQ(ui_->answers.messages.size(), 1u);
        EXPECT_EQ(ui_->answers.messages[0].text,
                  "Can not read data. Please, check data in boxes\n\n"
                  "\"Number of grid points per edge\" takes a whole number from 2 to 21.");
        EXPECT_EQ(ui_->answers.messages[0].caption, "Error!");
        EXPECT_TRUE(d.is_open());

        d.user_set_text(IDC_CHARGES_GRID_POINTS, "  6");
        d.user_set_text(IDC_CHARGES_ENVELOPE, "3.0");
        d.user_click(IDC_CHARGES_GENERATE);
        EXPECT_TRUE(d.is_open());
        d.user_click(IDC_CHARGES_CANCEL);
    });
    run_potential_charges_dialog();
    // The count is still one, so the successful Generate raised no message of its own.
    EXPECT_EQ(ui_->answers.messages.size(), 1u) << ui_->answers.message_log();
    EXPECT_EQ(session().charge_classes.class_count, 2);
    // The two class charges of the fitted model must cancel to within 1e-12.
    EXPECT_NEAR(session().charge_classes.charge[1] + session().charge_classes.charge[2], 0.0, 1e-12);
    bool reported = false;
    // rfind with position 0 is a starts-with test: it matches only if the report line begins with
    // the expected text.
    for (int k = 1; k <= text_pane_state().line_count; ++k)
        reported = reported || read_pane_line(k).rfind("    Number of grid points for V(r):  216", 0) == 0;
    EXPECT_TRUE(reported);
}

}  // namespace
