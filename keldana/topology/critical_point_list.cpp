/*
 * Manages the fixed, 1-based list of critical points: appending with a full-list check, finding an
 * earlier point of the same property near a position, the full-list message, and working-atom
 * labels cut to width for report lines.
 */
#include "keldana/topology/critical_point_list.h"

#include <algorithm>
#include <string>

int append_critical_point(CriticalPointList& list, const CriticalPoint& point)
{
    if (list.cp_count < 0 || list.cp_count >= MAX_CRITICAL_POINTS)
        return 0;
    // Incrementing first leaves slot 0 unused, so an empty list stores its first point at
    // points[1] and returns 1.
    ++list.cp_count;
    list.points[list.cp_count] = point;
    return list.cp_count;
}

int find_critical_point(const CriticalPointList& list, double x, double y, double z, int code)
{
    // Squared distances avoid a square root: the limit is 1e-4, and a point exactly 0.01 away does
    // not match.
    constexpr double limit = SAME_CRITICAL_POINT_DISTANCE * SAME_CRITICAL_POINT_DISTANCE;
    for (int k = 1; k <= list.cp_count && k <= MAX_CRITICAL_POINTS; ++k) {
        const CriticalPoint& p = list.points[k];
        const double d2 = (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) + (z - p.z) * (z - p.z);
        if (p.property_code == code && d2 < limit)
            return k;
    }
    return 0;
}

void report_critical_point_list_full(JobReport& report)
{
    report.message("The list of critical points is full (" + std::to_string(MAX_CRITICAL_POINTS) +
                   " points): no more points can be stored.");
}

std::string atom_label_text(const WorkingAtomSet& atoms, int atom, int count)
{
    if (atom < 1 || atom > atoms.atom_count || atom > MAX_WORKING_ATOMS)
        return std::string(static_cast<size_t>(count), ' ');
    return std::string(atoms.atom_label[atom].data(), static_cast<size_t>(std::min(count, 8)));
}
