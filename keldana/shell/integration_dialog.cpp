#include "keldana/shell/integration_dialog.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/model_revision.h"
#include "keldana/loader/session_files.h"

#include "common/fortran_format.h"
#include "common/job_control.h"
#include "common/qt/dialog.h"
#include "common/user_interface.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/file_dialog.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/wavefunction_bank.h"
#include "keldana/resources/integration_dialog_resource.h"
#include "keldana/shell/cluster_dialog.h"
#include "keldana/shell/setting_boxes.h"
#include "keldana/topology/interatomic_surface.h"
#include "keldana/topology/surface_file.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double DEFAULT_STEP_FACTOR = 0.015;
constexpr double DEFAULT_SURFACE_TOLERANCE = 0.0005;
constexpr double DEFAULT_INTEGRATION_TOLERANCE = 0.0005;
constexpr int DEFAULT_THETA_POINTS = 32;
constexpr int DEFAULT_PHI_POINTS = 48;
const std::vector<int> THETA_CHOICES = {2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22,
                                        24, 26, 28, 30, 32, 36, 40, 48, 54, 64, 96};
const std::vector<int> PHI_CHOICES = {4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24,
                                      26, 28, 30, 32, 36, 40, 48, 54, 64, 96, 120};
const std::vector<int> ACTION_CONTROLS = {IDC_INTEGRATION_START,
                                          IDC_IAS_SAVE,
                                          IDC_IAS_OPEN,
                                          IDC_INTEGRATION_EXIT,
                                          IDC_INTEGRATION_PROPERTY,
                                          IDC_INTEGRATION_ALL_RIGHT,
                                          IDC_INTEGRATION_RIGHT,
                                          IDC_INTEGRATION_LEFT,
                                          IDC_INTEGRATION_ALL_LEFT};

std::function<void(QWidget*)> property_dialog;

// What an open dialog keeps: whether its "Start" job runs.
struct IntegrationRun {
    bool running = false;
};

// Which run each atom's integral and volume come from, for the program run:
// the list shows only the results of the latest run of each kind, so that a
// cancelled run leaves no mix of its zeros with an earlier run's values at
// another grid; and only while the atom's surface is the one the value was
// integrated over (a surface computed or read since makes it stale).
using RunGrid = BasinRunGrid;
using ResultRuns = BasinResultRuns;

ResultRuns& result_runs()
{
    return session().basin_result_runs;
}

int selectable_atom_count()
{
    return std::clamp(session().model.atoms.independent_atom_count, 0, MAX_SURFACE_ATOMS);
}

// The atom number in the first three characters of a list line.
int atom_of_line(const std::string& line)
{
    int atom = 0;
    if (!read_record(line.substr(0, std::min<size_t>(3, line.size())), "(I3)", {&atom}))
        return 0;
    return atom;
}

std::string left_line(int a)
{
    return format_line("(I3,2X,A6)", {a, session().model.atoms.atom_label[a]});
}

// Whether atom a's value of one kind was made at the grid, radius and
// quantity of the latest run of that kind, over the surface held now.
bool shows_integral(int a)
{
    const ResultRuns& runs = result_runs();
    return runs.latest_property != 0 && runs.property_at[a] == runs.property_grid && runs.property_surface[a] != 0 &&
           runs.property_surface[a] == surface_stamp(session().surfaces, a);
}

bool shows_volume(int a)
{
    const ResultRuns& runs = result_runs();
    return runs.latest_volume != 0 && runs.volume_at[a] == runs.volume_grid && runs.volume_surface[a] != 0 &&
           runs.volume_surface[a] == surface_stamp(session().surfaces, a);
}

std::string right_line(int a)
{
    const BasinIntegrationResults& results = session().basin_results;
    const std::string mark = session().surfaces.ias_present[a] != 0 ? "*" : " ";
    return format_line("(I3,2X,A6,4X,A)", {a, session().model.atoms.atom_label[a], mark}) + "    " +
           (shows_integral(a) ? format_line("(F16.4)", {results.basin_property_integral[a]}) : std::string(16, ' ')) +
           "  " + (shows_volume(a) ? format_line("(F8.3)", {results.basin_volume[a]}) : std::string(8, ' '));
}

// Over the selected list's columns (I3,2X,A6,4X,A,4X,F16.4,2X,F8.3), from
// its 21st character: the property and the volume, each over its column.
std::string values_heading(const std::string& quantity)
{
    const std::string name = quantity.substr(0, 16);
    return std::string(16 - name.size(), ' ') + name + "    Volume";
}

std::string grid_text(int n_theta, int n_phi)
{
    return format_line("('theta x phi = ',I3,' x ',I3)", {n_theta, n_phi});
}

std::string radius_text(double radius)
{
    return format_line("(F6.2,' Ang.')", {radius});
}

// The grid and cluster radius every surface held was made with: the radius
// when all agree on one, else 0.
struct HeldSurfaces {
    int count = 0;
    double radius = 0;
    bool radius_unknown = false;  // some surface's radius is not known
    double low = 0, high = 0;     // of the known radii
};

HeldSurfaces held_surfaces()
{
    HeldSurfaces held;
    const InteratomicSurfaceTable& table = session().surfaces;
    bool known = false;
    for (int a = 1; a <= selectable_atom_count(); ++a) {
        if (table.ias_present[a] == 0)
            continue;
        ++held.count;
        const SurfaceOrigin* origin = surface_origin(a);
        const double r = origin != nullptr ? origin->made_with.cluster_radius : 0;
        if (r <= 0) {
            held.radius_unknown = true;
            continue;
        }
        held.low = known ? std::min(held.low, r) : r;
        held.high = known ? std::max(held.high, r) : r;
        known = true;
    }
    if (known && !held.radius_unknown && held.low == held.high)
        held.radius = held.low;
    return held;
}

// Two lines under the lists: what the surfaces held were made with, and
// what the values shown were integrated with.
void show_grids(Dialog& dialog)
{
    const InteratomicSurfaceTable& table = session().surfaces;
    const HeldSurfaces held = held_surfaces();
    std::string surfaces = "Surfaces held: none";
    if (held.count > 0) {
        surfaces = "Surfaces held: " + std::to_string(held.count) + (held.count == 1 ? " atom, " : " atoms, ") +
                   grid_text(table.ias_theta_count, table.ias_phi_count);
        if (held.radius > 0)
            surfaces += ", cluster radius " + trimmed(radius_text(held.radius));
        else if (held.low == 0 && held.high == 0)
            surfaces += ", cluster radius unknown (read from a file)";
        else if (held.radius_unknown)
            surfaces += ", cluster radii " + trimmed(radius_text(held.high)) + " and unknown";
        else
            surfaces += ", cluster radii " + trimmed(format_line("(F6.2)", {held.low})) + " to " +
                        trimmed(radius_text(held.high));
    }
    dialog.set_text(IDC_INTEGRATION_SURFACES_HELD, surfaces);

    bool property = false, volume = false;
    for (int a = 1; a <= selectable_atom_count(); ++a) {
        property = property || shows_integral(a);
        volume = volume || shows_volume(a);
    }
    const ResultRuns& runs = result_runs();
    auto full = [](const RunGrid& grid) {
        return grid_text(grid.n_theta, grid.n_phi) + ", cluster radius " + trimmed(radius_text(grid.cluster_radius));
    };
    auto brief = [](const RunGrid& grid) {
        return trimmed(format_line("(I3,' x ',I3)", {grid.n_theta, grid.n_phi})) + ", " +
               trimmed(radius_text(grid.cluster_radius));
    };
    const RunGrid& pg = runs.property_grid;
    const RunGrid& vg = runs.volume_grid;
    std::string values = "Values shown: none";
    if (property && volume)
        values = pg.n_theta == vg.n_theta && pg.n_phi == vg.n_phi && pg.cluster_radius == vg.cluster_radius
                     ? "Values shown: " + pg.quantity + " and Volume at " + full(pg)
                     : "Values shown: " + pg.quantity + " at " + brief(pg) + "; Volume at " + brief(vg);
    else if (property)
        values = "Values shown: " + pg.quantity + " at " + full(pg);
    else if (volume)
        values = "Values shown: Volume at " + full(vg);
    dialog.set_text(IDC_INTEGRATION_VALUES_GRID, values);

    // The heading of the two value columns of the selected list: the
    // quantity shown, or the one "PROP" would integrate.
    const std::string quantity =
        property ? pg.quantity : trimmed(property_label(session().selection.property_code, session().selection));
    dialog.set_text(IDC_INTEGRATION_VALUES_HEADING, values_heading(quantity));
}

std::string atom_label(int a)
{
    return trimmed(std::string(session().model.atoms.atom_label[a].data(), session().model.atoms.atom_label[a].size()));
}

std::string label_list(const std::vector<std::string>& labels)
{
    std::string text;
    for (const std::string& label : labels)
        text += (text.empty() ? "" : ", ") + label;
    return text;
}

// The finished atoms of a run become the shown results of their kind.  The
// values of the atoms it did not reach stay where they were made at the
// run's grid, radius and quantity; the atom whose integral was stopped
// keeps no value (its result was zeroed); the pane and the listing say
// which values shown before are kept and which are dropped.
void note_result_run(const BasinJobRequest& request, const BasinJobResult& result,
                     const BasinIntegrationResults& before)
{
    if (request.mode == BasinJobMode::surfaces) {
        for (int a : result.done)
            note_surface_made(a, {request.cluster_radius, request.surface_tolerance, request.step_factor});
        return;
    }
    const bool volume = request.mode == BasinJobMode::volume;
    std::vector<int> shown_before;
    for (int a = 1; a <= selectable_atom_count(); ++a)
        if (volume ? shows_volume(a) : shows_integral(a))
            shown_before.push_back(a);

    ResultRuns& runs = result_runs();
    const int run = ++runs.runs;
    (volume ? runs.latest_volume : runs.latest_property) = run;
    const BasinRunGrid grid{request.n_theta, request.n_phi, request.cluster_radius,
                            trimmed(basin_integral_name(request.mode, request.code, session().selection))};
    (volume ? runs.volume_grid : runs.property_grid) = grid;
    auto& at = volume ? runs.volume_at : runs.property_at;
    auto& surface = volume ? runs.volume_surface : runs.property_surface;
    const auto& values_now =
        volume ? session().basin_results.basin_volume : session().basin_results.basin_property_integral;
    const auto& values_before = volume ? before.basin_volume : before.basin_property_integral;
    for (int a : result.done)
        if (a >= 1 && a <= MAX_SURFACE_ATOMS) {
            at[a] = grid;
            surface[a] = surface_stamp(session().surfaces, a);
        }
    std::vector<int> stopped;
    for (int a : request.atoms)
        if (a >= 1 && a <= MAX_SURFACE_ATOMS &&
            std::find(result.done.begin(), result.done.end(), a) == result.done.end() &&
            values_now[a] != values_before[a]) {
            surface[a] = 0;
            stopped.push_back(a);
        }

    std::vector<std::string> kept, dropped;
    for (int a : shown_before) {
        if (std::find(result.done.begin(), result.done.end(), a) != result.done.end())
            continue;  // replaced
        if (volume ? shows_volume(a) : shows_integral(a))
            kept.push_back(atom_label(a));
        else if (std::find(stopped.begin(), stopped.end(), a) != stopped.end())
            dropped.push_back(atom_label(a) + " (its integration was stopped)");
        else
            dropped.push_back(atom_label(a) + " (made at another grid, radius or property)");
    }
    std::string line;
    if (!kept.empty() && !result.completed)
        line = " Values kept from before: " + label_list(kept) + ".";
    if (!dropped.empty())
        line += std::string(line.empty() ? " " : "  ") + "Values dropped: " + label_list(dropped) + ".";
    if (!line.empty()) {
        append_pane_line(line);
        write_listing_line(line);
    }
}

// The listing says what the results above it were computed with.
void list_run_parameters(const BasinJobRequest& request)
{
    const std::string line = format_line(
        "(2X,'Computed with theta x phi = ',I3,' x ',I3,', cluster radius = ',F6.2,' Ang., IAS radius tolerance = ',"
        "F7.5,' Ang., increment factor = ',F6.4)",
        {request.n_theta, request.n_phi, request.cluster_radius, request.surface_tolerance, request.step_factor});
    write_listing_line(line);
    if (request.mode != BasinJobMode::surfaces) {
        std::vector<std::string> asked;
        for (int a : request.atoms)
            if (const SurfaceOrigin* origin = surface_origin(a); origin != nullptr && origin->asked)
                asked.push_back(atom_label(a));
        if (!asked.empty())
            write_listing_line("  Surfaces of " + label_list(asked) +
                               " from a file that does not record their settings: the cluster radius as the user"
                               " gave it, the IAS radius tolerance and increment factor assumed");
    }
    // An integral also depends on the grid of the surfaces it sums within:
    // its directions are that grid's rays (or a finer lattice's, where the
    // user's rule has more points), and finer where the surface jumps.
    if (request.mode != BasinJobMode::surfaces) {
        const InteratomicSurfaceTable& table = session().surfaces;
        write_listing_line(format_line(
            "(2X,'Over the surfaces of theta x phi = ',I3,' x ',I3,"
            "'; Simpson cells on their rays, cut in four up to ',I1,"
            "' times where the surface jumps or bends')",
            {table.ias_theta_count, table.ias_phi_count,
             request.cell_splits >= 0
                 ? request.cell_splits
                 : cell_splits_for(table.ias_theta_count, table.ias_phi_count, request.n_theta, request.n_phi)}));
    }
}

void rebuild_lists(Dialog& dialog)
{
    dialog.clear_items(IDC_INTEGRATION_ATOMS);
    dialog.clear_items(IDC_INTEGRATION_SELECTED);
    const BasinIntegrationResults& results = session().basin_results;
    for (int a = 1; a <= selectable_atom_count(); ++a) {
        if (results.basin_selected[a] == 1)
            dialog.add_item(IDC_INTEGRATION_SELECTED, right_line(a));
        else
            dialog.add_item(IDC_INTEGRATION_ATOMS, left_line(a));
    }
    show_grids(dialog);
}

void set_all_selected(Dialog& dialog, int value)
{
    for (int a = 1; a <= selectable_atom_count(); ++a)
        session().basin_results.basin_selected[a] = value;
    rebuild_lists(dialog);
}

void move_right(Dialog& dialog)
{
    for (int k = 0; k < dialog.get_item_count(IDC_INTEGRATION_ATOMS); ++k)
        if (dialog.is_item_selected(IDC_INTEGRATION_ATOMS, k)) {
            const int a = atom_of_line(dialog.get_item_text(IDC_INTEGRATION_ATOMS, k));
            if (a >= 1 && a <= selectable_atom_count())
                session().basin_results.basin_selected[a] = 1;
        }
    rebuild_lists(dialog);
}

void move_left(Dialog& dialog)
{
    const int k = dialog.get_selected_index(IDC_INTEGRATION_SELECTED);
    if (k < 0)
        return;
    const int a = atom_of_line(dialog.get_item_text(IDC_INTEGRATION_SELECTED, k));
    if (a >= 1 && a <= selectable_atom_count())
        session().basin_results.basin_selected[a] = 0;
    rebuild_lists(dialog);
}

void show_property_caption(Dialog& dialog)
{
    dialog.set_text(IDC_INTEGRATION_PROP, property_label(session().selection.property_code, session().selection));
}

// The sizes a point list offers: in "IAS" mode only those a surface grid
// takes as well, so that the list offers nothing Start refuses.
std::vector<int> offered_sizes(int id, bool surfaces)
{
    const bool theta = id == IDC_INTEGRATION_THETA;
    const Setting setting = theta ? Setting::surface_theta : Setting::surface_phi;
    std::vector<int> sizes;
    for (int n : theta ? THETA_CHOICES : PHI_CHOICES)
        if (!surfaces || within_setting_limits(setting, n))
            sizes.push_back(n);
    return sizes;
}

void select_choice(Dialog& dialog, int id, bool surfaces, int value)
{
    const std::vector<int> sizes = offered_sizes(id, surfaces);
    const auto found = std::find(sizes.begin(), sizes.end(), value);
    if (found != sizes.end())
        dialog.set_selected_index(id, static_cast<int>(found - sizes.begin()));
}

// Fills a point list for the mode, keeping what the box shows.
void offer_sizes(Dialog& dialog, int id, bool surfaces)
{
    const std::string shown = dialog.get_text(id);
    const std::vector<int> sizes = offered_sizes(id, surfaces);
    if (dialog.get_item_count(id) == static_cast<int>(sizes.size()))
        return;  // already the mode's list
    dialog.clear_items(id);
    for (int n : sizes)
        dialog.add_item(id, format_line("(I3)", {n}));
    int value = 0;
    if (read_record(shown, "(I3)", {&value}) && std::find(sizes.begin(), sizes.end(), value) != sizes.end())
        select_choice(dialog, id, surfaces, value);
    else
        dialog.set_text(id, shown);
}

// "IAS" makes the surface controls usable, "PROP" and "Volume" the
// integration controls.  An integration takes the cluster radius its
// surfaces were made with: the box shows it and is not typed in while
// every surface held has its radius known.
void apply_mode(Dialog& dialog, const IntegrationRun& run)
{
    const bool running = run.running;
    const bool surfaces = dialog.get_checked(IDC_INTEGRATION_IAS);
    for (int id : {IDC_IAS_FILE, IDC_IAS_SAVE, IDC_IAS_TOLERANCE})
        dialog.set_enabled(id, surfaces && !running);
    for (int id : {IDC_INTEGRATION_PROPERTY, IDC_INTEGRATION_TOLERANCE, IDC_IAS_READ_LIST, IDC_IAS_OPEN})
        dialog.set_enabled(id, !surfaces && !running);
    const HeldSurfaces held = held_surfaces();
    const bool radius_of_surfaces = !surfaces && held.count > 0 && !held.radius_unknown;
    if (radius_of_surfaces && held.radius > 0)
        dialog.set_text(IDC_CLUSTER_RADIUS, format_line("(F5.2)", {held.radius}));
    dialog.set_enabled(IDC_CLUSTER_RADIUS, !radius_of_surfaces && !running);
    offer_sizes(dialog, IDC_INTEGRATION_THETA, surfaces);
    offer_sizes(dialog, IDC_INTEGRATION_PHI, surfaces);
    if (running) {
        for (int id : ACTION_CONTROLS)
            dialog.set_enabled(id, false);
    } else {
        for (int id : ACTION_CONTROLS)
            if (id != IDC_IAS_SAVE && id != IDC_IAS_OPEN && id != IDC_INTEGRATION_PROPERTY)
                dialog.set_enabled(id, true);
    }
}

bool is_listed(const std::vector<int>& choices, int value)
{
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

void on_property(Dialog& dialog)
{
    if (property_dialog)
        property_dialog(dialog.window());
    show_property_caption(dialog);
    show_grids(dialog);
}

void on_save(Dialog& dialog)
{
    FileDialogState& state = session().settings.file_dialog;
    state.dialog_mode = "save";
    state.dialog_path = dialog.get_text(IDC_IAS_FILE);
    run_file_dialog("InterAtomic Surface file (*.ias)", "*.ias");
    if (!file_dialog_cancelled())
        dialog.set_text(IDC_IAS_FILE, state.dialog_path);
}

// Draws a line of a list cut to the width it is seen in, its start left
// out ("...ctory/ethyne.ias"): the end of a path names the file.
class PathEndDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem seen(option);
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
            seen.rect.setRight(std::min(seen.rect.right(), view->viewport()->rect().right()));
        seen.textElideMode = Qt::ElideLeft;
        QStyledItemDelegate::paint(painter, seen, index);
    }
};

// The "Read IAS from..." list is one line high: scroll bars would cover
// that line, so it has none and shows the end of the path of the file read
// last.
void keep_path_readable(Dialog& dialog)
{
    auto* list = qobject_cast<QListWidget*>(dialog.get_control_widget(IDC_IAS_READ_LIST));
    if (list == nullptr)
        return;
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setItemDelegate(new PathEndDelegate(list));
}

void on_open(Dialog& dialog, const IntegrationRun& run)
{
    if (!read_interatomic_surface_file(session().surfaces))
        return;
    const InteratomicSurfaceTable& table = session().surfaces;
    const bool surfaces = dialog.get_checked(IDC_INTEGRATION_IAS);
    select_choice(dialog, IDC_INTEGRATION_THETA, surfaces, table.ias_theta_count);
    select_choice(dialog, IDC_INTEGRATION_PHI, surfaces, table.ias_phi_count);
    std::vector<std::string> lines = {session().settings.output_files.ias_path};
    for (int k = 0; k < dialog.get_item_count(IDC_IAS_READ_LIST); ++k)
        lines.push_back(dialog.get_item_text(IDC_IAS_READ_LIST, k));
    dialog.clear_items(IDC_IAS_READ_LIST);
    for (const std::string& line : lines)
        dialog.add_item(IDC_IAS_READ_LIST, line);
    // The whole path of the file read shows when the pointer rests on it.
    if (QWidget* list = dialog.get_control_widget(IDC_IAS_READ_LIST))
        list->setToolTip(QString::fromStdString(lines.front()));
    rebuild_lists(dialog);
    apply_mode(dialog, run);  // the cluster radius the file's surfaces were made with
}

void on_exit(Dialog& dialog, const IntegrationRun& run)
{
    if (run.running)
        return;
    session().surface_critical_points.cp_count = 0;
    dialog.end(IDC_INTEGRATION_EXIT);
}

// What the surfaces of the selected atoms were made with, for an integral
// over them: the cluster radius, surface tolerance and step factor of the
// surfaces, so that a basin is integrated in the cluster its surface was
// made in, whichever opening of the dialog.  Surfaces whose settings are
// not known (read from a file that does not record them) take the cluster
// radius box and the dialog's default tolerance and factor; `asked` lists
// them.  False, after its message, when they were not all made alike (or
// the box does not hold a cluster radius).
bool read_surface_settings(Dialog& dialog, const std::vector<int>& atoms, SurfaceMadeWith& made_with,
                           std::vector<int>& asked)
{
    asked.clear();
    std::vector<std::pair<int, SurfaceMadeWith>> known;
    for (int a : atoms) {
        if (a < 1 || a > MAX_SURFACE_ATOMS || session().surfaces.ias_present[a] == 0)
            continue;  // the job says it has no surface
        if (const SurfaceOrigin* origin = surface_origin(a))
            known.emplace_back(a, origin->made_with);
        else
            asked.push_back(a);
    }
    SurfaceMadeWith box;
    if (!asked.empty() || known.empty()) {
        if (!read_setting_box(dialog, IDC_CLUSTER_RADIUS, Setting::pseudoatom_cutoff, box.cluster_radius))
            return false;
        box.surface_tolerance = DEFAULT_SURFACE_TOLERANCE;
        box.step_factor = DEFAULT_STEP_FACTOR;
    }
    made_with = known.empty() ? box : known.front().second;
    std::vector<std::string> mixed;
    for (const auto& [a, with] : known)
        mixed.push_back(atom_label(a) + " " + trimmed(radius_text(with.cluster_radius)) + ", " +
                        trimmed(format_line("(F7.5)", {with.surface_tolerance})) + " Ang., " +
                        trimmed(format_line("(F6.4)", {with.step_factor})));
    for (int a : asked)
        mixed.push_back(atom_label(a) + " " + trimmed(radius_text(box.cluster_radius)) + " as in the box");
    bool alike = true;
    for (const auto& [a, with] : known)
        alike = alike && with == made_with;
    if (!known.empty() && !asked.empty())
        alike = alike && box.cluster_radius == made_with.cluster_radius;
    if (alike)
        return true;
    ui().message_box(
        "The surfaces of the selected atoms were made with other cluster radii, IAS radius tolerances "
        "or increment factors (" +
            label_list(mixed) +
            "): a basin is integrated in the cluster its "
            "surface was made in, so one run can not sum them.  Please, select atoms whose surfaces were "
            "made alike, or make their surfaces again in one run.",
        "Error!", MessageButtons::ok, MessageIcon::warning);
    return false;
}

// Surfaces read from a file that does not record what they were made with:
// the user says whether the box's cluster radius is theirs, and from then
// on it is kept with them.
bool ask_surface_settings(const std::vector<int>& asked, const SurfaceMadeWith& made_with)
{
    if (asked.empty())
        return true;
    std::vector<std::string> labels;
    for (int a : asked)
        labels.push_back(atom_label(a));
    const std::string question =
        "The surface file does not record what the surface" + std::string(asked.size() == 1 ? " of " : "s of ") +
        label_list(labels) + (asked.size() == 1 ? " was" : " were") +
        " made with (a file written before it did).\n\nIntegrate in a cluster of " +
        trimmed(radius_text(made_with.cluster_radius)) + " (\"Cluster radius around every atom\"), taking " +
        "the IAS radius tolerance " + trimmed(format_line("(F6.4)", {made_with.surface_tolerance})) +
        " Ang. and the increment factor " + trimmed(format_line("(F6.4)", {made_with.step_factor})) +
        " as they were made with, and keep these with the surfaces?";
    if (ui().message_box(question, "Question", MessageButtons::yes_no, MessageIcon::question) != MessageAnswer::yes)
        return false;
    for (int a : asked)
        note_surface_made(a, made_with, true);
    return true;
}

// The theta or phi count of the run: one of the Gauss-Legendre sizes its
// list offers, which a surface grid must also be (within its limits), so
// that surfaces are never made at a grid the integration then refuses.
bool read_grid_size(Dialog& dialog, int id, bool surfaces, int& value)
{
    const Setting setting = id == IDC_INTEGRATION_THETA ? Setting::surface_theta : Setting::surface_phi;
    int read = 0;
    if (surfaces && !read_setting_box(dialog, id, setting, read))
        return false;
    const std::vector<int> sizes_taken = offered_sizes(id, surfaces);
    if (dialog.get_number(id, read) && std::find(sizes_taken.begin(), sizes_taken.end(), read) != sizes_taken.end()) {
        value = read;
        return true;
    }
    std::string sizes;
    for (int n : sizes_taken)
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(n);
    report_refused_box(dialog, id, UNREADABLE_BOX_TEXT, "one of the sizes " + sizes);
    return false;
}

// The window's progress dialog, which shows a finished job's full bar
// before it closes: the last percent is shown at the next look at the
// window, and the dialog would close before it.
class FullBarProgress : public WindowJobProgress {
public:
    void set_percent(int percent) override
    {
        percent_ = percent;
        WindowJobProgress::set_percent(percent);
    }
    void close() override
    {
        if (percent_ >= 100) {
            const auto until = std::chrono::steady_clock::now() + FULL_BAR_SHOWN;
            while (std::chrono::steady_clock::now() < until) {
                ui().pump_events();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        WindowJobProgress::close();
    }

private:
    static constexpr std::chrono::milliseconds FULL_BAR_SHOWN{150};
    int percent_ = 0;
};

void on_start(Dialog& dialog, IntegrationRun& run)
{
    if (run.running)
        return;
    // The boxes first: a refused one asks nothing else and changes nothing.
    BasinJobRequest request;
    if (!read_integration_request(dialog, request))
        return;
    if (request.mode != BasinJobMode::surfaces) {
        std::vector<int> asked;
        for (int a : request.atoms)
            if (a >= 1 && a <= MAX_SURFACE_ATOMS && session().surfaces.ias_present[a] != 0 && !surface_origin(a))
                asked.push_back(a);
        if (!ask_surface_settings(asked, {request.cluster_radius, request.surface_tolerance, request.step_factor}))
            return;
    }
    if (session().model.space_group.lattice_type == 0)
        run_lattice_type_dialog(session().model.space_group, dialog.window());
    if (!ensure_wavefunction_bank())
        return;
    if (request.mode == BasinJobMode::surfaces)
        session().settings.output_files.ias_file_name = request.surface_file;
    request.held_files = session_files();

    run.running = true;
    BasinJobResult result;
    const BasinIntegrationResults before = session().basin_results;
    {
        const JobDialogLock lock(dialog);
        // The dialog stays one job: each Start reads what is set now.
        JobReport report;
        FullBarProgress progress;
        result = run_basin_job(*take_job_input(), request, basin_job_output(), report, progress);
        write_job_report(report);
    }
    if (result.started && request.mode == BasinJobMode::surfaces)
        set_session_file(SessionFile::surfaces, request.surface_file);
    if (result.started)
        note_model_change();  // rCut is the cluster radius now
    run.running = false;
    if (result.started) {
        note_result_run(request, result, before);
        list_run_parameters(request);
    }
    if (result.started && request.mode == BasinJobMode::surfaces) {
        dialog.set_checked(IDC_INTEGRATION_PROP, true);
        dialog.set_checked(IDC_INTEGRATION_VOLUME, false);
        dialog.set_checked(IDC_INTEGRATION_IAS, false);
    }
    rebuild_lists(dialog);
    apply_mode(dialog, run);
}

}  // namespace

void set_integration_property_dialog(std::function<void(QWidget* owner)> run)
{
    property_dialog = std::move(run);
}

bool read_integration_request(Dialog& dialog, BasinJobRequest& request)
{
    BasinJobRequest read = request;
    read.mode = dialog.get_checked(IDC_INTEGRATION_IAS)      ? BasinJobMode::surfaces
                : dialog.get_checked(IDC_INTEGRATION_VOLUME) ? BasinJobMode::volume
                                                             : BasinJobMode::property;
    read.code = session().selection.property_code;
    read.atoms.clear();
    for (int k = 0; k < dialog.get_item_count(IDC_INTEGRATION_SELECTED); ++k)
        read.atoms.push_back(atom_of_line(dialog.get_item_text(IDC_INTEGRATION_SELECTED, k)));

    const bool surfaces = read.mode == BasinJobMode::surfaces;
    double integration_tolerance = 0;
    std::vector<int> asked;
    SurfaceMadeWith made_with;
    if ((!surfaces &&
         !read_setting_box(dialog, IDC_INTEGRATION_TOLERANCE, Setting::integration_tolerance, integration_tolerance)) ||
        (surfaces && !read_setting_box(dialog, IDC_CLUSTER_RADIUS, Setting::pseudoatom_cutoff, read.cluster_radius)) ||
        (!surfaces && !read_surface_settings(dialog, read.atoms, made_with, asked)) ||
        !read_grid_size(dialog, IDC_INTEGRATION_THETA, surfaces, read.n_theta) ||
        !read_grid_size(dialog, IDC_INTEGRATION_PHI, surfaces, read.n_phi))
        return false;
    if (!surfaces) {
        read.cluster_radius = made_with.cluster_radius;
        read.surface_tolerance = made_with.surface_tolerance;
        read.step_factor = made_with.step_factor;
    }
    if (surfaces) {
        if (!read_setting_box(dialog, IDC_IAS_TOLERANCE, Setting::surface_tolerance, read.surface_tolerance) ||
            !read_setting_box(dialog, IDC_STEP_FACTOR, Setting::step_factor, read.step_factor))
            return false;
        read.surface_file = trimmed(dialog.get_text(IDC_IAS_FILE));
        if (read.surface_file.empty()) {
            report_refused_box(dialog, IDC_IAS_FILE);
            return false;
        }
    }
    if (!is_valid_basin_request(read)) {
        report_refused_box(dialog, 0);
        return false;
    }
    request = read;
    return true;
}

void prepare_integration_dialog(Dialog& dialog)
{
    // Held by the dialog's callbacks: it lasts as long as the dialog.
    const auto run = std::make_shared<IntegrationRun>();
    dialog.clear_items(IDC_INTEGRATION_THETA);
    for (int n : THETA_CHOICES)
        dialog.add_item(IDC_INTEGRATION_THETA, format_line("(I3)", {n}));
    dialog.clear_items(IDC_INTEGRATION_PHI);
    for (int n : PHI_CHOICES)
        dialog.add_item(IDC_INTEGRATION_PHI, format_line("(I3)", {n}));
    // The grid and radius of the surfaces held, when there are any: the
    // integration over them is then made as they were.
    const InteratomicSurfaceTable& table = session().surfaces;
    const HeldSurfaces held = held_surfaces();
    const bool on_held_grid = held.count > 0 && is_listed(THETA_CHOICES, table.ias_theta_count) &&
                              is_listed(PHI_CHOICES, table.ias_phi_count);
    select_choice(dialog, IDC_INTEGRATION_THETA, false, on_held_grid ? table.ias_theta_count : DEFAULT_THETA_POINTS);
    select_choice(dialog, IDC_INTEGRATION_PHI, false, on_held_grid ? table.ias_phi_count : DEFAULT_PHI_POINTS);

    dialog.clear_items(IDC_INTEGRATION_ATOMS);
    dialog.clear_items(IDC_INTEGRATION_SELECTED);
    for (int a = 1; a <= selectable_atom_count(); ++a)
        dialog.add_item(IDC_INTEGRATION_ATOMS, left_line(a));
    show_property_caption(dialog);
    dialog.set_text(IDC_IAS_TOLERANCE, format_line("(F6.4)", {DEFAULT_SURFACE_TOLERANCE}));
    dialog.set_text(IDC_INTEGRATION_TOLERANCE, format_line("(F6.4)", {DEFAULT_INTEGRATION_TOLERANCE}));
    dialog.set_text(IDC_CLUSTER_RADIUS,
                    format_line("(F5.2)", {held.radius > 0 ? held.radius : session().settings.calculation.rCut}));
    dialog.set_text(IDC_STEP_FACTOR, format_line("(F6.4)", {DEFAULT_STEP_FACTOR}));
    dialog.set_checked(IDC_INTEGRATION_PROP, true);
    dialog.set_checked(IDC_INTEGRATION_IAS, false);
    dialog.set_checked(IDC_INTEGRATION_VOLUME, false);
    dialog.set_text(IDC_IAS_FILE, session().settings.output_files.ias_file_name);
    keep_path_readable(dialog);
    show_grids(dialog);
    apply_mode(dialog, *run);

    for (int id : {IDC_INTEGRATION_IAS, IDC_INTEGRATION_PROP, IDC_INTEGRATION_VOLUME})
        dialog.set_callback(id, [run](Dialog& d, int, ControlEvent) { apply_mode(d, *run); });
    dialog.set_callback(IDC_INTEGRATION_ALL_RIGHT, [](Dialog& d, int, ControlEvent) { set_all_selected(d, 1); });
    dialog.set_callback(IDC_INTEGRATION_ALL_LEFT, [](Dialog& d, int, ControlEvent) { set_all_selected(d, 0); });
    dialog.set_callback(IDC_INTEGRATION_RIGHT, [](Dialog& d, int, ControlEvent) { move_right(d); });
    dialog.set_callback(IDC_INTEGRATION_LEFT, [](Dialog& d, int, ControlEvent) { move_left(d); });
    dialog.set_callback(IDC_INTEGRATION_PROPERTY, [](Dialog& d, int, ControlEvent) { on_property(d); });
    dialog.set_callback(IDC_IAS_SAVE, [](Dialog& d, int, ControlEvent) { on_save(d); });
    dialog.set_callback(IDC_IAS_OPEN, [run](Dialog& d, int, ControlEvent) { on_open(d, *run); });
    dialog.set_callback(IDC_INTEGRATION_START, [run](Dialog& d, int, ControlEvent) { on_start(d, *run); });
    dialog.set_callback(IDC_INTEGRATION_EXIT, [run](Dialog& d, int, ControlEvent) { on_exit(d, *run); });
}

void run_integration_dialog(QWidget* owner)
{
    CommandMenuGuard menus;
    const double r_cut = session().settings.calculation.rCut;
    {
        Dialog dialog(integration_dialog_resource(), owner ? owner : QApplication::activeWindow());
        prepare_integration_dialog(dialog);
        dialog.run_modal();
        dialog.release();
    }
    session().surface_critical_points.cp_count = 0;
    session().settings.calculation.rCut = r_cut;
    note_model_change();
    ui().text_pane_changed();
}
