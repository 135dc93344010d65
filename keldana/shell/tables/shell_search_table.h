// The table of the points a spherical-shell search lists: the centre atom,
// the position, f, Del2f and the distance from the atom, and the Hessian
// eigenvalues below.
#pragma once

#include "common/job_report.h"
#include "keldana/topology/job_rows.h"

// The rows of one point; the listing's heading before the first point of
// the list.
void write_shell_point_table(JobReport& report, const ShellPointRow& row);
