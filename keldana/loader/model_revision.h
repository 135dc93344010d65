// The session's model and its revision: what a load commits, and the count
// every change of what the evaluation reads moves on.
#pragma once

#include "keldana/model/model_store.h"

#include <cstdint>
#include <memory>

// Makes a fully loaded model the session's (its contents are moved into
// session().model, whose address stays as it was); a null pointer
// changes nothing.
void commit_model(std::unique_ptr<StructureModel> loaded);

// Revision of the loaded model and of what its evaluation reads besides it:
// the wavefunction bank, its radial tables and the calculation settings.
// Whatever changes any of them (a load, an edit, the promolecule switch, a
// cluster, a settings dialog, a bank) calls note_model_change(); the
// evaluators rebuild what they prepared from them when the revision they
// were built for is no longer current.  Safe to read from any thread.
std::uint64_t model_revision();
void note_model_change();

// Sets the current model's lattice translations of the lattice sums; a
// model change only when they differ from those it has, so a job that
// writes its dialog's unchanged boxes back keeps what was prepared.
void set_lattice_translations(const ClusterTranslations& translations);
