// The rows the topology jobs hand the shell as they find them, printed into
// the job's report where each stands among the job's lines: each kind by
// its table's own file.
#pragma once

#include "common/job_report.h"
#include "keldana/topology/job_rows.h"

// Appends the lines of `row` to the report.
void print_job_row(JobReport& report, const JobRow& row);

// The progress of a job run without a window that still prints its rows:
// the report then holds, in order, every line the window would show.
class RowPrintingProgress : public JobProgress {
public:
    void row(JobReport& report, const JobRow& row) override { print_job_row(report, row); }
};
