// The "Options" and "Wavefunctions Bank" dialogs as the user drives them:
// what they show, the program defaults, storing, unreadable boxes, the
// browse buttons, the font, and the bank read again afterwards.
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/shell/options_dialog.h"

#include "keldana/model/radial_tables.h"
#include "keldana/model/wavefunction_bank.h"
#include "keldana/resources/settings_dialogs.h"
#include "keldana/shell/bank_dialog.h"

#include "settings_dialog_fixture.h"

#include <fstream>

namespace {

using namespace settings_test;

// Dereferences what get_page returns with no check, so the host must already hold the parameters
// page; callers use it on the tab shown first.
Dialog& parameters_page(Dialog& host)
{
    return *host.get_page(IDD_OPTIONS_PARAMETERS);
}
// The tests call this before and without selecting tab 1 (for example the first test and the last
// one), so the accessories page is reachable whichever tab is on screen.
Dialog& accessories_page(Dialog& host)
{
    return *host.get_page(IDD_OPTIONS_ACCESSORIES);
}

// Adds one helper to the settings fixture, for tests that need a converter that really can run.
class OptionsDialogTest : public SettingsDialogTest {
protected:
    // A small program in the test's folder, as a converter the user picked.
    std::string make_program(const char* name)
    {
        // The script lives in the fixture's own folder, so each test gets a fresh copy.
        const fs::path path = directory_ / name;
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        // Adding owner read, write and execute bits is what lets the converter check accept this
        // file; without them it is refused like the plain text file below.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
        return path.string();
    }
};

// The opening view uses fixed widths: real boxes show ten characters with seven decimals, except
// DS with four, and the integer boxes show four characters. For example, the default eps of 1e-5
// reads " 0.0000100".
TEST_F(OptionsDialogTest, ShowsTheSettingsWithTheirFormats)
{
    RunSettings& settings = session().settings;
    settings.paths.work_dir_setting = "/data/work";
    settings.paths.wavefun_bank_path = "/data/bank.bnk";
    settings.paths.converter_path = "/data/blentrix";
    settings.paths.lwdir = 1;
    session().text_pane_font.face_name = "Courier New";
    // when_open only registers the callback; it runs once run_options_dialog opens the dialog, so
    // it must be set up before that call.
    when_open([](Dialog& host) {
        EXPECT_EQ(host.get_resource_id(), IDD_OPTIONS);
        // Tab 0 is the parameters page, selected each time Options opens.
        EXPECT_EQ(host.get_selected_tab(IDC_OPTIONS_TABS), 0);
        const std::pair<int, const char*> boxes[] = {
            {IDC_SETTING_EPS, " 0.0000100"}, {IDC_SETTING_NSTEP, "  50"},        {IDC_SETTING_SCALE, " 0.0500000"},
            {IDC_SETTING_DS, " 0.0100"},     {IDC_SETTING_DR, " 0.0010000"},     {IDC_SETTING_RCUT, "10.0000000"},
            {IDC_SETTING_LPOLE, "   4"},     {IDC_SETTING_LAMBDA, " 0.0138889"}, {IDC_SETTING_K, " 0.1666667"},
        };
        for (const auto& [id, text] : boxes)
            EXPECT_EQ(parameters_page(host).get_text(id), text) << id;
        Dialog& page = accessories_page(host);
        EXPECT_EQ(page.get_text(IDC_WORK_DIR), "/data/work");
        // lwdir set to 1 shows as the checked "use last directory" box, which greys out the work
        // directory box.
        EXPECT_FALSE(page.is_enabled(IDC_WORK_DIR));
        EXPECT_TRUE(page.get_checked(IDC_USE_LAST_DIRECTORY));
        EXPECT_EQ(page.get_text(IDC_CURRENT_BANK), "/data/bank.bnk");
        // The font list holds only the session's face name, not a list of installed fonts.
        EXPECT_EQ(page.get_item_count(IDC_FONT_FAMILY), 1);
        EXPECT_EQ(page.get_item_text(IDC_FONT_FAMILY, 0), "Courier New");
        EXPECT_EQ(page.get_text(IDC_CONVERTER_PATH), "/data/blentrix");
        // Browsing moves no working directory while the dialog runs.
        EXPECT_FALSE(session().settings.paths.follow_dialog_directory);
        // Without a closing click run_options_dialog would not return.
        host.user_click(IDC_SETTINGS_CANCEL);
    });
    run_options_dialog();
    // The flag is false only while the dialog runs and is set back to true afterwards.
    EXPECT_TRUE(session().settings.paths.follow_dialog_directory);
}

// The defaults button refills the boxes with six decimals rather than the seven shown on opening,
// so eps 2e-5 becomes " 0.000010" and nStep 80 becomes "  50". Cancel then discards them.
TEST_F(OptionsDialogTest, ProgramDefaultsThenCancelChangeNothing)
{
    RunSettings& settings = session().settings;
    settings.calculation.eps = 2.0e-5;
    settings.calculation.nStep = 80;
    // Taken by value so the edited settings can be compared after the dialog has run.
    const CalculationSettings before = settings.calculation;
    when_open([](Dialog& host) {
        Dialog& page = parameters_page(host);
        EXPECT_TRUE(page.user_click(IDC_LOAD_PROGRAM_DEFAULTS));
        const std::pair<int, const char*> boxes[] = {
            {IDC_SETTING_EPS, " 0.000010"}, {IDC_SETTING_NSTEP, "  50"},       {IDC_SETTING_SCALE, " 0.050000"},
            {IDC_SETTING_DS, " 0.0100"},    {IDC_SETTING_DR, " 0.001000"},     {IDC_SETTING_RCUT, "10.000000"},
            {IDC_SETTING_LPOLE, "   4"},    {IDC_SETTING_LAMBDA, " 0.013889"}, {IDC_SETTING_K, " 0.166667"},
        };
        for (const auto& [id, text] : boxes)
            EXPECT_EQ(page.get_text(id), text) << id;
        host.user_click(IDC_SETTINGS_CANCEL);
    });
    run_options_dialog();
    EXPECT_EQ(settings.calculation.eps, before.eps);
    EXPECT_EQ(settings.calculation.nStep, before.nStep);
    // nullopt means no value was written under the options key, so Cancel touched neither the
    // session nor the store.
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "eps"), std::nullopt);
    EXPECT_EQ(read_setting_dword(OPTIONS_KEY, "nStep"), std::nullopt);
}

// Set as defaults writes every box to the store, real numbers as text and integers as dwords, and
// copies them into the session. elambda and coeff go to the selection rather than to calculation.
TEST_F(OptionsDialogTest, SetAsDefaultsStoresTheBoxesAndMakesThemTheSettings)
{
    const std::string work = directory_.string();
    const std::string bank = (fs::path(KD_RUNTIME_DIR) / "wavefSCM.bnk").string();
    const std::string converter = make_program("blentrix");
    when_open([work, bank, converter](Dialog& host) {
        Dialog& page = parameters_page(host);
        page.user_click(IDC_LOAD_PROGRAM_DEFAULTS);
        // "1e-6" is stored as "0.000001", which parses back to exactly 1e-6, so the session and
        // store checks below agree.
        page.user_set_text(IDC_SETTING_EPS, "1e-6");  // stored so that it reads back
        page.user_set_text(IDC_SETTING_NSTEP, "75");
        // The leading space is dropped when stored: " 8.5" is saved as "8.5".
        page.user_set_text(IDC_SETTING_RCUT, " 8.5");
        page.user_set_text(IDC_SETTING_K, "0");
        // Tab 1 shows the accessories page with the paths, the font and the checkbox.
        EXPECT_TRUE(host.user_select(IDC_OPTIONS_TABS, 1));
        Dialog& other = accessories_page(host);
        other.user_set_text(IDC_WORK_DIR, work);
        other.user_set_text(IDC_CURRENT_BANK, bank);
        other.user_set_text(IDC_CONVERTER_PATH, converter);
        other.user_set_checked(IDC_USE_LAST_DIRECTORY, true);
        EXPECT_FALSE(other.is_enabled(IDC_WORK_DIR));
        // A successful Set as defaults closes the dialog on its own, so no Cancel follows.
        EXPECT_TRUE(host.user_click(IDC_SET_AS_DEFAULTS));
        EXPECT_FALSE(host.is_open());
    });
    run_options_dialog();

    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "eps"), "0.000001");
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "Scale"), "0.050000");
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "rCut"), "8.5");
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "coeff"), "0");
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "elambda"), "0.013889");
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "WavefunBank"), bank);
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "mConvertor"), converter);
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "WorkDir"), work);
    EXPECT_EQ(read_setting_dword(OPTIONS_KEY, "nStep"), 75u);
    EXPECT_EQ(read_setting_dword(OPTIONS_KEY, "lPole"), 4u);
    // The checkbox is stored as the dword lwdir, 1 when checked.
    EXPECT_EQ(read_setting_dword(OPTIONS_KEY, "lwdir"), 1u);

    const RunSettings& settings = session().settings;
    EXPECT_EQ(settings.calculation.eps, 1.0e-6);
    EXPECT_EQ(settings.calculation.nStep, 75);
    EXPECT_EQ(settings.calculation.rCut, 8.5);
    EXPECT_EQ(settings.calculation.Scale, 0.05);
    EXPECT_EQ(settings.paths.wavefun_bank_path, bank);
    EXPECT_EQ(settings.paths.lwdir, 1);
    EXPECT_EQ(session().selection.elambda, 0.013889);
    EXPECT_EQ(session().selection.coeff, 0.0);
    // The success path raises no message box.
    EXPECT_TRUE(messages().empty());
}

// Each case puts one unreadable value in one box: text, a fraction in an integer box, a zero DR,
// an lPole of 7, negative values and a blank. The dialog must stay open, return to tab 0 where the
// box lives, and store nothing.
TEST_F(OptionsDialogTest, ABoxThatDoesNotReadKeepsTheDialogOpen)
{
    const std::pair<int, const char*> cases[] = {
        {IDC_SETTING_EPS, "abc"}, {IDC_SETTING_NSTEP, "5.5"}, {IDC_SETTING_DR, "0"}, {IDC_SETTING_LPOLE, "7"},
        {IDC_SETTING_RCUT, "-1"}, {IDC_SETTING_DS, " "},      {IDC_SETTING_K, "x"},  {IDC_SETTING_LAMBDA, "-0.1"},
    };
    for (const auto& [bad_id, bad_text] : cases) {
        // Cleared on each pass so the single-message check counts only this case.
        ui_->answers.messages.clear();
        // Lambdas cannot capture structured bindings before C++20, hence the init-captures that
        // copy them.
        when_open([bad_id = bad_id, bad_text = bad_text](Dialog& host) {
            // Tab 1 is put on screen first, so the check below proves the dialog moves back to the
            // page with the bad box.
            host.select_tab(IDC_OPTIONS_TABS, 1);
            Dialog& page = parameters_page(host);
            page.set_text(bad_id, bad_text);
            host.user_click(IDC_SET_AS_DEFAULTS);
            EXPECT_TRUE(host.is_open());
            EXPECT_EQ(host.get_selected_tab(IDC_OPTIONS_TABS), 0);
            host.user_click(IDC_SETTINGS_CANCEL);
        });
        run_options_dialog();
        // The box is named with what it takes.
        ASSERT_EQ(messages().size(), 1u) << bad_text;
        // rfind with position 0 tests that the message starts with BOX_ERROR, a blank line and an
        // opening quote.
        EXPECT_EQ(messages()[0].rfind(BOX_ERROR + "\n\n\"", 0), 0u) << messages()[0];
        EXPECT_NE(messages()[0].find("\" takes a"), std::string::npos) << messages()[0];
        EXPECT_EQ(read_setting_string(OPTIONS_KEY, "eps"), std::nullopt) << bad_text;
    }
    // After all eight refusals eps still holds its start value of 1e-5.
    EXPECT_EQ(session().settings.calculation.eps, 1.0e-5);
}

// eps 3e-9 rounds to zero in the seven-decimal box. Because the box is left unedited, the exact
// value survives in both the session and the store instead of being read back as 0.
TEST_F(OptionsDialogTest, AnUntouchedBoxKeepsAValueItsFormatRounds)
{
    session().settings.calculation.eps = 3.0e-9;  // shown as " 0.0000000"
    when_open([](Dialog& host) { host.user_click(IDC_SET_AS_DEFAULTS); });
    run_options_dialog();
    EXPECT_EQ(session().settings.calculation.eps, 3.0e-9);
    EXPECT_EQ(parse_stored_number(read_setting_string(OPTIONS_KEY, "eps").value_or("")), 3.0e-9);
}

// Each toggle of the checkbox switches the work directory box at once, but Cancel leaves lwdir at
// 0.
TEST_F(OptionsDialogTest, UseLastDirectoryChangesOnlyWithSetAsDefaults)
{
    when_open([](Dialog& host) {
        host.user_select(IDC_OPTIONS_TABS, 1);
        Dialog& page = accessories_page(host);
        EXPECT_TRUE(page.is_enabled(IDC_WORK_DIR));
        page.user_set_checked(IDC_USE_LAST_DIRECTORY, true);
        EXPECT_FALSE(page.is_enabled(IDC_WORK_DIR));
        page.user_set_checked(IDC_USE_LAST_DIRECTORY, false);
        EXPECT_TRUE(page.is_enabled(IDC_WORK_DIR));
        page.user_set_checked(IDC_USE_LAST_DIRECTORY, true);
        host.user_click(IDC_SETTINGS_CANCEL);
    });
    run_options_dialog();
    EXPECT_EQ(session().settings.paths.lwdir, 0);
}

TEST_F(OptionsDialogTest, BrowsingLeavesTheWorkingDirectory)
{
    const std::string bank = (fs::path(KD_RUNTIME_DIR) / "wavefSCM.bnk").string();
    const std::string converter = (directory_ / "blentrix").string();
    // The stub file dialog hands these out in order: the bank browse gets the first and the
    // converter browse the second.
    ui_->answers.file_answers = {bank, converter};
    const std::string working = session().settings.file_dialog.working_directory;
    // A previous file-dialog path is set up so the test can show that neither browse proposes it.
    session().settings.file_dialog.dialog_path = (directory_ / "gspace.cls").string();  // an earlier, unrelated file
    when_open([bank, converter](Dialog& host) {
        host.user_select(IDC_OPTIONS_TABS, 1);
        Dialog& page = accessories_page(host);
        // Gives the converter browse a current name to propose as its initial file.
        page.set_text(IDC_CONVERTER_PATH, "/opt/molly/convert");
        EXPECT_TRUE(page.user_click(IDC_BROWSE_BANK));
        EXPECT_EQ(page.get_text(IDC_CURRENT_BANK), bank);
        EXPECT_TRUE(page.user_click(IDC_BROWSE_CONVERTER));
        EXPECT_EQ(page.get_text(IDC_CONVERTER_PATH), converter);
        host.user_click(IDC_SETTINGS_CANCEL);
    });
    run_options_dialog();

    // Each file-dialog call is recorded in order, so index 0 is the bank and index 1 the
    // converter.
    const auto& requests = ui_->answers.file_requests;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].description, "Wavefunctions Bank(*.bnk)");
    EXPECT_EQ(requests[0].pattern, "*.bnk");
    // The bank browse starts in the start-up directory, while the converter browse starts in the
    // working directory.
    EXPECT_EQ(requests[0].initial_dir, KD_RUNTIME_DIR);  // the start-up directory
    // Programs have no extension: the first filter lists what may run.
    EXPECT_EQ(requests[1].description, "Programs (executable files)");
    EXPECT_EQ(requests[1].pattern, "*");
    EXPECT_TRUE(requests[1].executables_only);
    EXPECT_TRUE(requests[1].all_files);
    EXPECT_EQ(requests[1].initial_dir, working);
    // Each browse proposes what its own box names, never the earlier file.
    EXPECT_EQ(requests[1].initial_name, "/opt/molly/convert");
    EXPECT_EQ(requests[0].initial_name.find("gspace.cls"), std::string::npos);
    // Browsing leaves the session's working directory where it was.
    EXPECT_EQ(session().settings.file_dialog.working_directory, working);
    // The browsed converter only filled the box; Cancel kept the empty setting.
    EXPECT_EQ(session().settings.paths.converter_path, "");  // Cancel
}

// A converter that does not exist or cannot run is refused when Options
// closes, as the bank is; a program on the PATH or beside us is taken.
TEST_F(OptionsDialogTest, AConverterThatCannotRunIsRefused)
{
    const std::string text_file = (directory_ / "notes.txt").string();
    std::ofstream(text_file) << "not a program\n";
    // An empty reason means the path should be accepted and the dialog should close.
    struct Case {
        std::string path;
        const char* reason;  // "" when taken
    };
    // A bare name such as "sh" is looked up on the PATH. An empty path means no converter and is
    // taken.
    const std::vector<Case> cases = {
        {(directory_ / "no-such-converter").string(), "does not exist"},
        {text_file, "is not a program that can run"},
        {directory_.string(), "is not a program that can run"},
        {"no-such-converter-on-the-path", "is not a program on the PATH"},
        {make_program("convert-matrix"), ""},
        {"sh", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ui_->answers.messages.clear();
        bool open_after = false;
        when_open([&c, &open_after](Dialog& host) {
            host.user_select(IDC_OPTIONS_TABS, 1);
            accessories_page(host).user_set_text(IDC_CONVERTER_PATH, c.path);
            host.user_click(IDC_SET_AS_DEFAULTS);
            open_after = host.is_open();
            if (open_after) {
                // A refused converter leaves the dialog on tab 1, where its box is.
                EXPECT_EQ(host.get_selected_tab(IDC_OPTIONS_TABS), 1);
                host.user_click(IDC_SETTINGS_CANCEL);
            }
        });
        run_options_dialog();
        EXPECT_EQ(open_after, *c.reason != '\0');
        if (*c.reason) {
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_NE(messages()[0].find(c.reason), std::string::npos) << messages()[0];
            // This also holds when nothing was stored, since nullopt differs from any path.
            EXPECT_NE(read_setting_string(OPTIONS_KEY, "mConvertor"), c.path);
        } else {
            EXPECT_TRUE(messages().empty());
            EXPECT_EQ(session().settings.paths.converter_path, c.path);
        }
    }
}

// Runs twice with the same font answer: Cancel first, then Set as defaults. This shows that
// picking a font alone changes neither the session nor the store.
TEST_F(OptionsDialogTest, AChosenFontIsStoredOnlyBySetAsDefaults)
{
    FontChoice chosen;
    chosen.face_name = "DejaVu Sans Mono";
    chosen.height = -15;
    chosen.colour = 0x00336699;
    for (bool save : {false, true}) {
        // One answer is queued on each pass because each font-dialog call takes one.
        ui_->answers.font_answers.push_back(chosen);
        when_open([save](Dialog& host) {
            host.user_select(IDC_OPTIONS_TABS, 1);
            Dialog& page = accessories_page(host);
            EXPECT_TRUE(page.user_click(IDC_CHOOSE_FONT));
            EXPECT_EQ(page.get_item_text(IDC_FONT_FAMILY, 0), "DejaVu Sans Mono");
            host.user_click(save ? IDC_SET_AS_DEFAULTS : IDC_SETTINGS_CANCEL);
        });
        run_options_dialog();
        if (!save) {
            // After the Cancel pass the session face name is still empty and nothing is stored
            // under the font key.
            EXPECT_EQ(session().text_pane_font.face_name, "");
            EXPECT_EQ(read_setting_string(FONT_KEY, "FaceName"), std::nullopt);
        }
    }
    EXPECT_EQ(session().text_pane_font.face_name, "DejaVu Sans Mono");
    EXPECT_EQ(session().text_pane_font.height, -15);
    EXPECT_EQ(read_setting_string(FONT_KEY, "FaceName"), "DejaVu Sans Mono");
    // The colour is stored as a dword named rgbColors, with its value kept exactly.
    EXPECT_EQ(read_setting_dword(FONT_KEY, "rgbColors"), 0x00336699u);
}

class BankDialogTest : public SettingsDialogTest {};

// Cancel returns false and keeps the old path. Browsing then OK returns true and sets the path for
// this run only: nothing goes to the store, and the working directory stays at the fixture's
// folder.
TEST_F(BankDialogTest, OkSetsThePathOfTheRunOnly)
{
    session().settings.paths.wavefun_bank_path = "/data/old.bnk";
    when_open([](Dialog& d) {
        EXPECT_EQ(d.get_resource_id(), IDD_WAVEFUNCTION_BANK);
        EXPECT_EQ(d.get_text(IDC_BANK_FILE), "/data/old.bnk");
        d.user_set_text(IDC_BANK_FILE, "/data/new.bnk");
        d.user_click(IDC_SETTINGS_CANCEL);
    });
    EXPECT_FALSE(run_wavefunction_bank_dialog());
    EXPECT_EQ(session().settings.paths.wavefun_bank_path, "/data/old.bnk");

    const std::string bank = (fs::path(KD_RUNTIME_DIR) / "wavefSCM.bnk").string();
    ui_->answers.file_answers.push_back(bank);
    when_open([bank](Dialog& d) {
        EXPECT_TRUE(d.user_click(IDC_BANK_BROWSE));
        EXPECT_EQ(d.get_text(IDC_BANK_FILE), bank);
        d.user_click(IDC_SETTINGS_OK);
    });
    EXPECT_TRUE(run_wavefunction_bank_dialog());
    EXPECT_EQ(session().settings.paths.wavefun_bank_path, bank);
    ASSERT_EQ(ui_->answers.file_requests.size(), 1u);
    // This filter text is worded differently from the one Options uses, so each dialog is checked
    // against its own.
    EXPECT_EQ(ui_->answers.file_requests[0].description, "Wavefunctions bank (*.bnk)");
    EXPECT_EQ(ui_->answers.file_requests[0].initial_dir, KD_RUNTIME_DIR);
    EXPECT_EQ(session().settings.file_dialog.working_directory, directory_.string());
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "WavefunBank"), std::nullopt);
}

// Refused banks are tried one by one. The bank state, the tables and the path must stay, with one
// message each and the busy count back at zero. An empty path then reads the program's own bank
// again.
TEST_F(BankDialogTest, TheCommandReadsTheChosenBankAgain)
{
    load_two_carbons();
    ASSERT_EQ(session().bank.bank_loaded, 1);
    // The type of the atom at index 1 selects which function count to compare.
    const int type = session().radial_tables->distinct_type[1];
    const int functions = session().bank.function_count[type];

    // Banks that are refused: each its message, and the working bank, its
    // path and its tables stay.
    const std::string working_path = session().settings.paths.wavefun_bank_path;
    // Copied so the tables can be compared after each refused bank.
    const std::vector<double> tables = session().radial_tables->orbital_product_sum;
    struct RefusedBank {
        std::string path, message;
        bool at_close;  // refused by the dialog, which stays open
    };
    // The hydrogen-only bank passes the dialog's file check and is refused only when read, after
    // the dialog has closed. The others fail the file check while the dialog is still open.
    const RefusedBank refused[] = {
        {std::string(KD_TEST_DATA_DIR) + "/fixtures/loader/bank_hydrogen_only.bnk", "No atomic number for atom", false},
        {"/dev/zero", "not a regular file", true},
        {directory_.string(), "not a regular file", true},
        {(directory_ / "no such bank.bnk").string(), "does not exist", true},
    };
    for (const RefusedBank& bank : refused) {
        SCOPED_TRACE(bank.path);
        ui_->answers.messages.clear();
        when_open([&bank](Dialog& d) {
            d.user_set_text(IDC_BANK_FILE, bank.path);
            d.user_click(IDC_SETTINGS_OK);
            // at_close tells whether OK left the dialog open, and Cancel then closes it.
            EXPECT_EQ(d.is_open(), bank.at_close);
            if (d.is_open())
                d.user_click(IDC_SETTINGS_CANCEL);
        });
        run_change_wavefunction_bank_command();
        EXPECT_EQ(session().bank.bank_loaded, 1);
        EXPECT_EQ(session().bank.function_count[type], functions);
        EXPECT_TRUE(session().radial_tables->orbital_product_sum == tables);
        EXPECT_EQ(session().settings.paths.wavefun_bank_path, working_path);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find(bank.message), std::string::npos) << messages()[0];
        // The busy count returns to zero even when reading the bank fails.
        EXPECT_EQ(job_control().busy_count, 0);
    }

    when_open([](Dialog& d) {
        // An empty box means the program's own bank; reading it gives the same function count as
        // the first load.
        d.user_set_text(IDC_BANK_FILE, "");  // the program's own bank
        d.user_click(IDC_SETTINGS_OK);
    });
    run_change_wavefunction_bank_command();
    EXPECT_EQ(session().bank.bank_loaded, 1);
    EXPECT_EQ(session().bank.function_count[type], functions);
}

// The bank's count is spoilt and then Options is cancelled, yet the command still reads the bank
// again. It also rebuilds the spherical potential tables, under one progress title.
TEST_F(BankDialogTest, OptionsReadTheLoadedBankAgainAndTheSphericalPotentialsWithIt)
{
    load_two_carbons();
    ASSERT_TRUE(build_spherical_potential_tables());
    // Cleared so the size check counts only the progress shown by the Options command.
    ui_->progress_titles.clear();
    session().bank.function_count[session().radial_tables->distinct_type[1]] = 0;  // spoilt
    when_open([](Dialog& host) { host.user_click(IDC_SETTINGS_CANCEL); });
    run_options_command();
    EXPECT_EQ(session().bank.bank_loaded, 1);
    EXPECT_GT(session().bank.function_count[session().radial_tables->distinct_type[1]], 0);
    EXPECT_EQ(session().esp_tables.esp_tables_ready, 1);
    EXPECT_EQ(ui_->progress_titles.size(), 1u);
    EXPECT_EQ(job_control().busy_count, 0);
}

// "Current bank" shows the bank in use, although no path is set: the
// program's own bank in the start-up directory.  Unchanged, it keeps the
// setting blank; a path to no file is refused when the dialog closes.
TEST_F(BankDialogTest, BothDialogsShowTheBankInUseAndRefuseAPathToNoFile)
{
    // After loading, the bank path setting is still empty, yet both dialogs show wavefCR.bnk in
    // the start-up directory as the bank in use.
    load_two_carbons();
    ASSERT_EQ(session().bank.bank_loaded, 1);
    ASSERT_EQ(session().settings.paths.wavefun_bank_path, "");
    const std::string in_use = (fs::path(KD_RUNTIME_DIR) / "wavefCR.bnk").string();
    const std::string missing = (directory_ / "wavefXX.bnk").string();

    when_open([&](Dialog& d) {
        EXPECT_EQ(d.get_text(IDC_BANK_FILE), in_use);
        // A path to no file keeps the bank dialog open, with a message naming that path.
        d.user_set_text(IDC_BANK_FILE, missing);
        d.user_click(IDC_SETTINGS_OK);
        ASSERT_TRUE(d.is_open());
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find(missing), std::string::npos) << messages()[0];
        EXPECT_NE(messages()[0].find("does not exist"), std::string::npos) << messages()[0];
        d.user_set_text(IDC_BANK_FILE, in_use);
        d.user_click(IDC_SETTINGS_OK);
    });
    EXPECT_TRUE(run_wavefunction_bank_dialog());
    // OK with the shown in-use path leaves the setting blank rather than writing that path.
    EXPECT_EQ(session().settings.paths.wavefun_bank_path, "");

    ui_->answers.messages.clear();
    when_open([&](Dialog& host) {
        host.user_select(IDC_OPTIONS_TABS, 1);
        Dialog& page = accessories_page(host);
        EXPECT_EQ(page.get_text(IDC_CURRENT_BANK), in_use);
        page.user_set_text(IDC_CURRENT_BANK, missing);
        // Switching to tab 0 before saving shows the refusal brings the bank's own tab back.
        host.user_select(IDC_OPTIONS_TABS, 0);
        host.user_click(IDC_SET_AS_DEFAULTS);
        ASSERT_TRUE(host.is_open());
        EXPECT_EQ(host.get_selected_tab(IDC_OPTIONS_TABS), 1);  // where the box is
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find(missing), std::string::npos) << messages()[0];
        page.user_set_text(IDC_CURRENT_BANK, in_use);
        host.user_click(IDC_SET_AS_DEFAULTS);
    });
    run_options_dialog();
    // Putting back the in-use path stores an empty string, not that path.
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "WavefunBank"), "");
    EXPECT_EQ(session().settings.paths.wavefun_bank_path, "");

    // A stored path to no file, shown and left as it was, does not hold up
    // the other settings.
    session().settings.paths.wavefun_bank_path = missing;
    session().bank.bank_loaded = 0;
    when_open([&](Dialog& host) {
        EXPECT_EQ(accessories_page(host).get_text(IDC_CURRENT_BANK), missing);
        host.user_click(IDC_SET_AS_DEFAULTS);
    });
    run_options_dialog();
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "WavefunBank"), missing);
}

}  // namespace
