// The report of the potential-derived charges: its head (the set-up of the
// fit, shown while the potential is computed), then the mean residual, the
// fitting points (listing) and the charges.
#pragma once

#include "common/job_report.h"
#include "keldana/properties/potential_charges.h"

void add_potential_fit_head(JobReport& report, const PotentialFit& fit);
void add_potential_charges_table(JobReport& report, const PotentialFit& fit);
