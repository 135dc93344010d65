// The report of the molecular dipole moment: the centre, the table of the
// active atoms' charges and contributions (Debye), the totals and the
// dipole with its e.s.d.s when they are known.
#pragma once

#include "common/job_report.h"
#include "keldana/properties/dipole_moment.h"

void add_dipole_moment_table(JobReport& report, const MolecularDipoleMoment& moment);
