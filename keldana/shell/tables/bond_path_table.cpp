/*
 * Writes a bond path leg's table: the column heading goes to the pane only, and each step's row
 * goes out through report.line.
 */
#include "keldana/shell/tables/bond_path_table.h"

#include "common/fortran_format.h"

void write_bond_path_heading(JobReport& report)
{
    report.pane("      x     y      z      |Grad(rho)|     d");
}

void write_bond_path_row(JobReport& report, const BondPathPoint& point)
{
    const std::array<double, 3>& p = point.point;
    report.line(format_line("(2X,3F7.3,2X,F10.4,4X,F6.3)", {p[0], p[1], p[2], point.gradient_norm, point.to_nucleus}));
}
