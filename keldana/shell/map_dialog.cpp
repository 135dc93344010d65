/*
 * Runs the modal map dialog: five tab pages (ATOMS, BASIS VECTORS, MAP TYPE AND CENTRE, GRID,
 * TRAJECTORY) whose boxes feed the session's map definition, frame and trajectory settings. run
 * builds and fills the pages and binds the callbacks, which then lead the user through three
 * steps. OK on a plane page turns points or vectors into the frame's plane vectors and moves to
 * the centre page. "Calculate Plane" reads the centre page, sets the map type, calls
 * calculate_map_plane and opens the GRID or TRAJECTORY page. "Calculate Map" commits those boxes
 * to the session and runs a grid map or a trajectory job. The callbacks share the page pointers
 * and the running, map_allowed and cancel_pending flags in records, beside the session itself.
 */
#include "keldana/shell/map_dialog.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/model_revision.h"

#include "common/fortran_format.h"
#include "common/job_control.h"
#include "common/limit_text.h"
#include "common/qt/dialog.h"
#include "common/user_interface.h"
#include "keldana/density/map_areas.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/loader/session_files.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/text_fields.h"
#include "keldana/model/wavefunction_bank.h"
#include "keldana/properties/map_files.h"
#include "keldana/properties/map_grid.h"
#include "keldana/properties/map_plane.h"
#include "keldana/resources/map_dialogs.h"
#include "keldana/shell/setting_boxes.h"
#include "keldana/shell/tables/map_grid_table.h"
#include "keldana/shell/tables/map_plane_table.h"
#include "keldana/topology/gradient_trajectories.h"

#include <QApplication>
#include <QDialog>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// These widths are the characters a box read takes: box_text cuts to them and the setting reads
// receive them as their width argument.
constexpr size_t NUMBER_BOX = 8;  // limits, trajectory settings, shift and centre point
constexpr size_t COUNT_BOX = 3;   // point counts, K, L, M and the centre atoms
constexpr size_t POINT_BOX = 10;  // coordinates and vectors of the plane pages
constexpr size_t ATOM_LINE_WIDTH = 60;
// Tab indices follow the order in which run adds the pages: ATOMS 0, BASIS VECTORS 1, centre 2,
// GRID 3, TRAJECTORY 4. Reordering the add_tab_page calls means updating these.
constexpr int TAB_ATOMS = 0;
constexpr int TAB_CENTRE = 2;
constexpr int TAB_GRID = 3;
constexpr int TAB_TRAJECTORY = 4;
// The order matters: centre rules enable the first one, two or three combos, and fill_atom_combos
// preselects atom k+1 in combo k.
const std::vector<int> ATOM_COMBOS = {IDC_POINT_1_ATOM, IDC_POINT_2_ATOM, IDC_POINT_3_ATOM};
// Refusal texts handed to read_setting_box for the GRID/TRAJECTORY boxes and for the centre page.
const std::string GRID_MESSAGE = "Can not read data. Please, check GRID data in boxes";
const std::string PLANE_MESSAGE = "Can not read data. Please, check 3-D MAP data in boxes";
// Together with FIRST_POINTS this gives a first window from -2 to 2: 4 Angstrom over 41 points is
// 40 intervals, so a step of 0.1 Angstrom.
constexpr double FIRST_HALF_WINDOW = 2.0;  // Angstrom
constexpr int FIRST_POINTS = 41;
// Also serves as a marker: on a cancelled map run_grid_map finds earlier extremes by comparing box
// lines with this exact text.
const std::string EXTREMES_HEAD = "     Minimum value             Maximum value";

// The dialog and its pages while it is open, for the callbacks.
struct MapDialogRecords {
    // These point at Dialog objects that are locals of MapDialog::run, so they are valid only
    // while that run is open.
    Dialog* host = nullptr;
    Dialog* atoms = nullptr;
    Dialog* vectors = nullptr;
    Dialog* centre = nullptr;
    Dialog* grid = nullptr;
    Dialog* trajectory = nullptr;
    // Checked first by the plane and map handlers, so a second press during a job does nothing.
    bool running = false;         // a map or trajectory job runs
    // Set by enable_next_page and the GRID/TRAJECTORY tab changes, and cleared on the ATOMS, BASIS
    // VECTORS and centre tabs. It is one of the conditions update_calculate_map_state needs.
    bool map_allowed = false;     // the plane rules allow "Calculate Map"
    // Read after a job ends: if set, on_run_map_calculation ends the dialog as Cancel would have.
    bool cancel_pending = false;  // Cancel pressed meanwhile: close when it ends
};

// An open dialog: its pages and what it keeps while open, and the
// callbacks that work on them.
class MapDialog {
public:
    // Builds the host and its pages, fills them from the session, binds the callbacks, and blocks
    // in the modal loop until the dialog ends.
    void run(QWidget* owner);

private:
    // Replaced as a whole at each run, which also resets the three flags to false.
    MapDialogRecords records;

    // Clamped to 0..MAX_WORKING_ATOMS, so a negative count gives 0 and the loops over atoms
    // 1..count never pass the working arrays' limit.
    int atom_count() { return std::clamp(session().model.atoms.atom_count, 0, MAX_WORKING_ATOMS); }

    // Also true for an empty string, since find_first_not_of then returns npos; only spaces and
    // tabs count as blank.
    bool is_blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

    // Only the first width characters of the box are kept, so longer text is ignored rather than
    // refused.
    std::string box_text(const Dialog& page, int id, size_t width) { return page.get_text(id).substr(0, width); }

    // Atom numbers are 1-based, as listed in the combos. With no atoms the range is empty and
    // every number is refused.
    bool read_atom_number(const Dialog& page, int id, size_t width, int& atom)
    {
        return page.get_number(id, atom, width) && atom >= 1 && atom <= atom_count();
    }

    // Takes a 1-based index straight into the Cartesian arrays, without its own range check.
    Vector3 atom_position(int a)
    {
        const WorkingAtomSet& atoms = session().model.atoms;
        return {atoms.cart_x[a], atoms.cart_y[a], atoms.cart_z[a]};
    }

    // The occupancy column is added only when esp_tables_ready is 1, the same test run uses to
    // choose the header line.
    std::string atom_list_line(int i)
    {
        const WorkingAtomSet& atoms = session().model.atoms;
        if (session().esp_tables.esp_tables_ready == 1)
            return format_line("(I3,2X,A8,2X,I2,2X,3F8.4,3X,F5.3)",
                               {i, atoms.atom_label[i], atoms.subset_mask[i], atoms.frac_x[i], atoms.frac_y[i],
                                atoms.frac_z[i], atoms.site_weight[i]});
        return format_line("(I3,2X,A8,2X,I2,2X,3F8.4)", {i, atoms.atom_label[i], atoms.subset_mask[i], atoms.frac_x[i],
                                                         atoms.frac_y[i], atoms.frac_z[i]});
    }

    // Each combo lists atoms 1..count as "(I3)" text and tries to show atom k+1. When set_text
    // reports failure, it falls back to the first item, or to no selection if the list is empty.
    void fill_atom_combos(Dialog& page)
    {
        for (size_t k = 0; k < ATOM_COMBOS.size(); ++k) {
            const int id = ATOM_COMBOS[k];
            page.clear_items(id);
            for (int i = 1; i <= atom_count(); ++i)
                page.add_item(id, format_line("(I3)", {i}));
            if (!page.set_text(id, format_line("(I3)", {static_cast<int>(k) + 1})))
                page.set_selected_index(id, page.get_item_count(id) > 0 ? 0 : -1);
        }
    }

    // The x, y and z edits of one point are three consecutive ids starting at first_id.
    void set_point_edits(Dialog& page, int first_id, const Vector3& p)
    {
        for (int k = 0; k < 3; ++k)
            page.set_text(first_id + k, format_line("(F10.5)", {p[k]}));
    }

    // Selecting the last line afterwards leaves the newest output as the selected line of the box.
    void append_box_lines(const std::vector<std::string>& lines)
    {
        Dialog& host = *records.host;
        for (const std::string& line : lines)
            host.add_item(IDC_MAP_OUT_BOX, line);
        host.set_selected_index(IDC_MAP_OUT_BOX, host.get_item_count(IDC_MAP_OUT_BOX) - 1);
    }

    // The boxes that "Calculate Map" reads, on the page it reads them from.
    std::vector<int> boxes_read_by_calculate_map(const MapDefinition& map)
    {
        // The window limits are read for every map type; the rest below mirrors read_map_boxes and
        // must stay in step with it.
        std::vector<int> ids = {IDC_GRID_X_MIN, IDC_GRID_X_MAX, IDC_GRID_Y_MIN, IDC_GRID_Y_MAX};
        // A trajectory reads the path settings and no point counts; only a non-trajectory 3-D map
        // adds the z boxes.
        if (map.map_is_trajectory) {
            ids.insert(ids.end(),
                       {IDC_PATH_COUNT, IDC_PATH_START, IDC_PATH_STEP, IDC_PATH_END_VALUE, IDC_OUT_OF_PLANE});
        } else {
            ids.insert(ids.end(), {IDC_GRID_X_POINTS, IDC_GRID_Y_POINTS});
            if (map.map_is_3d)
                ids.insert(ids.end(), {IDC_GRID_Z_MIN, IDC_GRID_Z_MAX, IDC_GRID_Z_POINTS});
        }
        // K, L and M are read only for properties with a lattice sum, matching enable_next_page,
        // which enables them only then.
        const int code = session().selection.property_code;
        if (property_facts(code).lattice_sum)
            ids.insert(ids.end(), {IDC_MAP_CLUSTER_K, IDC_MAP_CLUSTER_L, IDC_MAP_CLUSTER_M});
        return ids;
    }

    // "Calculate Map" stays greyed until the boxes it reads can be edited (the
    // plane was calculated for this map type) and hold something: it never asks
    // about boxes the user cannot fill.
    void update_calculate_map_state()
    {
        Dialog& host = *records.host;
        const MapDefinition& map = session().map_definition;
        // The tab page shown now; the button can only become live while GRID or TRAJECTORY is in
        // front.
        const Dialog* shown = host.get_tab_page(IDC_MAP_TABS, host.get_selected_tab(IDC_MAP_TABS));
        const bool on_map_page = shown && (shown == records.grid || shown == records.trajectory);
        bool ready = records.map_allowed && on_map_page;
        // The same page choice as read_map_boxes, so the boxes checked here are the ones that will
        // be read.
        const Dialog& page = map.map_is_trajectory ? *records.trajectory : *records.grid;
        for (int id : boxes_read_by_calculate_map(map))
            ready = ready && page.is_enabled(id) && !is_blank(page.get_text(id));
        // Example: on GRID for a 2-D map with a non-lattice property, blanking the x point count
        // greys the button again.
        host.set_enabled(IDC_CALCULATE_MAP, ready);
    }

    // Greys every box on GRID and TRAJECTORY, the step boxes included, until a plane is calculated
    // and enable_next_page opens the needed ones.
    void set_map_dialog_controls_state()
    {
        for (int id : {IDC_GRID_X_MIN, IDC_GRID_X_MAX, IDC_GRID_Y_MIN, IDC_GRID_Y_MAX, IDC_GRID_Z_MIN, IDC_GRID_Z_MAX,
                       IDC_GRID_X_POINTS, IDC_GRID_Y_POINTS, IDC_GRID_Z_POINTS, IDC_GRID_X_STEP, IDC_GRID_Y_STEP,
                       IDC_GRID_Z_STEP, IDC_MAP_CLUSTER_K, IDC_MAP_CLUSTER_L, IDC_MAP_CLUSTER_M})
            records.grid->set_enabled(id, false);
        for (int id : {IDC_GRID_X_MIN, IDC_GRID_X_MAX, IDC_GRID_Y_MIN, IDC_GRID_Y_MAX, IDC_PATH_COUNT, IDC_PATH_START,
                       IDC_PATH_STEP, IDC_PATH_END_VALUE, IDC_OUT_OF_PLANE})
            records.trajectory->set_enabled(id, false);
        records.map_allowed = false;
        records.host->set_enabled(IDC_CALCULATE_MAP, false);
    }

    // Everything is greyed first, then only what the chosen radio needs is enabled. Example: "two
    // atoms" enables the first two atom combos and leaves the third and the centre point greyed.
    void on_map_centre_select(Dialog& page)
    {
        for (int id : {IDC_POINT_1_ATOM, IDC_POINT_2_ATOM, IDC_POINT_3_ATOM, IDC_CENTRE_X, IDC_CENTRE_Y, IDC_CENTRE_Z})
            page.set_enabled(id, false);
        if (page.get_checked(IDC_CENTRE_POINT)) {
            for (int id : {IDC_CENTRE_X, IDC_CENTRE_Y, IDC_CENTRE_Z})
                page.set_enabled(id, true);
            return;
        }
        // Checked in order three, two, else one, so with no atom radio set the one-atom rule
        // applies.
        const int atoms = page.get_checked(IDC_CENTRE_THREE_ATOMS) ? 3 : page.get_checked(IDC_CENTRE_TWO_ATOMS) ? 2 : 1;
        for (int k = 0; k < atoms; ++k)
            page.set_enabled(ATOM_COMBOS[k], true);
    }

    // The plane shift is offered for 2-D and trajectory maps but not for 3-D ones; on_plane_ok
    // applies a stricter rule afterwards.
    void on_map_kind_select(Dialog& page, int id) { page.set_enabled(IDC_PLANE_SHIFT, id != IDC_MAP_3D); }

    // The post file name is rewritten from the map file name on every change of the map file box,
    // overwriting whatever the user typed there.
    void on_map_file_name_change(Dialog& host)
    {
        host.set_text(IDC_POST_FILE, post_file_name_for(host.get_text(IDC_MAP_FILE)));
    }

    void on_map_tab_change(Dialog& host)
    {
        const Dialog* page = host.get_tab_page(IDC_MAP_TABS, host.get_selected_tab(IDC_MAP_TABS));
        if (!page)
            return;
        MapDefinition& map = session().map_definition;
        // Pages are told apart by resource ID, so the tab order does not matter here.
        switch (page->get_resource_id()) {
        case IDD_MAP_PAGE_CENTRE:
            host.set_enabled(IDC_CALCULATE_PLANE, true);
            records.map_allowed = false;
            // The key keeps its padded five-character form. on_plane_ok tests only "ATOMS" and
            // "BVECT", so on this key it takes the frame's map centre as the third plane vector.
            set_text_field(map.page_key, "CENT ");
            // Focus goes to whichever centre radio is checked, so the keyboard lands on the active
            // choice.
            for (int id : {IDC_CENTRE_ATOM, IDC_CENTRE_TWO_ATOMS, IDC_CENTRE_THREE_ATOMS, IDC_CENTRE_POINT})
                if (records.centre->get_checked(id))
                    records.centre->set_focus(id);
            break;
        case IDD_MAP_PAGE_ATOMS:
            records.map_allowed = false;
            // The key tells on_plane_ok which page to read when OK is pressed.
            set_text_field(map.page_key, "ATOMS");
            break;
        case IDD_MAP_PAGE_VECTORS:
            records.map_allowed = false;
            set_text_field(map.page_key, "BVECT");
            break;
        case IDD_MAP_PAGE_GRID:
            // The map is allowed here for a 3-D map or once a plane came from points or vectors.
            // Otherwise map_allowed keeps its earlier value.
            if (map.map_is_3d || map.plane_from_points || map.plane_from_vectors)
                records.map_allowed = true;
            host.set_enabled(IDC_CALCULATE_PLANE, false);
            break;
        case IDD_MAP_PAGE_TRAJECTORY:
            // A trajectory needs a plane from points or vectors; a 3-D map type alone does not
            // allow it.
            if (map.plane_from_points || map.plane_from_vectors)
                records.map_allowed = true;
            host.set_enabled(IDC_CALCULATE_PLANE, false);
            break;
        default: break;
        }
        // Re-evaluated on every tab change, since being on a map page is one of its conditions.
        update_calculate_map_state();
    }

    // Step and point count of one axis of the GRID page follow each other.
    void on_map_grid_page_control(Dialog& page, int id)
    {
        struct Axis {
            int min, max, step, points;
        };
        static const Axis AXES[] = {
            {IDC_GRID_X_MIN, IDC_GRID_X_MAX, IDC_GRID_X_STEP, IDC_GRID_X_POINTS},
            {IDC_GRID_Y_MIN, IDC_GRID_Y_MAX, IDC_GRID_Y_STEP, IDC_GRID_Y_POINTS},
            {IDC_GRID_Z_MIN, IDC_GRID_Z_MAX, IDC_GRID_Z_STEP, IDC_GRID_Z_POINTS},
        };
        for (const Axis& axis : AXES) {
            // Ids that belong to none of the three axes fall through the loop, and only the button
            // state is refreshed.
            if (id != axis.min && id != axis.max && id != axis.step && id != axis.points)
                continue;
            // A derived box follows only numbers "Calculate Map" would take: a
            // refused count never shows a step, nor a step a refused count.
            double low = 0, high = 0;
            // If either limit is refused, neither derived box is touched.
            if (!setting_box_reads(page, axis.min, Setting::map_window, low, NUMBER_BOX) ||
                !setting_box_reads(page, axis.max, Setting::map_window, high, NUMBER_BOX))
                break;
            const std::string min = page.get_text(axis.min), max = page.get_text(axis.max);
            // A box left showing what went with another count would be
            // believed: it is emptied instead.
            if (id == axis.points) {
                // An edited point count must pass the map_points limits. Otherwise the step box is
                // emptied rather than left showing a step for another count.
                int n = 0;
                if (!setting_box_reads(page, axis.points, Setting::map_points, n, COUNT_BOX)) {
                    page.set_text(axis.step, "");
                    break;
                }
                // When grid_step_for_points returns nothing, the step box keeps its text.
                if (auto step = grid_step_for_points(min, max, page.get_text(axis.points)))
                    page.set_text(axis.step, *step);
            } else if (auto points = grid_points_for_step(min, max, page.get_text(axis.step))) {
                int n = 0;
                page.set_text(axis.points,
                              read_list(*points, {&n}) && within_setting_limits(Setting::map_points, n) ? *points : "");
            }
            break;
        }
        update_calculate_map_state();
    }

    // Reads x, y and z from the three ids in order and stops at the first refused box, with the
    // message given to read_setting_box.
    bool read_points(Dialog& page, const std::vector<int>& ids, Vector3& p, const std::string& message)
    {
        for (int k = 0; k < 3; ++k)
            if (!read_setting_box(page, ids[k], Setting::coordinate, p[k], message, POINT_BOX))
                return false;
        return true;
    }

    void on_plane_ok()
    {
        MapDefinition& map = session().map_definition;
        MapFrame& frame = session().map_frame;
        // Both flags are cleared first, so a refused box leaves neither plane source set until OK
        // succeeds again.
        map.plane_from_points = false;
        map.plane_from_vectors = false;
        const std::string key = text_field_string(map.page_key);
        if (key == "ATOMS") {
            Dialog& page = *records.atoms;
            const std::string message = "Can not read data. Please, check POINTS data in boxes";
            Vector3 p1{}, p2{}, p3{};
            // On the ATOMS page points 1, 2 and 3 occupy edits 1202-1204, 1205-1207 and 1208-1210.
            if (!read_points(page, {1202, 1203, 1204}, p1, message) ||
                !read_points(page, {1205, 1206, 1207}, p2, message) ||
                !read_points(page, {1208, 1209, 1210}, p3, message))
                return;
            // Both plane vectors start at point 1. Example: p1 (0,0,0), p2 (1,0,0) and p3 (0,1,0)
            // give (1,0,0) and (0,1,0).
            for (int k = 0; k < 3; ++k) {
                frame.plane_vector_1[k] = p2[k] - p1[k];
                frame.plane_vector_2[k] = p3[k] - p1[k];
            }
            // The calculated frame keeps its centre until "Calculate Plane".
            frame.plane_vector_3 = p1;
            // The atom combos and the centre point of the centre page are set to follow the ATOMS
            // page, with point 1 as the centre.
            for (int id : ATOM_COMBOS)
                records.centre->set_text(id, page.get_text(id).substr(0, COUNT_BOX));
            for (int k = 0; k < 3; ++k)
                records.centre->set_text(IDC_CENTRE_X + k, format_line("(F8.5)", {p1[k]}));
            map.plane_from_points = true;
        } else {
            if (key == "BVECT") {
                Dialog& page = *records.vectors;
                const std::string message = "Can not read data. Please, check BVECT data in boxes";
                Vector3 a{}, b{};
                // On the vectors page each vector is a column: a is 1202, 1205, 1208 and b is
                // 1203, 1206, 1209, the layout fill_pages writes.
                if (!read_points(page, {1202, 1205, 1208}, a, message) ||
                    !read_points(page, {1203, 1206, 1209}, b, message))
                    return;
                frame.plane_vector_1 = a;
                frame.plane_vector_2 = b;
                map.plane_from_vectors = true;
            }
            // Reached for BVECT and for any other key, such as "CENT ". A refused vector box
            // returns before this, leaving the vectors as they were.
            frame.plane_vector_3 = frame.map_centre;
        }
        // The shift stays editable only for a plane from atoms on a non-3-D map.
        records.centre->set_enabled(IDC_PLANE_SHIFT, !map.plane_from_vectors && !map.map_is_3d);
        records.host->set_enabled(IDC_CALCULATE_PLANE, true);
        // The next step, "Calculate Plane", is done on the centre page, so that tab is shown.
        records.host->select_tab(IDC_MAP_TABS, TAB_CENTRE);
    }

    void on_map_plane_points_control(Dialog& page, int id)
    {
        // Ignored while a job runs, both for atom picks and for OK.
        if (records.running)
            return;
        if (id == IDC_PLANE_OK) {
            on_plane_ok();
            return;
        }
        const std::string text = box_text(page, id, POINT_BOX);
        // A blank combo is passed over without a message.
        if (is_blank(text))
            return;
        int atom = 0;
        if (!read_atom_number(page, id, POINT_BOX, atom)) {
            report_refused_box(page, id, "Can not read data. Please, check ATOMS data in boxes");
            return;
        }
        // Maps the combo to the first edit of its point row. Example: atom 4 picked in the point-2
        // combo writes its Cartesian x, y, z into 1205-1207.
        const int first_edit = id == IDC_POINT_1_ATOM ? 1202 : id == IDC_POINT_2_ATOM ? 1205 : 1208;
        set_point_edits(page, first_edit, atom_position(atom));
    }

    void enable_next_page(Dialog& host, const MapDefinition& map)
    {
        const int code = session().selection.property_code;
        const bool lattice = property_facts(code).lattice_sum;
        Dialog& page = map.map_is_trajectory ? *records.trajectory : *records.grid;
        // Only the page of the current map type is opened. The z boxes follow map_is_3d, so they
        // are greyed again after a switch back to 2-D.
        if (map.map_is_trajectory) {
            for (int id : {IDC_GRID_X_MIN, IDC_GRID_X_MAX, IDC_GRID_Y_MIN, IDC_GRID_Y_MAX, IDC_PATH_COUNT,
                           IDC_PATH_START, IDC_PATH_STEP, IDC_PATH_END_VALUE, IDC_OUT_OF_PLANE})
                page.set_enabled(id, true);
        } else {
            for (int id : {IDC_GRID_X_MIN, IDC_GRID_X_MAX, IDC_GRID_Y_MIN, IDC_GRID_Y_MAX, IDC_GRID_X_POINTS,
                           IDC_GRID_Y_POINTS, IDC_GRID_X_STEP, IDC_GRID_Y_STEP})
                page.set_enabled(id, true);
            for (int id : {IDC_GRID_Z_MIN, IDC_GRID_Z_MAX, IDC_GRID_Z_POINTS, IDC_GRID_Z_STEP})
                page.set_enabled(id, map.map_is_3d);
        }
        for (int id : {IDC_MAP_CLUSTER_K, IDC_MAP_CLUSTER_L, IDC_MAP_CLUSTER_M})
            page.set_enabled(id, lattice);
        // Setting the flag before update_calculate_map_state lets the button go live once the
        // opened boxes hold text.
        records.map_allowed = true;
        host.set_enabled(IDC_CALCULATE_PLANE, false);
        host.select_tab(IDC_MAP_TABS, map.map_is_trajectory ? TAB_TRAJECTORY : TAB_GRID);
        update_calculate_map_state();
        // Focus lands on the first box the user has to check.
        page.set_focus(IDC_GRID_X_MIN);
    }

    void on_calculate_map_plane(Dialog& host)
    {
        if (records.running)
            return;
        Dialog& page = *records.centre;
        // The number of lines before the new table is kept, so the selection can jump into the new
        // output afterwards.
        const int remembered = host.get_item_count(IDC_MAP_OUT_BOX);

        // Every box is read before the map type changes.
        MapPlaneRequest request;
        // The shift counts only where the user can set it.
        if (page.is_enabled(IDC_PLANE_SHIFT) &&
            !read_setting_box(page, IDC_PLANE_SHIFT, Setting::map_window, request.shift, PLANE_MESSAGE, NUMBER_BOX))
            return;
        int atoms = 0;
        // The centre point wins over the atom radios. The point rule reads no atoms, since atoms
        // stays 0.
        if (page.get_checked(IDC_CENTRE_POINT)) {
            request.centre_rule = MapCentreRule::arbitrary_point;
            for (int k = 0; k < 3; ++k)
                if (!read_setting_box(page, IDC_CENTRE_X + k, Setting::coordinate, request.centre_point[k],
                                      PLANE_MESSAGE, NUMBER_BOX))
                    return;
        } else if (page.get_checked(IDC_CENTRE_THREE_ATOMS)) {
            request.centre_rule = MapCentreRule::between_three_atoms;
            atoms = 3;
        } else if (page.get_checked(IDC_CENTRE_TWO_ATOMS)) {
            request.centre_rule = MapCentreRule::between_two_atoms;
            atoms = 2;
        } else {
            request.centre_rule = MapCentreRule::atom_position;
            atoms = 1;
        }
        // Only the first atoms combos are read, each as an atom number from 1 to atom_count.
        for (int k = 0; k < atoms; ++k)
            if (!read_atom_number(page, ATOM_COMBOS[k], COUNT_BOX, request.centre_atoms[k])) {
                report_refused_box(page, ATOM_COMBOS[k], PLANE_MESSAGE,
                                   "an atom number from 1 to " + std::to_string(atom_count()));
                return;
            }
        MapDefinition& map = session().map_definition;
        // The map type flags come from the radios only after every box above was accepted.
        map.map_is_2d = page.get_checked(IDC_MAP_2D);
        map.map_is_3d = page.get_checked(IDC_MAP_3D);
        map.map_is_trajectory = page.get_checked(IDC_MAP_PATHGRAF);

        JobReport report;
        // On failure only the report is written: the table is not listed and the GRID/TRAJECTORY
        // page is not opened.
        if (!calculate_map_plane(session().model, request, session().map_definition, session().map_frame,
                                 session().map_post_atoms, report)) {
            write_job_report(report);
            return;
        }
        const MapPlaneTable table = map_plane_table(session().model.atoms, session().map_definition,
                                                    session().map_frame, session().map_post_atoms);
        // The table goes twice: its listing lines into the job report and its box lines into the
        // dialog's output box.
        for (const std::string& line : table.listing)
            report.listing(line);
        write_job_report(report);
        for (const std::string& line : table.box)
            host.add_item(IDC_MAP_OUT_BOX, line);
        const int count = host.get_item_count(IDC_MAP_OUT_BOX);
        // Example: 12 lines before and 30 added gives 42 lines, so index 22 is selected; the min
        // keeps it within a short list.
        host.set_selected_index(IDC_MAP_OUT_BOX, std::min(remembered + 10, count - 1));
        enable_next_page(host, map);
    }

    // The boxes of "Calculate Map" into the map areas; false after the message,
    // with the areas as they were.
    bool read_map_boxes()
    {
        MapDefinition map = session().map_definition;
        TrajectorySettings settings = session().trajectory;
        ClusterTranslations translations = session().model.translations;
        Dialog& page = map.map_is_trajectory ? *records.trajectory : *records.grid;
        auto real = [&page](int id, Setting setting, double& value) {
            return read_setting_box(page, id, setting, value, GRID_MESSAGE, NUMBER_BOX);
        };
        auto count = [&page](int id, size_t width, Setting setting, int& value) {
            return read_setting_box(page, id, setting, value, GRID_MESSAGE, width);
        };
        if (!real(IDC_GRID_X_MIN, Setting::map_window, map.x_min) ||
            !real(IDC_GRID_X_MAX, Setting::map_window, map.x_max) ||
            !real(IDC_GRID_Y_MIN, Setting::map_window, map.y_min) ||
            !real(IDC_GRID_Y_MAX, Setting::map_window, map.y_max))
            return false;
        if (map.map_is_trajectory) {
            // The path count is read with the NUMBER_BOX width, while the grid point counts use
            // COUNT_BOX.
            if (!count(IDC_PATH_COUNT, NUMBER_BOX, Setting::path_count, settings.path_count) ||
                !real(IDC_PATH_START, Setting::path_length, settings.path_start) ||
                !real(IDC_PATH_STEP, Setting::path_length, settings.path_step) ||
                !real(IDC_PATH_END_VALUE, Setting::path_end_value, settings.path_end_value) ||
                !real(IDC_OUT_OF_PLANE, Setting::out_of_plane, settings.out_of_plane_distance))
                return false;
        } else if (!count(IDC_GRID_X_POINTS, COUNT_BOX, Setting::map_points, map.x_points) ||
                   !count(IDC_GRID_Y_POINTS, COUNT_BOX, Setting::map_points, map.y_points)) {
            return false;
        }
        // Reversed limits are swapped in the stored copy, not in the boxes. Example: x min 3 and x
        // max -1 are kept as -1 to 3.
        if (map.x_max < map.x_min)
            std::swap(map.x_min, map.x_max);
        if (map.y_max < map.y_min)
            std::swap(map.y_min, map.y_max);
        // z is read only for a 3-D grid map; a trajectory ignores the z boxes even when map_is_3d
        // is set.
        if (map.map_is_3d && !map.map_is_trajectory) {
            if (!real(IDC_GRID_Z_MIN, Setting::map_window, map.z_min) ||
                !real(IDC_GRID_Z_MAX, Setting::map_window, map.z_max) ||
                !count(IDC_GRID_Z_POINTS, COUNT_BOX, Setting::map_points, map.z_points))
                return false;
            if (map.z_max < map.z_min)
                std::swap(map.z_min, map.z_max);
        }
        const int code = session().selection.property_code;
        if (property_facts(code).lattice_sum) {
            if (!count(IDC_MAP_CLUSTER_K, COUNT_BOX, Setting::cluster_translation, translations.cluster_k) ||
                !count(IDC_MAP_CLUSTER_L, COUNT_BOX, Setting::cluster_translation, translations.cluster_l) ||
                !count(IDC_MAP_CLUSTER_M, COUNT_BOX, Setting::cluster_translation, translations.cluster_m))
                return false;
        }
        session().map_definition = map;
        session().trajectory = settings;
        // The translations go through set_lattice_translations rather than straight into the
        // model.
        set_lattice_translations(translations);
        return true;
    }

    bool read_file_names(Dialog& host)
    {
        const std::string map_name = host.get_text(IDC_MAP_FILE);
        const std::string post_name = host.get_text(IDC_POST_FILE);
        // An empty name or one that starts with a space is refused before map_output_names_refusal
        // is asked. Either case is reported on the map file box.
        if (map_name.empty() || map_name[0] == ' ' || post_name.empty() || post_name[0] == ' ') {
            report_refused_box(host, IDC_MAP_FILE, "Please, check OutFile name in boxes");
            return false;
        }
        const std::string refusal = map_output_names_refusal(map_name, post_name);
        if (!refusal.empty()) {
            ui().message_box(refusal, "Error!", MessageButtons::ok, MessageIcon::warning);
            return false;
        }
        // Names reach the session settings only after both checks pass.
        OutputFileNames& names = session().settings.output_files;
        names.map_file_name = map_name;
        names.post_file_name = post_name;
        return true;
    }

    // What this Start's map or trajectories read: its input, the plane, the
    // atoms, the files.
    MapJob current_map_job(const std::shared_ptr<const JobInput>& input)
    {
        Session& current = session();
        const OutputFileNames& names = current.settings.output_files;
        // The job holds pointers into the session's model and post atoms, so it must not outlive
        // them.
        return {input,
                current.map_frame,
                &current.model,
                &current.map_post_atoms,
                names.map_file_name,
                names.post_file_name};
    }

    void run_grid_map(const std::shared_ptr<const JobInput>& input, int code)
    {
        // count receives the points done and the total, used only for the cancel lines.
        MapPointCount count;
        WindowJobProgress progress;
        JobReport report;
        const MapOutcome outcome = compute_property_map_outcome(current_map_job(input), code, session().map_definition,
                                                                progress, report, &count);
        // An outcome that is neither completed nor cancelled writes only the report and adds
        // nothing to the box.
        if (outcome == MapOutcome::completed)
            add_map_extremes_lines(report, session().map_definition);
        else if (outcome == MapOutcome::cancelled)
            add_map_stopped_lines(report, count);
        write_job_report(report);
        if (outcome == MapOutcome::completed) {
            const MapDefinition& map = session().map_definition;
            // A blank line, the header and a line with the minimum and maximum values go into the
            // box, in that order.
            append_box_lines(
                {"", EXTREMES_HEAD, format_line("(4X,E14.7,12X,E14.7)", {map.map_min_value, map.map_max_value})});
        } else if (outcome == MapOutcome::cancelled) {
            // The figures of an earlier map must not pass for this one's.
            Dialog& host = *records.host;
            // Walks back over the box, blanking each EXTREMES_HEAD line and the values line
            // appended right after it.
            for (int k = host.get_item_count(IDC_MAP_OUT_BOX) - 1; k >= 0; --k)
                if (host.get_item_text(IDC_MAP_OUT_BOX, k) == EXTREMES_HEAD) {
                    host.set_item_text(IDC_MAP_OUT_BOX, k, "");
                    host.set_item_text(IDC_MAP_OUT_BOX, k + 1, "");
                }
            append_box_lines({"", " *** Map calculating has been terminated by user ***",
                              " Stopped after " + std::to_string(count.done) + " of " + std::to_string(count.total) +
                                  " points: no map file written"});
        }
    }

    void run_trajectory_map(const std::shared_ptr<const JobInput>& input, int code)
    {
        // A trajectory run switches the CP search's H...H pairs and angle filter
        // on, for the searches after it.
        if (has_gradient_trajectories(code))
            switch_on_trajectory_search_filters(session().cp_search);
        JobReport report;
        WindowJobProgress progress;
        // The trajectory settings read by read_map_boxes are passed in with the map definition and
        // the property code.
        const TrajectoryOutcome outcome = trace_gradient_trajectories(current_map_job(input), session().trajectory,
                                                                      session().map_definition, code, report, progress);
        write_job_report(report);
        if (outcome == TrajectoryOutcome::completed)
            append_box_lines({"", "Trajectory has been calculated successfully!"});
        else if (outcome == TrajectoryOutcome::cancelled) {
            append_box_lines({"", " *** Map calculating has been terminated by user! ***"});
            report_line(" Trajectories stopped by user: the trajectory files hold the paths done so far.",
                        " Trajectories stopped by user: the trajectory files hold the paths done so far.");
        }
    }

    void on_run_map_calculation(Dialog& host)
    {
        // A second Start while a job runs does nothing.
        if (records.running)
            return;
        // The map boxes are committed before the file names are checked, so refused names leave
        // the new window in the session.
        if (!read_map_boxes() || !read_file_names(host))
            return;
        // The window is checked as a whole after the boxes were accepted one by one; a refusal
        // stops the run with a warning.
        if (const std::string refusal = map_window_refusal(session().map_definition); !refusal.empty()) {
            ui().message_box(refusal, "Error!", MessageButtons::ok, MessageIcon::warning);
            return;
        }
        if (!ensure_wavefunction_bank())
            return;
        MapPostAtoms& post = session().map_post_atoms;
        // The post atom list takes the model's atoms up to MAX_POST_ATOMS; for a lattice-sum
        // trajectory, images near the plane are appended after them.
        post.post_atom_count = std::clamp(session().model.atoms.atom_count, 0, MAX_POST_ATOMS);
        const MapDefinition& map = session().map_definition;
        const int code = session().selection.property_code;
        // running is set before the lock, so the dialog's own handlers refuse new work for the
        // whole job.
        records.running = true;
        const JobDialogLock lock(host);
        // The dialog stays one job: each Start reads what is set now.
        const std::shared_ptr<const JobInput> input = take_job_input();
        if (map.map_is_trajectory) {
            if (property_facts(code).lattice_sum)
                append_lattice_images_near_plane(session().model, session().map_frame, map,
                                                 session().trajectory.out_of_plane_distance, post);
            run_trajectory_map(input, code);
        } else {
            run_grid_map(input, code);
        }
        // Cleared before a pending Cancel is served, so on_cancel-style closing can go ahead.
        records.running = false;
        ui().text_pane_changed();
        // A Cancel pressed during the job closes the dialog only here, after the results were
        // written.
        if (records.cancel_pending)
            host.end(IDC_MAP_CANCEL);
    }

    void on_cancel(Dialog& host)
    {
        // Cancel during a job only marks the wish, so a running job is not cut off by closing the
        // dialog.
        if (records.running) {
            records.cancel_pending = true;  // the dialog closes when the job has ended
            return;
        }
        host.end(IDC_MAP_CANCEL);
    }

    // A limit as short as it reads back within the box's characters.
    std::string window_text(double value)
    {
        // The shortest text is used when it fits the eight-character box. Otherwise the value is
        // written as F8.3 without leading blanks, e.g. "  -2.000" becomes "-2.000"; the min keeps
        // an all-blank result empty.
        const std::string shortest = limit_text(value);
        if (shortest.size() <= NUMBER_BOX)
            return shortest;
        const std::string fixed = format_line("(F8.3)", {value});
        return fixed.substr(std::min(fixed.find_first_not_of(' '), fixed.size()));
    }

    // The window and point counts of the last map, or a first window of
    // 4 x 4 (x 4) Angstrom at 0.1 Angstrom around the centre: the boxes are
    // never empty at an opening.
    void fill_window_boxes(const MapDefinition& map)
    {
        // Earlier limits count when both x and y point counts are at least 1. z needs at least 2
        // points, so a 2-D map's z count does not carry over.
        const bool known = map.x_points >= 1 && map.y_points >= 1;
        const double x_min = known ? map.x_min : -FIRST_HALF_WINDOW, x_max = known ? map.x_max : FIRST_HALF_WINDOW;
        const double y_min = known ? map.y_min : -FIRST_HALF_WINDOW, y_max = known ? map.y_max : FIRST_HALF_WINDOW;
        const bool z_known = known && map.z_points >= 2;
        const double z_min = z_known ? map.z_min : -FIRST_HALF_WINDOW, z_max = z_known ? map.z_max : FIRST_HALF_WINDOW;
        // Example: with no earlier map each axis gets -2 to 2 and 41 points, and the step box is
        // filled from those through grid_step_for_points.
        const int x_points = known ? map.x_points : FIRST_POINTS, y_points = known ? map.y_points : FIRST_POINTS;
        const int z_points = z_known ? map.z_points : FIRST_POINTS;
        Dialog& grid = *records.grid;
        const struct {
            int min, max, step, points;
            double low, high;
            int count;
        } axes[] = {{IDC_GRID_X_MIN, IDC_GRID_X_MAX, IDC_GRID_X_STEP, IDC_GRID_X_POINTS, x_min, x_max, x_points},
                    {IDC_GRID_Y_MIN, IDC_GRID_Y_MAX, IDC_GRID_Y_STEP, IDC_GRID_Y_POINTS, y_min, y_max, y_points},
                    {IDC_GRID_Z_MIN, IDC_GRID_Z_MAX, IDC_GRID_Z_STEP, IDC_GRID_Z_POINTS, z_min, z_max, z_points}};
        for (const auto& axis : axes) {
            // The step is derived from the box texts just written, so it agrees with what a later
            // read of the boxes gives.
            grid.set_text(axis.min, window_text(axis.low));
            grid.set_text(axis.max, window_text(axis.high));
            grid.set_text(axis.points, std::to_string(axis.count));
            if (auto step =
                    grid_step_for_points(grid.get_text(axis.min), grid.get_text(axis.max), grid.get_text(axis.points)))
                grid.set_text(axis.step, *step);
        }
        // The trajectory page has no point counts or z limits, so only the x and y limits are
        // copied.
        Dialog& trajectory = *records.trajectory;
        trajectory.set_text(IDC_GRID_X_MIN, window_text(x_min));
        trajectory.set_text(IDC_GRID_X_MAX, window_text(x_max));
        trajectory.set_text(IDC_GRID_Y_MIN, window_text(y_min));
        trajectory.set_text(IDC_GRID_Y_MAX, window_text(y_max));
    }

    void fill_pages()
    {
        MapFrame& frame = session().map_frame;
        MapDefinition& map = session().map_definition;
        // The plane vectors are reset to the x and y unit vectors at each opening; the BASIS
        // VECTORS page shows them below.
        frame.plane_vector_1 = {1, 0, 0};
        frame.plane_vector_2 = {0, 1, 0};

        Dialog& atoms = *records.atoms;
        fill_atom_combos(atoms);
        // The three ATOMS points start at the positions of atoms 1, 2 and 3, matching the combos'
        // preselection.
        for (int k = 0; k < 3; ++k)
            set_point_edits(atoms, 1202 + 3 * k, atom_position(k + 1));
        // Matches the ATOMS tab that run selects first.
        set_text_field(map.page_key, "ATOMS");

        Dialog& vectors = *records.vectors;
        for (int k = 0; k < 3; ++k) {
            // Each vector is written as a column, the layout on_plane_ok reads back.
            vectors.set_text(1202 + 3 * k, format_line("(F8.5)", {frame.plane_vector_1[k]}));
            vectors.set_text(1203 + 3 * k, format_line("(F8.5)", {frame.plane_vector_2[k]}));
        }

        Dialog& centre = *records.centre;
        centre.set_checked(IDC_MAP_2D, true);
        centre.set_text(IDC_PLANE_SHIFT, "0.000");
        fill_atom_combos(centre);
        centre.set_checked(IDC_CENTRE_ATOM, true);

        const TrajectorySettings& settings = session().trajectory;
        Dialog& trajectory = *records.trajectory;
        trajectory.set_text(IDC_PATH_COUNT, format_line("(I3)", {settings.path_count}));
        trajectory.set_text(IDC_PATH_START, format_line("(F5.3)", {settings.path_start}));
        trajectory.set_text(IDC_PATH_STEP, format_line("(F5.3)", {settings.path_step}));
        trajectory.set_text(IDC_PATH_END_VALUE, format_line("(E8.2)", {settings.path_end_value}));
        trajectory.set_text(IDC_OUT_OF_PLANE, format_line("(F5.3)", {settings.out_of_plane_distance}));
        // Enables the centre controls for the one-atom rule just checked.
        on_map_centre_select(centre);

        for (Dialog* page : {records.grid, records.trajectory})
            for (int id : {IDC_MAP_CLUSTER_K, IDC_MAP_CLUSTER_L, IDC_MAP_CLUSTER_M})
                page->set_text(id, "1");
        fill_window_boxes(map);
    }

    void bind_callbacks(Dialog& host)
    {
        // The host's tab control, file box and buttons get their handlers here; each page's boxes
        // get theirs below.
        host.set_callback(IDC_MAP_TABS, [this](Dialog& d, int, ControlEvent) { on_map_tab_change(d); });
        host.set_callback(IDC_MAP_FILE, [this](Dialog& d, int, ControlEvent) { on_map_file_name_change(d); });
        host.set_callback(IDC_CALCULATE_PLANE, [this](Dialog& d, int, ControlEvent) { on_calculate_map_plane(d); });
        host.set_callback(IDC_CALCULATE_MAP, [this](Dialog& d, int, ControlEvent) { on_run_map_calculation(d); });
        host.set_callback(IDC_MAP_CANCEL, [this](Dialog& d, int, ControlEvent) { on_cancel(d); });
        for (int id : {IDC_GRID_X_MIN, IDC_GRID_X_MAX, IDC_GRID_Y_MIN, IDC_GRID_Y_MAX, IDC_GRID_Z_MIN, IDC_GRID_Z_MAX,
                       IDC_GRID_X_POINTS, IDC_GRID_Y_POINTS, IDC_GRID_Z_POINTS, IDC_GRID_X_STEP, IDC_GRID_Y_STEP,
                       IDC_GRID_Z_STEP})
            records.grid->set_callback(
                id, [this](Dialog& page, int which, ControlEvent) { on_map_grid_page_control(page, which); });
        for (int id : {IDC_MAP_CLUSTER_K, IDC_MAP_CLUSTER_L, IDC_MAP_CLUSTER_M})
            records.grid->set_callback(id, [this](Dialog&, int, ControlEvent) { update_calculate_map_state(); });
        for (int id : {IDC_GRID_X_MIN, IDC_GRID_X_MAX, IDC_GRID_Y_MIN, IDC_GRID_Y_MAX, IDC_PATH_COUNT, IDC_PATH_START,
                       IDC_PATH_STEP, IDC_PATH_END_VALUE, IDC_OUT_OF_PLANE, IDC_MAP_CLUSTER_K, IDC_MAP_CLUSTER_L,
                       IDC_MAP_CLUSTER_M})
            records.trajectory->set_callback(id, [this](Dialog&, int, ControlEvent) { update_calculate_map_state(); });
        for (int id : {IDC_MAP_2D, IDC_MAP_3D, IDC_MAP_PATHGRAF})
            records.centre->set_callback(
                id, [this](Dialog& page, int which, ControlEvent) { on_map_kind_select(page, which); });
        for (int id : {IDC_CENTRE_ATOM, IDC_CENTRE_TWO_ATOMS, IDC_CENTRE_THREE_ATOMS, IDC_CENTRE_POINT})
            records.centre->set_callback(id, [this](Dialog& page, int, ControlEvent) { on_map_centre_select(page); });
        // Atom picks fill point edits only on the ATOMS page; the vectors page shares the handler
        // for its OK button alone.
        for (int id : {IDC_POINT_1_ATOM, IDC_POINT_2_ATOM, IDC_POINT_3_ATOM, IDC_PLANE_OK})
            records.atoms->set_callback(
                id, [this](Dialog& page, int which, ControlEvent) { on_map_plane_points_control(page, which); });
        records.vectors->set_callback(
            IDC_PLANE_OK, [this](Dialog& page, int which, ControlEvent) { on_map_plane_points_control(page, which); });
        const int code = session().selection.property_code;
        // The trajectory map type is greyed for properties without gradient trajectories.
        if (!has_gradient_trajectories(code))
            records.centre->set_enabled(IDC_MAP_PATHGRAF, false);
    }
};

void MapDialog::run(QWidget* owner)
{
    CommandMenuGuard menus;
    OutputFileNames& names = session().settings.output_files;
    // The output names are reset to these defaults at each opening, before the boxes show them.
    names.map_file_name = "map.dat";
    names.post_file_name = "map.pos";

    Dialog atoms_page(map_atoms_page_resource());
    Dialog vectors_page(map_vectors_page_resource());
    Dialog centre_page(map_centre_page_resource());
    Dialog grid_page(map_grid_page_resource());
    Dialog trajectory_page(map_trajectory_page_resource());
    // Without an owner the dialog is parented to the application's active window.
    Dialog host(map_dialog_resource(), owner ? owner : QApplication::activeWindow());
    host.add_tab_page(IDC_MAP_TABS, "ATOMS", atoms_page);
    host.add_tab_page(IDC_MAP_TABS, "BASIS VECTORS", vectors_page);
    host.add_tab_page(IDC_MAP_TABS, "MAP TYPE AND CENTRE", centre_page);
    host.add_tab_page(IDC_MAP_TABS, "GRID", grid_page);
    host.add_tab_page(IDC_MAP_TABS, "TRAJECTORY", trajectory_page);
    host.select_tab(IDC_MAP_TABS, TAB_ATOMS);
    // The records are set only once all pages exist; the pointers are to these locals and serve
    // the callbacks for this run only.
    records = MapDialogRecords{&host, &atoms_page, &vectors_page, &centre_page, &grid_page, &trajectory_page};

    host.set_text(IDC_MAP_PROPERTY, property_label(session().selection.property_code, session().selection));
    // All map boxes start greyed, and map_allowed false, until a plane is calculated.
    set_map_dialog_controls_state();
    host.clear_items(IDC_MAP_OUT_BOX);
    // The header gets the occupancy column under the same test as atom_list_line, padded to
    // ATOM_LINE_WIDTH.
    std::string head = session().esp_tables.esp_tables_ready == 1 ? "num  atom     mask     x       y       z    occup"
                                                                  : "num  atom     mask     x       y       z";
    head.resize(ATOM_LINE_WIDTH, ' ');
    host.add_item(IDC_MAP_OUT_BOX, head);
    for (int i = 1; i <= atom_count(); ++i)
        host.add_item(IDC_MAP_OUT_BOX, atom_list_line(i));
    // "Calculate Plane" starts greyed; on_plane_ok and the centre tab enable it.
    host.set_enabled(IDC_CALCULATE_PLANE, false);
    host.set_text(IDC_MAP_FILE, names.map_file_name);
    host.set_text(IDC_POST_FILE, names.post_file_name);
    fill_pages();
    // Callbacks are bound only after the pages are filled, so the filling runs none of the
    // handlers.
    bind_callbacks(host);

    // Blocks until the dialog ends; the pages and records are needed until then.
    host.run_modal();
    host.release();
}

}  // namespace

void run_map_dialog(QWidget* owner)
{
    // A fresh MapDialog for each call, so nothing from an earlier opening is kept in it.
    MapDialog dialog;
    dialog.run(owner);
}
