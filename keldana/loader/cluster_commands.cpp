#include "keldana/loader/cluster_commands.h"

#include "common/file_units.h"
#include "common/user_interface.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/model_revision.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/cluster_files.h"

#include <fstream>
#include <memory>
#include <string>

namespace {

ClusterWindows windows;

ReadRefusal shown_refusal(const ReadRefusal& refusal)
{
    ui().message_box(refusal.message, "Error!", MessageButtons::ok, MessageIcon::warning);
    ReadRefusal shown = refusal;
    shown.shown = true;
    return shown;
}

// Reads the default cluster file of the mode into model.applications, or asks
// for a new list when there is none.  Sets whether a list is to be applied
// and where it came from; false, with the refusal shown, for an unreadable
// file, or when the unit cell's dialog was cancelled.
bool take_default_cluster_list(StructureModel& model, ClusterBuildOptions& options, ReadRefusal& refused)
{
    const int unit_cell_mode = model.translations.unit_cell_mode;
    const std::string path =
        default_cluster_file_path(unit_cell_mode, session().settings.file_dialog.working_directory);
    std::ifstream input;
    std::string refusal;
    if (!open_input_file(path, input, refusal, std::ios::in) && !refusal.empty()) {
        refused = shown_refusal(ReadRefusal(path, 0, refusal));
        return false;
    }
    if (input.is_open()) {
        options.apply = true;
        const ClusterFileRead read = read_cluster_file(input, path, model.applications);
        if (read.refusal) {
            refused = shown_refusal(read.refusal);
            return false;
        }
        options.source.file = path;
        options.source.entry_lines = read.entry_lines;
        options.counted = read.counted;
        return true;
    }
    auto run_dialog = [&model] { return windows.run_generation_dialog && windows.run_generation_dialog(model); };
    // The unit cell of the lattice sums cannot do without its list: the
    // dialog's Cancel gives up the command that asked for it.
    if (unit_cell_mode == 1 && windows.run_generation_dialog) {
        options.apply = run_dialog();
        return options.apply;
    }
    options.apply = false;
    if (ui().message_box("File \"GSPACE.CLS\" not found. Do you want to create it?", "Warning!", MessageButtons::yes_no,
                         MessageIcon::question) == MessageAnswer::yes)
        options.apply = run_dialog();
    return true;
}

}  // namespace

ClusterWindows& cluster_windows()
{
    return windows;
}

bool build_symmetry_cluster(int mode, StructureModel& model, ReadRefusal* refused)
{
    ClusterBuildOptions options;
    options.listing = mode != CLUSTER_FROM_CURRENT_LIST_SILENT;
    options.warn = mode != CLUSTER_FROM_CURRENT_LIST_SILENT;
    // The list read or asked for goes into a copy, so a refusal leaves the
    // model, its list included, as it was.
    auto work = std::make_unique<StructureModel>(model);
    ReadRefusal refusal;
    if (mode == CLUSTER_FROM_DEFAULT_FILE && !take_default_cluster_list(*work, options, refusal)) {
        if (refused)
            *refused = refusal;
        return false;
    }
    ClusterBuild build = build_cluster(*work, options);
    write_job_report(build.report);
    if (!build) {
        refusal = shown_refusal(build.refusal);
        if (refused)
            *refused = refusal;
        return false;
    }
    model = *work;
    note_cluster_built(model);
    return true;
}

void note_cluster_built(const StructureModel& model)
{
    note_model_change();
    if (model.translations.unit_cell_mode == 1)
        reset_pane_line_store();
    // Only the program's model has a bond list to follow it: a model still
    // being loaded gets its list when the load commits it.
    if (&model == &session().model)
        build_bond_list(model, model.atoms.atom_count);
    ui().redraw_viewer();
    ui().text_pane_changed();
    ui().pump_events();
}

void build_bond_list(const StructureModel& model, int atom_count)
{
    if (windows.build_bond_list)
        windows.build_bond_list(model, atom_count);
}
