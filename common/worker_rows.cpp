/*
 * Runs a job's numbered rows on the calling thread, inline inside an enclosing pool's item, or on
 * a WorkerPool, and picks the thread count from a stored setting or else the CPUs available.
 * RowControl is what a row sees of the job: on workers and nested rows it reads a shared stop
 * flag, and on the calling thread it calls poll itself at most every POLL_INTERVAL. When poll
 * answers false while workers are held, run_rows lets the rows in flight end and keeps the result
 * if every row finished.
 */
#include "common/worker_rows.h"

#include "common/job_control.h"
#include "common/worker_pool.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

// Zero means no count was chosen, and worker_thread_count falls back to available_cpu_count.
std::atomic<int> chosen_threads{0};

long long now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int worker_thread_count()
{
    const int chosen = chosen_threads.load();
    if (chosen > 0)
        return chosen;
    return available_cpu_count();
}

void set_worker_thread_count(int n)
{
    chosen_threads.store(std::max(n, 0));
}

bool RowControl::keep_going()
{
    if (stop_ != nullptr)
        return !stop_->load(std::memory_order_relaxed) && worker_should_continue();
    if (stopped_)
        return false;
    // last_poll_ starts at the run's start, so the first poll from here comes about 20 ms after
    // the poll(0) run_rows already made.
    const long long now = now_ms();
    if (now - last_poll_ >= POLL_INTERVAL.count()) {
        last_poll_ = now;
        stopped_ = !(*poll_)(done_->load());
    }
    return !stopped_;
}

bool run_rows(int count, int threads, const std::function<void(int, RowControl&)>& row,
              const std::function<bool(int)>& poll, const std::function<void()>& finished_while_asked)
{
    std::atomic<int> done{0};
    // A job cancelled before it starts does no work.
    if (!poll(0))
        return false;
    // Each row is preceded by a check, but none follows the last row, so a job whose rows all ran
    // returns true.
    if (threads <= 0) {
        RowControl control;
        control.poll_ = &poll;
        control.done_ = &done;
        control.last_poll_ = now_ms();
        for (int k = 0; k < count; ++k) {
            if (!control.keep_going())
                return false;
            row(k, control);
            done.fetch_add(1);
        }
        return !control.stopped_;
    }

    std::atomic<bool> stop{false};
    // keep_going here reads `stop`, which nothing raises in this branch, and the enclosing pool's
    // stop through worker_should_continue.
    if (inside_worker_pool()) {
        // A nested request: the rows run here, and only the main thread polls.
        RowControl control;
        control.stop_ = &stop;
        for (int k = 0; k < count && control.keep_going(); ++k)
            row(k, control);
        return control.keep_going();
    }
    WorkerPool pool(count, threads, [&](int k) {
        RowControl control;
        control.stop_ = &stop;
        row(k, control);
    });
    // A pool of fewer than two threads lends none, so the rows run on this thread instead, and
    // poll(0) is asked a second time.
    if (pool.threads() == 0)
        return run_rows(count, 0, row, poll, finished_while_asked);
    while (!pool.wait_all(POLL_INTERVAL))
        if (!poll(pool.done())) {
            // Held at their next row since the user was asked, the workers
            // end the rows under way; a job whose rows all ended keeps its
            // result.
            while (workers_held_now() && pool.in_flight() > 0)
                pool.wait_all(POLL_INTERVAL);
            // Every row ended while the user was asked, so the result is kept.
            if (pool.done() == count) {
                hold_workers(false);
                finished_while_asked();
                break;
            }
            // The rows' flag and the pool are stopped before the hold is lifted, so released
            // workers see the stop at their next row and leave.
            stop.store(true);
            pool.stop();
            hold_workers(false);
        }
    return !stop.load() && pool.done() == count;
}
