// Everything a job computes from, one value made on the main thread at each
// Start, before any worker starts, and never changed while the job runs: the
// model, the calculation settings, the property chosen and its sign and
// kinetic-energy model, the covariance matrix.  The job's functions take it
// by const reference; its evaluations read the same value.
#pragma once

#include "keldana/density/property_selection.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"

#include <cstdint>
#include <memory>

struct JobInput {
    std::uint64_t revision = 0;  // model_revision() when it was made
    StructureModel model;
    CalculationSettings settings;
    PropertySelection selection;
    CovarianceMatrix covariance;
};
