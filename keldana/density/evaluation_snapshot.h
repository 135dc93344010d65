// What evaluation reads of the model store and the settings.  A job reads
// one copy of them, taken at its first evaluation on the main thread or
// when its first pool of workers starts, whichever comes first (a job's
// dialog sets what it computes before that), so nothing done while it runs
// can change its results or free what its workers read.  A pool started
// outside a job has a copy of its own, taken when it starts.
// Worker threads read only these copies (a debug build asserts it, here and
// in the live store's accessors); the main thread outside a job reads the
// live store.
#pragma once

#include "keldana/density/property_selection.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"

#include <cstdint>

struct EvaluationSnapshot {
    std::uint64_t revision = 0;
    StructureModel model;
    CalculationSettings settings;
    PropertySelection selection;
    CovarianceMatrix covariance;
};

const StructureModel& evaluated_model();
const CalculationSettings& evaluated_settings();
const PropertySelection& evaluated_selection();
const CovarianceMatrix& evaluated_covariance();
// model_revision() when the snapshot was taken.
std::uint64_t evaluated_revision();
