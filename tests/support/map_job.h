// The map the program's stores describe, as the MAP dialog's Start makes it.
#pragma once

#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/map_areas.h"

inline MapJob map_job_of_stores()
{
    const OutputFileNames& names = session().settings.output_files;
    return {take_job_input(), session().map_frame, &session().model, &session().map_post_atoms, names.map_file_name,
            names.post_file_name};
}
