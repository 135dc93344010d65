// The rows of a job that tells the user itself when they all ended while
// the user was asked to confirm Cancel.  Kept apart from the worker rows: a
// calculation tells it through its JobProgress, and so links no message box.
#include "common/job_control.h"
#include "common/worker_rows.h"

bool run_rows(int count, int threads, const std::function<void(int, RowControl&)>& row,
              const std::function<bool(int)>& poll)
{
    return run_rows(count, threads, row, poll, [] { note_job_finished_while_asked(); });
}
