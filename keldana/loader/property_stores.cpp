#include "keldana/loader/property_stores.h"

#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/model/radial_tables.h"
#include "keldana/properties/population_checks.h"

bool fit_potential_derived_charges(const ChargeClassArray& array, const PotentialFitSettings& settings)
{
    if (!check_potential_fit_settings(settings)) {
        report_unreadable_fit_settings();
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
    if (!ensure_wavefunction_bank())
        return;
    const Session& current = session();
    check_atomic_density_integrals(current.model, current.bank, *current.radial_tables);
}
