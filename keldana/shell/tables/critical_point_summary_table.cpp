/*
 * Writes the summary of a search's critical points: three heading lines, then one row per point.
 * Each row holds the point's number and type, the two labelled atoms, the property label, the
 * Cartesian and fractional coordinates, and the distance.
 */
#include "keldana/shell/tables/critical_point_summary_table.h"

#include "common/fortran_format.h"

void write_critical_point_summary(JobReport& report, const CriticalPointSummary& summary)
{
    report.line(" Summary of CPs: ");
    report.line("    CP     CP       Bond or");
    report.line(std::string("  number  type    nearest atom     CP in   ") +
                "     xa      ya      za        xf      yf      zf       R");
    // Atom numbers in full: I2 holds them below 100.
    const std::string row_format = summary.wide_atom_numbers
                                       ? "(2X,I3,2X,A9,A5,I3,' - ',A5,I3,2X,A9,3F8.4,2X,3F8.4,F8.3)"
                                       : "(2X,I3,2X,A9,A5,I2,' - ',A5,I2,2X,A9,3F8.4,2X,3F8.4,F8.3)";
    // Every row uses the format chosen once from wide_atom_numbers, so both atom-number columns
    // keep one width down the whole table.
    for (const CriticalPointSummaryRow& row : summary.rows) {
        const std::array<double, 3>& c = row.cartesian;
        const std::array<double, 3>& f = row.fractional;
        report.line(format_line(row_format, {row.number, row.type_name, row.label1, row.atom1, row.label2, row.atom2,
                                             row.property_label, c[0], c[1], c[2], f[0], f[1], f[2], row.distance}));
    }
}
