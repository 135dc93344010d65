/*
 * Runs the dialog that builds a cluster's list of symmetry applications, and a small dialog that
 * only sets the lattice type. How the generation dialog is prepared depends on the model's
 * unit-cell mode. In cell mode only the box over the whole cell is used. Otherwise radios pick a
 * sphere around an atom, a sphere around a point or a box, and each radio enables its own fields.
 * Generate or Read fills the list with cluster lines and enables Apply and Default; Apply parses
 * and checks the lines before storing them. Generation writes into the model, so the saved list is
 * restored unless the dialog ends with Apply.
 */
#include "keldana/shell/cluster_dialog.h"

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/qt/dialog.h"
#include "common/qt/qt_user_interface.h"
#include "common/user_interface.h"
#include "keldana/loader/file_dialog.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/session.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/cluster_files.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/resources/cluster_dialog_resource.h"
#include "keldana/shell/setting_boxes.h"

#include <QApplication>
#include <QWidget>

#include <array>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every field that some region kind reads; each region radio first disables all of them and then
// enables its own.
constexpr std::array<int, 11> ENTRY_FIELDS = {IDC_ATOM_LIST, IDC_RADIUS, IDC_POINT_X, IDC_POINT_Y,
                                              IDC_POINT_Z,   IDC_BOX_X1, IDC_BOX_Y1,  IDC_BOX_Z1,
                                              IDC_BOX_X2,    IDC_BOX_Y2, IDC_BOX_Z2};
// The order is X1, X2, Y1, Y2, Z1, Z2, so read_region fills box with the lower corner at the even
// indices (box[0], box[2], box[4]) and the upper corner at the odd ones.
constexpr std::array<int, 6> BOX_FIELDS = {IDC_BOX_X1, IDC_BOX_X2, IDC_BOX_Y1, IDC_BOX_Y2, IDC_BOX_Z1, IDC_BOX_Z2};
constexpr int FIELD_TEXT_LENGTH = 8;  // only the first characters of an entry field count

// Lattice radios and the lattice type each one sets.
constexpr std::array<std::pair<int, int>, 8> LATTICE_RADIOS = {{
    {IDC_LATTICE_P, 1},
    {IDC_LATTICE_A, 2},
    {IDC_LATTICE_B, 3},
    {IDC_LATTICE_C, 4},
    {IDC_LATTICE_F, 5},
    {IDC_LATTICE_I, 6},
    {IDC_LATTICE_R_RHOMBOHEDRAL, 1},  // rhombohedral axes: a primitive cell
    {IDC_LATTICE_R_HEXAGONAL, 7},
}};

// Shared by the Generate presses. kind keeps the region of the last press, so a press with no
// region radio checked reuses it; the first press starts from a sphere around an atom.
struct GenerationDialogState {
    StructureModel& model;
    int kind = CLUSTER_AROUND_ATOM;
};

void show_error(const std::string& text)
{
    ui().message_box(text, "ERROR!", MessageButtons::ok, MessageIcon::warning);
}

// Disables every entry field; the callers then enable only those of the chosen region.
void set_symmetry_dialog_fields_state(Dialog& dialog)
{
    for (int id : ENTRY_FIELDS)
        dialog.set_enabled(id, false);
}

// Returns the list lines in display order, the form that both Default and Apply work on.
std::vector<std::string> cluster_lines(const Dialog& dialog)
{
    std::vector<std::string> lines;
    const int count = dialog.get_item_count(IDC_CLUSTER_LINES);
    for (int j = 0; j < count; ++j)
        lines.push_back(dialog.get_item_text(IDC_CLUSTER_LINES, j));
    return lines;
}

// Default and Apply need lines in the list, so they are enabled only after a generation or a
// successful read.
void enable_saving(Dialog& dialog)
{
    dialog.set_enabled(IDC_SET_DEFAULT_CLUSTER, true);
    dialog.set_enabled(IDC_APPLY, true);
}

void on_symmetry_generation_control(Dialog& dialog, int id, const StructureModel& model)
{
    switch (id) {
    // Radio clicks: Box enables all six corner fields, the atom sphere enables the atom list and
    // the radius, and the point sphere enables X, Y, Z and the radius.
    case IDC_BOX:
        set_symmetry_dialog_fields_state(dialog);
        for (int field : BOX_FIELDS)
            dialog.set_enabled(field, true);
        break;
    case IDC_SPHERE_AROUND_ATOM:
        set_symmetry_dialog_fields_state(dialog);
        dialog.set_enabled(IDC_ATOM_LIST, true);
        dialog.set_enabled(IDC_RADIUS, true);
        break;
    case IDC_SPHERE_AROUND_POINT:
        set_symmetry_dialog_fields_state(dialog);
        for (int field : {IDC_POINT_X, IDC_POINT_Y, IDC_POINT_Z, IDC_RADIUS})
            dialog.set_enabled(field, true);
        break;
    case IDC_SET_DEFAULT_CLUSTER:
        // Saved where the cluster builder looks for it.
        write_cluster_file(default_cluster_file_path(model.translations.unit_cell_mode,
                                                     session().settings.file_dialog.working_directory),
                           cluster_lines(dialog));
        break;
    default: break;
    }
}

void on_read_cluster_file(Dialog& dialog)
{
    // The file dialog is switched to open mode before it runs; the chosen path is taken from the
    // session afterwards.
    session().settings.file_dialog.dialog_mode = "open";
    run_file_dialog("Keldana cluster file (*.cls)", "*.cls");
    if (file_dialog_cancelled())
        return;
    const std::string path = session().settings.file_dialog.dialog_path;
    // A file that cannot be opened ends the read quietly; one that is no
    // cluster file at all (a FIFO, a device, a huge file) is named.
    std::ifstream input;
    std::string refusal;
    if (!open_input_file(path, input, refusal, std::ios::in)) {
        if (!refusal.empty())
            show_error(refusal);
        return;
    }
    std::vector<std::string> lines;
    const ClusterFileRead read = read_cluster_file_lines(input, path, lines);
    if (read.refusal) {
        ui().message_box(read.refusal.message, "Error!", MessageButtons::ok, MessageIcon::warning);
        return;
    }
    // A successful read replaces the whole list. Every earlier return leaves the old lines in
    // place.
    dialog.clear_items(IDC_CLUSTER_LINES);
    for (const std::string& line : lines)
        dialog.add_item(IDC_CLUSTER_LINES, line);
    enable_saving(dialog);
}

// A field of the region within the limits of its setting; the message
// naming it and its limits otherwise.
bool read_region_field(Dialog& dialog, int id, Setting setting, double& value)
{
    if (setting_box_reads(dialog, id, setting, value, FIELD_TEXT_LENGTH))
        return true;
    // A box that does not read is reported together with its setting's limits, and read_region
    // stops at the first such box.
    report_setting_box(dialog, id, setting, UNREADABLE_BOX_TEXT, "ERROR!");
    return false;
}

// Reads the region of the chosen kind: radius and centre (Cartesian) of a
// sphere, or the fractional box.  False after the message naming a refused
// field and its limits.
bool read_region(Dialog& dialog, const StructureModel& model, int kind, double& radius, Vector3& centre,
                 std::array<double, 6>& box)
{
    const OrthogonalisationMatrix& m = model.orthogonalisation;
    // Box kind: six bounds. When Cartesian is checked, the two corners are converted to fractional
    // in place, each corner being read from and written to the same three elements.
    if (kind == CLUSTER_IN_BOX) {
        for (std::size_t i = 0; i < BOX_FIELDS.size(); ++i)
            if (!read_region_field(dialog, BOX_FIELDS[i], Setting::coordinate, box[i]))
                return false;
        if (dialog.get_checked(IDC_CARTESIAN)) {
            convert_cartesian_to_fractional(m, box[0], box[2], box[4], box[0], box[2], box[4]);
            convert_cartesian_to_fractional(m, box[1], box[3], box[5], box[1], box[3], box[5]);
        }
        return true;
    }
    // Both sphere kinds need the radius, which is checked against the sphere-radius setting.
    if (!read_region_field(dialog, IDC_RADIUS, Setting::cluster_sphere_radius, radius))
        return false;
    if (kind == CLUSTER_AROUND_ATOM) {
        int atom = 0;
        const std::string text = dialog.get_text(IDC_ATOM_LIST);
        const int atoms = model.atoms.independent_atom_count;
        // The atom list items begin with the atom number in I3 format, and that is the number read
        // here. It must lie from 1 to the count of independent atoms, for example 1 to 4 when
        // there are four. The centre is then that atom's Cartesian position, with the arrays
        // indexed from 1.
        if (!read_list(text, {&atom}) || atom < 1 || atom > atoms) {
            report_refused_box(dialog, IDC_ATOM_LIST, UNREADABLE_BOX_TEXT,
                               "an atom number from 1 to " + std::to_string(atoms), "ERROR!");
            return false;
        }
        centre = {model.atoms.cart_x[atom], model.atoms.cart_y[atom], model.atoms.cart_z[atom]};
        return true;
    }
    for (auto [id, value] :
         {std::pair{IDC_POINT_X, &centre[0]}, std::pair{IDC_POINT_Y, &centre[1]}, std::pair{IDC_POINT_Z, &centre[2]}})
        if (!read_region_field(dialog, id, Setting::coordinate, *value))
            return false;
    // Point kind: the centre is used as Cartesian, so fractional input is converted in place.
    if (dialog.get_checked(IDC_FRACTIONAL))
        convert_fractional_to_cartesian(m, centre[0], centre[1], centre[2], centre[0], centre[1], centre[2]);
    return true;
}

void on_generate_cluster(Dialog& dialog, GenerationDialogState& state)
{
    ScopedWaitCursor wait;  // generation can take a moment
    StructureModel& model = state.model;
    // In unit-cell mode no region is read. The kind is forced to a box, and the defaults are used:
    // radius 0 and a box from 0 to 1 on each axis.
    const bool unit_cell = model.translations.unit_cell_mode == 1;
    double radius = 0;
    Vector3 centre{};
    std::array<double, 6> box = {0, 1, 0, 1, 0, 1};
    if (unit_cell) {
        state.kind = CLUSTER_IN_BOX;
    } else {
        if (dialog.get_checked(IDC_SPHERE_AROUND_ATOM))
            state.kind = CLUSTER_AROUND_ATOM;
        else if (dialog.get_checked(IDC_SPHERE_AROUND_POINT))
            state.kind = CLUSTER_AROUND_POINT;
        else if (dialog.get_checked(IDC_BOX))
            state.kind = CLUSTER_IN_BOX;
        if (!read_region(dialog, model, state.kind, radius, centre, box))
            return;
    }
    // The last checked lattice radio sets the type. With none checked, the model's previous type
    // stays, and a type that is still 0 stops the generation.
    for (const auto& [id, type] : LATTICE_RADIOS)
        if (dialog.get_checked(id))
            model.space_group.lattice_type = type;
    if (model.space_group.lattice_type == 0) {
        show_error("Please, set lattice type");
        return;
    }

    // The list is rebuilt from scratch: a title that matches the mode, a column header, then one
    // line for each generated entry, numbered from 1.
    dialog.clear_items(IDC_CLUSTER_LINES);
    dialog.add_item(IDC_CLUSTER_LINES, unit_cell ? CLUSTER_TITLE_UNIT_CELL : CLUSTER_TITLE_IN_SPACE);
    dialog.add_item(IDC_CLUSTER_LINES, CLUSTER_COLUMN_HEADER);
    // Fills model.applications, which the loop below formats. run_symmetry_generation_dialog
    // restores the old list unless the dialog ends with Apply.
    generate_cluster_images(model, radius, centre, box, model.space_group.lattice_type, state.kind);
    const SymmetryApplicationList& list = model.applications;
    for (int e = 1; e <= list.entry_count; ++e)
        dialog.add_item(IDC_CLUSTER_LINES, format_cluster_line(list, e, model.atoms.independent_atom_count));
    enable_saving(dialog);
}

// Apply takes the lines as they stand; lines that cannot make a cluster are
// reported and the dialog stays open.
void on_apply(Dialog& dialog, StructureModel& model)
{
    SymmetryApplicationList list;
    // Nothing is stored until both the parse and the check against the model succeed. A refused
    // list leaves model.applications as the last generation left it.
    if (const ReadRefusal refused = parse_cluster_lines(cluster_lines(dialog), "the cluster list", list)) {
        ui().message_box(refused.message, "Error!", MessageButtons::ok, MessageIcon::warning);
        return;
    }
    if (const ClusterBuild check = check_symmetry_application_list(model, list); !check) {
        ui().message_box(check.refusal.message, "Error!", MessageButtons::ok, MessageIcon::warning);
        return;
    }
    model.applications = list;
    // Ending with IDC_APPLY is what run_symmetry_generation_dialog counts as applied.
    dialog.end(IDC_APPLY);
}

void prepare_generation_dialog(Dialog& dialog, GenerationDialogState& state)
{
    StructureModel& model = state.model;
    set_symmetry_dialog_fields_state(dialog);
    // The defaults are the whole cell as the box, a radius of 0 and fractional coordinates.
    for (int id : {IDC_BOX_X1, IDC_BOX_Y1, IDC_BOX_Z1})
        dialog.set_text(id, " 0");
    for (int id : {IDC_BOX_X2, IDC_BOX_Y2, IDC_BOX_Z2})
        dialog.set_text(id, " 1");
    dialog.set_text(IDC_RADIUS, "0.0");
    dialog.set_checked(IDC_FRACTIONAL, true);
    dialog.set_checked(IDC_CARTESIAN, false);

    // In cell mode no region radio and no Cartesian input are offered, since the region is fixed
    // to the cell.
    if (model.translations.unit_cell_mode == 1) {
        dialog.set_enabled(IDC_CARTESIAN, false);
        dialog.set_checked(IDC_SPHERE_AROUND_ATOM, false);
        dialog.set_checked(IDC_SPHERE_AROUND_POINT, false);
        // Cancel stays: the command that needs the cell is then not carried out.
        for (int id : {IDC_SPHERE_AROUND_ATOM, IDC_SPHERE_AROUND_POINT, IDC_BOX})
            dialog.set_enabled(id, false);
    } else {
        const WorkingAtomSet& atoms = model.atoms;
        // Each line begins with the atom number, which read_region reads back when the sphere is
        // around an atom.
        for (int a = 1; a <= atoms.independent_atom_count; ++a)
            dialog.add_item(IDC_ATOM_LIST, format_line("(I3,4X,A8,3F8.4)", {a, atoms.atom_label[a], atoms.frac_x[a],
                                                                            atoms.frac_y[a], atoms.frac_z[a]}));
        dialog.set_selected_index(IDC_ATOM_LIST, atoms.independent_atom_count > 0 ? 0 : -1);
        for (int id : {IDC_POINT_X, IDC_POINT_Y, IDC_POINT_Z})
            dialog.set_text(id, "  0.0");
        dialog.set_checked(IDC_SPHERE_AROUND_ATOM, true);
        dialog.set_enabled(IDC_ATOM_LIST, true);
        dialog.set_enabled(IDC_RADIUS, true);
        // The rhombohedral radio also sets type 1, so the loop skips it. A model of type 1
        // therefore shows P checked, and a model of type 7 shows the hexagonal R radio checked.
        for (const auto& [id, type] : LATTICE_RADIOS)
            if (type == model.space_group.lattice_type && id != IDC_LATTICE_R_RHOMBOHEDRAL)
                dialog.set_checked(id, true);
        // Region callbacks are set only outside cell mode, because only there can the radios be
        // clicked.
        for (int id : {IDC_SPHERE_AROUND_ATOM, IDC_SPHERE_AROUND_POINT, IDC_BOX})
            dialog.set_callback(id, [&model](Dialog& d, int control, ControlEvent) {
                on_symmetry_generation_control(d, control, model);
            });
    }

    dialog.set_enabled(IDC_SET_DEFAULT_CLUSTER, false);
    dialog.set_enabled(IDC_APPLY, false);
    dialog.set_callback(IDC_READ_CLUSTER, [](Dialog& d, int, ControlEvent) { on_read_cluster_file(d); });
    dialog.set_callback(IDC_GENERATE_CLUSTER,
                        [&state](Dialog& d, int, ControlEvent) { on_generate_cluster(d, state); });
    dialog.set_callback(IDC_SET_DEFAULT_CLUSTER, [&model](Dialog& d, int control, ControlEvent) {
        on_symmetry_generation_control(d, control, model);
    });
    dialog.set_callback(IDC_APPLY, [&model](Dialog& d, int, ControlEvent) { on_apply(d, model); });
}

QWidget* owner_or_active_window(QWidget* owner)
{
    // Without an owner, for example when start_keldana's callback passes only the model, the
    // dialog is parented to the active window.
    return owner ? owner : QApplication::activeWindow();
}

}  // namespace

bool run_symmetry_generation_dialog(StructureModel& model, QWidget* owner)
{
    // Generation overwrites the model's list while the dialog is open, so this copy is put back on
    // every ending except Apply.
    const SymmetryApplicationList saved = model.applications;
    GenerationDialogState state{model};
    Dialog dialog(symmetry_generation_dialog_resource(), owner_or_active_window(owner));
    prepare_generation_dialog(dialog, state);
    const bool applied = dialog.run_modal() == IDC_APPLY;
    if (!applied)
        model.applications = saved;
    dialog.release();
    return applied;
}

void run_lattice_type_dialog(SpaceGroupSymmetry& space_group, QWidget* owner)
{
    Dialog dialog(lattice_dialog_resource(), owner_or_active_window(owner));
    // The type changes only on OK. With no lattice radio checked, it stays as it was.
    if (dialog.run_modal() == IDC_OK)
        for (const auto& [id, type] : LATTICE_RADIOS)
            if (dialog.get_checked(id))
                space_group.lattice_type = type;
    dialog.release();
}
