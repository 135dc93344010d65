/*
 * Builds the radial lookup tables in two passes. The first lists each atom type once, in order of
 * first occurrence. The second analyses each listed type's first atom's electron configuration
 * into the model's shared shell occupation. It then adds that occupation's weighted coefficient
 * products into the type's table for every shell, core and valence.
 */
#include "keldana/model/radial_tables.h"

#include "keldana/model/electron_configuration.h"
#include "keldana/model/model_store.h"

#include <algorithm>
#include <memory>

namespace {

void build_distinct_type_list(const StructureModel& model, RadialLookupTables& tables)
{
    tables.distinct_type_count = 0;
    tables.distinct_type.fill(0);
    tables.distinct_type_atomic_number.fill(0);
    tables.distinct_type_first_atom.fill(0);
    // Atoms beyond MAX_WORKING_ATOMS are ignored, and type indices outside 1..MAX_ATOM_TYPES are
    // skipped so they never index the tables.
    const int atom_count = std::min(model.atoms.atom_count, MAX_WORKING_ATOMS);
    for (int atom = 1; atom <= atom_count; ++atom) {
        const int t = model.atoms.atom_type_index[atom];
        if (t < 1 || t > MAX_ATOM_TYPES)
            continue;
        const auto listed = tables.distinct_type.begin() + 1;
        // A linear search over the types listed so far keeps only the first atom of each type;
        // atoms of types 2, 1, 2 give distinct types 2 and 1 with first atoms 1 and 2.
        if (std::find(listed, listed + tables.distinct_type_count, t) != listed + tables.distinct_type_count)
            continue;
        const int m = ++tables.distinct_type_count;
        tables.distinct_type[m] = t;
        tables.distinct_type_atomic_number[m] = model.atoms.atomic_number[atom];
        tables.distinct_type_first_atom[m] = atom;
    }
}

void tabulate_type(const WavefunctionBank& bank, const ShellOccupation& occupation, int t, RadialLookupTables& tables)
{
    const int count = std::min(bank.function_count[t], MAX_BANK_FUNCTIONS);
    for (int part = CORE_ELECTRONS; part <= VALENCE_ELECTRONS; ++part) {
        for (int n = 1; n <= BANK_SHELL_COUNT; ++n) {
            // Only l below n and at most 3 is tabulated; a shell with no bank orbital or no
            // electrons adds nothing.
            for (int l = 0; l < n && l <= 3; ++l) {
                const int o = bank_orbital_number(n, l);
                const int electrons = occupation[shell_occupation_index(part, l, n)];
                if (o == 0 || electrons == 0)
                    continue;
                const auto& coefficient = bank.orbital_coefficient[o][t];
                // Only pairs with j >= i are filled; the other half stays zero.
                for (int i = 1; i <= count; ++i)
                    for (int j = i; j <= count; ++j)
                        tables.product_sum(t, i, j, n, part) += electrons * coefficient[i] * coefficient[j];
            }
        }
    }
}

}  // namespace

void tabulate_radial_functions_by_type(const WavefunctionBank& bank, StructureModel& model, RadialLookupTables& tables,
                                       JobReport& report)
{
    // Zeroed first because tabulate_type accumulates with +=.
    tables.orbital_product_sum.assign(RadialLookupTables::SIZE, 0.0);
    build_distinct_type_list(model, tables);
    for (int m = 1; m <= tables.distinct_type_count; ++m) {
        // Must run before tabulate_type, since shell_occupation is shared and rewritten for each
        // type.
        analyse_electron_configuration(model, tables.distinct_type_first_atom[m], report);
        tabulate_type(bank, model.atom_types.shell_occupation, tables.distinct_type[m], tables);
    }
}
