/*
 * Builds the bonds the viewer draws and caches them against the model revision. update_bond_delta
 * takes the user's delta, and fill_bond_list then keeps every atom pair within bonding distance.
 * build_viewer_bond_list stamps the list with revision 0, while build_bond_list stamps it with the
 * current model_revision(). current_bond_list rebuilds lazily whenever the stamp and the current
 * revision differ.
 */
#include "keldana/viewer/bond_list.h"
#include "keldana/loader/cluster_commands.h"
#include "keldana/loader/model_revision.h"

#include "keldana/loader/session.h"
#include "keldana/model/text_fields.h"
#include "keldana/viewer/viewer_settings.h"

#include <algorithm>
#include <cmath>

void update_bond_delta(BondList& list, const std::string& delta_text)
{
    std::string text = delta_text;
    // Text that is empty or made only of spaces or control characters, such as "" or "  ", leaves
    // the delta unchanged.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return;
    double value = 0;
    // Text that cannot be parsed, or a value beyond ±MAX_BOND_DELTA, also keeps the previous
    // delta.
    if (parse_real_ignoring_letters(text, value) && std::abs(value) <= MAX_BOND_DELTA)
        list.bond_delta = value;
}

void fill_bond_list(const StructureModel& model, int atom_count, BondList& list)
{
    const WorkingAtomSet& atoms = model.atoms;
    const AtomTypeTable& types = model.atom_types;
    auto covalent_radius = [&](int atom) {
        const int type = atoms.atom_type_index[atom];
        // An atom whose type index lies outside 1..MAX_ATOM_TYPES counts with a covalent radius of
        // 0.
        return type >= 1 && type <= MAX_ATOM_TYPES ? types.type_covalent_radius[type] : 0.0;
    };
    const int n = std::clamp(atom_count, 0, MAX_WORKING_ATOMS);
    // The count is reset first, so a search that finds no pairs leaves an empty list. Older
    // entries past the count stay in the arrays but are never read.
    list.bond_count = 0;
    for (int i = 1; i < n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            const double distance = std::hypot(atoms.cart_x[i] - atoms.cart_x[j], atoms.cart_y[i] - atoms.cart_y[j],
                                               atoms.cart_z[i] - atoms.cart_z[j]);
            // Worked case: with two radii of 0.77 and a delta of 0.5, the atoms bond up to 2.04
            // apart. A distance of exactly 2.04 still bonds, and a negative delta tightens the
            // test.
            if (covalent_radius(i) + covalent_radius(j) + list.bond_delta < distance)
                continue;
            // The bond arrays are 1-based: the count is raised before each entry is written.
            ++list.bond_count;
            list.bond_atom1[list.bond_count] = i;
            list.bond_atom2[list.bond_count] = j;
            if (list.bond_count == MAX_BONDS)
                return;
        }
    }
}

void build_viewer_bond_list(const StructureModel& model, int atom_count)
{
    BondList& list = session().bonds;
    update_bond_delta(list, read_bond_delta_text());
    fill_bond_list(model, atom_count, list);
    // Built for a model that may not be the current one: checked again at use.
    list.built_for_revision = 0;
}

void build_bond_list(int atom_count)
{
    build_viewer_bond_list(session().model, atom_count);
    session().bonds.built_for_revision = model_revision();
}

const BondList& current_bond_list()
{
    BondList& list = session().bonds;
    // Any stamp that differs from the current revision triggers a rebuild. That includes a list
    // that build_viewer_bond_list stamped 0, whenever the revision is not 0.
    if (list.built_for_revision != model_revision())
        build_bond_list(session().model.atoms.atom_count);
    return list;
}
