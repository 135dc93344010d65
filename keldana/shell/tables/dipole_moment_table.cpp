/*
 * Writes the molecular dipole report to the pane and the listing: the centre of inertia, a
 * per-atom table of net charge and six contributions, the totals (listing only), and the dipole
 * components and magnitude. Every contribution, total and dipole value is multiplied by
 * DEBYE_PER_E_ANGSTROM before printing. With has_esd, the dipole values carry e.s.d.s through
 * format_value_with_esd; otherwise they are printed in F9.1.
 */
#include "keldana/shell/tables/dipole_moment_table.h"

#include "common/esd_notation.h"
#include "common/fortran_format.h"

#include <string>

void add_dipole_moment_table(JobReport& report, const MolecularDipoleMoment& moment)
{
    report.pane("");
    report.pane("   ===== MOLECULAR DIPOLE MOMENT =====");
    report.pane("");

    const std::array<double, 3>& centre = moment.centre;
    const std::string centre_line = format_line("('  Centre of inertia:',3F10.5)", {centre[0], centre[1], centre[2]});
    report.pane(centre_line);
    report.pane("");
    report.listing("");
    report.listing(centre_line);
    report.listing("");

    // The listing's caption has always read "moleculardipole".
    const std::string header = " Atom      q       qx       qy       qz       px       py       pz  ";
    // The listing gets its caption block first, then the pane gets the same block with its own
    // caption text.
    report.listing("");
    report.listing("      Pseudoatom charges and contributions to moleculardipole:");
    report.listing("");
    report.listing(header);
    report.listing("");
    report.pane("      Pseudoatom charges and contributions to molecular dipole:");
    report.pane("");
    report.pane(header);
    report.pane("");

    const double f = DEBYE_PER_E_ANGSTROM;
    for (const DipoleMomentRow& row : moment.rows) {
        const std::array<double, 6>& c = row.contribution;
        // The net charge is printed as it is; only the six contributions are scaled by the factor.
        report.line(format_line(
            "(1X,A5,7F9.4)", {row.label, row.net_charge, c[0] * f, c[1] * f, c[2] * f, c[3] * f, c[4] * f, c[5] * f}));
    }
    const std::array<double, 3>& tq = moment.charge_total;
    const std::array<double, 3>& tp = moment.population_total;
    report.listing("");
    // The totals go only to the listing: the charge sum unscaled, then charge_total and
    // population_total scaled, under the qx to pz columns.
    report.listing(format_line("('Total ',7F9.4)",
                               {moment.charge_sum, tq[0] * f, tq[1] * f, tq[2] * f, tp[0] * f, tp[1] * f, tp[2] * f}));

    const std::array<double, 3>& d = moment.dipole;
    if (moment.has_esd) {
        // In Debye, the e.s.d. in units of the last decimal (0.1 D).
        const auto debye = [f](double value, double sigma) {
            return format_value_with_esd(value * f, sigma * f, 9, 1, 2);
        };
        const std::array<double, 3>& s = moment.sigma;
        const std::string components = format_line("('   px = ',A,'  py = ',A,'pz = ',A)",
                                                   {debye(d[0], s[0]), debye(d[1], s[1]), debye(d[2], s[2])});
        const std::string magnitude =
            format_line("('  Dipole Magnitude:  ',A,'  Debye ')", {debye(moment.magnitude, moment.sigma_magnitude)});
        report.listing("");
        report.listing(components);
        report.listing("");
        // The pane gets the components after a single blank line and no blank after the magnitude,
        // while the listing puts blanks around both.
        report.pane("");
        report.pane(components);
        report.listing(magnitude);
        report.listing("");
        report.pane(magnitude);
    } else {
        const std::string components =
            format_line("('   px = ',F9.1,5X,'  py = ',F9.1,5X,'  pz = ',F9.1)", {d[0] * f, d[1] * f, d[2] * f});
        const std::string magnitude = format_line("('  Dipole Magnitude:  ',F9.1,'  Debye ')", {moment.magnitude * f});
        report.listing("");
        report.listing(components);
        report.listing("");
        report.pane(components);
        report.listing(magnitude);
        report.listing("");
        report.pane(magnitude);
    }
}
