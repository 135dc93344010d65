// The report of the numerical checks of the atomic populations: one line a
// distinct atom type with its core and valence electrons.
#pragma once

#include "common/job_report.h"
#include "keldana/properties/population_checks.h"

#include <vector>

void add_population_checks_table(JobReport& report, const std::vector<AtomicPopulationCheck>& checks);
