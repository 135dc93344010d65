/*
 * Keeps a process-wide atomic revision counter, starting at 1, that moves on whenever the
 * session's model or anything its evaluation reads changes. It also routes committed models and
 * lattice translations into the session.
 */
#include "keldana/loader/model_revision.h"

#include "keldana/loader/session.h"

#include <atomic>
#include <utility>

namespace {

std::atomic<std::uint64_t> revision{1};

}  // namespace

void commit_model(std::unique_ptr<StructureModel> loaded)
{
    if (loaded) {
        // The contents are moved into the existing session model, so references to session().model
        // stay valid.
        session().model = std::move(*loaded);
        note_model_change();
    }
}

std::uint64_t model_revision()
{
    return revision.load(std::memory_order_acquire);
}

void note_model_change()
{
    revision.fetch_add(1, std::memory_order_acq_rel);
}

void set_lattice_translations(const ClusterTranslations& translations)
{
    ClusterTranslations& current = session().model.translations;
    // Identical K, L, M and unit-cell mode return without bumping the revision.
    if (translations.cluster_k == current.cluster_k && translations.cluster_l == current.cluster_l &&
        translations.cluster_m == current.cluster_m && translations.unit_cell_mode == current.unit_cell_mode)
        return;
    current = translations;
    note_model_change();
}
