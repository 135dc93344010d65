// The table of the bond critical points (and maxima) round an atom that
// bound its interatomic surface: number, pair, type, position and distance
// from the nucleus, closed by the BETA sphere's radius.
#pragma once

#include "common/job_report.h"

#include <array>
#include <string>

// A pane line `skip` records further on (the records between stay empty).
void surface_pane_line(JobReport& report, int skip, const std::string& text);

// The title naming the atom (its eight characters) and the column heading.
void write_surface_bond_points_heading(JobReport& report, const std::string& atom_label);

struct SurfaceBondPointRow {
    int number = 0;
    std::string label1, label2;  // eight characters; six printed
    int atom1 = 0, atom2 = 0;
    std::string type_name;
    std::array<double, 3> position{};
    double distance = 0;
};

void write_surface_bond_point_row(JobReport& report, const SurfaceBondPointRow& row);

// The table's closing rules.
void write_surface_bond_points_end(JobReport& report);

// The BETA sphere's radius, after the table.
void write_beta_sphere_radius(JobReport& report, double radius);
