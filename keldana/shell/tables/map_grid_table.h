// The report lines of a grid map: the extremes of a completed map (listing)
// and the line of a map the user stopped (listing and pane).
#pragma once

#include "common/job_report.h"
#include "keldana/properties/map_grid.h"

// An empty line, the minimum and the maximum, an empty line.
void add_map_extremes_lines(JobReport& report, const MapDefinition& map);

// An empty line and " Map stopped by user after n of N points: the map
// file was not written."
void add_map_stopped_lines(JobReport& report, const MapPointCount& count);
