#include "keldana/density/evaluation_snapshot.h"

#include "common/job_control.h"
#include "common/worker_pool.h"
#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/property_evaluation.h"

#include <atomic>
#include <cassert>
#include <memory>

namespace {

// Main thread only: the running job's snapshot (of job job_copy_number),
// the snapshot of the pools started outside a job, and the pools running.
// The pools' copy is kept between them and copied over in place: a fresh
// one (the covariance matrix alone is 1.3 MB) would cost a short pool, such
// as a line profile's, more than its points.
std::shared_ptr<const JobInput> job_copy;
unsigned job_copy_number = 0;
std::unique_ptr<JobInput> pool_copy;
int pools_running = 0;

// What the workers read: set before a pool's workers start, cleared when
// the last pool ended.
std::atomic<const JobInput*> workers_copy{nullptr};

void copy_live_store(JobInput& copy)
{
    copy.revision = model_revision();
    copy.model = current_model();
    copy.settings = run_settings().calculation;
    copy.selection = property_selection();
    copy.covariance = covariance_matrix();
}

// On the main thread: the running job's snapshot, taken at its first
// evaluation or when its first pool starts; nullptr outside a job.
const JobInput* main_thread_snapshot()
{
    const JobControl& job = job_control();
    if (!job.job_active) {
        // The last job's copy goes once no pool runs.
        if (job_copy && pools_running == 0)
            job_copy.reset();
        return nullptr;
    }
    if (!job_copy || job_copy_number != job.job_number) {
        // A job's pools run inside it: none of them has started yet.
        assert(pools_running == 0);
        // EPOT's unit cell follows the model the snapshot copies.
        refresh_potential_cell();
        auto fresh = std::make_shared<JobInput>();
        copy_live_store(*fresh);
        job_copy = std::move(fresh);
        job_copy_number = job.job_number;
    }
    return job_copy.get();
}

const JobInput* evaluation_snapshot()
{
    if (!on_worker_thread())
        return main_thread_snapshot();
    const JobInput* snapshot = workers_copy.load(std::memory_order_acquire);
    // Every pool starts with a snapshot (pool_starting): a worker never
    // reads the live store.
    assert(snapshot != nullptr);
    return snapshot;
}

// A pool's workers read the job's snapshot, taken here if the job has not
// evaluated yet; outside a job, the pools' copy, taken again here.  Pools started
// while one runs (from its progress pump) share its snapshot.
void pool_starting()
{
    if (pools_running == 0) {
        const JobInput* snapshot = main_thread_snapshot();
        if (snapshot == nullptr) {
            if (!pool_copy)
                pool_copy = std::make_unique<JobInput>();
            copy_live_store(*pool_copy);
            snapshot = pool_copy.get();
        }
        workers_copy.store(snapshot, std::memory_order_release);
    }
    ++pools_running;
}

void pool_ended()
{
    if (--pools_running > 0)
        return;
    workers_copy.store(nullptr, std::memory_order_release);
}

const bool pools_watched = (watch_worker_pools({pool_starting, pool_ended}), true);

}  // namespace

const StructureModel& evaluated_model()
{
    const JobInput* snapshot = evaluation_snapshot();
    return snapshot ? snapshot->model : current_model();
}

const CalculationSettings& evaluated_settings()
{
    const JobInput* snapshot = evaluation_snapshot();
    return snapshot ? snapshot->settings : run_settings().calculation;
}

const PropertySelection& evaluated_selection()
{
    const JobInput* snapshot = evaluation_snapshot();
    return snapshot ? snapshot->selection : property_selection();
}

const CovarianceMatrix& evaluated_covariance()
{
    const JobInput* snapshot = evaluation_snapshot();
    return snapshot ? snapshot->covariance : covariance_matrix();
}

std::shared_ptr<const JobInput> take_job_input()
{
    assert(!on_worker_thread());
    auto fresh = std::make_shared<JobInput>();
    copy_live_store(*fresh);
    return fresh;
}

std::shared_ptr<const JobInput> renew_job_input()
{
    assert(!on_worker_thread() && pools_running == 0);
    if (!job_control().job_active)
        return take_job_input();
    job_copy.reset();
    main_thread_snapshot();
    prepare_density_evaluation();
    return job_copy;
}

std::uint64_t evaluated_revision()
{
    const JobInput* snapshot = evaluation_snapshot();
    return snapshot ? snapshot->revision : model_revision();
}
