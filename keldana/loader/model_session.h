// The part of the program's session that the model's commands read and
// write: the loaded model, the run settings, the covariance matrix, the
// wavefunction bank with its radial tables and the per-load areas of the
// model's own commands.  It is the base of the whole session (Session), which
// the shell owns and installs; the model library itself reads none of it.
#pragma once

#include "keldana/model/covariance_matrix.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/session_files.h"
#include "keldana/model/wavefunction_bank.h"

#include <memory>

struct ModelSession {
    StructureModel model;
    RunSettings settings;
    CovarianceMatrix covariance;
    WavefunctionBank bank;
    // Never edited in place: a bank change tabulates new tables and replaces
    // these, so a job's input shares them and a running job keeps its own.
    std::shared_ptr<const RadialLookupTables> radial_tables = std::make_shared<const RadialLookupTables>();
    bool promolecule = false;  // set by the promolecule switch until the next load
    TrajectorySettings trajectory;
    MapPostAtoms map_post_atoms;
    ChargeGroups charge_groups;
    ViewerViewState viewer_view;
    SessionFileLists files;  // what no output of the session may write over

    ModelSession() = default;
    ModelSession(const ModelSession&) = delete;
    ModelSession& operator=(const ModelSession&) = delete;
    virtual ~ModelSession() = default;
};
