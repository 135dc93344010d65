#include "keldana/loader/surface_stores.h"

#include "keldana/loader/session.h"
#include "keldana/model/file_dialog.h"
#include "keldana/model/session_files.h"
#include "keldana/topology/surface_file.h"

BasinJobOutput basin_job_output()
{
    Session& current = session();
    return {current.surfaces, current.surface_critical_points, current.basin_results, current.settings.calculation};
}

bool read_interatomic_surface_file(InteratomicSurfaceTable& table)
{
    RunSettings& settings = session().settings;
    FileDialogState& dialog = settings.file_dialog;
    dialog.dialog_mode = "open";
    const std::string working_directory = dialog.working_directory;
    run_file_dialog("InterAtomic Surface file (*.ias)", "*.ias");
    dialog.working_directory = working_directory;
    if (file_dialog_cancelled())
        return false;
    if (!read_interatomic_surface_path(dialog.dialog_path, table))
        return false;
    settings.output_files.ias_path = dialog.dialog_path;
    set_session_file(SessionFile::surfaces, dialog.dialog_path);
    return true;
}
