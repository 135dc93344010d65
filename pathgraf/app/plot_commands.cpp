/*
 * Runs the Open data and Post commands. A trajectory data file is repaired if need be and read in
 * full before anything shown changes. Only then is the old plot cleared, the file opened, the axes
 * set to its window, and the plot rendered and fitted, with paths and axis marks switched on and
 * Move mode chosen. Post reads a post file on its first run and enables labels and the post view
 * items; every run then shows the symbol dialog.
 */
#include "pathgraf/app/plot_commands.h"

#include "common/user_interface.h"
#include "pathgraf/app/mouse_modes.h"
#include "pathgraf/app/plot_files.h"
#include "pathgraf/app/plot_handles.h"
#include "pathgraf/app/plot_renderer.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf/app/plot_view.h"
#include "pathgraf/app/plot_window.h"
#include "pathgraf/app/style_dialogs.h"
#include "pathgraf/app/view_bitmap.h"
#include "pathgraf/resources/command_ids.h"
#include "pathgraf/resources/plot_menu.h"

#include <algorithm>

void open_trajectory_data_command()
{
    plot_file_dialog_state().mode = "DATA";
    if (!choose_plot_file())
        return;
    show_trajectory_data_file(plot_file_dialog_state().chosen_name);
}

bool show_trajectory_data_file(const std::string& path)
{
    // A pair left half replaced by a killed job is made whole first.
    bool repair_failed = false;
    if (const std::string repaired = repair_trajectory_pair(path, repair_failed); !repaired.empty())
        ui().message_box(repaired, repair_failed ? "Error!" : "Warning!", MessageButtons::ok, MessageIcon::warning);
    // The whole file is read once before anything of the shown plot changes.
    PlotExtents extents;
    std::string message;
    // A refused file returns here with the shown plot, its post data and its edits untouched.
    if (!check_trajectory_data_file(path, extents, message)) {
        ui().message_box(message, "Error!", MessageButtons::ok, MessageIcon::warning);
        return false;
    }

    PostData& post = post_data();
    ViewState& view = view_state();
    DisplayOptions& options = display_options();
    // The old plot is cleared from here on: its atoms, critical points, user lines, zoom and line
    // modes and selection all belong to the old file.
    post.atom_count = 0;
    post.cp_count = 0;
    user_lines().line_count = 0;
    user_lines().segment_count = 0;
    view.draw_line_mode = 0;
    view.zoom_in_mode = 0;
    view.zoom_out_mode = 0;
    view.hit_item = 0;
    view.selected_item = 0;
    view.tracking = 0;
    options.post_loaded = false;
    options.data_open = false;

    if (!open_trajectory_data_file(path, message)) {
        ui().message_box("Can not open the file " + path, "Error!", MessageButtons::ok, MessageIcon::warning);
        PlotWindowHandles& handles = plot_window_handles();
        // The old plot is already cleared, so its bitmaps are emptied and the view repainted,
        // leaving no stale picture.
        handles.plot_bitmap = QImage();
        handles.view_bitmap = QImage();
        set_commands_enabled(CMD_OPEN, false);
        invalidate_view();
        return false;
    }
    options.data_open = true;
    plot_file_dialog_state().data_name = path;
    set_commands_enabled(0, true);

    plot_extents() = extents;
    AxisSettings& axis = axis_settings();
    axis.x_min = extents.xmin;
    axis.x_max = extents.xmax;
    axis.y_min = extents.ymin;
    axis.y_max = extents.ymax;
    // A float 0.1 widened to double, so the step is about 0.100000001 rather than 0.1 exactly.
    axis.x_step = static_cast<double>(0.1f);
    axis.y_step = static_cast<double>(0.1f);
    full_bitmap_size(extents, view.full_width, view.full_height);

    PlotWindowHandles& handles = plot_window_handles();
    // Rendered before fitting, so the view is fitted to the new bitmap.
    render_plot_bitmap(view.full_width, view.full_height);
    fit_view_to_window();
    StyleSettings& style = style_settings();
    style.ticks_shown = true;
    options.axis_labels_shown = true;
    style.trajectory_paths_shown = true;
    style.bond_paths_shown = true;
    style.surface_paths_shown = true;
    if (PlotMainWindow* window = handles.main_window) {
        for (int id : {CMD_TRAJECTORY_PATH, CMD_BOND_PATH, CMD_SURFACE_PATH, CMD_AXIS_TICKS, CMD_AXIS_LABELS})
            window->set_menu_checked(id, true);
        window->set_menu_enabled(CMD_UNDO_LINE, false);
    }
    set_mouse_mode(CMD_MOVE);
    return true;
}

void post_command()
{
    DisplayOptions& options = display_options();
    PlotFileDialogState& state = plot_file_dialog_state();
    // The file is read only while none is loaded. A failed read returns before the dialog; a
    // cancelled choice still reaches it.
    if (!options.post_loaded) {
        state.mode = "POST";
        if (choose_plot_file()) {
            std::string problem, note;
            if (!read_post_file(state.chosen_name, post_data(), &problem, &note)) {
                ui().message_box("POST file reading error.\n" + state.chosen_name + ": " + problem, "Error!",
                                 MessageButtons::ok, MessageIcon::warning);
                return;
            }
            if (!note.empty())
                ui().message_box(note, "Warning!", MessageButtons::ok, MessageIcon::information);
            options.post_loaded = true;
            options.atom_positions_shown = true;
            options.cp_positions_shown = true;
            if (PlotMainWindow* window = plot_window_handles().main_window) {
                window->set_menu_enabled(CMD_LABELS, true);
                window->set_toolbar_enabled(CMD_LABELS, true);
                window->set_menu_checked(CMD_ATOM_POSITIONS, true);
                window->set_menu_checked(CMD_CP_POSITIONS, true);
                for (int id : switched_menu_items())
                    if (is_post_view_item(id))
                        window->set_menu_enabled(id, true);
            }
        }
    }
    // Redrawn only when the dialog returns nonzero and a post file is loaded.
    if (run_post_symbol_dialog(plot_window_handles().main_window) != 0 && options.post_loaded)
        redraw_plot();
}
