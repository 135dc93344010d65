/*
 * Builds the report lines of a grid map: the value range of a finished map, and the notice that a
 * stopped map left no file.
 */
#include "keldana/shell/tables/map_grid_table.h"

#include "common/fortran_format.h"

#include <string>

void add_map_extremes_lines(JobReport& report, const MapDefinition& map)
{
    // The two slashes in the format make format_records return three records: a blank one, the
    // values line and another blank one.
    for (const std::string& line : format_records("(/,'   Minimum value: ',E14.7,'  Maximum value: ',E14.7,/)",
                                                  {map.map_min_value, map.map_max_value}))
        report.listing(line);
}

void add_map_stopped_lines(JobReport& report, const MapPointCount& count)
{
    // In the listing and the pane, as every job stopped by the user.
    const std::string line = " Map stopped by user after " + std::to_string(count.done) + " of " +
                             std::to_string(count.total) + " points: the map file was not written.";
    // line() writes to both outputs, so the blank and the notice appear in the listing and the
    // pane alike.
    report.line("");
    report.line(line);
}
