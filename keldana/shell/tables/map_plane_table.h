// The table of a calculated map plane: its axes, its centre and every
// atom's coordinates in its frame, for the listing and, with the dialog's
// own column heads, for the MAP dialog's list box.
#pragma once

#include "keldana/density/map_areas.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"

#include <string>
#include <vector>

struct MapPlaneTable {
    std::vector<std::string> listing;
    std::vector<std::string> box;
};

// From the frame and the atoms' plane coordinates in `post` that
// calculate_map_plane left.
MapPlaneTable map_plane_table(const WorkingAtomSet& atoms, const MapDefinition& map, const MapFrame& frame,
                              const MapPostAtoms& post);
