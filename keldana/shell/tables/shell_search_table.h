// The table of the points a spherical-shell search lists: the centre atom,
// the position, f, Del2f and the distance from the atom, and the Hessian
// eigenvalues below.
#pragma once

#include "common/job_report.h"

#include <array>
#include <string>

struct ShellPointRow {
    std::string atom_label;  // six characters
    std::array<double, 3> position{};
    double f = 0, del2f = 0, distance = 0;
    std::array<double, 3> lambda{};
};

// The rows of one point; the listing's heading before the first point of
// the list.
void write_shell_point_table(JobReport& report, const ShellPointRow& row, bool first_of_list);
