/*
 * Writes one point of a spherical-shell search as two lines: the position, f, Del2f and distance,
 * then the three Hessian eigenvalues indented beneath. The listing gets the heading only before
 * the first point of a list. The pane repeats the heading with every point.
 */
#include "keldana/shell/tables/shell_search_table.h"

#include "common/fitted_real.h"
#include "common/fortran_format.h"
#include "keldana/shell/tables/critical_point_table.h"

namespace {

// Its column titles sit over the row format's fields written by write_shell_point_table.
constexpr const char* TABLE_HEADING = " Atom        x      y      z            f         Del2f       d";
// Over the eigenvalues' three A12 after 38 blanks.
const std::string EIGENVALUE_HEADING = eigenvalue_heading(47, false);

}  // namespace

void write_shell_point_table(JobReport& report, const ShellPointRow& p)
{
    // Only the first point of a list opens the listing's table, so later points add rows under the
    // same heading.
    if (p.first_of_list) {
        report.listing("");
        report.listing(TABLE_HEADING);
        report.listing(EIGENVALUE_HEADING);
        report.listing(" " + std::string(69, '-'));  // a list-directed record starts with a blank
    }
    // f and Del2f go through fitted_real as text, so values too large for F12.3 fall back to E
    // form instead of asterisks.
    const std::string row = format_line("(1X,A6,2X,3F7.3,2X,A12,2X,A12,1X,F6.3)",
                                        {p.atom_label, p.position[0], p.position[1], p.position[2],
                                         fitted_real(p.f, 12, 3), fitted_real(p.del2f, 12, 3), p.distance});
    const std::string eigen = format_line(
        "(38X,3A12)",
        {fitted_real(p.lambda[0], 12, 3), fitted_real(p.lambda[1], 12, 3), fitted_real(p.lambda[2], 12, 3)});
    // The pane gets the heading, row, eigenvalue heading and eigenvalues each time.
    report.pane(TABLE_HEADING);
    report.pane(row);
    report.pane(EIGENVALUE_HEADING);
    report.pane(eigen);
    report.listing(row);
    report.listing(eigen);
}
