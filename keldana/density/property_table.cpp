#include "keldana/density/property_table.h"

namespace {

constexpr const char* CRITICAL_POINT_TYPES[] = {"(3,-3)   ", "(3,-1)   ", "(3,+1)   ", "(3,+3)   "};

}  // namespace

std::string property_label(int code, const PropertySelection& selection)
{
    // Code 0 has no label of its own: it is never a chosen property.
    if (code == 0)
        return property_table_detail::NO_PROPERTY.label;
    std::string label = property_facts(code).label;
    if (property_sign(code, selection) < 0)
        label[0] = '-';
    return label;
}

std::string critical_point_type_name(int type)
{
    if (type < 1 || type > 4)
        return "rank < 3 ";
    return CRITICAL_POINT_TYPES[type - 1];
}
