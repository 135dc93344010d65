/*
 * Writes an integration job's table in three calls: the heading, one row per atom, then the total.
 * Text goes to both the pane and the listing through JobReport, but the pane also gets blank
 * spacing lines that the listing does not.
 */
#include "keldana/shell/tables/basin_integration_table.h"

#include "common/fortran_format.h"

namespace {

const std::string TITLE = " INTEGRATED PROPERTY WITHIN ATOMIC BASIN";
const std::string RULE = "  ---------------------------------------------";

// A pane line `skip` records further on, and the same text in the listing.
void both(JobReport& report, int skip, const std::string& text)
{
    // With skip 2, one blank pane line comes before the text; with skip 1, none does.
    for (int k = 1; k < skip; ++k)
        report.pane("");
    report.line(text);
}

}  // namespace

void write_basin_table_heading(JobReport& report, const BasinTableStart& start)
{
    report.pane("");
    report.pane(TITLE);
    report.listing("");
    report.listing(" " + TITLE);
    report.listing("");
    // For surfaces only the title and two blank pane lines are written, with no column heading and
    // no rule.
    if (start.surfaces) {
        report.pane("");
        report.pane("");
        return;
    }
    both(report, 2, format_line("(2X,' num  atom',7X,A9,5X,'CPU time (sec)')", {start.integral_name}));
    both(report, 1, RULE);
}

void write_basin_table_row(JobReport& report, const BasinRow& row)
{
    both(report, 1, format_line("(2X,I3,3X,A6,F14.6,5X,F14.2)", {row.atom, row.label, row.value, row.seconds}));
}

void write_basin_table_total(JobReport& report, const BasinTableTotal& total)
{
    both(report, 1, RULE);
    both(report, 1, format_line("(4X,'TOTAL',3X,F16.6,5X,F14.2)", {total.total, total.seconds}));
}
