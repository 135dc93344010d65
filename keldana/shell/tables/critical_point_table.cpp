/*
 * Formats located critical points for the pane and the listing. A bond point gets a pair row and
 * an eigenvalue row; a ring or cage gets one row of eigenvalues, f, Del2f and ellipticity. Each
 * form has an e.s.d. variant, where format_value_with_esd writes f and Del2f; otherwise
 * fitted_real writes them at fixed widths. write_bond_table_heading puts the bond heading into the
 * listing once, while the pane repeats it before each bond point.
 */
#include "keldana/shell/tables/critical_point_table.h"

#include "common/esd_notation.h"
#include "common/fitted_real.h"
#include "common/fortran_format.h"

namespace {

// Over the eigenvalues' three A12 after 40 blanks, the ellipticity after them.
const std::string EIGENVALUE_HEADING = eigenvalue_heading(51, true);

}  // namespace

// For example, column 51 with the ellipticity gives 51 blanks, "Hessian Eigenvalues", then eight
// blanks and "ellipt".
std::string eigenvalue_heading(int column, bool ellipticity)
{
    return std::string(static_cast<std::size_t>(column), ' ') + "Hessian Eigenvalues" +
           (ellipticity ? "        ellipt" : "");
}

std::string bond_table_heading(bool esds)
{
    // The e.s.d. heading spreads f, Del2f and Rij further apart to sit over the wider e.s.d.
    // fields.
    return esds ? "          Bond                  f           Del2f        Rij    d1      d2"
                : "          Bond                f          Del2f     Rij     d1      d2";
}

void write_bond_table_heading(JobReport& report, bool esds)
{
    report.listing(bond_table_heading(esds));
    report.listing(EIGENVALUE_HEADING);
}

void write_bond_table(JobReport& report, const BondPointPair& pair, const CriticalPointRow& p)
{
    std::string row;
    // The pane gets this heading before every bond point; the listing gets it only from
    // write_bond_table_heading.
    report.pane(bond_table_heading(p.esds));
    if (p.esds) {
        // With e.s.d.s, f and Del2f go in as plain A fields, so the strings format_value_with_esd
        // builds set their width.
        row = format_line(
            "(1X,A6,I3,' - ',A6,I3,2X,A,2X,A,3F8.3)",
            {pair.label1, pair.atom1, pair.label2, pair.atom2, format_value_with_esd(p.f, p.sigma_f, 10, 3, 3),
             format_value_with_esd(p.del2f, p.sigma_l, 11, 2, 2), pair.rij, pair.d1, pair.d2});
    } else {
        row = format_line("(1X,A6,I3,' - ',A6,I3,2X,A10,2X,A11,3F8.3)",
                          {pair.label1, pair.atom1, pair.label2, pair.atom2, fitted_real(p.f, 10, 3),
                           fitted_real(p.del2f, 11, 2), pair.rij, pair.d1, pair.d2});
    }
    report.pane(row);
    report.pane(EIGENVALUE_HEADING);
    // The ellipticity in its F6.3 and the two blanks before it.
    const std::string eigen =
        format_line("(40X,3A12,A)", {fitted_real(p.lambda[0], 12, 3), fitted_real(p.lambda[1], 12, 3),
                                     fitted_real(p.lambda[2], 12, 3), fitted_real(p.ellipticity, 6, 3, 2)});
    report.pane(eigen);
    // The listing gets the row and the eigenvalues without the heading lines that were written to
    // the pane above.
    report.listing(row);
    report.listing(eigen);
}

void write_ring_table(JobReport& report, const CriticalPointRow& p)
{
    // The e.s.d. form writes its heading through report.line, then its row and a blank line to the
    // pane and the listing separately.
    if (p.esds) {
        report.line("RING/CAGE          Hessian Eigenvalues              f           Del2f      ellipt");
        const std::string row =
            format_line("(12X,3A12,A,1X,A,A)",
                        {fitted_real(p.lambda[0], 12, 2), fitted_real(p.lambda[1], 12, 2),
                         fitted_real(p.lambda[2], 12, 2), format_value_with_esd(p.f, p.sigma_f, 8, 3, 2),
                         format_value_with_esd(p.del2f, p.sigma_l, 11, 2, 2), fitted_real(p.ellipticity, 5, 2, 1)});
        report.pane(row);
        report.pane("");
        report.listing(row);
        report.listing("");
    } else {
        const std::string heading = "             Hessian Eigenvalues          f           Del2f      ellipt";
        report.pane(heading);
        report.listing(" " + heading);  // a list-directed record starts with a blank
        // f in its F8.3 and the two blanks before it, the ellipticity in
        // its F6.3 and the six before it.
        report.line(format_line(
            "(3A12,A10,2X,A11,A12)",
            {fitted_real(p.lambda[0], 12, 4), fitted_real(p.lambda[1], 12, 4), fitted_real(p.lambda[2], 12, 4),
             fitted_real(p.f, 8, 3, 2), fitted_real(p.del2f, 11, 2), fitted_real(p.ellipticity, 6, 3, 6)}));
    }
}
