// The table of an integration job: its title, then (for integrals) one row
// per atom with the integral and its CPU time, and the total.
#pragma once

#include "common/job_report.h"
#include "keldana/topology/job_rows.h"

// The title; for integrals the heading naming the integral (nine
// characters) and the rule under it.
void write_basin_table_heading(JobReport& report, const BasinTableStart& start);

// One atom's row: number, label (six characters), integral and seconds.
void write_basin_table_row(JobReport& report, const BasinRow& row);

// The rule and the total of a completed integration.
void write_basin_table_total(JobReport& report, const BasinTableTotal& total);
