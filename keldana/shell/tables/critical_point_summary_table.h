// The summary of the points a search listed: number, type, nearest atoms,
// property, Cartesian and fractional position and the distance to the first
// atom.
#pragma once

#include "common/job_report.h"
#include "keldana/topology/job_rows.h"

void write_critical_point_summary(JobReport& report, const CriticalPointSummary& summary);
