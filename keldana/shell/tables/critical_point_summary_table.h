// The summary of the points a search listed: number, type, nearest atoms,
// property, Cartesian and fractional position and the distance to the first
// atom.
#pragma once

#include "common/job_report.h"
#include "keldana/density/job_input.h"
#include "keldana/topology/critical_point_list.h"

// The summary of entries first + 1..cp_count of the list; atom numbers take
// three digits in a model of 100 atoms or more.
void write_critical_point_summary(JobReport& report, const JobInput& input, const CriticalPointList& list, int first,
                                  int code);
