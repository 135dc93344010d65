/*
 * Writes the table of the bond critical points around an atom's interatomic surface. The calls go
 * heading, one row for each point, closing rules, then the BETA sphere radius. Pane lines go
 * through surface_pane_line, which inserts the blank records before each line. The listing gets
 * the same text without those gaps.
 */
#include "keldana/shell/tables/surface_bond_points_table.h"

#include "common/fortran_format.h"

namespace {

const std::string TABLE_HEADER =
    "num           Bond            CP type            xa          ya          za        dCP";
// Ninety-one dashes, the width of TABLE_HEADER's columns.
const std::string TABLE_RULE(91, '-');

// A pane line `skip` records further on (the records between stay empty).
void surface_pane_line(JobReport& report, int skip, const std::string& text)
{
    // skip 1 writes the text at once, and skip 2 puts one blank record before it.
    for (int k = 1; k < skip; ++k)
        report.pane("");
    report.pane(text);
}

}  // namespace

void write_surface_bond_points_heading(JobReport& report, const SurfaceBondPointsStart& start)
{
    const std::string title = format_line("('Bond Critical Points of the atom  ',A8)", {start.atom_label});
    // In the pane, a blank precedes both the title and the column header; the rule follows the
    // header directly.
    surface_pane_line(report, 2, title);
    report.listing(title);
    surface_pane_line(report, 2, TABLE_HEADER);
    surface_pane_line(report, 1, TABLE_RULE);
    report.listing(TABLE_HEADER);
    report.listing(TABLE_RULE);
}

void write_surface_bond_point_row(JobReport& report, const SurfaceBondPointRow& p)
{
    // The pair prints as label and atom number on each side of " - ", for example "C1  2 - O1  5"
    // style, followed by the CP type and four reals.
    const std::string line = format_line("(I3,3X,A6,I3,' - ',A6,I3,3X,A9,2X,4F12.5)",
                                         {p.number, p.label1, p.atom1, p.label2, p.atom2, p.type_name, p.position[0],
                                          p.position[1], p.position[2], p.distance});
    surface_pane_line(report, 1, line);
    report.listing(line);
}

// The pane closes with a rule, while the listing repeats the header and then the rule.
void write_surface_bond_points_end(JobReport& report)
{
    surface_pane_line(report, 1, TABLE_RULE);
    report.listing(TABLE_HEADER);
    report.listing(TABLE_RULE);
}

void write_beta_sphere_radius(JobReport& report, const BetaSphereRadius& radius)
{
    // The radius prints with four decimals in seven columns.
    const std::string beta = format_line("('BETA sphera radius = ',F7.4)", {radius.radius});
    surface_pane_line(report, 1, beta);
    report.listing("");
    report.listing(beta);
}
