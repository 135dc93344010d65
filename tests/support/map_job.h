// The map the program's stores describe, as the MAP dialog's Start makes it.
#pragma once

#include "keldana/density/map_areas.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/session.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/properties/map_grid.h"

inline MapJob map_job_of_stores()
{
    const OutputFileNames& names = session().settings.output_files;
    return {take_job_input(),          session().map_frame, &session().model,
            &session().map_post_atoms, names.map_file_name, names.post_file_name};
}

// The grid map of `code` of the stores as the MAP dialog runs it: its
// progress dialog and Cancel, its messages shown.
inline MapOutcome run_map_of_stores(int code, MapPointCount* count = nullptr)
{
    WindowJobProgress progress;
    JobReport report;
    const MapOutcome outcome =
        compute_property_map_outcome(map_job_of_stores(), code, session().map_definition, progress, report, count);
    write_job_report(report);
    return outcome;
}
