/*
 * Formats the report of a property sampled along a line. It writes a head to the listing and to
 * the pane separately, with the pane's copy framed by a banner. It adds one row for each point as
 * the run finishes it, and a closing line when the user stops the run early. All text goes through
 * JobReport, and the Fortran edit descriptors fix every column.
 */
#include "keldana/shell/tables/line_profile_table.h"

#include "common/fortran_format.h"

#include <string>

namespace {

// Shared by the listing's and the pane's heads, so the rows below line up with both.
const char* const TABLE_HEAD = "     Distance           x         y         z                  Property";

}  // namespace

// The listing gets the property line, a blank, the column head and a blank. The pane gets its own
// sequence: blank, banner, blank, property line, two blanks, then the head.
void add_line_profile_head(JobReport& report, const LineProfileRun& run)
{
    // A count of four digits gets its full width, never asterisks.
    const std::string property_line =
        format_line(run.count > 999 ? "(' Property = ',A9,' along a line, in ',I4,' steps')"
                                    : "(' Property = ',A9,' along a line, in ',I3,' steps')",
                    {run.property_label, run.count});
    for (const std::string& line : {property_line, std::string(), std::string(TABLE_HEAD), std::string()})
        report.listing(line);
    for (const std::string& line :
         {std::string(), std::string("          ===== PROPERTY ALONG A LINE ====="), std::string(), property_line,
          std::string(), std::string(), std::string(TABLE_HEAD)})
        report.pane(line);
}

void add_line_profile_row(JobReport& report, const LineProfileRun& run)
{
    // Reads only the done_ fields, so it must be called after the run has stored the point it just
    // computed.
    const Vector3& p = run.done_point;
    report.line(format_line("(3X,F10.4,4X,3F10.4,4X,F20.4)", {run.done_distance, p[0], p[1], p[2], run.done_value}));
}

void add_line_profile_stopped(JobReport& report, const LineProfileRun& run)
{
    // next is the point still to come, so next 5 of count 40 prints "after 4 of 40 points".
    const std::string line = " *** Line profile stopped by the user after " + std::to_string(run.next - 1) + " of " +
                             std::to_string(run.count) + " points ***";
    report.line(line);
}
