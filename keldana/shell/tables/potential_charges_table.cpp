/*
 * Reports the potential-derived charges in two stages. add_potential_fit_head writes the fit's
 * set-up before the potential is computed. add_potential_charges_table then writes the residual,
 * the points and the charges. Each stage sends some lines to both outputs through line(), and
 * builds others once and writes them to the listing and the pane with different spacing.
 */
#include "keldana/shell/tables/potential_charges_table.h"

#include "common/fortran_format.h"

#include <string>
#include <vector>

void add_potential_fit_head(JobReport& report, const PotentialFit& fit)
{
    report.listing("");
    report.listing(" ******************* Potential-derived charges *****************");
    report.listing("");
    report.pane("");
    report.pane("                  ===== POTENTIAL-DERIVED CHARGES ===== ");
    report.pane("");
    // Only the grid edge, envelope width and weighting scheme come from the settings; the counts
    // come from the fit itself.
    const PotentialFitSettings& settings = fit.settings;
    report.line(format_line("(' Number of symmetry-distinct atoms: ',I4)", {fit.class_count}));
    report.line(format_line("('    Number of grid points for V(r): ',I4)", {fit.grid_point_count}));
    report.line(format_line("('             Grid size (Angstroms): ',F8.4)", {settings.edge_length}));
    report.line(format_line("('       Width of envelope of points: ',F6.3,' Angstroms')", {settings.envelope_width}));
    report.line(format_line("('                  Weighting scheme: ',I4)", {settings.weighting_scheme}));

    const std::array<double, 3>& c = fit.centroid;
    // Built once so both outputs print it identically; the pane puts its blank before it, the
    // listing does not.
    const std::string centroid_line =
        format_line("('                       Centroid at: ',3F12.4)", {c[0], c[1], c[2]});
    report.listing(centroid_line);
    report.pane("");
    report.pane(centroid_line);

    const std::array<double, 3>& lo = fit.box_min;
    const std::array<double, 3>& hi = fit.box_max;
    // Axis by axis as minimum then maximum (x lo, x hi, y lo, ...), two decimals each in seven
    // columns.
    const std::string limits_line =
        format_line("(' Grid limits (Angstroms): ',6F7.2)", {lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]});
    report.listing("");
    report.listing(limits_line);
    report.listing("");
    report.pane("");
    report.pane(limits_line);
}

void add_potential_charges_table(JobReport& report, const PotentialFit& fit)
{
    // The count printed in both outputs is the size of fit.points, not grid_point_count.
    const int points = static_cast<int>(fit.points.size());
    const std::string residual_line =
        format_line("('  Mean residual for fitted charges:  ',F12.7)", {fit.mean_residual});
    report.listing("");
    report.listing(residual_line);
    report.pane("");
    report.pane(residual_line);

    report.listing("");
    report.listing(format_line("(' The following ',I4,' points were used in the fit: ')", {points}));
    report.listing("");
    report.listing("        x          y           z        V(x,y,z)  Vfit(x,y,z)");
    report.listing("");
    // Each point holds x, y, z, the computed V and the fitted V, matching the column head above;
    // the points go to the listing only.
    for (const std::array<double, 5>& p : fit.points)
        report.listing(format_line("(5F12.6)", {p[0], p[1], p[2], p[3], p[4]}));
    for (const char* line : {"", " Fitted charges: ", "", " Centre      charge", ""})
        report.listing(line);
    // Formatted once for both outputs; stops at the shorter of charges and class_labels, so extra
    // entries in either are not printed.
    std::vector<std::string> charge_lines;
    for (std::size_t c = 0; c < fit.charges.size() && c < fit.class_labels.size(); ++c)
        charge_lines.push_back(format_line("(2X,A8,F12.6)", {fit.class_labels[c], fit.charges[c]}));
    for (const std::string& line : charge_lines)
        report.listing(line);

    // The pane gets only the count of points used, then the same charge lines.
    report.pane("");
    report.pane(format_line("(' The',I4,' points were used in the fit ')", {points}));
    for (const char* line : {"", "   Fitted charges: ", "", " Centre      charge", ""})
        report.pane(line);
    for (const std::string& line : charge_lines)
        report.pane(line);
}
