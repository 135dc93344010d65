// The table of the bond critical points (and maxima) round an atom that
// bound its interatomic surface: number, pair, type, position and distance
// from the nucleus, closed by the BETA sphere's radius.
#pragma once

#include "common/job_report.h"
#include "keldana/topology/job_rows.h"

// The title naming the atom (its eight characters) and the column heading.
void write_surface_bond_points_heading(JobReport& report, const SurfaceBondPointsStart& start);

void write_surface_bond_point_row(JobReport& report, const SurfaceBondPointRow& row);

// The table's closing rules.
void write_surface_bond_points_end(JobReport& report);

// The BETA sphere's radius, after the table.
void write_beta_sphere_radius(JobReport& report, const BetaSphereRadius& beta);
