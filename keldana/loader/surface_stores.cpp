#include "keldana/loader/surface_stores.h"

#include "keldana/model/file_dialog.h"
#include "keldana/model/load_defaults.h"
#include "common/user_interface.h"
#include "keldana/model/model_store.h"
#include "keldana/model/report_output.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/session_files.h"
#include "keldana/topology/surface_file.h"

#include <memory>

namespace {

void reset_surfaces_for_load()
{
    InteratomicSurfaceTable& table = interatomic_surface_table();
    table.ias_present.fill(0);
    table.ias_start_radius.fill(NO_SURFACE_RADIUS);
    table.ias_atom_list.fill(0);
    table.ias_atoms_read = 0;
    table.ias_reach.fill(SurfaceReach{});
    table.ias_traced.fill(TracedRadii{});
    surface_critical_points().cp_count = 0;
}

void reset_results_for_load() { basin_integration_results() = BasinIntegrationResults{}; }

}  // namespace

InteratomicSurfaceTable& interatomic_surface_table()
{
    static const auto table = std::make_unique<InteratomicSurfaceTable>();
    static const bool registered = (register_load_time_reset(reset_surfaces_for_load), true);
    (void)registered;
    return *table;
}

CriticalPointList& surface_critical_points()
{
    static const auto list = std::make_unique<CriticalPointList>();
    return *list;
}

BasinIntegrationResults& basin_integration_results()
{
    static BasinIntegrationResults results;
    static const bool registered = (register_load_time_reset(reset_results_for_load), true);
    (void)registered;
    return results;
}

BasinJobOutput basin_job_output()
{
    return {interatomic_surface_table(), surface_critical_points(), basin_integration_results(),
            run_settings().calculation};
}

bool read_interatomic_surface_file(InteratomicSurfaceTable& table)
{
    RunSettings& settings = run_settings();
    FileDialogState& dialog = settings.file_dialog;
    dialog.dialog_mode = "open";
    const std::string working_directory = dialog.working_directory;
    run_file_dialog("InterAtomic Surface file (*.ias)", "*.ias");
    dialog.working_directory = working_directory;
    if (file_dialog_cancelled())
        return false;
    const SurfaceFileRead read = read_interatomic_surface_path(dialog.dialog_path, table);
    if (read.refusal) {
        ui().message_box(read.refusal.message, "Error!", MessageButtons::ok, MessageIcon::warning);
        return false;
    }
    append_pane_line(surface_file_read_note(dialog.dialog_path, read.surfaces));
    settings.output_files.ias_path = dialog.dialog_path;
    set_session_file(SessionFile::surfaces, dialog.dialog_path);
    return true;
}
