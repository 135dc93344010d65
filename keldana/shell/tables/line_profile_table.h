// The report of a property along a line: its head (listing and pane, the
// pane with its banner), one line a point as it is computed, and the line of
// a profile the user stopped.
#pragma once

#include "common/job_report.h"
#include "keldana/properties/line_profile.h"

void add_line_profile_head(JobReport& report, const LineProfileRun& run);

// The point the run computed last.
void add_line_profile_row(JobReport& report, const LineProfileRun& run);

// After a STOP: the points done of the run's count.
void add_line_profile_stopped(JobReport& report, const LineProfileRun& run);
