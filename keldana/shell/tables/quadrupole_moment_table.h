// The report of the molecular quadrupole moment: the centre, one table a
// component (every active atom's terms and the totals), then the summary of
// the five components.
#pragma once

#include "common/job_report.h"
#include "keldana/properties/quadrupole_moment.h"

void add_quadrupole_moment_table(JobReport& report, const MolecularQuadrupoleMoment& moment);
