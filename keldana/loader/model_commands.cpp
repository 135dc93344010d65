/*
 * Wraps the model library's readers and writers for the windowed program. Each reader's
 * ReadRefusal is shown in a warning box and turned into a bool. The XD readers' warnings are shown
 * before their refusal. ensure_wavefunction_bank reads and tabulates the bank only when none is
 * loaded. note_model_change follows each change to what jobs compute from.
 */
#include "keldana/loader/model_commands.h"

#include "common/fortran_format.h"
#include "common/safe_write.h"
#include "common/user_interface.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/model_revision.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/loader/session_files.h"
#include "keldana/model/cluster_files.h"
#include "keldana/model/element_table.h"
#include "keldana/model/kdn_file.h"
#include "keldana/model/molly_file.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/xd_files.h"

#include <algorithm>
#include <memory>

namespace {

// Returns true when nothing was refused; a refusal its reader already showed is not shown again,
// but still gives false.
bool shown(const ReadRefusal& refusal, const std::string& caption)
{
    if (!refusal)
        return true;
    if (!refusal.shown)
        ui().message_box(refusal.message, caption, MessageButtons::ok, MessageIcon::warning);
    return false;
}

}  // namespace

bool show_refinement_refusal(const ReadRefusal& refusal)
{
    return shown(refusal, refusal.caption);
}

bool read_kdn_input_file(std::istream& input, const std::string& file_title, StructureModel& model)
{
    // The KDN reader's refusal is shown under the fixed KDN caption, not its own.
    return shown(read_kdn_file(input, file_title, model), KDN_REFUSAL_CAPTION);
}

bool read_kdn_input_file(const std::string& path, const std::string& file_title, StructureModel& model)
{
    return shown(read_kdn_file(path, file_title, model), KDN_REFUSAL_CAPTION);
}

bool read_wavefunction_bank_stream(std::istream& input, const std::string& file_name, const StructureModel& model,
                                   WavefunctionBank& bank)
{
    const ReadRefusal refusal = read_bank_stream(input, file_name, model, bank);
    return shown(refusal, refusal.caption);
}

bool read_wavefunction_bank(WavefunctionBank& bank, const StructureModel& model, const std::string& bank_path,
                            const std::string& start_directory)
{
    const ReadRefusal refusal = read_bank(bank, model, bank_path, start_directory);
    return shown(refusal, refusal.caption);
}

bool read_wavefunction_bank(WavefunctionBank& bank, const StructureModel& model)
{
    const RunSettings& settings = session().settings;
    return read_wavefunction_bank(bank, model, settings.paths.wavefun_bank_path, settings.file_dialog.start_directory);
}

bool ensure_wavefunction_bank()
{
    // A nonzero bank_loaded means the bank is already read, so a repeat call does nothing.
    if (session().bank.bank_loaded != 0)
        return true;
    if (!read_wavefunction_bank(session().bank, session().model))
        return false;
    // The tables are built into a fresh object and only then swapped in, so a job still holding
    // the old shared tables sees them unchanged.
    auto tables = std::make_shared<RadialLookupTables>();
    JobReport report;
    tabulate_radial_functions_by_type(session().bank, session().model, *tables, report);
    write_job_report(report);
    session().radial_tables = std::move(tables);
    // Moving the model revision makes take_job_input copy the new bank instead of reusing its
    // cached one.
    note_model_change();
    return true;
}

void switch_to_promolecule_model(StructureModel& model)
{
    PseudoatomParameters& pseudoatoms = model.pseudoatoms;
    // Clamping keeps a negative or oversized atom count from indexing past the arrays; atoms are
    // numbered from 1.
    const int atom_count = std::clamp(model.atoms.atom_count, 0, MAX_WORKING_ATOMS);
    for (int i = 1; i <= atom_count; ++i) {
        // For example, an atom with Z = 8 and 2 core electrons gets a valence population of 6.
        pseudoatoms.valence_population[i] = model.atoms.atomic_number[i] - pseudoatoms.core_electron_count[i];
        pseudoatoms.kappa[i] = 1.0;
        pseudoatoms.kappa_prime[i] = 1.0;
        pseudoatoms.multipole_population[i] = MultipolePopulations{};
        model.global_populations.population[i] = MultipolePopulations{};
        pseudoatoms.l_max[i] = 0;
    }

    // The slashes of the Fortran format give a blank record before and after the text.
    for (const std::string& record : format_records("(/,' Procrystal/Promolecule Model has been selected',/)", {}))
        write_listing_line(record);
    text_pane_state().scroll_to_end = true;
    append_pane_line("");
    append_pane_line("  ***** Procrystal/Promolecule Model has been selected *****");
    append_pane_line("");
    append_pane_line("***** Please, reload data for change this selection *****");
    append_pane_line("");
    ui().text_pane_changed();
    session().promolecule = true;
    note_model_change();
}

bool write_cluster_file(const std::string& path, const std::vector<std::string>& lines)
{
    // A path the session holds is refused before anything is written.
    if (refuse_session_file(path, "the cluster file"))
        return false;
    SafeWrite output(path);
    // Nothing is written when the file did not open; the outcome is judged by commit alone.
    if (output.is_open())
        write_cluster_file(output.stream(), lines);
    if (!output.commit()) {
        ui().message_box(output.error(), "Error!", MessageButtons::ok, MessageIcon::warning);
        return false;
    }
    return true;
}

void show_read_warnings(const ModelSourceLines& lines)
{
    for (const ReadRefusal& warning : lines.warnings)
        ui().message_box(warning.message, warning.caption, MessageButtons::ok, MessageIcon::warning);
}

bool read_xd_input_streams(std::istream& parameter_file, std::istream& master_file, std::istream* slater_table,
                           const std::string& file_title, const std::string& master_path, StructureModel& model)
{
    ModelSourceLines lines;
    const ReadRefusal refusal =
        read_xd_streams(parameter_file, master_file, slater_table, file_title, master_path, model, &lines);
    // Warnings are shown even when the read is then refused, and always before the refusal.
    show_read_warnings(lines);
    return show_refinement_refusal(refusal);
}

bool read_xd_input_files(const std::string& path, const std::string& file_title, const std::string& start_directory,
                         StructureModel& model)
{
    ModelSourceLines lines;
    const ReadRefusal refusal = read_xd_files(path, file_title, start_directory, model, &lines);
    show_read_warnings(lines);
    return show_refinement_refusal(refusal);
}

bool read_mol_input_streams(std::istream& parameter_file, std::istream& table_file, const std::string& parameter_title,
                            const std::string& table_title, StructureModel& model)
{
    return show_refinement_refusal(read_mol_streams(parameter_file, table_file, parameter_title, table_title, model));
}

bool read_mol_input_files(const std::string& path, const std::string& file_title, StructureModel& model)
{
    return show_refinement_refusal(read_mol_files(path, file_title, model));
}

bool read_element_table_stream(std::istream& input, const std::string& file_name, AtomTypeTable& types)
{
    // Element-table refusals are shown under "Error!", whatever their own caption.
    return shown(read_element_table_text(input, file_name, types), "Error!");
}

bool read_element_table_file(const std::string& start_directory, AtomTypeTable& types)
{
    return shown(read_element_table_at(start_directory, types), "Error!");
}
