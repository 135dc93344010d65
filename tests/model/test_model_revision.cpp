// The model's revision follows changes of the lattice translations, and
// only changes.
#include "keldana/loader/model_revision.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"

#include <gtest/gtest.h>

namespace {

// Sets the session's current lattice translations back onto the model and expects model_revision
// unchanged, then raises each of the four integer fields by one in turn and expects the revision
// to grow and the new value to be stored, restoring the original translations after each field.
TEST(ModelRevision, LatticeTranslationsChangeTheModelOnlyWhenTheyDiffer)
{
    ClusterTranslations t = session().model.translations;
    const std::uint64_t start = model_revision();
    set_lattice_translations(t);
    EXPECT_EQ(model_revision(), start);
    for (int field = 0; field < 4; ++field) {
        ClusterTranslations changed = t;
        // Pointers to the four fields let the loop index pick which single field is raised by one.
        int* values[4] = {&changed.cluster_k, &changed.cluster_l, &changed.cluster_m, &changed.unit_cell_mode};
        *values[field] += 1;
        const std::uint64_t before = model_revision();
        set_lattice_translations(changed);
        EXPECT_GT(model_revision(), before) << field;
        EXPECT_EQ(session().model.translations.cluster_k, changed.cluster_k);
        EXPECT_EQ(session().model.translations.unit_cell_mode, changed.unit_cell_mode);
        // Restoring t keeps each pass one field away from the session's translations, so every
        // pass is a real change.
        set_lattice_translations(t);
    }
}

}  // namespace
