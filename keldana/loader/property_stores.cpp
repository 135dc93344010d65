/*
 * Runs the property commands on the session's model: potential-derived charge fits, atomic
 * population checks, and dipole and quadrupole moments. Each builds a JobReport and either shows
 * it in a progress window or writes it with write_job_report.
 */
#include "keldana/loader/property_stores.h"

#include "keldana/density/spherical_potential_tables.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/session.h"
#include "keldana/model/radial_tables.h"
#include "keldana/properties/dipole_moment.h"
#include "keldana/properties/population_checks.h"
#include "keldana/properties/quadrupole_moment.h"
#include "keldana/shell/tables/dipole_moment_table.h"
#include "keldana/shell/tables/population_checks_table.h"
#include "keldana/shell/tables/potential_charges_table.h"
#include "keldana/shell/tables/quadrupole_moment_table.h"

bool fit_potential_derived_charges(const StructureModel& model, const ChargeClassArray& array,
                                   const PotentialFitSettings& settings, const PotentialFunction& potential,
                                   ChargeClasses& classes, PotentialGridPoints& grid)
{
    WindowJobProgress progress;
    JobReport report;
    PotentialFit fit;
    bool fitted = false;
    // When start_potential_fit refuses, fitted stays false and the report holding its message is
    // written below.
    if (start_potential_fit(model, array, settings, classes, grid, fit, report)) {
        add_potential_fit_head(report, fit);
        // The head is shown before finish_potential_fit, because computing the potential at the
        // grid points takes the longest.
        progress.show(report);  // the head while the potential is computed
        fitted = finish_potential_fit(model, potential, classes, grid, fit, report);
        if (fitted)
            add_potential_charges_table(report, fit);
    }
    // A fitted report goes to the progress window that already shows its head. A failed one is
    // written as a plain job report.
    if (fitted)
        progress.show(report);
    else
        write_job_report(report);
    return fitted;
}

bool fit_potential_derived_charges(const ChargeClassArray& array, const PotentialFitSettings& settings)
{
    // Unreadable settings are refused with a report before any tables are built or input is taken.
    if (!check_potential_fit_settings(settings)) {
        JobReport report;
        refuse_unreadable_fit_settings(report);
        write_job_report(report);
        return false;
    }
    // EPOT reads the spherical potential tables: without them every value would be 0.
    if (session().esp_tables.esp_tables_ready == 0 && !build_spherical_potential_tables())
        return false;
    // Each fit reads what is set now.
    const std::shared_ptr<const JobInput> input = take_job_input();
    return fit_potential_derived_charges(input->model, array, settings, molecular_potential(input->model, *input->esp),
                                         session().charge_classes, session().potential_grid_points);
}

void check_atomic_populations()
{
    // Returns without a report when the bank still is not loaded, because the bank reader has
    // already said why.
    if (!ensure_wavefunction_bank())
        return;
    const Session& current = session();
    JobReport report;
    add_population_checks_table(report,
                                check_atomic_density_integrals(current.model, current.bank, *current.radial_tables));
    write_job_report(report);
}

void report_molecular_dipole_moment(const StructureModel& model, const CovarianceMatrix& matrix,
                                    const std::array<double, 3>& centre)
{
    JobReport report;
    add_dipole_moment_table(report, compute_molecular_dipole_moment(model, matrix, centre));
    write_job_report(report);
}

void report_molecular_quadrupole_moment(const StructureModel& model)
{
    JobReport report;
    add_quadrupole_moment_table(report, compute_molecular_quadrupole_moment(model));
    write_job_report(report);
}
