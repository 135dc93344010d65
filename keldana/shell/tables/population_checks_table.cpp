/*
 * Writes the numerical population checks of the atomic densities, with a separate heading for the
 * listing and the pane and one shared row for each check.
 */
#include "keldana/shell/tables/population_checks_table.h"

#include "common/fortran_format.h"

#include <string>

void add_population_checks_table(JobReport& report, const std::vector<AtomicPopulationCheck>& checks)
{
    // Used in both outputs so the columns match the rows, which line() sends to both.
    const std::string header = "  Atom     Z    Core electrons    Valence electrons";
    report.listing("");
    report.listing(" Numerical integration checks of atomic densities ...");
    report.listing("");
    report.pane("");
    report.pane(" ===== NUMERICAL INTEGRATION CHECKS OF ATOMIC DENSITIES =====");
    report.listing(header);
    report.listing("");
    report.pane("");
    report.pane(header);
    report.pane("");
    // Rows come out in the order of checks; an empty vector leaves just the headings.
    for (const AtomicPopulationCheck& check : checks)
        report.line(
            format_line("(2X,A8,I2,5X,F4.1,16X,F4.1)", {check.label, check.atomic_number, check.core, check.valence}));
}
