/*
 * Dispatches each topology job row to its table writer. print_job_row visits the row's variant
 * with RowPrinter, and each overload forwards one row kind, with the report, to the matching write
 * function. std::visit needs a callable overload for every alternative, so adding a row kind to
 * JobRow means adding an operator here before this compiles.
 */
#include "keldana/shell/tables/job_row_printing.h"

#include "keldana/shell/tables/basin_integration_table.h"
#include "keldana/shell/tables/bond_path_table.h"
#include "keldana/shell/tables/critical_point_summary_table.h"
#include "keldana/shell/tables/critical_point_table.h"
#include "keldana/shell/tables/shell_search_table.h"
#include "keldana/shell/tables/surface_bond_points_table.h"

namespace {

// RowPrinter holds only a reference to the report and is built per call, so it never outlives
// print_job_row.
struct RowPrinter {
    JobReport& report;

    void operator()(const BondTableStart& start) const { write_bond_table_heading(report, start.esds); }
    void operator()(const BondPointRow& row) const { write_bond_table(report, row.pair, row.values); }
    void operator()(const RingPointRow& row) const { write_ring_table(report, row.values); }
    void operator()(const ShellPointRow& row) const { write_shell_point_table(report, row); }
    void operator()(const CriticalPointSummary& summary) const { write_critical_point_summary(report, summary); }
    void operator()(const SurfaceBondPointsStart& start) const { write_surface_bond_points_heading(report, start); }
    void operator()(const SurfaceBondPointRow& row) const { write_surface_bond_point_row(report, row); }
    // An end marker carries no data and only closes the surface bond points table.
    void operator()(const SurfaceBondPointsEnd&) const { write_surface_bond_points_end(report); }
    void operator()(const BetaSphereRadius& beta) const { write_beta_sphere_radius(report, beta); }
    void operator()(const BasinTableStart& start) const { write_basin_table_heading(report, start); }
    void operator()(const BasinRow& row) const { write_basin_table_row(report, row); }
    void operator()(const BasinTableTotal& total) const { write_basin_table_total(report, total); }
    // A leg start carries nothing printed; it only triggers the column heading before the leg's
    // point rows.
    void operator()(const BondPathLegStart&) const { write_bond_path_heading(report); }
    void operator()(const BondPathPoint& point) const { write_bond_path_row(report, point); }
};

}  // namespace

void print_job_row(JobReport& report, const JobRow& row)
{
    std::visit(RowPrinter{report}, row.value);
}
