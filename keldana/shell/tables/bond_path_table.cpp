#include "keldana/shell/tables/bond_path_table.h"

#include "common/fortran_format.h"

void write_bond_path_heading(JobReport& report) { report.pane("      x     y      z      |Grad(rho)|     d"); }

void write_bond_path_row(JobReport& report, const std::array<double, 3>& p, double gradient_norm, double to_nucleus)
{
    report.line(format_line("(2X,3F7.3,2X,F10.4,4X,F6.3)", {p[0], p[1], p[2], gradient_norm, to_nucleus}));
}
