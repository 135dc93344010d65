// The structure viewer window "Structure Viewer": its own menu and toolbar
// over an OpenGL view of the scene, opened by the main window's command
// "Structure" and kept apart from it, so the main window stays usable.
#pragma once

#include "keldana/viewer/surface_lists.h"

#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QWidget>

#include <cstddef>
#include <map>

class QAction;
class QImage;
class QMenuBar;
class QToolBar;
class StructureViewer;

// The OpenGL view: fixed-function drawing needs a compatibility context.
QSurfaceFormat viewer_surface_format();

// Whether an OpenGL context can be made on this display: tried before the
// viewer shows a GL view, which cannot run without one.
bool viewer_opengl_available();

// The open viewer window (one at a time), nullptr while the viewer is closed.
StructureViewer* open_structure_viewer();

// Command "Structure" (30093): brings an open viewer to the front, or opens
// one; a display without OpenGL is reported and nothing opens.
void run_structure_viewer(QWidget* owner);
// Where the viewer opens: centred on the main window (owner's window), inside
// the screen; centred on the screen when there is no main window shown.
void place_viewer(QWidget& viewer, const QWidget* owner);

// Redraws the open viewer, if any (after a search, a cluster rebuild or an
// integration changed what it shows).
void redraw_open_viewer();

// After another model was loaded: the open viewer, if any, shows it at once
// as it shows a model when it opens, in front of the main window.
void show_new_model_in_open_viewer();

// Greys the open viewer's "Read IAS..." while a job runs (it replaces the
// surfaces a basin job reads).
void update_open_viewer_commands();

class ViewerScene : public QOpenGLWidget {
public:
    explicit ViewerScene(StructureViewer* viewer);
    ~ViewerScene() override;

    // The surfaces' lists of this view's context.
    SurfaceDisplayLists& surface_lists() { return surface_lists_; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    StructureViewer* viewer_;
    SurfaceDisplayLists surface_lists_;
};

class StructureViewer : public QWidget {
public:
    explicit StructureViewer(QWidget* owner);
    ~StructureViewer() override;

    // Runs one command of the viewer's menu or toolbar.
    void handle_command(int id);

    QAction* menu_action(int id) const;
    QAction* toolbar_action(int id) const;
    QMenuBar* menu_bar() const { return menu_bar_; }
    QToolBar* toolbar() const { return toolbar_; }
    ViewerScene* scene() const { return scene_; }

    void redraw();
    // The picture of the scene, as "Save BitMap" writes it.
    QImage grab_scene();
    // Run at every paint: "Read IAS..." is greyed while a progress dialog is open.
    void update_read_ias_state();
    // Run at every paint: at the first one after opening, and whenever the
    // structure changed (another model, a new cluster), the view is fitted
    // to the structure with its labels (label_pixels high).
    void fit_view_if_needed(int width, int height, double label_pixels);
    // Shows the current model as at opening (another model was loaded).
    void show_new_model();
    // From opening until the first scene is on the screen (building it may
    // take seconds, with nothing else to see) the cursor waits and the view
    // says that the scene is being drawn.  True while that first frame, the
    // notice, is still to be painted; the paint of the notice asks for the
    // scene at once, and the scene's paint ends the wait.
    bool notice_pending() const { return notice_pending_; }
    void notice_painted();
    void scene_painted();
    // False once the window was closed (it is deleted later).
    bool is_open() const { return open_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void run_command(int id);
    void create_menu();
    void create_toolbar();
    void set_checked(int id, bool checked);
    // Every menu check mark and toolbar button as the scene's switches are.
    void show_switches();
    void toggle(bool& shown, int id);
    void set_atom_style(int style);
    void rebuild_surfaces();
    void read_surfaces();
    void save_bitmap();
    void choose_background();
    void choose_font();
    void set_initial_state();
    void end_wait();

    QMenuBar* menu_bar_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    ViewerScene* scene_ = nullptr;
    std::map<int, QAction*> menu_actions_;
    std::map<int, QAction*> toolbar_actions_;
    bool fit_pending_ = true;
    bool notice_pending_ = true;
    bool cursor_waiting_ = false;
    bool open_ = true;
    std::size_t fitted_structure_ = 0;  // fingerprint of the structure last fitted
    // The window, label size and transform of the last fit.
    struct FittedView {
        int width = 0, height = 0;
        double label_pixels = 0;
        float shift_x = 0, shift_y = 0, zoom = 0, rot_x = 0, rot_y = 0, rot_z = 0;
    };
    FittedView fitted_;
};
