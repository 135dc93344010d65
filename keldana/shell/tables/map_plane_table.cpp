/*
 * Builds the text of a calculated map plane as two parallel string lists, one for the listing and
 * one for the MAP dialog's list box. Both share the axes and the centre block, then differ only in
 * their column heads, and both get the same atom rows. The caller chooses where each list goes.
 */
#include "keldana/shell/tables/map_plane_table.h"

#include "common/fortran_format.h"

#include <algorithm>

MapPlaneTable map_plane_table(const WorkingAtomSet& atoms, const MapDefinition& map, const MapFrame& frame,
                              const MapPostAtoms& post)
{
    MapPlaneTable table;
    // The leading empty string puts a blank record before the axes.
    std::vector<std::string> lines = {""};
    lines.push_back(format_line("(' Map plane vectors:',3F8.4)", {frame.axis_u[0], frame.axis_u[1], frame.axis_u[2]}));
    lines.push_back(format_line("('                   ',3F8.4)", {frame.axis_v[0], frame.axis_v[1], frame.axis_v[2]}));
    // A 2D map has only two in-plane axes; the third vector is printed only for a 3D map.
    if (map.map_is_3d)
        lines.push_back(
            format_line("('                   ',3F8.4)", {frame.axis_w[0], frame.axis_w[1], frame.axis_w[2]}));
    lines.push_back("");
    lines.push_back(
        format_line("('  Map centre point:',3F8.4)", {frame.map_centre[0], frame.map_centre[1], frame.map_centre[2]}));
    lines.push_back("");
    // Copied into both lists before the heads, which differ only in spacing; in a 2D map the third
    // column is the distance to the plane.
    table.listing = lines;
    table.box = lines;
    table.listing.push_back(map.map_is_3d ? " num  atom           x        y         z "
                                          : " num  atom           x        y    dist. to plane ");
    table.box.push_back(map.map_is_3d ? "num atom           x         y         z "
                                      : "num atom           x         y    dist. to plane ");

    // Rows run from index 1, so the count is capped by the smaller of the two array bounds. A
    // negative count gives no rows.
    const int last = std::clamp(atoms.atom_count, 0, std::min(MAX_WORKING_ATOMS, MAX_POST_ATOMS));
    for (int i = 1; i <= last; ++i) {
        const std::string line = format_line(
            "(I3,2X,A8,3F10.5)", {i, atoms.atom_label[i], post.plane_u[i], post.plane_v[i], post.plane_w[i]});
        table.listing.push_back(line);
        table.box.push_back(line);
    }
    return table;
}
