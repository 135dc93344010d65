// What evaluation reads of the model store and the settings.  A job reads
// one copy of them, taken by renew_job_input() at each Start of its dialog
// (a dialog stays one job while it is open), else at its first evaluation on
// the main thread or when its first pool of workers starts, whichever comes
// first, so nothing done while it runs can change its results or free what
// its workers read.  A pool started
// outside a job has a copy of its own, taken when it starts.
// Worker threads read only these copies (a debug build asserts it, here and
// in the live store's accessors); the main thread outside a job reads the
// live store.
#pragma once

#include "keldana/density/job_input.h"

#include <cstdint>
#include <memory>

const StructureModel& evaluated_model();
const CalculationSettings& evaluated_settings();
const PropertySelection& evaluated_selection();
const CovarianceMatrix& evaluated_covariance();
// model_revision() when the snapshot was taken.
std::uint64_t evaluated_revision();

// Takes the running job's copy afresh from the stores, with what its
// workers read made from it (the prepared model, the multipole frames,
// EPOT's unit cell): at each Start, once the dialog has set what the job
// computes, and at each step of a job that changes the model between its
// steps (the cluster about each atom of an integration).  Main thread, no
// pool running; nothing outside a job.
// Returns the copy taken.  Outside a job, the copy is returned and nothing
// else changes.
std::shared_ptr<const JobInput> renew_job_input();

// A copy of the stores as they are now, for a job run outside the windows
// (the tests and benchmarks); main thread.
std::shared_ptr<const JobInput> take_job_input();
