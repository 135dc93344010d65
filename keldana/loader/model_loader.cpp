/*
 * Reads a structure model file into a fresh StructureModel, derives everything the calculations
 * need from it, and makes it the session's model only after every step has succeeded.
 * load_structure_file calls the helpers in a fixed order. It reads by input type and checks the
 * read model. It then derives the lattice type, Cartesian atoms and axis codes, parses the
 * symmetry cards and places the dummies. It checks the derived model, rebases frame atoms and
 * rotates populations into the global frame. Last it builds the symmetry cluster, reads the
 * wavefunction bank and tabulates radial functions. Two scope guards run on every return: one
 * passes the local refusal to the caller, the other calls discard_report_output.
 */
#include "keldana/loader/model_loader.h"
#include "keldana/loader/model_revision.h"

#include "common/fortran_format.h"
#include "common/user_interface.h"
#include "keldana/density/local_frames.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/density/spherical_harmonics.h"
#include "keldana/density/spherical_harmonics_rotation.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/loader/cluster_commands.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/loader/session_files.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/element_table.h"
#include "keldana/model/input_checks.h"
#include "keldana/model/kdn_file.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/molly_file.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/symmetry_cards.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/model/text_fields.h"
#include "keldana/model/wavefunction_bank.h"
#include "keldana/model/xd_files.h"
#include "keldana/model/xd_files_text.h"
#include "keldana/resources/command_ids.h"
#include "keldana/topology/critical_point_list.h"

#include <cmath>
#include <memory>

namespace {

// Formats the values with a Fortran-style format and writes each resulting record to the listing.
// A '/' in the format starts a further record, so one call can also write blank lines around its
// text.
void listing(std::string_view format, std::initializer_list<FortranValue> values)
{
    for (const std::string& record : format_records(format, values))
        write_listing_line(record);
}

void listing_text(const std::string& text)
{
    write_listing_line(text);
}

// Takes exactly 8 characters of the fixed-width label, padding included. Atoms are indexed from 1.
std::string label_of(const StructureModel& model, int atom)
{
    return std::string(model.atoms.atom_label[atom].data(), 8);
}

// A modal warning box with a single OK button.
void warn(const std::string& text, const std::string& caption)
{
    ui().message_box(text, caption, MessageButtons::ok, MessageIcon::warning);
}

// A check after reading refuses the model: shown, and the load's refusal,
// naming the file and the line of the atom at fault where the reader told
// it.  False.
bool refuse_checked(ReadRefusal& refusal, const std::string& fault, const ModelSourceLines& lines, int atom)
{
    const std::string place = lines.frame_place(atom);
    const int line = place.empty() ? 0 : lines.frame_line[static_cast<std::size_t>(atom)];
    refusal = ReadRefusal(lines.file, line, fault + " Please, check the input file." + place, "Input file error");
    warn(refusal.message, refusal.caption);
    // Marks the refusal as already displayed, so whoever receives it through the caller's pointer
    // can tell the user has seen it.
    refusal.shown = true;
    return false;
}

// Centring letter to lattice code 1 to 7 in the order P, A, B, C, F, I, R. Lowercase or any other
// letter gives 0.
int lattice_type_of(char letter)
{
    switch (letter) {
    case 'P': return 1;
    case 'A': return 2;
    case 'B': return 3;
    case 'C': return 4;
    case 'F': return 5;
    case 'I': return 6;
    case 'R': return 7;
    default: return 0;
    }
}

// Y and Z map to 2 and 3 in either case. Every other character, x or blank included, gives 1.
int axis_code(char letter)
{
    if (letter == 'y' || letter == 'Y')
        return 2;
    if (letter == 'z' || letter == 'Z')
        return 3;
    return 1;
}

// Dispatches on the input type to its reader and returns true only when that reader did not refuse
// the file. Lines collects the source places that later error messages quote.
bool read_model(const std::string& type, StructureModel& model, ReadRefusal& refusal, ModelSourceLines& lines)
{
    const RunSettings& settings = session().settings;
    const std::string& path = settings.output_files.input_file_path;
    const std::string& title = settings.file_dialog.file_title;
    if (type == "kdn") {
        refusal = read_kdn_file(path, title, model, &lines);
        // A ReadRefusal tests true when the reader refused, so a kdn file succeeds exactly when
        // the refusal is empty.
        if (refusal)
            warn(refusal.message, KDN_REFUSAL_CAPTION);
        return !refusal;
    }
    // For xdi and mol, the warnings gathered in lines are shown whether or not the read succeeded.
    // The outcome is then whatever show_refinement_refusal returns.
    if (type == "xdi" || type == "mol") {
        refusal = type == "xdi" ? read_xd_files(path, title, settings.file_dialog.start_directory, model, &lines)
                                : read_mol_files(path, title, model, &lines);
        show_read_warnings(lines);
        return show_refinement_refusal(refusal);
    }
    // An input type other than the three known ones is refused with a message before any reader
    // runs.
    warn("Unknown input type " + type + ".", "Error!");
    return false;
}

// The cell, its matrix and the atoms with their elements and Cartesian
// positions.
bool derive_atoms(StructureModel& model)
{
    UnitCell& cell = model.cell;
    listing("(A80)", {model.space_group.input_title});
    listing("(/,'  Unit cell parameters:  ',6F8.3,/)",
            {cell.cell_a, cell.cell_b, cell.cell_c, cell.cell_alpha, cell.cell_beta, cell.cell_gamma});
    // The cell angles are given in degrees and converted here to radians. A failure means the six
    // parameters cannot form a cell, for example angles whose sum leaves no volume.
    if (!build_orthogonalisation_matrix(cell.cell_alpha * DEG_TO_RAD, cell.cell_beta * DEG_TO_RAD,
                                        cell.cell_gamma * DEG_TO_RAD, cell, model.orthogonalisation)) {
        warn("The unit cell parameters do not describe a cell. Please, check the input file.", "Input file error");
        return false;
    }
    // Column j of the matrix is lattice vector j in Cartesian axes. This is why vector a is
    // printed from m(1,1), m(2,1), m(3,1).
    const Matrix3& m = model.orthogonalisation.matrix;
    listing("('        Unit cell volume:  ',F8.3,' cubic Angstroms',/)", {cell.cell_volume});
    listing("('     Direct space lattice vectors: ',/)", {});
    listing("('        a  =  ',F8.5,' ',F8.5,' ',F8.5,' Angstroms')", {m(1, 1), m(2, 1), m(3, 1)});
    listing("('        b  =  ',F8.5,' ',F8.5,' ',F8.5,' Angstroms')", {m(1, 2), m(2, 2), m(3, 2)});
    listing("('        c  =  ',F8.5,' ',F8.5,' ',F8.5,' Angstroms',/)", {m(1, 3), m(2, 3), m(3, 3)});

    WorkingAtomSet& atoms = model.atoms;
    // At load every atom is independent. rebase_frame_atoms relies on this, since no dummy
    // reference moves while the two counts are equal.
    atoms.independent_atom_count = atoms.atom_count;
    listing("(/,'           Atoms per molecule:  ',I3)", {atoms.atom_count});
    listing("('        Number of dummy atoms:  ',I3)", {model.dummies.dummy_count});
    listing("(/,16X,'Fractional co-ordinates     Cartesian coordinates',/)", {});
    listing("(4X,' Symop  Z       xf      yf      zf','         x      y      z ')", {});
    for (int i = 1; i <= atoms.atom_count; ++i) {
        // Slot 1 of each atom's image list is the atom itself. The pseudoatom report therefore
        // lists images from slot 2 and prints image_count minus one.
        model.images.image_list[i][1] = i;
        const FixedText<4> symbol = element_symbol_from_label(atoms.atom_label[i]);
        // The element symbol derived from the label is looked up in the element table read at the
        // start of the load. Type 0 means no entry, which refuses the whole load.
        const int type = find_atom_type(model.atom_types, symbol);
        if (type == 0) {
            warn("No atomic number for atom type " + std::string(symbol.data(), 4) +
                     ". Please, check <atoms.axp> and <wavefun.bnk>",
                 "Error!");
            return false;
        }
        atoms.atomic_number[i] = model.atom_types.type_atomic_number[type];
        atoms.atom_type_index[i] = type;
        // Fractional positions become Cartesian through the orthogonalisation matrix built above,
        // so this loop must follow the cell check.
        convert_fractional_to_cartesian(model.orthogonalisation, atoms.frac_x[i], atoms.frac_y[i], atoms.frac_z[i],
                                        atoms.cart_x[i], atoms.cart_y[i], atoms.cart_z[i]);
        listing("(' ',A8,I4,2X,3F8.4,3X,3F8.4)",
                {label_of(model, i), atoms.atomic_number[i], atoms.frac_x[i], atoms.frac_y[i], atoms.frac_z[i],
                 atoms.cart_x[i], atoms.cart_y[i], atoms.cart_z[i]});
    }
    listing_text("");
    return true;
}

// Axis codes of the local frames; exponents from 1/bohr to 1/Angstrom.
bool derive_axis_codes(StructureModel& model, const ModelSourceLines& lines)
{
    LocalAxisDefinitions& axes = model.local_axes;
    for (int i = 1; i <= model.atoms.atom_count; ++i) {
        // Each atom's two axis letters become codes 1 to 3. Two equal codes cannot span a frame,
        // so the load is refused, naming the place in the file.
        axes.frame_axis_1[i] = axis_code(axes.frame_axis_letter_1[i]);
        axes.frame_axis_2[i] = axis_code(axes.frame_axis_letter_2[i]);
        if (axes.frame_axis_1[i] == axes.frame_axis_2[i]) {
            warn(" ERROR IN SITE SYSTEM " + lines.frame_place(i), "Input file error");
            return false;
        }
        // Divides each exponent from l = 0 to l_max by BOHR_ANGSTROM. The pseudoatom report
        // multiplies by the same constant to print the values as read.
        for (int l = 0; l <= model.pseudoatoms.l_max[i]; ++l)
            model.pseudoatoms.radial_zeta[i][l] /= BOHR_ANGSTROM;
    }
    return true;
}

void place_dummy_atoms(StructureModel& model)
{
    const DummyAtoms& dummies = model.dummies;
    if (dummies.dummy_count <= 0)
        return;
    WorkingAtomSet& atoms = model.atoms;
    listing("(/,' Dummy atoms used in local coordinate system def:')", {});
    listing("(/,16X,'Fractional co-ordinates     Cartesian coordinates',/)", {});
    listing("(13X,'       xf      yf      zf','          x     y     z ')", {});
    for (int d = 1; d <= dummies.dummy_count; ++d) {
        // Dummy d takes Cartesian slot atom_count + d, after the working atoms. For example, with
        // 12 atoms, dummy 2 goes to slot 14. Only Cartesian coordinates are written for dummies.
        const int slot = atoms.atom_count + d;
        convert_fractional_to_cartesian(model.orthogonalisation, dummies.dummy_x[d], dummies.dummy_y[d],
                                        dummies.dummy_z[d], atoms.cart_x[slot], atoms.cart_y[slot], atoms.cart_z[slot]);
        listing("(' ',A8,6X,3F8.4,'   ',3F8.4)",
                {std::string(dummies.dummy_label[d].data(), 8), dummies.dummy_x[d], dummies.dummy_y[d],
                 dummies.dummy_z[d], atoms.cart_x[slot], atoms.cart_y[slot], atoms.cart_z[slot]});
    }
    listing_text("");
}

// Keeps the frame atoms as loaded and re-bases dummy references on the
// current atom count (unchanged at load, where N equals Nind).
void rebase_frame_atoms(StructureModel& model)
{
    // The loaded_frame_atom arrays keep the indices as read. Any reference above n_ind points at a
    // dummy and is shifted by n minus n_ind to reach its slot after the working atoms. For
    // example, with n_ind 10 and n 30, reference 12 becomes 32.
    LocalAxisDefinitions& axes = model.local_axes;
    const int n = model.atoms.atom_count;
    const int n_ind = model.atoms.independent_atom_count;
    for (int i = 1; i <= n_ind; ++i) {
        axes.loaded_frame_atom_1[i] = axes.frame_atom_1[i];
        axes.loaded_frame_atom_2[i] = axes.frame_atom_2[i];
        axes.loaded_frame_atom_3[i] = axes.frame_atom_3[i];
        const int a1 = axes.loaded_frame_atom_1[i];
        // The first frame atom may be negative: its sign is kept and only its magnitude is
        // shifted, so -12 becomes -32 in the example above.
        if (std::abs(a1) > n_ind)
            axes.frame_atom_1[i] = (a1 < 0 ? -1 : 1) * (std::abs(a1) + n - n_ind);
        if (axes.loaded_frame_atom_2[i] > n_ind)
            axes.frame_atom_2[i] = n + axes.loaded_frame_atom_2[i] - n_ind;
        if (axes.loaded_frame_atom_3[i] > n_ind)
            axes.frame_atom_3[i] = n + axes.loaded_frame_atom_3[i] - n_ind;
        listing("*", {"New axes=", axes.frame_atom_1[i], axes.frame_atom_2[i], axes.frame_atom_3[i]});
    }
}

// Global-frame populations: each atom's local-frame populations rotated into
// the crystal frame, with left-handed frames made right-handed first.
bool rotate_populations_to_global_frame(StructureModel& model, const ModelSourceLines& lines)
{
    listing("*", {""});
    listing("*", {"Left-handed coordinate system will be converted to Right-handed"});
    listing("*", {""});
    listing("*", {"Num   Atom  Symm   Right/Left-handed"});
    const LocalAxisDefinitions& axes = model.local_axes;
    for (int i = 1; i <= model.atoms.atom_count; ++i) {
        // Every atom's site weight is reset to 1 as its populations are rebuilt.
        model.atoms.site_weight[i] = 1.0;
        const int l_max = model.pseudoatoms.l_max[i];
        char handedness = ' ';
        // A spherical atom keeps its monopole in the global frame too.
        model.global_populations.population[i] = MultipolePopulations{};
        model.global_populations.population[i](0, 0) = model.pseudoatoms.multipole_population[i](0, 0);
        // Only atoms with l_max above zero need a frame. Spherical atoms skip the rotation and
        // print a blank handedness.
        if (l_max > 0) {
            Vector3 x{}, y{}, z{};
            if (!build_atom_local_axes(model, i, x, y, z)) {
                warn(" ERROR IN SITE SYSTEM of atom " + text_field_string(model.atoms.atom_label[i]) +
                         ": its frame atoms do not define axes." + lines.frame_place(i),
                     "Input file error");
                return false;
            }
            MultipolePopulations& global = model.global_populations.population[i];
            // The global populations start as a copy of the local ones and are transformed in
            // place from here on.
            global = model.pseudoatoms.multipole_population[i];
            handedness = get_axes_handedness(x, y, z);
            if (handedness == 'L') {
                // The two axis codes are distinct values from 1 to 3, so the remaining axis is 6
                // minus their sum. For example, axes x (1) and z (3) leave y (2).
                const int third = 6 - axes.frame_axis_1[i] - axes.frame_axis_2[i];
                // The populations are reflected through that axis and the axis vector itself is
                // negated. Together this makes x, y, z right-handed before the rotation is built
                // from them.
                negate_populations_under_reflection(global, third);
                Vector3& v = third == 1 ? x : third == 2 ? y : z;
                for (double& c : v)
                    c = -c;
            }
            // The monopole is saved and written back after the rotation, so the global (0,0)
            // population is exactly the loaded value whatever the rotation routine leaves there.
            const double p00 = global(0, 0);
            if (!build_harmonic_rotation_matrices(global, x, y, z, l_max)) {
                warn(" ERROR IN SITE SYSTEM of atom " + text_field_string(model.atoms.atom_label[i]) +
                         ": its local axes are not a rotation." + lines.frame_place(i),
                     "Input file error");
                return false;
            }
            global(0, 0) = p00;
        }
        listing("(I3,4X,A8,10X,A1)", {i, label_of(model, i), std::string(1, handedness)});
    }
    listing_text("");
    return true;
}

// The surface file name of a model file: its title with the extension "ias".
std::string default_surface_file_name(const std::string& title, const std::string& previous)
{
    // The last dot counts: "a.b.kdn" gives "a.b.ias". A title without a dot keeps the previous
    // surface file name.
    const size_t dot = title.rfind('.');
    if (dot == std::string::npos)
        return previous;
    return title.substr(0, dot + 1) + "ias";
}

}  // namespace

// Points the cluster services at the model's local-axis and harmonic-rotation functions. Repeated
// calls store the same forwarding lambdas again.
void install_model_services()
{
    ClusterServices& services = cluster_services();
    services.build_atom_local_axes = [](const StructureModel& model, int atom, Vector3& ex, Vector3& ey, Vector3& ez) {
        return build_atom_local_axes(model, atom, ex, ey, ez);
    };
    services.rotate_populations = [](MultipolePopulations& populations, const Vector3& ex, const Vector3& ey,
                                     const Vector3& ez, int l_max) {
        return build_harmonic_rotation_matrices(populations, ex, ey, ez, l_max);
    };
}

bool load_structure_file(ReadRefusal* refused)
{
    install_model_services();
    ReadRefusal refusal;
    // The destructor copies the local refusal to the caller's pointer on every return, early ones
    // included, and does nothing when the pointer is null. Since it is declared after refusal, it
    // is destroyed first and still sees it.
    struct PassOn {
        ReadRefusal& refusal;
        ReadRefusal* to;
        ~PassOn()
        {
            if (to)
                *to = refusal;
        }
    } pass_on{refusal, refused};
    RunSettings& settings = session().settings;
    // All reading and deriving happen on this heap model; session().model is untouched until
    // commit_model.
    auto model = std::make_unique<StructureModel>();
    reset_model_for_load(*model);
    // The element table fills the model's atom types first, because derive_atoms looks each atom's
    // element up in it.
    if (!read_element_table_file(settings.file_dialog.start_directory, model->atom_types))
        return false;
    // The load's report is held back until the load commits: a refused file
    // leaves the listing and the pane of the current model as they are.
    if (!begin_report_output())
        return false;
    // Calls discard_report_output on every return, success included, after commit_report_output
    // has run.
    struct HeldBackReport {
        ~HeldBackReport() { discard_report_output(); }
    } held_back;

    ModelSourceLines source_lines;
    if (!read_model(settings.output_files.input_type, *model, refusal, source_lines))
        return false;
    // The check functions set atom to the index of the atom at fault. It starts at 0 for a fault
    // that names none.
    int atom = 0;
    if (const std::string fault = check_read_model(*model, &atom); !fault.empty())
        return refuse_checked(refusal, fault, source_lines, atom);
    SpaceGroupSymmetry& space_group = model->space_group;
    space_group.lattice_type = lattice_type_of(space_group.lattice_letter);

    // Short-circuit order matters: axis codes are derived only after derive_atoms has built the
    // cell and Cartesian atoms.
    if (!derive_atoms(*model) || !derive_axis_codes(*model, source_lines))
        return false;
    // The symmetry card report is written whether parsing succeeded or failed.
    if (JobReport cards; !parse_symmetry_cards(space_group, model->operators, true, cards)) {
        write_job_report(cards);
        return false;
    } else {
        write_job_report(cards);
    }
    place_dummy_atoms(*model);
    if (const std::string fault = check_derived_model(*model, &atom); !fault.empty())
        return refuse_checked(refusal, fault, source_lines, atom);
    // Runs after the dummies have their Cartesian slots, which the rebased references index.
    rebase_frame_atoms(*model);
    if (!rotate_populations_to_global_frame(*model, source_lines))
        return false;
    // The refusal is passed in, so a refused cluster file reaches the caller through pass_on.
    if (!build_symmetry_cluster(CLUSTER_FROM_DEFAULT_FILE, *model, &refusal))
        return false;

    // The bank and its tables stay local until the commit. A failure here leaves the session's
    // bank and tables in place.
    auto bank = std::make_unique<WavefunctionBank>();
    if (!read_wavefunction_bank(*bank, *model))
        return false;
    // Shared, because the session's tables are never edited in place and running jobs keep the
    // pointer they took.
    auto tables = std::make_shared<RadialLookupTables>();
    JobReport configurations;
    tabulate_radial_functions_by_type(*bank, *model, *tables, configurations);
    write_job_report(configurations);

    // Every step succeeded: the new model replaces the old one.
    commit_report_output();
    // The session's per-load state is reset before the new model is moved into session().model.
    reset_session_for_load(session());
    commit_model(std::move(model));
    // The bond list is built from the committed copy in the session, not from the moved-from local
    // model.
    build_bond_list(session().model, session().model.atoms.atom_count);
    session().bank = *bank;
    session().bank.bank_loaded = 1;
    session().radial_tables = std::move(tables);
    // The promolecule switch lasts only until the next load.
    session().promolecule = false;
    // commit_model has already moved the revision on. This second step follows the bank and table
    // replacement, so evaluators also rebuild for the new tables.
    note_model_change();

    // No output of the session may replace the files the model came from.
    const std::string& path = settings.output_files.input_file_path;
    set_session_file(SessionFile::model, path);
    const std::string& type = settings.output_files.input_type;
    // The companion file depends on the type: the xd master file for xdi, the molly table for mol,
    // and an empty path for kdn.
    set_session_file(SessionFile::model_companion, type == "xdi"   ? xd_master_file_path(path)
                                                   : type == "mol" ? molly_table_file_path(path)
                                                                   : std::string());
    set_session_file(SessionFile::critical_points, critical_point_file_path());

    text_pane_state().scroll_to_end = true;
    FileDialogState& dialog = settings.file_dialog;
    OutputFileNames& names = settings.output_files;
    // The surface file name follows the new title, e.g. "model.kdn" gives "model.ias".
    names.ias_file_name = default_surface_file_name(dialog.file_title, names.ias_file_name);
    ui().set_window_caption("Keldana - [" + dialog.dialog_path + "]");
    ui().text_pane_changed();
    ui().set_command_menu_state(true);
    ui().enable_command(CMD_STRUCTURE_VIEWER, true);
    ui().pump_events();
    return true;
}
