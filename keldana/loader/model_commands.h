// The model's commands as the program runs them: the readers' refusals
// shown, their listing written, the session's settings and stores read and
// changed.  The readers themselves are the model library's and return
// their refusals and lines as values.
#pragma once

#include "common/read_refusal.h"
#include "keldana/model/input_checks.h"
#include "keldana/model/model_store.h"
#include "keldana/model/wavefunction_bank.h"

#include <istream>
#include <string>
#include <vector>

// Shows a reader's refusal (warning icon, the refusal's caption) unless it
// was shown already; true when there was none.
bool show_refinement_refusal(const ReadRefusal& refusal);

// read_kdn_file, showing the refusal in a message box: false when refused.
bool read_kdn_input_file(std::istream& input, const std::string& file_title, StructureModel& model);
bool read_kdn_input_file(const std::string& path, const std::string& file_title, StructureModel& model);

// The bank readers, showing the refusal in a message box: false when refused.
bool read_wavefunction_bank_stream(std::istream& input, const std::string& file_name, const StructureModel& model,
                                   WavefunctionBank& bank);

bool read_wavefunction_bank(WavefunctionBank& bank, const StructureModel& model, const std::string& bank_path,
                            const std::string& start_directory);
// The same with the bank path and start-up directory of the session's settings.
bool read_wavefunction_bank(WavefunctionBank& bank, const StructureModel& model);

// When no bank is loaded: reads the program's bank for the current model and
// tabulates its radial functions.  False (reported by the reader) when the
// bank cannot be read.
bool ensure_wavefunction_bank();

// Replaces the loaded multipole model by neutral spherical atoms: for every
// working atom Pv := Z - core (the evaluator applies the occupancy itself),
// kappa and kappa' := 1, every population in both frames := 0, l_max := 0.
// Reports the switch in the listing and the pane.
void switch_to_promolecule_model(StructureModel& model);

// write_cluster_file into the file at `path` (created or replaced); a file
// that cannot be written, or one the session holds, is reported with a
// message naming it.
bool write_cluster_file(const std::string& path, const std::vector<std::string>& lines);

// Shows the warnings of a read that went on, in order.
void show_read_warnings(const ModelSourceLines& lines);

// The XD and MOLLY readers, showing their warnings and refusal in message
// boxes: false when refused.
bool read_xd_input_streams(std::istream& parameter_file, std::istream& master_file, std::istream* slater_table,
                           const std::string& file_title, const std::string& master_path, StructureModel& model);
bool read_xd_input_files(const std::string& path, const std::string& file_title, const std::string& start_directory,
                         StructureModel& model);
bool read_mol_input_streams(std::istream& parameter_file, std::istream& table_file, const std::string& parameter_title,
                            const std::string& table_title, StructureModel& model);
bool read_mol_input_files(const std::string& path, const std::string& file_title, StructureModel& model);

// The element table readers, showing the refusal (caption "Error!"): false
// when refused.
bool read_element_table_stream(std::istream& input, const std::string& file_name, AtomTypeTable& types);
bool read_element_table_file(const std::string& start_directory, AtomTypeTable& types);
