/*
 * Lets the user choose the wavefunctions bank file and then reads that bank in. current_bank_path
 * picks what the box shows first. The OK callback refuses a changed path that is unreadable or
 * missing. bank_path_from_box turns the box text into the setting, and an untouched box leaves the
 * setting as it was. run_change_wavefunction_bank_command runs the dialog first;
 * reload_wavefunction_bank then reads the bank and its radial tables into fresh objects and moves
 * them into the session only when the read succeeds. If the read fails, the old path is put back.
 */
#include "keldana/shell/bank_dialog.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/model_revision.h"

#include "common/file_units.h"
#include "common/job_control.h"
#include "common/qt/dialog.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/loader/file_dialog.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/wavefunction_bank.h"
#include "keldana/resources/settings_dialogs.h"

#include <filesystem>
#include <memory>
#include <string>

// The box offers, in this order: the path of a bank already loaded, then the configured path, then
// the default bank file name in the start directory.
std::string current_bank_path()
{
    if (session().bank.bank_loaded != 0 && !session().bank.file_path.empty())
        return session().bank.file_path;
    const RunSettings& settings = session().settings;
    const std::string configured = trimmed(settings.paths.wavefun_bank_path);
    if (!configured.empty())
        return configured;
    return (std::filesystem::path(settings.file_dialog.start_directory) / DEFAULT_BANK_FILE_NAME).string();
}

std::string bank_path_refusal(const std::string& text, const std::string& shown)
{
    const std::string path = trimmed(text);
    // Empty or unchanged text passes without any file checks; bank_path_from_box then decides what
    // that text means.
    if (path.empty() || path == trimmed(shown))
        return {};
    if (const std::string refusal = input_file_refusal(path); !refusal.empty())
        return refusal;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return "The wavefunctions bank file " + path + " does not exist. Please, check the path.";
    return {};
}

std::string bank_path_from_box(const std::string& text, const std::string& shown)
{
    // An untouched box may show a derived path, such as the default file in the start directory;
    // the configured setting is kept, so a derived path is never written into it. A cleared box
    // gives an empty setting, and the default applies again.
    if (trimmed(text) == trimmed(shown))
        return session().settings.paths.wavefun_bank_path;
    return trimmed(text);
}

void on_browse_wavefunction_bank(Dialog& dialog)
{
    FileDialogState& state = session().settings.file_dialog;
    const std::string kept = state.working_directory;
    // The file dialog opens in the start directory, where the data files are installed; the user's
    // working directory is put back as soon as the dialog returns.
    state.working_directory = state.start_directory;
    state.dialog_mode = "open";
    run_file_dialog("Wavefunctions bank (*.bnk)", "*.bnk");
    state.working_directory = kept;
    if (!file_dialog_cancelled())
        dialog.set_text(IDC_BANK_FILE, state.dialog_path);
}

bool run_wavefunction_bank_dialog(QWidget* owner)
{
    Dialog dialog(wavefunction_bank_dialog_resource(), owner);
    const std::string shown = current_bank_path();
    dialog.set_text(IDC_BANK_FILE, shown);
    dialog.set_callback(IDC_BANK_BROWSE, [](Dialog& d, int, ControlEvent) { on_browse_wavefunction_bank(d); });
    // shown is captured by reference, which is valid because it outlives run_modal.
    dialog.set_callback(IDC_SETTINGS_OK, [&shown](Dialog& d, int, ControlEvent) {
        if (const std::string refusal = bank_path_refusal(d.get_text(IDC_BANK_FILE), shown); !refusal.empty()) {
            report_refused_box(d, IDC_BANK_FILE, refusal);
            return;
        }
        d.end(IDC_SETTINGS_OK);
    });
    const bool ok = dialog.run_modal() == IDC_SETTINGS_OK;
    if (ok)
        session().settings.paths.wavefun_bank_path = bank_path_from_box(dialog.get_text(IDC_BANK_FILE), shown);
    dialog.release();
    return ok;
}

bool reload_wavefunction_bank()
{
    // Read before the swap, because whether potentials existed for the old bank decides whether
    // they are rebuilt for the new one.
    const bool potentials_built = session().esp_tables.esp_tables_ready != 0;
    // Read into fresh areas: a bank that is refused leaves the working one.
    auto bank = std::make_unique<WavefunctionBank>();
    if (!read_wavefunction_bank(*bank, session().model))
        return false;
    auto tables = std::make_shared<RadialLookupTables>();
    JobReport configurations;
    tabulate_radial_functions_by_type(*bank, session().model, *tables, configurations);
    write_job_report(configurations);
    session().bank = *bank;
    session().radial_tables = std::move(tables);
    note_model_change();
    // Potentials of the old bank would no longer match the density.
    if (potentials_built)
        build_spherical_potential_tables();
    return true;
}

void run_change_wavefunction_bank_command(QWidget* owner)
{
    bool changed = false;
    const std::string working_path = session().settings.paths.wavefun_bank_path;
    {
        // Only the dialog runs in the busy scope; the bank is read after the dialog has closed.
        BusyScope busy;
        changed = run_wavefunction_bank_dialog(owner);
    }
    // The path of a bank that does not read is not kept: later reads would
    // refuse it again.
    if (changed && !reload_wavefunction_bank())
        session().settings.paths.wavefun_bank_path = working_path;
}
