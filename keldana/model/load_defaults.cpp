/*
 * Puts a model back to the state a load starts from. clear_read_areas wipes what a model file's
 * reader fills; the MOLLY reader calls it before reading anything. reset_model_for_load restores
 * the per-load defaults of the working atoms, images and cluster translations. read_element_table
 * runs that reset first and then reads the element table into the model's type table.
 */
#include "keldana/model/load_defaults.h"

#include "keldana/model/element_table.h"

#include <algorithm>
#include <memory>

namespace {

template <typename Area>
void clear_area(Area& area)
{
    const auto fresh = std::make_unique<Area>();  // the areas are too big for the stack
    area = *fresh;
}

}  // namespace

void clear_read_areas(StructureModel& model)
{
    WorkingAtomSet& atoms = model.atoms;
    atoms.atom_count = 0;
    atoms.atom_label.fill(blank_text<8>());
    atoms.frac_x.fill(0.0);
    atoms.frac_y.fill(0.0);
    atoms.frac_z.fill(0.0);
    atoms.atomic_number.fill(0);
    atoms.atom_type_index.fill(0);
    clear_area(model.cell);
    clear_area(model.dummies);
    clear_area(model.pseudoatoms);
    clear_area(model.local_axes);
    clear_area(model.space_group);
    clear_area(model.operators);
}

void reset_model_for_load(StructureModel& model)
{
    WorkingAtomSet& atoms = model.atoms;
    // Slot 0 is never an atom, so only slots 1..MAX_WORKING_ATOMS are set; each becomes active and
    // counts as its own single image.
    for (int i = 1; i <= MAX_WORKING_ATOMS; ++i) {
        model.images.image_count[i] = 1;
        atoms.subset_mask[i] = 1;
        atoms.cart_x[i] = 0;
        atoms.cart_y[i] = 0;
        atoms.cart_z[i] = 0;
    }
    atoms.atom_label[0] = blank_text<8>();
    model.translations.cluster_k = 1;
    model.translations.cluster_l = 1;
    model.translations.cluster_m = 1;
    model.translations.unit_cell_mode = 0;
}

ReadRefusal read_element_table(StructureModel& model, const std::string& start_directory)
{
    reset_model_for_load(model);
    return read_element_table_at(start_directory, model.atom_types);
}
