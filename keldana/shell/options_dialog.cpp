/*
 * Builds the options dialog from two tab pages, default number parameters and accessories, fills
 * them from the session settings, and binds their callbacks to one shared OptionsState. "Set as
 * defaults" checks the number boxes, then the bank, converter and working directory paths, and at
 * the first refusal it selects that tab, reports the box and stops. Only when every check passes
 * does it store the values with the font, apply the numbers to the session, reload the settings
 * and end the dialog. KeepWorkingDirectory stops file dialogs from moving the working directory
 * while the options dialog runs, and run_options_command reloads a loaded bank afterwards.
 */
#include "keldana/shell/options_dialog.h"

#include "common/fortran_format.h"
#include "common/job_control.h"
#include "common/qt/dialog.h"
#include "common/user_interface.h"
#include "keldana/density/property_selection.h"
#include "keldana/loader/file_dialog.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/wavefunction_bank.h"
#include "keldana/resources/settings_dialogs.h"
#include "keldana/shell/bank_dialog.h"
#include "keldana/shell/default_parameters_dialog.h"
#include "keldana/shell/settings.h"

#include <QStandardPaths>

#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Callbacks capture this by reference, so it must outlive run_modal; it lives on
// run_options_dialog's stack.
struct OptionsState {
    Dialog& host;
    Dialog& parameters;                       // page 148
    Dialog& accessories;                      // page 147
    std::vector<const StoredSetting*> boxes;  // the number boxes of page 148
    SettingValues shown;                      // their values at opening
    FontChoice font;                          // the pane font, stored by "Set as defaults"
    std::string shown_bank;                   // what "Current bank" showed at opening
    std::string shown_converter;              // what "Matrix Convertor" showed at opening
};

// Browses with the working directory left as it was, proposing the file the
// box names (never a file of another purpose chosen earlier).
bool browse_for_file(const char* description, const char* pattern, const std::string& folder,
                     const std::string& proposed, bool executables_only = false)
{
    FileDialogState& state = session().settings.file_dialog;
    // The saved directory is put back even when the dialog is cancelled.
    const std::string kept = state.working_directory;
    if (!folder.empty())
        state.working_directory = folder;
    state.dialog_mode = "open";
    state.dialog_path = trimmed(proposed);
    run_file_dialog(description, pattern, executables_only);
    state.working_directory = kept;
    return !file_dialog_cancelled();
}

void fill_options(OptionsState& state)
{
    const RunSettings& settings = session().settings;
    // The boxes show the values taken at opening, each written with its row's own format.
    fill_setting_boxes(state.parameters, state.boxes, state.shown, &StoredSetting::format);

    Dialog& other = state.accessories;
    other.set_text(IDC_WORK_DIR, settings.paths.work_dir_setting);
    // A nonzero lwdir means the last directory is used, so the fixed working directory box is
    // disabled.
    other.set_checked(IDC_USE_LAST_DIRECTORY, settings.paths.lwdir != 0);
    other.set_enabled(IDC_WORK_DIR, settings.paths.lwdir == 0);
    state.shown_bank = current_bank_path();
    other.set_text(IDC_CURRENT_BANK, state.shown_bank);
    // The font list holds just one item, the current face name.
    other.clear_items(IDC_FONT_FAMILY);
    other.add_item(IDC_FONT_FAMILY, state.font.face_name);
    state.shown_converter = settings.paths.converter_path;
    other.set_text(IDC_CONVERTER_PATH, state.shown_converter);
}

void load_program_defaults(Dialog& page, const std::vector<const StoredSetting*>& boxes)
{
    // Entries left unset keep 0.0; each row's fallback lands at its setting_index.
    SettingValues defaults(stored_settings().size(), 0.0);
    for (const StoredSetting& row : stored_settings())
        defaults[setting_index(row)] = row.fallback;
    // Program defaults use default_format rather than the format used at opening.
    fill_setting_boxes(page, boxes, defaults, &StoredSetting::default_format);
}

void choose_text_font(OptionsState& state)
{
    // Working on a copy leaves the kept font unchanged if the chooser is cancelled.
    FontChoice font = state.font;
    if (!ui().choose_font(font, "Colour of the text pane's text"))
        return;
    state.font = font;
    state.accessories.clear_items(IDC_FONT_FAMILY);
    state.accessories.add_item(IDC_FONT_FAMILY, font.face_name);
}

void set_as_defaults(OptionsState& state)
{
    Dialog& page = state.parameters;
    // read starts as the opening values, and read_setting_boxes overwrites it from the boxes or
    // reports the failing box id.
    SettingValues read = state.shown;
    int failed_id = 0;
    if (!read_setting_boxes(page, state.boxes, state.shown, &StoredSetting::format, read, failed_id)) {
        // Tab 0 holds the number boxes and tab 1 the accessories.
        state.host.select_tab(IDC_OPTIONS_TABS, 0);
        report_setting_row_box(page, *parameters_box_row(failed_id));
        return;
    }

    Dialog& other = state.accessories;
    // An empty refusal means the box is accepted; the bank path is judged against what it showed
    // at opening.
    if (const std::string refusal = bank_path_refusal(other.get_text(IDC_CURRENT_BANK), state.shown_bank);
        !refusal.empty()) {
        state.host.select_tab(IDC_OPTIONS_TABS, 1);
        report_refused_box(other, IDC_CURRENT_BANK, refusal);
        return;
    }
    if (const std::string refusal = converter_path_refusal(other.get_text(IDC_CONVERTER_PATH), state.shown_converter);
        !refusal.empty()) {
        state.host.select_tab(IDC_OPTIONS_TABS, 1);
        report_refused_box(other, IDC_CONVERTER_PATH, refusal);
        return;
    }
    if (const std::string refusal = working_directory_refusal(other.get_text(IDC_WORK_DIR)); !refusal.empty()) {
        state.host.select_tab(IDC_OPTIONS_TABS, 1);
        report_refused_box(other, IDC_WORK_DIR, refusal);
        return;
    }
    StoredValues values;
    for (const StoredSetting* row : state.boxes) {
        const double value = read[setting_index(*row)];
        // Whole numbers are stored as int, truncated toward zero, so 3.9 is stored as 3; other
        // numbers keep text built from the box and its parsed value.
        if (row->type == StoredType::whole_number)
            values[row->name] = static_cast<int>(value);
        else
            values[row->name] = stored_number_text(page.get_text(row->box), value);
    }
    // The page "Accessories": its boxes, checked above.
    for (const StoredSetting& row : stored_settings()) {
        // Only accessories rows are taken here: flags become 1 or 0, and the bank path is resolved
        // against what was shown at opening.
        if (row.page != OptionsPage::accessories)
            continue;
        if (row.type == StoredType::flag)
            values[row.name] = other.get_checked(row.box) ? 1 : 0;
        else if (row.box == IDC_CURRENT_BANK)
            values[row.name] = bank_path_from_box(other.get_text(row.box), state.shown_bank);
        else
            values[row.name] = other.get_text(row.box);
    }
    if (!save_options_to_registry(values, state.font)) {
        report_refused_box(page, 0);  // the boxes were checked above: not reached
        return;
    }

    // The run takes them at once (the file gives them back below).
    for (const StoredSetting* row : state.boxes)
        set_stored_field(*row, session(), read[setting_index(*row)]);
    // Reloading after set_stored_field lets the stored values replace the session's copies.
    load_settings_from_registry();
    // The dialog ends with the IDC_SET_AS_DEFAULTS code, which run_options_dialog does not check.
    state.host.end(IDC_SET_AS_DEFAULTS);
}

void bind_options_callbacks(OptionsState& state)
{
    state.parameters.set_callback(IDC_LOAD_PROGRAM_DEFAULTS, [&state](Dialog& page, int, ControlEvent) {
        load_program_defaults(page, state.boxes);
    });
    state.accessories.set_callback(IDC_USE_LAST_DIRECTORY, [](Dialog& page, int, ControlEvent) {
        page.set_enabled(IDC_WORK_DIR, !page.get_checked(IDC_USE_LAST_DIRECTORY));
    });
    state.accessories.set_callback(IDC_BROWSE_BANK, [](Dialog& page, int, ControlEvent) {
        // The bank browse starts in the dialog's start directory, while the converter browse
        // passes no folder and keeps the current working directory.
        if (browse_for_file("Wavefunctions Bank(*.bnk)", "*.bnk", session().settings.file_dialog.start_directory,
                            page.get_text(IDC_CURRENT_BANK)))
            page.set_text(IDC_CURRENT_BANK, session().settings.file_dialog.dialog_path);
    });
    // Programs have no ".exe" here: the first filter lists the files that may run.
    state.accessories.set_callback(IDC_BROWSE_CONVERTER, [](Dialog& page, int, ControlEvent) {
        if (browse_for_file("Programs (executable files)", "*", std::string(), page.get_text(IDC_CONVERTER_PATH), true))
            page.set_text(IDC_CONVERTER_PATH, session().settings.file_dialog.dialog_path);
    });
    state.accessories.set_callback(IDC_CHOOSE_FONT, [&state](Dialog&, int, ControlEvent) { choose_text_font(state); });
    state.host.set_callback(IDC_SET_AS_DEFAULTS, [&state](Dialog&, int, ControlEvent) { set_as_defaults(state); });
}

// File dialogs leave the working directory alone while the dialog runs.
class KeepWorkingDirectory {
public:
    // The destructor sets the flag back to true on every exit from the owning scope.
    KeepWorkingDirectory() { session().settings.paths.follow_dialog_directory = false; }
    ~KeepWorkingDirectory() { session().settings.paths.follow_dialog_directory = true; }
    KeepWorkingDirectory(const KeepWorkingDirectory&) = delete;
    KeepWorkingDirectory& operator=(const KeepWorkingDirectory&) = delete;
};

}  // namespace

std::string working_directory_refusal(const std::string& text)
{
    const std::string path = trimmed(text);
    // An empty box is always accepted.
    if (path.empty())
        return {};  // empty: the directory current at start-up
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as missing rather than
    // throwing.
    if (!std::filesystem::is_directory(path, ec))
        return "The working directory " + path + " does not exist. Please, check the path.";
    return {};
}

std::string converter_path_refusal(const std::string& text, const std::string& shown)
{
    const std::string path = trimmed(text);
    // A path equal to the one shown at opening is accepted without checks, even if it no longer
    // exists.
    if (path.empty() || path == trimmed(shown))
        return {};  // empty: the converter beside the program
    // A bare name runs from the PATH, as the import starts it.
    if (path.find('/') == std::string::npos) {
        if (QStandardPaths::findExecutable(QString::fromStdString(path)).isEmpty())
            return "The matrix converter " + path + " is not a program on the PATH. Please, check the path.";
        return {};
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return "The matrix converter " + path + " does not exist. Please, check the path.";
    // The path must be a regular file that the process may execute, so a directory is refused.
    if (!std::filesystem::is_regular_file(path, ec) || ::access(path.c_str(), X_OK) != 0)
        return "The matrix converter " + path + " is not a program that can run. Please, check the path.";
    return {};
}

void run_options_dialog(QWidget* owner)
{
    // Declared first, so it is destroyed last, after the dialogs are gone.
    KeepWorkingDirectory keep;
    Dialog parameters(options_parameters_page_resource());
    Dialog accessories(options_accessories_page_resource());
    // The host is declared after its pages, so it is destroyed before them.
    Dialog host(options_dialog_resource(), owner);
    host.add_tab_page(IDC_OPTIONS_TABS, "Default parameters", parameters);
    host.add_tab_page(IDC_OPTIONS_TABS, "Accessories", accessories);
    host.select_tab(IDC_OPTIONS_TABS, 0);

    // shown_bank and shown_converter start empty, and fill_options sets them.
    OptionsState state{host,
                       parameters,
                       accessories,
                       setting_boxes_of(options_parameters_page_resource()),
                       session_setting_values(),
                       session().text_pane_font,
                       {},
                       {}};
    // The boxes are filled before the callbacks are bound, so filling triggers no handler.
    fill_options(state);
    bind_options_callbacks(state);
    host.run_modal();
    host.release();
}

void run_options_command(QWidget* owner)
{
    {
        // The busy scope closes before the bank reload below.
        BusyScope busy;
        run_options_dialog(owner);
    }
    // The bank reloads whenever one is loaded, whether the dialog was cancelled or saved.
    if (session().bank.bank_loaded != 0)
        reload_wavefunction_bank();
}
