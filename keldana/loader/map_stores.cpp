#include "keldana/loader/map_stores.h"

MapDefinition& map_definition()
{
    static MapDefinition definition;
    return definition;
}

MapFrame& map_frame()
{
    static MapFrame frame;
    return frame;
}
