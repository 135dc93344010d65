// The commands of the viewer's menu and toolbar.
#include "common/job_control.h"
#include "common/user_interface.h"
#include "keldana/loader/file_dialog.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/run_settings.h"
#include "keldana/resources/viewer_resources.h"
#include "keldana/topology/surface_file.h"
#include "keldana/viewer/scene_drawing.h"
#include "keldana/viewer/surface_lists.h"
#include "keldana/viewer/viewer_bitmap.h"
#include "keldana/viewer/viewer_dialogs.h"
#include "keldana/viewer/viewer_settings.h"
#include "keldana/viewer/viewer_state.h"
#include "keldana/viewer/viewer_window.h"

#include "common/job_control.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>

// Takes the flag by reference, so every on/off option shares this path: flip the flag, set the
// check mark, redraw.
void StructureViewer::toggle(bool& shown, int id)
{
    shown = !shown;
    set_checked(id, shown);
    redraw();
}

// Checks exactly one of the three style commands when style is one of them. It does not redraw;
// the callers do.
void StructureViewer::set_atom_style(int style)
{
    session().viewer_scene.atom_style = style;
    set_checked(CMD_VIEWER_BALL, style == ATOM_STYLE_BALL);
    set_checked(CMD_VIEWER_COVALENT, style == ATOM_STYLE_COVALENT);
    set_checked(CMD_VIEWER_VAN_DER_WAALS, style == ATOM_STYLE_VAN_DER_WAALS);
}

// Display lists belong to the context, and building them deletes the old ones through GL, so the
// context has to be current for the whole build.
void StructureViewer::rebuild_surfaces()
{
    // Before the view first shows there is no context yet: its set-up
    // compiles the lists then.
    if (!scene_->context())
        return;
    scene_->makeCurrent();
    build_surface_display_lists(session().viewer_scene, scene_->surface_lists());
    scene_->doneCurrent();
}

// A successful read turns the surfaces on; a failed read leaves the flag as it was. The lists are
// rebuilt either way, from whatever the table now holds.
void StructureViewer::read_surfaces()
{
    ViewerSceneState& state = session().viewer_scene;
    if (read_interatomic_surface_file(session().surfaces))
        state.ias_shown = true;
    set_checked(CMD_VIEWER_IAS, state.ias_shown);
    rebuild_surfaces();
    redraw();
}

// The working directory is saved and restored around the dialog, so picking a file here does not
// move it for other dialogs. The path is cleared first so that no earlier dialog's path is taken.
void StructureViewer::save_bitmap()
{
    FileDialogState& dialog = session().settings.file_dialog;
    const std::string working_directory = dialog.working_directory;
    dialog.dialog_path.clear();
    dialog.dialog_mode = "save";
    run_file_dialog("Save BitMap file (*.bmp)", "*.bmp");
    dialog.working_directory = working_directory;
    if (file_dialog_cancelled())
        return;
    // Let the view repaint where the file dialog covered it.
    QCoreApplication::processEvents();
    const std::string path = dialog.dialog_path;
    if (is_bitmap_file_name(path)) {
        // Grabbed after processEvents, so the picture no longer shows the dialog's remains.
        const QImage image = grab_scene();
        std::string error;
        if (!save_viewer_bitmap(image, 0, 0, image.width(), image.height(), path, &error))
            ui().message_box(error, "Error!", MessageButtons::ok, MessageIcon::error);
    } else {
        ui().message_box("Nothing was written: " + path + " is not a Bitmap (*.bmp) file name.", "Error!",
                         MessageButtons::ok, MessageIcon::warning);
    }
    redraw();
}

// choose_colour returns -1 on cancel. A chosen colour is stored in the settings at once.
void StructureViewer::choose_background()
{
    ViewerSceneState& state = session().viewer_scene;
    const int colour = choose_colour(static_cast<int>(state.background_colour), "Background of the structure viewer");
    if (colour == -1)
        return;
    state.background_colour = static_cast<unsigned>(colour);
    write_viewer_background_setting(state.background_colour);
    redraw();
}

void StructureViewer::choose_font()
{
    ViewerSceneState& state = session().viewer_scene;
    // The colour dialog opens at the colour the labels are drawn in.
    unsigned colour = contrasting_label_colour(state.label_colour, state.background_colour);
    // On cancel, the font and the stored label colour stay untouched. On OK, the colour the dialog
    // returns becomes the label colour, even if it started from the contrast-adjusted one.
    if (!choose_viewer_font(state.label_font, colour))
        return;
    state.label_colour = colour;
    write_viewer_font_settings(state);
    redraw();
}

void StructureViewer::handle_command(int id)
{
    run_guarded([this, id] { run_command(id); });
}

void StructureViewer::run_command(int id)
{
    ViewerSceneState& state = session().viewer_scene;
    // View-stepping commands are handled first; when one takes the id, only a redraw follows.
    if (step_viewer_view(state, id)) {
        redraw();
        return;
    }
    switch (id) {
    case CMD_VIEWER_READ_IAS:
        // Reading is skipped while job_in_progress reports a running job.
        if (!job_in_progress())
            read_surfaces();
        break;
    case CMD_VIEWER_SAVE_BITMAP: save_bitmap(); break;
    case CMD_VIEWER_EXIT: close(); break;
    case CMD_VIEWER_AXIS: toggle(state.axis_shown, id); break;
    case CMD_VIEWER_BONDS: toggle(state.bonds_shown, id); break;
    case CMD_VIEWER_ATOMS: toggle(state.atoms_shown, id); break;
    case CMD_VIEWER_ATOM_NUMBERS: toggle(state.atom_numbers_shown, id); break;
    case CMD_VIEWER_ATOM_LABELS: toggle(state.atom_labels_shown, id); break;
    case CMD_VIEWER_PLANE: toggle(state.plane_shown, id); break;
    case CMD_VIEWER_CPS: toggle(state.cps_shown, id); break;
    case CMD_VIEWER_CP_LABELS: toggle(state.cp_type_labels_shown, id); break;
    case CMD_VIEWER_IAS:
        // The check comes before the toggle, so lists are rebuilt only when the surfaces are about
        // to be shown; hiding them keeps the old lists.
        if (!state.ias_shown)
            rebuild_surfaces();
        toggle(state.ias_shown, id);
        break;
    case CMD_VIEWER_IAS_POINTS:
        // Points and triangles are baked into the lists, so each style change recompiles them.
        state.ias_as_points = !state.ias_as_points;
        set_checked(id, state.ias_as_points);
        rebuild_surfaces();
        redraw();
        break;
    case CMD_VIEWER_IAS_SURFACE:
        state.ias_as_surface = !state.ias_as_surface;
        set_checked(id, state.ias_as_surface);
        rebuild_surfaces();
        redraw();
        break;
    // Unlike the other two styles, ball does not switch the atoms on.
    case CMD_VIEWER_BALL:
        set_atom_style(ATOM_STYLE_BALL);
        redraw();
        break;
    case CMD_VIEWER_COVALENT:
    case CMD_VIEWER_VAN_DER_WAALS:
        set_atom_style(id == CMD_VIEWER_COVALENT ? ATOM_STYLE_COVALENT : ATOM_STYLE_VAN_DER_WAALS);
        // These styles draw atoms only (no sticks): the atoms come on with them.
        if (!state.atoms_shown)
            toggle(state.atoms_shown, CMD_VIEWER_ATOMS);
        redraw();
        break;
    case CMD_VIEWER_BACKGROUND: choose_background(); break;
    case CMD_VIEWER_FONT: choose_font(); break;
    case CMD_VIEWER_BOND_PARAMETER:
        // The bond list changes only on OK, but the scene is redrawn either way.
        run_bond_parameter_dialog(this);
        redraw();
        break;
    default: break;
    }
}
