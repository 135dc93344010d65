// The map areas the MAP dialog fills and keeps between its openings; a map
// or trajectory run gets what it reads of them from its Start.
#pragma once

#include "keldana/topology/map_areas.h"

MapDefinition& map_definition();
MapFrame& map_frame();
