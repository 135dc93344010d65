// The critical-point search and bond-path dialogs as the user drives them:
// what they show, the page controls, the checks of typed boxes, the searches
// they start, STOP, Start Search and Cancel while a search runs, and the
// command states around them.
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/model_revision.h"
#include "keldana/loader/session.h"
#include "keldana/shell/bond_path_dialog.h"
#include "keldana/shell/cp_search_dialog.h"

#include "common/fortran_format.h"
#include "common/job_control.h"
#include "common/qt/dialog.h"
#include "common/scripted_ui.h"
#include "keldana/loader/model_loader.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/wavefunction_bank.h"
#include "keldana/resources/command_ids.h"
#include "keldana/resources/topology_dialogs.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/critical_point_list.h"
#include "support/shown_jobs.h"

#include <gtest/gtest.h>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Acts on the dialog once it is open; a dialog the actions leave open is a
// failure and is cancelled so that the test goes on.
void when_open(std::function<void(Dialog&)> actions)
{
    // A zero-delay single shot runs the lambda only when the event loop next turns, which here is
    // inside the run_..._dialog call that follows each when_open; actions is captured by value
    // because when_open has returned by then.
    QTimer::singleShot(0, [actions] {
        Dialog* dialog = topmost_dialog();
        // An ASSERT inside the lambda returns from the lambda only, not from the test body.
        ASSERT_NE(dialog, nullptr);
        actions(*dialog);
        // Ending the dialog lets the run call that opened it return, so later tests in the same
        // process still run.
        if (dialog->is_open()) {
            ADD_FAILURE() << "the dialog was left open";
            dialog->end(2);
        }
    });
}

// Two nitrogen atoms, 1.0976 Angstrom apart along x, and a third atom far
// away; spherical atoms in a 20 Angstrom cubic cell.
const char* MODEL = R"(Nitrogen molecule and a neon atom
  20.0000  20.0000  20.0000  90.0000  90.0000  90.0000
 3 0
N1          0.472560    0.500000    0.500000     1.000000
N2          0.527440    0.500000    0.500000     1.000000
Ne1         0.100000    0.100000    0.100000     1.000000
     0     2     0   X     0     0   Y          /* atom: N1     */
[He]2s2 2p3
     2
  3.0000
 1.000000 1.000000
                                  5.0000
                                  0.0000
     0     2     0   X     0     0   Y          /* atom: N2     */
[He]2s2 2p3
     2
  3.0000
 1.000000 1.000000
                                  5.0000
                                  0.0000
     0     2     0   X     0     0   Y          /* atom: Ne1    */
[He]2s2 2p6
     2
  3.0000
 1.000000 1.000000
                                  8.0000
                                  0.0000
Space group P1
NON                  /P
     X         Y         Z
END
)";

// Each test gets a fresh temporary directory holding the model file, the model loaded from it,
// session settings set field by field and a scripted UI that records messages, command states and
// pump callbacks.
class SearchDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp changes the working directory, so the old one is kept for TearDown to restore
        // before the directory is removed.
        previous_directory_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kd_cp_dialog_XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so the string must be writable and
        // afterwards names the created directory; a null return means nothing was created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        // Working inside the temporary directory keeps any files the loader or a search writes out
        // of other tests and removes them with remove_all.
        fs::current_path(directory_);
        {
            // The inner scope closes the stream, so the model text is flushed to disk before
            // load_structure_file reads it.
            std::ofstream out(directory_ / "n2.kdn");
            out << MODEL;
        }
        // The settings live in the session and outlive each test, so every field the loader reads
        // is set again here.
        RunSettings& settings = session().settings;
        settings.calculation = CalculationSettings{};
        apply_default_calculation_settings(settings.calculation);
        // The wavefunction bank is looked for from start_directory;
        // NoDialogWithoutAWavefunctionBank points it at the empty temporary directory to get the
        // not-found message.
        settings.file_dialog.start_directory = KD_RUNTIME_DIR;
        settings.file_dialog.working_directory = directory_.string();
        settings.file_dialog.dialog_path = (directory_ / "n2.kdn").string();
        settings.file_dialog.file_title = "n2.kdn";
        settings.paths.wavefun_bank_path.clear();
        settings.output_files.input_type = "kdn";
        settings.output_files.input_file_path = (directory_ / "n2.kdn").string();
        // Scripted answers are queued ahead of the message box that consumes them; this one
        // answers the loader's question with no.
        ui_->answers.message_answers.push_back(MessageAnswer::no);  // no cluster file
        // On failure the log of the messages shown during loading is printed.
        ASSERT_TRUE(load_structure_file()) << ui_->answers.message_log();
        // Applied again after the load so each test starts from the default calculation settings,
        // whatever loading set.
        apply_default_calculation_settings(settings.calculation);
        // Messages and command states from loading are dropped, so each test sees only those its
        // own actions produce.
        ui_->answers.messages.clear();
        ui_->enabled_commands.clear();
        // A fresh JobControl means no stop request left by an earlier test reaches this one.
        job_control() = JobControl{};
    }

    void TearDown() override
    {
        // The critical point list is session state; without the reset, a later test would start
        // with points found here.
        session().critical_points.cp_count = 0;
        fs::current_path(previous_directory_);
        fs::remove_all(directory_);
    }

    // Joins caption and text with ": ", so a message with detail compares as BOX_ERROR followed by
    // a blank line and the detail.
    std::vector<std::string> messages()
    {
        std::vector<std::string> texts;
        for (const ShownMessage& m : ui_->answers.messages)
            texts.push_back(m.caption + ": " + m.text);
        return texts;
    }

    ScopedScriptedUi ui_;
    fs::path previous_directory_;
    fs::path directory_;
};

const std::string BOX_ERROR = "Error!: Please, check data in boxes";

// Looks up the child page built from resource on the tab host and records a failure when there is
// none.
Dialog& page(Dialog& host, int resource)
{
    Dialog* p = host.get_page(resource);
    EXPECT_NE(p, nullptr);
    return *p;
}

// Tab order: "Atom-atom", "Point", "Ring/Cage", "Shell".
constexpr int POINT_TAB = 1, RING_TAB = 2, SHELL_TAB = 3;

}  // namespace

TEST_F(SearchDialogTest, OpensWithTheAtomsTheSettingsAndTheFirstPage)
{
    // Runs inside the dialog's event loop; the checks after run_critical_point_search_dialog see
    // the state after it closed.
    when_open([this](Dialog& d) {
        EXPECT_EQ(d.get_resource_id(), IDD_CP_SEARCH);
        // The same state reads 1 once the dialog has closed.
        EXPECT_EQ(ui_->command_menu_state, 0);  // commands greyed while it is open
        // (I3,2X,A8,2X,I2,2X,3F8.4)
        ASSERT_EQ(d.get_item_count(IDC_CP_ATOM_LIST), 3);
        // Worked: atom 1 as I3 is "  1", then 2X, "N1" padded to A8, 2X, the I2 field " 1", 2X,
        // and x 0.472560 as F8.4 "  0.4726" followed by the two 0.5000 columns.
        EXPECT_EQ(d.get_item_text(IDC_CP_ATOM_LIST, 0), "  1  N1         1    0.4726  0.5000  0.5000");
        EXPECT_EQ(d.get_item_text(IDC_CP_ATOM_LIST, 2), "  3  Ne1        1    0.1000  0.1000  0.1000");
        EXPECT_EQ(d.get_text(IDC_CP_PROPERTY), " RHO     ");
        EXPECT_EQ(d.get_text(IDC_CP_AXIS_SYSTEM), "GLOBAL");
        EXPECT_EQ(d.get_text(IDC_CP_DERIVATIVES), "Analytic");
        EXPECT_EQ(d.get_selected_tab(IDC_CP_TABS), 0);
        Dialog& atoms = page(d, IDD_CP_PAGE_ATOMS);
        // Atom numbers in the boxes use the I3 width: atom 1 shows as "  1".
        EXPECT_EQ(atoms.get_text(IDC_PAIR_FROM), "  1");
        EXPECT_EQ(atoms.get_text(IDC_PAIR_TO), "  2");
        EXPECT_FALSE(atoms.is_enabled(IDC_PAIR_FROM));
        EXPECT_EQ(atoms.get_text(IDC_MIN_DISTANCE), " 0.50");
        EXPECT_EQ(atoms.get_text(IDC_MAX_DISTANCE), " 2.50");
        EXPECT_FALSE(atoms.is_enabled(IDC_CLUSTER_K));  // only for EPOT
        EXPECT_EQ(atoms.get_text(IDC_CLUSTER_K), "1");
        EXPECT_TRUE(atoms.get_checked(IDC_ALL_LINES));
        EXPECT_FALSE(atoms.get_checked(IDC_SEARCH_HH));
        EXPECT_TRUE(atoms.get_checked(IDC_HBOND_FILTER));
        EXPECT_EQ(atoms.get_text(IDC_HBOND_ANGLE), " 90.0");
        Dialog& point = page(d, IDD_CP_PAGE_POINT);
        EXPECT_FALSE(point.get_checked(IDC_POINT_CARTESIAN));
        EXPECT_FALSE(point.get_checked(IDC_POINT_FRACTIONAL));
        EXPECT_EQ(page(d, IDD_CP_PAGE_SHELL).get_text(IDC_SHELL_ATOM), "  1");
        // user_click returns true when the click was acted on; the locked-dialog test expects
        // false while a search runs.
        EXPECT_TRUE(d.user_click(IDC_SEARCH_CANCEL));
    });
    run_critical_point_search_dialog();
    EXPECT_EQ(ui_->command_menu_state, 1);
    EXPECT_TRUE(ui_->enabled_commands.empty());  // no points: no bond path
}

TEST_F(SearchDialogTest, StartSearchOnTheUntouchedDialogSearchesTheAtomPairs)
{
    // Recorded before the dialog opens, so a search that rebuilt the model would show as a changed
    // revision.
    const std::uint64_t revision = model_revision();
    when_open([revision](Dialog& d) {
        EXPECT_TRUE(d.user_click(IDC_START_SEARCH));
        EXPECT_TRUE(d.is_open());  // Start Search never ends the dialog
        // Worked: N1 to N2 is (0.52744 - 0.47256) x 20 = 1.0976 Angstrom, inside 0.50 to 2.50,
        // while Ne1 lies about 13.5 Angstrom from either nitrogen, so exactly one pair is searched
        // and one point found.
        EXPECT_EQ(session().critical_points.cp_count, 1);
        // The same lattice translations: the prepared model is kept.
        EXPECT_EQ(model_revision(), revision);
        EXPECT_TRUE(d.user_click(IDC_SEARCH_CANCEL));
    });
    run_critical_point_search_dialog();
    ASSERT_EQ(session().critical_points.cp_count, 1);
    // The list is read from index 1, the index the single point found takes here.
    EXPECT_EQ(session().critical_points.points[1].type, 2);
    // Once points exist, closing the dialog enables the bond path command, unlike the empty list
    // after a plain Cancel.
    EXPECT_EQ(ui_->enabled_commands, (std::vector<std::pair<int, bool>>{{CMD_BOND_PATH, true}}));
    EXPECT_EQ(ui_->command_menu_state, 1);
}

TEST_F(SearchDialogTest, AnotherJobGreysStartAndTheSettingsButNotCancel)
{
    when_open([this](Dialog& d) {
        {
            // A JobScope held here counts as a running job until the block closes; the dialog
            // hears of it through set_critical_point_search_job_state.
            const JobScope other;  // a profile running beside the dialog
            set_critical_point_search_job_state(true);
            EXPECT_FALSE(d.is_enabled(IDC_START_SEARCH));
            EXPECT_FALSE(d.is_enabled(IDC_CP_TABS));
            EXPECT_TRUE(d.is_enabled(IDC_SEARCH_CANCEL));
            // The greyed button ignores the click, so no search runs and the count stays 0.
            d.user_click(IDC_START_SEARCH);
            EXPECT_EQ(session().critical_points.cp_count, 0);
            set_critical_point_search_job_state(false);
        }
        EXPECT_TRUE(d.is_enabled(IDC_START_SEARCH));
        // Its own search is a job: no other starts while it runs.
        bool refused = false;
        // on_pump runs each time the UI pumps events during the search; each pump tries to open a
        // JobScope and notes whether it was refused while a job was in progress.
        ui_->on_pump = [&refused] { refused = refused || (job_in_progress() && !JobScope().started()); };
        EXPECT_TRUE(d.user_click(IDC_START_SEARCH));
        ui_->on_pump = nullptr;
        EXPECT_TRUE(refused);
        // The search's own job has ended by the time the click returns.
        EXPECT_FALSE(job_in_progress());
        EXPECT_EQ(session().critical_points.cp_count, 1);
        EXPECT_TRUE(d.user_click(IDC_SEARCH_CANCEL));
    });
    run_critical_point_search_dialog();
}

TEST_F(SearchDialogTest, CertainLineSwitchesTheControlsAndChecksTheAtoms)
{
    when_open([this](Dialog& d) {
        Dialog& atoms = page(d, IDD_CP_PAGE_ATOMS);
        // Switching to a single chosen pair enables the From and To boxes and disables the filters
        // that only apply to all lines.
        ASSERT_TRUE(atoms.user_click(IDC_CERTAIN_LINE));
        EXPECT_TRUE(atoms.is_enabled(IDC_PAIR_FROM));
        EXPECT_TRUE(atoms.is_enabled(IDC_PAIR_TO));
        for (int id : {IDC_SEARCH_HH, IDC_HBOND_FILTER, IDC_HBOND_ANGLE, IDC_MIN_DISTANCE, IDC_MAX_DISTANCE})
            EXPECT_FALSE(atoms.is_enabled(id)) << id;
        // The same atom twice: nothing to search, nothing said.
        atoms.user_set_text(IDC_PAIR_TO, "  1");
        d.user_click(IDC_START_SEARCH);
        EXPECT_EQ(session().critical_points.cp_count, 0);
        EXPECT_TRUE(messages().empty());
        // An atom that does not exist.
        atoms.user_set_text(IDC_PAIR_TO, "  9");
        d.user_click(IDC_START_SEARCH);
        EXPECT_EQ(messages(), std::vector<std::string>{BOX_ERROR + "\n\n\"To\" takes an atom number from 1 to 3."});
        // Text that is not a number gets a message too, the second one.
        atoms.user_set_text(IDC_PAIR_TO, "abc");
        d.user_click(IDC_START_SEARCH);
        EXPECT_EQ(messages().size(), 2u);
        // A far pair, beyond the distance filter of "all" lines, is searched.
        atoms.user_set_text(IDC_PAIR_TO, "  3");
        // Ne1 is about 13.5 Angstrom from N1, far beyond the 2.50 maximum, yet no message follows:
        // the distance filters are off for a chosen pair.
        d.user_click(IDC_START_SEARCH);
        EXPECT_EQ(messages().size(), 2u);
        ASSERT_TRUE(atoms.user_click(IDC_ALL_LINES));
        EXPECT_FALSE(atoms.is_enabled(IDC_PAIR_FROM));
        EXPECT_TRUE(atoms.is_enabled(IDC_HBOND_ANGLE));
        // Unchecking the hydrogen-bond filter disables its angle box straight away, without a
        // search.
        ASSERT_TRUE(atoms.user_set_checked(IDC_HBOND_FILTER, false));
        EXPECT_FALSE(atoms.is_enabled(IDC_HBOND_ANGLE));
        d.user_click(IDC_SEARCH_CANCEL);
    });
    run_critical_point_search_dialog();
    EXPECT_EQ(session().cp_search.hbond_angle_filter, 1);  // read only by a search
}

TEST_F(SearchDialogTest, PointPageNeedsItsKindAndAllThreeCoordinates)
{
    when_open([this](Dialog& d) {
        ASSERT_TRUE(d.user_select(IDC_CP_TABS, POINT_TAB));
        Dialog& point = page(d, IDD_CP_PAGE_POINT);
        point.user_set_text(IDC_START_X, "10.0");
        point.user_set_text(IDC_START_Y, "10.0");
        point.user_set_text(IDC_START_Z, "10.0");
        // This refusal shows BOX_ERROR with no detail, the first of the two messages checked
        // below.
        d.user_click(IDC_START_SEARCH);  // neither Cartesian nor fractional
        ASSERT_TRUE(point.user_click(IDC_POINT_CARTESIAN));
        point.user_set_text(IDC_START_Z, "   ");
        d.user_click(IDC_START_SEARCH);  // a blank box
        EXPECT_EQ(messages(),
                  (std::vector<std::string>{BOX_ERROR, BOX_ERROR + "\n\n\"Z\" takes a number from -1000 to 1000."}));
        EXPECT_EQ(session().critical_points.cp_count, 0);
        point.user_set_text(IDC_START_Z, "10.0");
        d.user_click(IDC_START_SEARCH);
        // Worked: (10, 10, 10) Angstrom is the centre of the 20 Angstrom cell, and the N1-N2
        // midpoint is x = (0.47256 + 0.52744) / 2 = 0.5, so the search starts on the bond point.
        EXPECT_EQ(session().critical_points.cp_count, 1);
        // The same point in fractional coordinates is found again: merged.
        ASSERT_TRUE(point.user_click(IDC_POINT_FRACTIONAL));
        point.user_set_text(IDC_START_X, "0.5");
        point.user_set_text(IDC_START_Y, "0.5");
        point.user_set_text(IDC_START_Z, "0.5");
        d.user_click(IDC_START_SEARCH);
        // Fractional (0.5, 0.5, 0.5) is the same place, so the found point merges with the first
        // and the count stays 1.
        EXPECT_EQ(session().critical_points.cp_count, 1);
        d.user_click(IDC_SEARCH_CANCEL);
    });
    run_critical_point_search_dialog();
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(SearchDialogTest, RingPageCollectsAtomsAndRefusesBadCounts)
{
    when_open([this](Dialog& d) {
        ASSERT_TRUE(d.user_select(IDC_CP_TABS, RING_TAB));
        Dialog& ring = page(d, IDD_CP_PAGE_RING);
        for (int atom : {0, 1, 2}) {
            // Add copies the row selected in the main atom list, so the selection must be made on
            // the host dialog before the click.
            ASSERT_TRUE(d.user_select(IDC_CP_ATOM_LIST, atom));
            ASSERT_TRUE(ring.user_click(IDC_RING_ADD));
        }
        EXPECT_EQ(ring.get_item_count(IDC_RING_ATOMS), 3);
        EXPECT_EQ(ring.get_text(IDC_RING_COUNT), "  3");
        EXPECT_EQ(ring.get_item_text(IDC_RING_ATOMS, 2), d.get_item_text(IDC_CP_ATOM_LIST, 2));
        EXPECT_EQ(ring.get_selected_index(IDC_RING_ATOMS), 2);
        // After removing the last row, the selection moves to the row before it.
        ASSERT_TRUE(ring.user_click(IDC_RING_REMOVE));  // the selected, last one
        EXPECT_EQ(ring.get_item_count(IDC_RING_ATOMS), 2);
        EXPECT_EQ(ring.get_text(IDC_RING_COUNT), "  2");
        EXPECT_EQ(ring.get_selected_index(IDC_RING_ATOMS), 1);
        // Counts typed by hand beyond the list or the ring's room.
        for (const char* count : {"  3", "200", " -1", " x "}) {
            ring.user_set_text(IDC_RING_COUNT, count);
            d.user_click(IDC_START_SEARCH);
        }
        EXPECT_EQ(messages(), std::vector<std::string>(4, BOX_ERROR + "\n\n\"No. of atoms in Ring/Cage\" takes a "
                                                                      "whole number from 0 to 2 (the atoms listed)."));
        // The two nitrogen atoms: their centroid is the bond point.
        ring.user_set_text(IDC_RING_COUNT, "  2");
        d.user_click(IDC_START_SEARCH);
        ASSERT_EQ(session().critical_points.cp_count, 1);
        EXPECT_EQ(session().ring_atoms.ring_atom_count, 2);
        d.user_click(IDC_SEARCH_CANCEL);
    });
    run_critical_point_search_dialog();
}

TEST_F(SearchDialogTest, ShellPageNeedsEveryBoxAndAGrid)
{
    when_open([this](Dialog& d) {
        ASSERT_TRUE(d.user_select(IDC_CP_TABS, SHELL_TAB));
        Dialog& shell = page(d, IDD_CP_PAGE_SHELL);
        for (int id :
             {IDC_SHELL_N_THETA, IDC_SHELL_N_PHI, IDC_SHELL_N_RAD, IDC_SHELL_R_MIN, IDC_SHELL_R_MAX, IDC_SHELL_CUT})
            shell.user_set_text(id, "");  // the page offers what was typed at an earlier opening
        // The blank boxes draw the nTheta message, the first of the two identical ones checked
        // below.
        d.user_click(IDC_START_SEARCH);   // blank boxes
        const std::vector<std::pair<int, const char*>> boxes = {{IDC_SHELL_R_MIN, "0.4"}, {IDC_SHELL_R_MAX, "0.7"},
                                                                {IDC_SHELL_N_RAD, "2"},   {IDC_SHELL_N_THETA, "1"},
                                                                {IDC_SHELL_N_PHI, "5"},   {IDC_SHELL_CUT, "1000"}};
        for (const auto& [id, text] : boxes)
            shell.user_set_text(id, text);
        d.user_click(IDC_START_SEARCH);  // nTheta 1: no polar step
        shell.user_set_text(IDC_SHELL_N_THETA, "5");
        // Atom 12 is beyond the three atoms loaded, which gives the third message.
        shell.user_set_text(IDC_SHELL_ATOM, " 12");
        d.user_click(IDC_START_SEARCH);  // no atom 12
        const std::string n_theta = BOX_ERROR + "\n\n\"nTheta\" takes a whole number from 2 to 999.";
        EXPECT_EQ(messages(), (std::vector<std::string>{n_theta, n_theta,
                                                        BOX_ERROR + "\n\n\"atom\" takes an atom number from 1 to 3."}));
        shell.user_set_text(IDC_SHELL_ATOM, "  1");
        ASSERT_TRUE(shell.user_set_checked(IDC_SHELL_SHOW_INSIDE, true));
        d.user_click(IDC_START_SEARCH);
        // Worked: half of 1.0976 is 0.5488, between R min 0.4 and R max 0.7, so the shell around
        // N1 meets the bond point.
        EXPECT_EQ(session().critical_points.cp_count, 1);  // the bond point, 0.549 from N1
        d.user_click(IDC_SEARCH_CANCEL);
    });
    run_critical_point_search_dialog();
    // The show-inside flag is kept for the next opening.
    when_open([](Dialog& d) {
        EXPECT_TRUE(page(d, IDD_CP_PAGE_SHELL).get_checked(IDC_SHELL_SHOW_INSIDE));
        d.user_click(IDC_SEARCH_CANCEL);
    });
    run_critical_point_search_dialog();
}

// What was typed on the shell page comes back at the next opening, searched
// with or not, so a search run again (-d2RHO after d2RHO) needs nothing
// typed twice.
TEST_F(SearchDialogTest, ShellPageKeepsWhatWasTypedForTheNextOpening)
{
    // Values differing from what a fresh run shows, so a check that passes proves they were kept.
    const std::vector<std::pair<int, std::string>> typed = {
        {IDC_SHELL_ATOM, "  2"},  {IDC_SHELL_R_MIN, "0.35"}, {IDC_SHELL_R_MAX, "0.9"}, {IDC_SHELL_N_RAD, "3"},
        {IDC_SHELL_N_THETA, "7"}, {IDC_SHELL_N_PHI, "9"},    {IDC_SHELL_CUT, "250.5"}};
    when_open([&typed](Dialog& d) {
        ASSERT_TRUE(d.user_select(IDC_CP_TABS, SHELL_TAB));
        for (const auto& [id, text] : typed)
            page(d, IDD_CP_PAGE_SHELL).user_set_text(id, text);
        d.user_click(IDC_SEARCH_CANCEL);
    });
    run_critical_point_search_dialog();
    // Two more openings: the first only checks the values, the second checks them and then blanks
    // them again.
    for (int opening = 0; opening < 2; ++opening) {
        when_open([&typed, opening](Dialog& d) {
            Dialog& shell = page(d, IDD_CP_PAGE_SHELL);
            for (const auto& [id, text] : typed)
                EXPECT_EQ(shell.get_text(id), text) << id;
            if (opening == 1) {  // as the first opening of a run leaves the page
                for (const auto& [id, text] : typed)
                    shell.user_set_text(id, id == IDC_SHELL_ATOM ? "  1" : "");
            }
            d.user_click(IDC_SEARCH_CANCEL);
        });
        run_critical_point_search_dialog();
    }
}

// While a search runs its dialog is locked: Start, Cancel, the close box and
// the boxes do nothing (STOP on the toolbar ends a search); afterwards the
// dialog is as it was.
TEST_F(SearchDialogTest, TheDialogIsLockedWhileASearchRuns)
{
    // Set by the timer below; the pump hook does nothing until it is set and a search is running.
    Dialog* open = nullptr;
    bool pressed = false;
    bool open_after_cancel = false;
    // Called during the search's event pumping; pressed makes the checks below run once, at the
    // first pump inside a running search.
    ui_->on_pump = [&] {
        if (pressed || !open || !critical_point_search_running())
            return;
        pressed = true;
        // Each input made while the search runs returns false, meaning it was ignored.
        EXPECT_FALSE(open->user_click(IDC_START_SEARCH));
        EXPECT_FALSE(open->user_click(IDC_SEARCH_CANCEL));
        EXPECT_FALSE(open->user_select(IDC_CP_TABS, 1));
        EXPECT_FALSE(page(*open, IDD_CP_PAGE_ATOMS).user_set_checked(IDC_SEARCH_HH, true));
        // The close box is handled here; open_after_cancel records whether the dialog survived it.
        open->handle_cancel_request();
        open_after_cancel = open->is_open();
    };
    QTimer::singleShot(0, [&] {
        open = topmost_dialog();
        ASSERT_NE(open, nullptr);
        // The pump hook runs inside this call, while the search it starts is running.
        open->user_click(IDC_START_SEARCH);
        EXPECT_TRUE(open->is_open());
        // Once the search has returned the dialog is usable again, so Cancel can end it.
        EXPECT_TRUE(open->is_enabled(IDC_START_SEARCH));
        EXPECT_TRUE(open->user_click(IDC_SEARCH_CANCEL));
    });
    run_critical_point_search_dialog();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(open_after_cancel);
    EXPECT_EQ(session().critical_points.cp_count, 1);  // one search, not two
    EXPECT_EQ(ui_->command_menu_state, 1);
}

TEST_F(SearchDialogTest, StopEndsASearchStartedFromTheDialog)
{
    // Every pump sets the stop flag, so the search stops at its first pump.
    ui_->on_pump = [] { job_control().stop_requested = true; };
    when_open([](Dialog& d) {
        d.user_click(IDC_START_SEARCH);
        EXPECT_EQ(session().critical_points.cp_count, 0);  // stopped in the first Newton step
        EXPECT_FALSE(job_control().stop_requested);        // cleared when the search ended
        d.user_click(IDC_SEARCH_CANCEL);
    });
    run_critical_point_search_dialog();
}

TEST_F(SearchDialogTest, NoDialogWithoutAWavefunctionBank)
{
    // With no bank loaded, opening the dialog looks for one under start_directory, which the next
    // line points at the empty temporary directory.
    session().bank.bank_loaded = 0;
    session().settings.file_dialog.start_directory = directory_.string();  // no bank there
    run_critical_point_search_dialog();  // returns at once: no dialog waits for the user
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("Not found wavefunctions file"), std::string::npos);
    EXPECT_EQ(ui_->command_menu_state, 1);
    // Puts back the directory where the bank is found.
    session().settings.file_dialog.start_directory = KD_RUNTIME_DIR;
}

TEST_F(SearchDialogTest, BondPathDialogAnswersInItsResultLine)
{
    CriticalPointSearchRequest request;
    // Fills the list directly, without the dialog, so the bond path dialog opens with the bond
    // point as point 1.
    search_shown(*take_job_input(true), session().critical_points, request, 3);  // the N1-N2 bond point
    CriticalPoint ring_point;
    ring_point.type = 3;
    // A second point of another type, so a number can be in range and still not be a bond point.
    append_critical_point(session().critical_points, ring_point);
    ASSERT_EQ(session().critical_points.cp_count, 2);
    when_open([](Dialog& d) {
        EXPECT_EQ(d.get_resource_id(), IDD_BOND_PATH);
        // The count is printed in a fixed-width field: 2 shows as "  2".
        EXPECT_EQ(d.get_text(IDC_BOND_PATH_COUNT), "Total number of CP =   2");
        // 0 and 3 lie outside 1 to 2, blank and "x" are not numbers, point 2 is the appended type
        // 3 point and point 1 is the bond point.
        const std::vector<std::pair<const char*, const char*>> answers = {
            {"0", "No CP with this number! See the total number of CP!"},
            {"  3", "No CP with this number! See the total number of CP!"},
            {"", "No CP with this number! See the total number of CP!"},
            {"x", "No CP with this number! See the total number of CP!"},
            {"  2", " This is not a (3,-1) CP in Rho! "},
            {"1", "Path for a (3,-1) CP number  1 calculated"},
        };
        for (const auto& [typed, answer] : answers) {
            d.user_set_text(IDC_BOND_PATH_CP, typed);
            d.user_click(IDC_BOND_PATH_CALCULATE);
            EXPECT_EQ(d.get_text(IDC_BOND_PATH_RESULT), answer) << typed;
            // Calculate reports only in the result line; the dialog never closes on it.
            EXPECT_TRUE(d.is_open());
        }
        // A nucleus moved out of the path's reach: the path does not arrive,
        // and the result line does not say it was calculated.
        session().model.atoms.cart_x[2] += 3.0;
        // Moving the coordinate alone is not enough; note_model_change tells the code that the
        // model changed before the path is calculated again.
        note_model_change();
        d.user_set_text(IDC_BOND_PATH_CP, "1");
        d.user_click(IDC_BOND_PATH_CALCULATE);
        EXPECT_EQ(d.get_text(IDC_BOND_PATH_RESULT), "Path for a (3,-1) CP number  1 INCOMPLETE: see the listing");
        d.user_click(IDC_BOND_PATH_CANCEL);
    });
    // Returns once Cancel has ended the bond path dialog.
    run_bond_path_dialog();
}
