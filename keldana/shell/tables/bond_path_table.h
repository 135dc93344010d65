// The table of a bond path's integration towards one nucleus: the point of
// each step, |Grad(rho)| there and its distance from the nucleus.
#pragma once

#include "common/job_report.h"
#include "keldana/topology/job_rows.h"

// The column heading (the pane's).
void write_bond_path_heading(JobReport& report);

// One step's row.
void write_bond_path_row(JobReport& report, const BondPathPoint& point);
