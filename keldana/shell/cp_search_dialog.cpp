/*
 * Runs the critical point search dialog. It is a host that lists the model's atoms and holds four
 * tab pages, one for each search mode. A tab change sets the mode in the session's search memory.
 * Start reads only the page of that mode into a request, stores the settings once the boxes have
 * read, and runs the search as a job while the dialog is locked. The dialog is shown modeless with
 * a local event loop, and a Cancel pressed during a search takes effect when the search stops.
 * Shell box texts and the ring atoms found are kept for the next opening.
 */
#include "keldana/shell/cp_search_dialog.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/model_revision.h"

#include "common/fortran_format.h"
#include "common/job_control.h"
#include "common/qt/dialog.h"
#include "common/user_interface.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/model_store.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/wavefunction_bank.h"
#include "keldana/resources/command_ids.h"
#include "keldana/resources/topology_dialogs.h"
#include "keldana/shell/setting_boxes.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/critical_point_list.h"

#include <QDialog>
#include <QEventLoop>
#include <QListWidget>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

// These widths are passed to the number reads of the boxes of each kind.
constexpr size_t SHORT_BOX = 3;     // atom numbers, counts and cluster sizes
constexpr size_t DISTANCE_BOX = 5;  // search distances
constexpr size_t LONG_BOX = 10;     // angle, point and shell values
// An atom line is cut to this many characters before it joins the ring list.
constexpr size_t RING_ITEM_LENGTH = 60;

// The box a request refused for lying outside what it takes, and its limits.
struct RefusedBox {
    // 0 means no box is named, and on_start_search then reports the refusal on the host.
    int id = 0;
    std::string limits;
};

SearchDialogMemory& search_memory()
{
    // The session keeps this memory, so the mode, pair, point and shell values survive between
    // openings of the dialog.
    return session().cp_search_dialog;
}

// The order here is the order of shell_box_texts: the texts are saved at closing and shown again
// at the next opening.
constexpr std::array<int, 6> SHELL_BOXES = {IDC_SHELL_N_THETA, IDC_SHELL_N_PHI, IDC_SHELL_N_RAD,
                                            IDC_SHELL_R_MIN,   IDC_SHELL_R_MAX, IDC_SHELL_CUT};

// What the dialog keeps while it is open: whether a search it started runs,
// and whether Cancel was pressed meanwhile (it ends the dialog when the
// search stops).
struct SearchRun {
    // Set only while run_critical_point_search runs inside on_start_search.
    bool searching = false;
    bool cancel_pending = false;
};

// Only spaces and tabs count as blank, so an empty text is blank too.
bool is_blank(const std::string& text)
{
    return text.find_first_not_of(" \t") == std::string::npos;
}

// A box where a blank keeps the previous value.
template <typename T>
bool read_optional_box(const Dialog& page, int id, size_t width, T& target)
{
    // A blank box returns true and leaves target untouched.
    return is_blank(page.get_text(id)) || page.get_number(id, target, width);
}

// The same for a box of a setting: a number outside its limits is refused,
// and the box is named with them.
template <typename T>
bool read_optional_setting_box(RefusedBox& refused, const Dialog& page, int id, size_t width, Setting setting,
                               T& target)
{
    // The read goes into a copy, so a refused number never reaches target. A blank box still
    // checks the kept value against the limits.
    T read = target;
    if (read_optional_box(page, id, width, read) && within_setting_limits(setting, read)) {
        target = read;
        return true;
    }
    refused = {id, setting_limits_text(setting)};
    return false;
}

// A box of a setting that must hold a number.
template <typename T>
bool read_required_setting_box(RefusedBox& refused, const Dialog& page, int id, size_t width, Setting setting,
                               T& target)
{
    // The box has to read; a blank box is refused here.
    if (setting_box_reads(page, id, setting, target, width))
        return true;
    refused = {id, setting_limits_text(setting)};
    return false;
}

int atom_count()
{
    return session().model.atoms.atom_count;
}
bool is_atom(int a)
{
    // Atoms are numbered from 1 to the model's atom count.
    return a >= 1 && a <= atom_count();
}

std::string atom_list_line(int i)
{
    const WorkingAtomSet& atoms = session().model.atoms;
    // Each line starts with the atom number in I3, which read_ring_request later reads back from
    // the ring items.
    return format_line("(I3,2X,A8,2X,I2,2X,3F8.4)", {i, atoms.atom_label[i], atoms.subset_mask[i], atoms.frac_x[i],
                                                     atoms.frac_y[i], atoms.frac_z[i]});
}

void fill_atom_numbers(Dialog& page, int id, const std::string& text)
{
    page.clear_items(id);
    // Items "  1" to the atom count; the box text is then set separately.
    for (int i = 1; i <= atom_count(); ++i)
        page.add_item(id, format_line("(I3)", {i}));
    page.set_text(id, text);
}

void fill_atoms_page(Dialog& page)
{
    const CriticalPointSearchSettings& s = session().cp_search;
    fill_atom_numbers(page, IDC_PAIR_FROM, "  1");
    fill_atom_numbers(page, IDC_PAIR_TO, "  2");
    // The pair boxes start disabled because "All lines" starts checked.
    page.set_enabled(IDC_PAIR_FROM, false);
    page.set_enabled(IDC_PAIR_TO, false);
    page.set_enabled(IDC_MIN_DISTANCE, true);
    page.set_text(IDC_MIN_DISTANCE, format_line("(F5.2)", {s.min_distance}));
    page.set_enabled(IDC_MAX_DISTANCE, true);
    page.set_text(IDC_MAX_DISTANCE, format_line("(F5.2)", {s.max_distance}));
    // The K, L and M boxes are enabled only for a property that sums over cells, and each starts
    // at 1.
    const bool epot = property_facts(session().selection.property_code).potential_cell;
    for (int id : {IDC_CLUSTER_K, IDC_CLUSTER_L, IDC_CLUSTER_M}) {
        page.set_enabled(id, epot);
        page.set_text(id, "1");
    }
    page.set_checked(IDC_ALL_LINES, true);
    page.set_checked(IDC_CERTAIN_LINE, false);
    page.set_checked(IDC_SEARCH_HH, s.search_hh == 1);
    page.set_checked(IDC_HBOND_FILTER, s.hbond_angle_filter == 1);
    page.set_enabled(IDC_HBOND_ANGLE, s.hbond_angle_filter == 1);
    page.set_text(IDC_HBOND_ANGLE, format_line("(F5.1)", {s.hbond_min_angle}));
}

void on_pair_choice(Dialog& page, int id)
{
    // Certain line enables the pair boxes and disables the filters and distances. All lines does
    // the opposite, and the angle box is enabled only when the H-bond filter is also checked.
    const bool certain = id == IDC_CERTAIN_LINE;
    page.set_enabled(IDC_PAIR_FROM, certain);
    page.set_enabled(IDC_PAIR_TO, certain);
    for (int other : {IDC_SEARCH_HH, IDC_HBOND_FILTER, IDC_MIN_DISTANCE, IDC_MAX_DISTANCE})
        page.set_enabled(other, !certain);
    page.set_enabled(IDC_HBOND_ANGLE, !certain && page.get_checked(IDC_HBOND_FILTER));
}

// "<< Input from  list": the selected atom line joins the ring.
void add_ring_atom(Dialog& host, Dialog& ring_page)
{
    const int selected = host.get_selected_index(IDC_CP_ATOM_LIST);
    const int k = ring_page.get_item_count(IDC_RING_ATOMS);
    // No line is selected, or the ring is full at MAX_RING_ATOMS.
    if (selected < 0 || k >= MAX_RING_ATOMS)
        return;
    std::string line = host.get_item_text(IDC_CP_ATOM_LIST, selected);
    if (line.size() > RING_ITEM_LENGTH)
        line.resize(RING_ITEM_LENGTH);
    ring_page.add_item(IDC_RING_ATOMS, line);
    // The count box follows the list, and the new line is selected.
    ring_page.set_text(IDC_RING_COUNT, format_line("(I3)", {k + 1}));
    ring_page.set_selected_index(IDC_RING_ATOMS, k);
}

// ">> Reject atom": the selected ring atom leaves the ring.
void remove_ring_atom(Dialog& ring_page)
{
    const int count = ring_page.get_item_count(IDC_RING_ATOMS);
    const int selected = ring_page.get_selected_index(IDC_RING_ATOMS);
    if (count == 0 || selected < 0)
        return;
    // The list is rebuilt without the selected line.
    std::vector<std::string> kept;
    for (int j = 0; j < count; ++j)
        if (j != selected)
            kept.push_back(ring_page.get_item_text(IDC_RING_ATOMS, j));
    ring_page.clear_items(IDC_RING_ATOMS);
    for (const std::string& line : kept)
        ring_page.add_item(IDC_RING_ATOMS, line);
    ring_page.set_text(IDC_RING_COUNT, format_line("(I3)", {count - 1}));
    // The selection moves to the line before the removed one. For example, removing index 2 of 4
    // selects index 1, and removing index 0 selects the new index 0.
    if (!kept.empty())
        ring_page.set_selected_index(IDC_RING_ATOMS, selected > 0 ? selected - 1 : 0);
}

// nothing_to_do means no search and no message.
enum class RequestRead { ready, nothing_to_do, error };

// Each read below works on copies, stored only once every box has read: an
// unreadable box leaves the settings as they were.
RequestRead read_atoms_request(RefusedBox& refused, const Dialog& page, CriticalPointSearchRequest& request, int code)
{
    CriticalPointSearchSettings s = session().cp_search;
    ClusterTranslations t = session().model.translations;
    s.search_hh = page.get_checked(IDC_SEARCH_HH) ? 1 : 0;
    s.hbond_angle_filter = page.get_checked(IDC_HBOND_FILTER) ? 1 : 0;
    // An angle X-H...X lies between 0 and 180 degrees: anything else filters nothing.
    if (s.hbond_angle_filter == 1 &&
        !read_optional_setting_box(refused, page, IDC_HBOND_ANGLE, LONG_BOX, Setting::hbond_angle, s.hbond_min_angle))
        return RequestRead::error;
    request.certain_pair = page.get_checked(IDC_CERTAIN_LINE);
    if (request.certain_pair) {
        int a = search_memory().pair_atom1;
        int b = search_memory().pair_atom2;
        for (auto [id, atom] : {std::pair{IDC_PAIR_FROM, &a}, std::pair{IDC_PAIR_TO, &b}})
            if (!read_optional_box(page, id, SHORT_BOX, *atom) || !is_atom(*atom)) {
                refused = {id, "an atom number from 1 to " + std::to_string(atom_count())};
                return RequestRead::error;
            }
        // The pair is remembered before the distances are read, so it is kept even when a distance
        // box is then refused.
        search_memory().pair_atom1 = a;
        search_memory().pair_atom2 = b;
        // The same atom twice is no pair. The filter settings are stored, but no search runs.
        if (a == b) {
            session().cp_search = s;
            return RequestRead::nothing_to_do;
        }
        request.atom1 = a;
        request.atom2 = b;
    }
    if (!read_optional_setting_box(refused, page, IDC_MIN_DISTANCE, DISTANCE_BOX, Setting::search_distance,
                                   s.min_distance) ||
        !read_optional_setting_box(refused, page, IDC_MAX_DISTANCE, DISTANCE_BOX, Setting::search_distance,
                                   s.max_distance))
        return RequestRead::error;
    // A negative K sums no cell (a search of zeros); a large one never ends.
    if (property_facts(code).potential_cell) {
        for (auto [id, target] : {std::pair{IDC_CLUSTER_K, &t.cluster_k}, std::pair{IDC_CLUSTER_L, &t.cluster_l},
                                  std::pair{IDC_CLUSTER_M, &t.cluster_m}})
            if (!read_optional_setting_box(refused, page, id, SHORT_BOX, Setting::cluster_translation, *target))
                return RequestRead::error;
    }
    // Stored only after every box has read. The translations are set only here.
    session().cp_search = s;
    request.filters = s;
    set_lattice_translations(t);
    return RequestRead::ready;
}

RequestRead read_ring_request(RefusedBox& refused, const Dialog& page, CriticalPointSearchRequest& request)
{
    const RingAtomList& previous = session().ring_atoms;
    int count = previous.ring_atom_count;
    // The count may be typed by hand: it must stay within the ring's room
    // and the atoms listed.
    const int most = std::min(MAX_RING_ATOMS, page.get_item_count(IDC_RING_ATOMS));
    // For example, with 5 lines listed and more room in the ring, the count may be 0 to 5.
    if (!read_optional_box(page, IDC_RING_COUNT, SHORT_BOX, count) || count < 0 || count > most) {
        refused = {IDC_RING_COUNT, "a whole number from 0 to " + std::to_string(most) + " (the atoms listed)"};
        return RequestRead::error;
    }
    request.ring.ring_atom_count = count;
    for (int k = 1; k <= count; ++k) {
        int atom = previous.ring_atoms[k];
        // The first three characters of an item hold its atom number. A blank item keeps the atom
        // that the previous ring had at that place.
        const std::string item = page.get_item_text(IDC_RING_ATOMS, k - 1).substr(0, SHORT_BOX);
        if (!is_blank(item) && !read_list(item, {&atom}))
            return RequestRead::error;
        if (!is_atom(atom))
            return RequestRead::error;
        request.ring.ring_atoms[k] = atom;
    }
    return RequestRead::ready;
}

RequestRead read_point_request(RefusedBox& refused, const Dialog& page, CriticalPointSearchRequest& request)
{
    const bool cartesian = page.get_checked(IDC_POINT_CARTESIAN);
    const bool fractional = page.get_checked(IDC_POINT_FRACTIONAL);
    // No box is named, so the refusal is reported on the host.
    if (!cartesian && !fractional)
        return RequestRead::error;  // the kind of coordinates must be chosen
    Vector3 v{};
    if (!read_required_setting_box(refused, page, IDC_START_X, LONG_BOX, Setting::coordinate, v[0]) ||
        !read_required_setting_box(refused, page, IDC_START_Y, LONG_BOX, Setting::coordinate, v[1]) ||
        !read_required_setting_box(refused, page, IDC_START_Z, LONG_BOX, Setting::coordinate, v[2]))
        return RequestRead::error;
    // A Cartesian point is stored as it is. A fractional one is kept and also converted into the
    // Cartesian point that the search uses.
    if (cartesian) {
        search_memory().point = v;
    } else {
        search_memory().fractional_point = v;
        convert_fractional_to_cartesian(session().model.orthogonalisation, v[0], v[1], v[2], search_memory().point[0],
                                        search_memory().point[1], search_memory().point[2]);
    }
    request.point = search_memory().point;
    return RequestRead::ready;
}

RequestRead read_shell_request(RefusedBox& refused, const Dialog& page, CriticalPointSearchRequest& request)
{
    ShellSearchParameters p = search_memory().shell;
    // The atom box has no setting, so the refusal names only the atom range.
    if (!page.get_number(IDC_SHELL_ATOM, p.atom, LONG_BOX) || !is_atom(p.atom)) {
        refused = {IDC_SHELL_ATOM, "an atom number from 1 to " + std::to_string(atom_count())};
        return RequestRead::error;
    }
    // The grid steps divide by nTheta - 1 and nPhi - 1.
    if (!read_required_setting_box(refused, page, IDC_SHELL_N_THETA, LONG_BOX, Setting::shell_points, p.n_theta) ||
        !read_required_setting_box(refused, page, IDC_SHELL_N_PHI, LONG_BOX, Setting::shell_points, p.n_phi) ||
        !read_required_setting_box(refused, page, IDC_SHELL_N_RAD, LONG_BOX, Setting::shell_radial_points, p.n_rad) ||
        !read_required_setting_box(refused, page, IDC_SHELL_R_MIN, LONG_BOX, Setting::shell_radius, p.r_min) ||
        !read_required_setting_box(refused, page, IDC_SHELL_R_MAX, LONG_BOX, Setting::shell_radius, p.r_max) ||
        !read_required_setting_box(refused, page, IDC_SHELL_CUT, LONG_BOX, Setting::shell_cut, p.cut))
        return RequestRead::error;
    // The memory takes the new values only after all six boxes have read.
    search_memory().show_inside = page.get_checked(IDC_SHELL_SHOW_INSIDE);
    p.show_inside = search_memory().show_inside;
    search_memory().shell = p;
    request.shell = p;
    return RequestRead::ready;
}

int kind_of(SearchMode mode)
{
    switch (mode) {
    case SearchMode::atoms: return SEARCH_ATOM_PAIR;
    case SearchMode::ring: return SEARCH_RING_CAGE;
    case SearchMode::point: return SEARCH_FROM_POINT;
    case SearchMode::shell: return SEARCH_SHELL;
    }
    // Reached only if mode holds a value outside the four cases.
    return SEARCH_ATOM_PAIR;
}

void on_start_search(Dialog& host, SearchRun& run)
{
    // A press while any job runs does nothing.
    if (run.searching || job_in_progress())
        return;  // a search is running: its own button press is ignored
    const int code = session().selection.property_code;
    CriticalPointSearchRequest request;
    request.mode = search_memory().mode;
    RequestRead read = RequestRead::error;
    RefusedBox refused;
    switch (search_memory().mode) {
    case SearchMode::atoms: read = read_atoms_request(refused, *host.get_page(IDD_CP_PAGE_ATOMS), request, code); break;
    case SearchMode::ring: read = read_ring_request(refused, *host.get_page(IDD_CP_PAGE_RING), request); break;
    case SearchMode::point: read = read_point_request(refused, *host.get_page(IDD_CP_PAGE_POINT), request); break;
    case SearchMode::shell: read = read_shell_request(refused, *host.get_page(IDD_CP_PAGE_SHELL), request); break;
    }
    // The refusal is shown on the page of the current mode.
    if (read == RequestRead::error) {
        const int page_id = search_memory().mode == SearchMode::atoms   ? IDD_CP_PAGE_ATOMS
                            : search_memory().mode == SearchMode::ring  ? IDD_CP_PAGE_RING
                            : search_memory().mode == SearchMode::point ? IDD_CP_PAGE_POINT
                                                                        : IDD_CP_PAGE_SHELL;
        Dialog* page = host.get_page(page_id);
        // A refusal with no box named, such as no coordinate kind chosen or an item that is not a
        // number, is reported on the host.
        report_refused_box(page && refused.id != 0 ? *page : host, page ? refused.id : 0, "Please, check data in boxes",
                           refused.limits);
    }
    // nothing_to_do, such as a pair of one atom, ends the press quietly.
    if (read != RequestRead::ready)
        return;
    // The kind is derived from the mode just read.
    search_memory().kind = kind_of(search_memory().mode);

    const JobScope job;
    // If the job does not start, no search runs, but the settings stored by the read stay.
    if (!job.started())
        return;
    {
        // Down again however the search ends, a failed one included.
        struct Searching {
            bool& on;
            explicit Searching(bool& flag) : on(flag) { on = true; }
            ~Searching() { on = false; }
        } during(run.searching);
        // While the lock is held, critical_point_search_running reports true.
        const JobDialogLock lock(host);  // the toolbar's STOP ends the search
        JobReport report;
        WindowJobProgress progress;
        const SearchResult result = run_critical_point_search(*take_job_input(true), session().critical_points, request,
                                                              code, report, progress);
        write_job_report(report);
        if (request.mode == SearchMode::ring)
            session().ring_atoms = result.ring;  // the next opening offers them again
    }
    // A Cancel pressed during the search closes the dialog now; otherwise focus goes back to the
    // dialog.
    if (run.cancel_pending) {
        run.cancel_pending = false;
        host.end(IDC_SEARCH_CANCEL);
        return;
    }
    if (QDialog* window = host.window())
        window->activateWindow();
}

void on_cancel(Dialog& host, SearchRun& run)
{
    // Closing during a search is deferred; on_start_search ends the dialog once the search
    // returns.
    if (run.searching) {
        run.cancel_pending = true;  // ends the dialog when the search stops
        return;
    }
    host.end(IDC_SEARCH_CANCEL);
}

void on_tab_change(Dialog& host)
{
    // The mode follows the shown page's resource id, so Start always reads the page the user sees.
    const Dialog* page = host.get_tab_page(IDC_CP_TABS, host.get_selected_tab(IDC_CP_TABS));
    if (!page)
        return;
    switch (page->get_resource_id()) {
    case IDD_CP_PAGE_ATOMS: search_memory().mode = SearchMode::atoms; break;
    case IDD_CP_PAGE_RING: search_memory().mode = SearchMode::ring; break;
    case IDD_CP_PAGE_POINT: search_memory().mode = SearchMode::point; break;
    case IDD_CP_PAGE_SHELL: search_memory().mode = SearchMode::shell; break;
    default: break;
    }
}

// The bank and its tables, read again when a load left them unread.
void drain_events()
{
    // Lets pending events run before the command returns.
    ui().pump_events();
}

}  // namespace

bool critical_point_search_running()
{
    // The search holds the dialog locked while it runs.
    const Dialog* host = find_live_dialog(IDD_CP_SEARCH);
    // True only when the dialog is open and the job lock is held on it.
    return host && job_locked_dialog() == host;
}

void set_critical_point_search_job_state(bool running)
{
    Dialog* host = find_live_dialog(IDD_CP_SEARCH);
    if (!host)
        return;
    // While a job runs, the tabs and Start are disabled, so neither the mode nor the request can
    // change under it.
    host->set_enabled(IDC_CP_TABS, !running);
    host->set_enabled(IDC_START_SEARCH, !running);
}

void run_critical_point_search_dialog(QWidget* owner)
{
    CommandMenuGuard menus;
    // Without a usable bank no search can run, so the dialog is not shown.
    if (!ensure_wavefunction_bank())
        return;

    // The pages are declared before the host, so the host is destroyed first.
    Dialog atoms_page(cp_atoms_page_resource());
    Dialog point_page(cp_point_page_resource());
    Dialog ring_page(cp_ring_page_resource());
    Dialog shell_page(cp_shell_page_resource());
    Dialog host(cp_search_dialog_resource(), owner);
    host.add_tab_page(IDC_CP_TABS, "Atom-atom", atoms_page);
    host.add_tab_page(IDC_CP_TABS, "Point", point_page);
    host.add_tab_page(IDC_CP_TABS, "Ring/Cage", ring_page);
    host.add_tab_page(IDC_CP_TABS, "Shell", shell_page);
    host.select_tab(IDC_CP_TABS, 0);
    // The mode is set to match tab 0, whatever the memory held from the last opening.
    search_memory().mode = SearchMode::atoms;
    SearchRun run;

    const CalculationSettings& settings = session().settings.calculation;
    host.set_text(IDC_CP_AXIS_SYSTEM, settings.global_frame != 0 ? "GLOBAL" : "LOCAL");
    host.set_text(IDC_CP_DERIVATIVES,
                  property_facts(session().selection.property_code).derivatives != PropertyDerivatives::stencil
                      ? "Analytic"
                      : "Numerical");
    host.set_text(IDC_CP_PROPERTY, property_label(session().selection.property_code, session().selection));

    text_pane_state().scroll_to_end = true;
    host.clear_items(IDC_CP_ATOM_LIST);
    for (int i = 1; i <= atom_count(); ++i)
        host.add_item(IDC_CP_ATOM_LIST, atom_list_line(i));
    fill_atoms_page(atoms_page);
    // The atom kept only while it is one of the model's (another model may
    // have fewer).
    int kept_atom = 0;
    // For example, a kept text of "  7" with a model of five atoms gives "  1".
    const bool atom_kept = !search_memory().shell_atom_text.empty() &&
                           read_list(search_memory().shell_atom_text, {&kept_atom}) && is_atom(kept_atom);
    fill_atom_numbers(shell_page, IDC_SHELL_ATOM, atom_kept ? search_memory().shell_atom_text : "  1");
    // An empty kept text leaves the page's own default in the box.
    for (std::size_t k = 0; k < SHELL_BOXES.size(); ++k)
        if (!search_memory().shell_box_texts[k].empty())
            shell_page.set_text(SHELL_BOXES[k], search_memory().shell_box_texts[k]);
    shell_page.set_checked(IDC_SHELL_SHOW_INSIDE, search_memory().show_inside);

    host.set_callback(IDC_CP_TABS, [](Dialog& d, int, ControlEvent) { on_tab_change(d); });
    // run is captured by reference; it lives until the local loop below ends.
    host.set_callback(IDC_START_SEARCH, [&run](Dialog& d, int, ControlEvent) { on_start_search(d, run); });
    host.set_callback(IDC_SEARCH_CANCEL, [&run](Dialog& d, int, ControlEvent) { on_cancel(d, run); });
    for (int id : {IDC_ALL_LINES, IDC_CERTAIN_LINE})
        atoms_page.set_callback(id, [](Dialog& page, int which, ControlEvent) { on_pair_choice(page, which); });
    atoms_page.set_callback(IDC_HBOND_FILTER, [](Dialog& page, int, ControlEvent) {
        page.set_enabled(IDC_HBOND_ANGLE, page.get_checked(IDC_HBOND_FILTER));
    });
    ring_page.set_callback(IDC_RING_ADD, [&host](Dialog& page, int, ControlEvent) { add_ring_atom(host, page); });
    ring_page.set_callback(IDC_RING_REMOVE, [](Dialog& page, int, ControlEvent) { remove_ring_atom(page); });
    // A double click on an atom adds it to the ring; on a ring atom removes it.
    if (auto* list = qobject_cast<QListWidget*>(host.get_control_widget(IDC_CP_ATOM_LIST)))
        QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                         [&host, &ring_page] { add_ring_atom(host, ring_page); });
    if (auto* list = qobject_cast<QListWidget*>(ring_page.get_control_widget(IDC_RING_ATOMS)))
        QObject::connect(list, &QListWidget::itemDoubleClicked, list, [&ring_page] { remove_ring_atom(ring_page); });

    // Shown without blocking the main window, so that its STOP button stays
    // within reach while a search runs; the command menus are greyed.
    host.show_modeless();
    // Starts in the right state if a job was already running when the dialog opened.
    set_critical_point_search_job_state(job_in_progress());
    // Waits here until the dialog finishes, so the pages and run stay alive for the callbacks.
    if (host.is_open()) {
        QEventLoop loop;
        QObject::connect(host.window(), &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The texts are saved as typed, including any that never read.
    search_memory().shell_atom_text = shell_page.get_text(IDC_SHELL_ATOM);
    for (std::size_t k = 0; k < SHELL_BOXES.size(); ++k)
        search_memory().shell_box_texts[k] = shell_page.get_text(SHELL_BOXES[k]);
    host.release();

    // Bond path is enabled once the session holds any critical point.
    if (session().critical_points.cp_count != 0)
        ui().enable_command(CMD_BOND_PATH, true);
    ui().text_pane_changed();
    drain_events();
}
