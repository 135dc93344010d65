#include "keldana/loader/job_reporting.h"
#include "keldana/shell/integration_dialog.h"

#include "common/fortran_format.h"
#include "common/job_control.h"
#include "common/qt/dialog.h"
#include "common/user_interface.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/density/property_table.h"
#include "keldana/density/property_selection.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/file_dialog.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/report_output.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/wavefunction_bank.h"
#include "keldana/resources/integration_dialog_resource.h"
#include "keldana/shell/cluster_dialog.h"
#include "keldana/shell/setting_boxes.h"
#include "keldana/topology/interatomic_surface.h"
#include "keldana/topology/surface_file.h"

#include <QApplication>
#include <QDialog>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr double DEFAULT_STEP_FACTOR = 0.015;
constexpr double DEFAULT_SURFACE_TOLERANCE = 0.0005;
constexpr double DEFAULT_INTEGRATION_TOLERANCE = 0.0005;
constexpr int DEFAULT_THETA_POINTS = 32;
constexpr int DEFAULT_PHI_POINTS = 48;
const std::vector<int> THETA_CHOICES = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 36, 40, 48, 54, 64, 96};
const std::vector<int> PHI_CHOICES = {4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28,
                                      30, 32, 36, 40, 48, 54, 64, 96, 120};
const std::vector<int> ACTION_CONTROLS = {IDC_INTEGRATION_START, IDC_IAS_SAVE,         IDC_IAS_OPEN,
                                          IDC_INTEGRATION_EXIT,  IDC_INTEGRATION_PROPERTY, IDC_INTEGRATION_ALL_RIGHT,
                                          IDC_INTEGRATION_RIGHT, IDC_INTEGRATION_LEFT, IDC_INTEGRATION_ALL_LEFT};

std::function<void(QWidget*)> property_dialog;
bool running = false;  // a "Start" job runs

// Which run each atom's integral and volume come from, for the program run:
// the list shows only the results of the latest run of each kind, so that a
// cancelled run leaves no mix of its zeros with an earlier run's values at
// another grid; and only while the atom's surface is the one the value was
// integrated over (a surface computed or read since makes it stale).
using RunGrid = BasinRunGrid;
using ResultRuns = BasinResultRuns;

ResultRuns& result_runs() { return session().basin_result_runs; }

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

// Whether atom a's value of one kind belongs to the latest run of that kind
// and to the surface held now.
bool shows_integral(int a)
{
    const ResultRuns& runs = result_runs();
    return runs.latest_property != 0 && runs.property_run[a] == runs.latest_property
           && runs.property_surface[a] != 0 && runs.property_surface[a] == surface_stamp(session().surfaces, a);
}

bool shows_volume(int a)
{
    const ResultRuns& runs = result_runs();
    return runs.latest_volume != 0 && runs.volume_run[a] == runs.latest_volume && runs.volume_surface[a] != 0
           && runs.volume_surface[a] == surface_stamp(session().surfaces, a);
}

std::string right_line(int a)
{
    const BasinIntegrationResults& results = session().basin_results;
    const std::string mark = session().surfaces.ias_present[a] != 0 ? "*" : " ";
    return format_line("(I3,2X,A6,4X,A)", {a, session().model.atoms.atom_label[a], mark}) + "    "
           + (shows_integral(a) ? format_line("(F16.4)", {results.basin_property_integral[a]}) : std::string(16, ' '))
           + "  " + (shows_volume(a) ? format_line("(F8.3)", {results.basin_volume[a]}) : std::string(8, ' '));
}

std::string grid_text(int n_theta, int n_phi)
{
    return format_line("('theta x phi = ',I3,' x ',I3)", {n_theta, n_phi});
}

std::string radius_text(double radius) { return format_line("(F6.2,' Ang.')", {radius}); }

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
        const double r = surface_cluster_radius(a);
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
        surfaces = "Surfaces held: " + std::to_string(held.count) + (held.count == 1 ? " atom, " : " atoms, ")
                   + grid_text(table.ias_theta_count, table.ias_phi_count);
        if (held.radius > 0)
            surfaces += ", cluster radius " + trimmed(radius_text(held.radius));
        else if (held.low == 0 && held.high == 0)
            surfaces += ", cluster radius unknown (read from a file)";
        else if (held.radius_unknown)
            surfaces += ", cluster radii " + trimmed(radius_text(held.high)) + " and unknown";
        else
            surfaces += ", cluster radii " + trimmed(format_line("(F6.2)", {held.low})) + " to "
                        + trimmed(radius_text(held.high));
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
        return trimmed(format_line("(I3,' x ',I3)", {grid.n_theta, grid.n_phi})) + ", "
               + trimmed(radius_text(grid.cluster_radius));
    };
    const RunGrid& pg = runs.property_grid;
    const RunGrid& vg = runs.volume_grid;
    std::string values = "Values shown: none";
    if (property && volume)
        values = pg.n_theta == vg.n_theta && pg.n_phi == vg.n_phi && pg.cluster_radius == vg.cluster_radius
                     ? "Values shown: PROP and Volume at " + full(pg)
                     : "Values shown: PROP at " + brief(pg) + "; Volume at " + brief(vg);
    else if (property)
        values = "Values shown: PROP at " + full(pg);
    else if (volume)
        values = "Values shown: Volume at " + full(vg);
    dialog.set_text(IDC_INTEGRATION_VALUES_GRID, values);
}

// The finished atoms of a run become the shown results of their kind.
void note_result_run(const BasinJobRequest& request, const BasinJobResult& result)
{
    if (request.mode == BasinJobMode::surfaces) {
        for (int a : result.done)
            note_surface_made(a, request.cluster_radius);
        return;
    }
    ResultRuns& runs = result_runs();
    const int run = ++runs.runs;
    const bool volume = request.mode == BasinJobMode::volume;
    (volume ? runs.latest_volume : runs.latest_property) = run;
    (volume ? runs.volume_grid : runs.property_grid) = {request.n_theta, request.n_phi, request.cluster_radius};
    for (int a : result.done)
        if (a >= 1 && a <= MAX_SURFACE_ATOMS) {
            (volume ? runs.volume_run : runs.property_run)[a] = run;
            (volume ? runs.volume_surface : runs.property_surface)[a] = surface_stamp(session().surfaces, a);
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
    // An integral also depends on the grid of the surfaces it sums within:
    // its directions are that grid's rays (or a finer lattice's, where the
    // user's rule has more points), and finer where the surface jumps.
    if (request.mode != BasinJobMode::surfaces) {
        const InteratomicSurfaceTable& table = session().surfaces;
        write_listing_line(format_line("(2X,'Over the surfaces of theta x phi = ',I3,' x ',I3,"
                                       "'; Simpson cells on their rays, cut in four up to ',I1,"
                                       "' times where the surface jumps or bends')",
                                       {table.ias_theta_count, table.ias_phi_count,
                                        request.cell_splits >= 0
                                            ? request.cell_splits
                                            : cell_splits_for(table.ias_theta_count, table.ias_phi_count,
                                                              request.n_theta, request.n_phi)}));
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

// "IAS" makes the surface controls usable, "PROP" and "Volume" the
// integration controls.
void apply_mode(Dialog& dialog)
{
    const bool surfaces = dialog.get_checked(IDC_INTEGRATION_IAS);
    for (int id : {IDC_IAS_FILE, IDC_IAS_SAVE, IDC_IAS_TOLERANCE})
        dialog.set_enabled(id, surfaces && !running);
    for (int id : {IDC_INTEGRATION_PROPERTY, IDC_INTEGRATION_TOLERANCE, IDC_IAS_READ_LIST, IDC_IAS_OPEN})
        dialog.set_enabled(id, !surfaces && !running);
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

void select_choice(Dialog& dialog, int id, const std::vector<int>& choices, int value)
{
    const auto found = std::find(choices.begin(), choices.end(), value);
    if (found != choices.end())
        dialog.set_selected_index(id, static_cast<int>(found - choices.begin()));
}

void on_property(Dialog& dialog)
{
    if (property_dialog)
        property_dialog(dialog.window());
    show_property_caption(dialog);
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

void on_open(Dialog& dialog)
{
    if (!read_interatomic_surface_file(session().surfaces))
        return;
    const InteratomicSurfaceTable& table = session().surfaces;
    select_choice(dialog, IDC_INTEGRATION_THETA, THETA_CHOICES, table.ias_theta_count);
    select_choice(dialog, IDC_INTEGRATION_PHI, PHI_CHOICES, table.ias_phi_count);
    std::vector<std::string> lines = {session().settings.output_files.ias_path};
    for (int k = 0; k < dialog.get_item_count(IDC_IAS_READ_LIST); ++k)
        lines.push_back(dialog.get_item_text(IDC_IAS_READ_LIST, k));
    dialog.clear_items(IDC_IAS_READ_LIST);
    for (const std::string& line : lines)
        dialog.add_item(IDC_IAS_READ_LIST, line);
    rebuild_lists(dialog);
}

void on_exit(Dialog& dialog)
{
    if (running)
        return;
    session().surface_critical_points.cp_count = 0;
    dialog.end(IDC_INTEGRATION_EXIT);
}

// The theta or phi count of the run: one of the Gauss-Legendre sizes its
// list offers, which a surface grid must also be (within its limits), so
// that surfaces are never made at a grid the integration then refuses.
bool read_grid_size(Dialog& dialog, int id, bool surfaces, const std::vector<int>& choices, int& value)
{
    const Setting setting = id == IDC_INTEGRATION_THETA ? Setting::surface_theta : Setting::surface_phi;
    int read = 0;
    if (surfaces && !read_setting_box(dialog, id, setting, read))
        return false;
    std::vector<int> sizes_taken;
    for (int n : choices)
        if (!surfaces || within_setting_limits(setting, n))
            sizes_taken.push_back(n);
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

// The bank and its tables, read again when a load left them unread.
void on_start(Dialog& dialog)
{
    if (running)
        return;
    // The boxes first: a refused one asks nothing else and changes nothing.
    BasinJobRequest request;
    if (!read_integration_request(dialog, request))
        return;
    if (session().model.space_group.lattice_type == 0)
        run_lattice_type_dialog(session().model.space_group, dialog.window());
    if (!ensure_wavefunction_bank())
        return;
    if (request.mode == BasinJobMode::surfaces)
        session().settings.output_files.ias_file_name = request.surface_file;

    running = true;
    BasinJobResult result;
    {
        const JobDialogLock lock(dialog);
        // The dialog stays one job: each Start reads what is set now.
        JobReport report;
        WindowJobProgress progress;
        result = run_basin_job(*take_job_input(), request, basin_job_output(), report, progress);
        write_job_report(report);
    }
    if (result.started)
        note_model_change();  // rCut is the cluster radius now
    running = false;
    if (result.started) {
        note_result_run(request, result);
        list_run_parameters(request);
    }
    if (result.started && request.mode == BasinJobMode::surfaces) {
        dialog.set_checked(IDC_INTEGRATION_PROP, true);
        dialog.set_checked(IDC_INTEGRATION_VOLUME, false);
        dialog.set_checked(IDC_INTEGRATION_IAS, false);
    }
    rebuild_lists(dialog);
    apply_mode(dialog);
}

}  // namespace

void set_integration_property_dialog(std::function<void(QWidget* owner)> run) { property_dialog = std::move(run); }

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
    if ((!surfaces
         && !read_setting_box(dialog, IDC_INTEGRATION_TOLERANCE, Setting::integration_tolerance, integration_tolerance))
        || !read_setting_box(dialog, IDC_CLUSTER_RADIUS, Setting::pseudoatom_cutoff, read.cluster_radius)
        || !read_grid_size(dialog, IDC_INTEGRATION_THETA, surfaces, THETA_CHOICES, read.n_theta)
        || !read_grid_size(dialog, IDC_INTEGRATION_PHI, surfaces, PHI_CHOICES, read.n_phi))
        return false;
    if (surfaces) {
        if (!read_setting_box(dialog, IDC_IAS_TOLERANCE, Setting::surface_tolerance, read.surface_tolerance)
            || !read_setting_box(dialog, IDC_STEP_FACTOR, Setting::step_factor, read.step_factor))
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
    running = false;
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
    const bool on_held_grid = held.count > 0 && is_listed(THETA_CHOICES, table.ias_theta_count)
                              && is_listed(PHI_CHOICES, table.ias_phi_count);
    select_choice(dialog, IDC_INTEGRATION_THETA, THETA_CHOICES, on_held_grid ? table.ias_theta_count : DEFAULT_THETA_POINTS);
    select_choice(dialog, IDC_INTEGRATION_PHI, PHI_CHOICES, on_held_grid ? table.ias_phi_count : DEFAULT_PHI_POINTS);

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
    show_grids(dialog);
    apply_mode(dialog);

    for (int id : {IDC_INTEGRATION_IAS, IDC_INTEGRATION_PROP, IDC_INTEGRATION_VOLUME})
        dialog.set_callback(id, [](Dialog& d, int, ControlEvent) { apply_mode(d); });
    dialog.set_callback(IDC_INTEGRATION_ALL_RIGHT, [](Dialog& d, int, ControlEvent) { set_all_selected(d, 1); });
    dialog.set_callback(IDC_INTEGRATION_ALL_LEFT, [](Dialog& d, int, ControlEvent) { set_all_selected(d, 0); });
    dialog.set_callback(IDC_INTEGRATION_RIGHT, [](Dialog& d, int, ControlEvent) { move_right(d); });
    dialog.set_callback(IDC_INTEGRATION_LEFT, [](Dialog& d, int, ControlEvent) { move_left(d); });
    dialog.set_callback(IDC_INTEGRATION_PROPERTY, [](Dialog& d, int, ControlEvent) { on_property(d); });
    dialog.set_callback(IDC_IAS_SAVE, [](Dialog& d, int, ControlEvent) { on_save(d); });
    dialog.set_callback(IDC_IAS_OPEN, [](Dialog& d, int, ControlEvent) { on_open(d); });
    dialog.set_callback(IDC_INTEGRATION_START, [](Dialog& d, int, ControlEvent) { on_start(d); });
    dialog.set_callback(IDC_INTEGRATION_EXIT, [](Dialog& d, int, ControlEvent) { on_exit(d); });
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
    running = false;
    session().settings.calculation.rCut = r_cut;
    note_model_change();
    ui().text_pane_changed();
}
