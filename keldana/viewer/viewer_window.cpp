#include "keldana/viewer/viewer_window.h"

#include "common/job_control.h"
#include "common/qt/qt_user_interface.h"
#include "common/qt/settings_store.h"
#include "common/user_interface.h"
#include "keldana/loader/session.h"
#include "keldana/resources/command_ids.h"
#include "keldana/resources/viewer_resources.h"
#include "keldana/viewer/bond_list.h"
#include "keldana/viewer/scene_drawing.h"
#include "keldana/viewer/surface_lists.h"
#include "keldana/viewer/viewer_dialogs.h"
#include "keldana/viewer/viewer_settings.h"
#include "keldana/viewer/viewer_state.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double LABEL_DEPTH_MARGIN = 1e-5;

ViewerMouseKeys keys_of(const QMouseEvent* event)
{
    ViewerMouseKeys keys;
    keys.left = (event->buttons() & Qt::LeftButton) != 0;
    keys.right = (event->buttons() & Qt::RightButton) != 0;
    keys.control = (event->modifiers() & Qt::ControlModifier) != 0;
    keys.shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    return keys;
}

// The labels' font at pixel_height device pixels, through the one path
// that every stored font takes.
QFont label_font_of(const ViewerLabelFont& font, double pixel_height)
{
    QFont qfont = font_from_choice(font_choice_of(font));
    qfont.setPixelSize(std::clamp(static_cast<int>(std::lround(pixel_height)), 1, MAX_FONT_PIXELS));
    return qfont;
}

// The labels as an image of the framebuffer's size: each text lies in a
// plane facing the eye, so the scene hides those of its pixels where it is
// nearer than the text's depth.
QImage paint_labels(const std::vector<SceneLabel>& labels, const QFont& qfont, int width, int height)
{
    std::vector<float> scene_depth(static_cast<size_t>(width) * height, 1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, scene_depth.data());
    QImage overlay(width, height, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::transparent);
    for (const SceneLabel& label : labels) {
        const QString words = QString::fromStdString(label.text);
        const QPoint start(static_cast<int>(std::lround(label.x)), static_cast<int>(std::lround(height - label.y)));
        const QRect drawn = QFontMetrics(qfont)
                                .boundingRect(words)
                                .translated(start)
                                .adjusted(-2, -2, 2, 2)
                                .intersected(overlay.rect());
        if (drawn.isEmpty())
            continue;
        QImage text(drawn.size(), QImage::Format_ARGB32_Premultiplied);
        text.fill(Qt::transparent);
        {
            QPainter painter(&text);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setFont(qfont);
            painter.setPen(QColor::fromRgbF(label.red, label.green, label.blue));
            painter.drawText(start - drawn.topLeft(), words);
        }
        for (int row = 0; row < drawn.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(text.scanLine(row));
            const float* scene_row =
                scene_depth.data() + static_cast<size_t>(height - 1 - (drawn.top() + row)) * width + drawn.left();
            for (int column = 0; column < drawn.width(); ++column)
                if (scene_row[column] < label.depth - LABEL_DEPTH_MARGIN)
                    line[column] = 0;
        }
        QPainter(&overlay).drawImage(drawn.topLeft(), text);
    }
    return overlay;
}

}  // namespace

QSurfaceFormat viewer_surface_format()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    return format;
}

bool viewer_opengl_available()
{
    // These platforms make GL contexts (given a display) but their windows
    // have no GL surface: a GL widget on them ends the program.
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        return false;
    QOpenGLContext context;
    context.setFormat(viewer_surface_format());
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    context.doneCurrent();
    return true;
}

namespace {

void bring_to_front(StructureViewer& viewer)
{
    if (viewer.isMinimized())
        viewer.showNormal();
    viewer.raise();
    viewer.activateWindow();
}

}  // namespace

StructureViewer* open_structure_viewer()
{
    StructureViewer* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* viewer = dynamic_cast<StructureViewer*>(widget); viewer && viewer->is_open())
            found = viewer;
    return found;
}

void run_structure_viewer(QWidget* owner)
{
    if (StructureViewer* open = open_structure_viewer()) {
        bring_to_front(*open);
        return;
    }
    // Showing a GL view without a context ends the program: say so instead.
    if (!viewer_opengl_available()) {
        ui().message_box("OpenGL is not available on this display: the structure viewer cannot be shown.", "Error",
                         MessageButtons::ok, MessageIcon::error);
        return;
    }
    auto* viewer = new StructureViewer(owner);
    place_viewer(*viewer, owner);
    viewer->show();
}

void place_viewer(QWidget& viewer, const QWidget* owner)
{
    const QWidget* main = owner ? owner->window() : nullptr;
    QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Over the middle of the main window's working area, clear of its menu
    // and toolbar; the whole window on the screen.
    QRect frame(QPoint(0, 0), viewer.size());
    frame.moveCenter(main && main->isVisible() ? main->geometry().center() : available.center());
    auto within = [](int start, int length, int low, int high) {
        return std::clamp(start, low, std::max(low, high - length + 1));
    };
    frame.moveTo(within(frame.left(), frame.width(), available.left(), available.right()),
                 within(frame.top(), frame.height(), available.top(), available.bottom()));
    viewer.move(frame.topLeft());
}

void redraw_open_viewer()
{
    if (StructureViewer* viewer = open_structure_viewer())
        viewer->redraw();
}

void show_new_model_in_open_viewer()
{
    // The file dialog's close hands the front to the main window, which,
    // maximised, would hide the viewer showing the model just opened.
    if (StructureViewer* viewer = open_structure_viewer()) {
        viewer->show_new_model();
        bring_to_front(*viewer);
    }
}

void update_open_viewer_commands()
{
    if (StructureViewer* viewer = open_structure_viewer())
        viewer->update_read_ias_state();
}

ViewerScene::ViewerScene(StructureViewer* viewer) : QOpenGLWidget(viewer), viewer_(viewer)
{
    setFormat(viewer_surface_format());
    setMinimumSize(100, 100);
}

ViewerScene::~ViewerScene()
{
    if (context()) {
        makeCurrent();
        delete_surface_display_lists(surface_lists_);
        doneCurrent();
    } else {
        forget_surface_display_lists(surface_lists_);
    }
}

void ViewerScene::initializeGL()
{
    // Lists of an earlier context are gone with it.
    forget_surface_display_lists(surface_lists_);
    const ViewerSceneState& state = session().viewer_scene;
    if (state.ias_shown)
        build_surface_display_lists(state, surface_lists_);
}

double viewer_label_pixels(const ViewerLabelFont& font)
{
    if (font.height != 0)
        return std::min(std::abs(static_cast<double>(font.height)), static_cast<double>(MAX_FONT_PIXELS));
    return QFontInfo(font_from_choice(font_choice_of(font))).pixelSize();
}

// The words the view shows while its first scene is built.
constexpr const char* DRAWING_NOTICE = "Drawing the structure...";

void ViewerScene::paintGL()
{
    const double ratio = devicePixelRatioF();
    const int width_pixels = static_cast<int>(std::lround(width() * ratio));
    const int height_pixels = static_cast<int>(std::lround(height() * ratio));
    const ViewerSceneState& shown = session().viewer_scene;
    if (viewer_->notice_pending()) {
        // A cheap first frame in the scene's background, so the window is
        // not left blank while the scene itself is built.
        float red = 0, green = 0, blue = 0;
        convert_colour_to_rgb(shown.background_colour, blue, green, red);  // a COLORREF: red in the low byte
        glClearColor(red, green, blue, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        QPainter painter(this);
        painter.setPen(red + green + blue > 1.5f ? Qt::black : Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, DRAWING_NOTICE);
        painter.end();
        viewer_->notice_painted();
        return;
    }
    // The label painter resets the GL state after each frame, so the
    // lighting is set up again at every paint, under the eye's frame.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    set_up_viewer_lighting();
    set_viewer_projection(width_pixels, height_pixels);
    const ViewerSceneState& state = session().viewer_scene;
    // The labels keep the chosen size on the screen whatever the zoom.
    const double label_pixels = viewer_label_pixels(state.label_font) * ratio;
    viewer_->fit_view_if_needed(width_pixels, height_pixels, label_pixels);
    const std::vector<SceneLabel> labels = draw_structure_scene(state, surface_lists_);
    if (!labels.empty()) {
        QImage overlay =
            paint_labels(labels, label_font_of(state.label_font, label_pixels), width_pixels, height_pixels);
        overlay.setDevicePixelRatio(ratio);
        QPainter(this).drawImage(QPointF(0, 0), overlay);
    }
    viewer_->update_read_ias_state();
    viewer_->scene_painted();
}

void ViewerScene::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const QPoint position = event->position().toPoint();
    press_viewer_mouse(session().viewer_scene, event->button() == Qt::LeftButton, keys_of(event), position.x(),
                       position.y());
}

void ViewerScene::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        release_viewer_mouse(session().viewer_scene);
}

void ViewerScene::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (move_viewer_mouse(session().viewer_scene, keys_of(event), position.x(), position.y()))
        update();
}

StructureViewer::StructureViewer(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("structure_viewer");
    setWindowTitle("Structure Viewer");
    setWindowIcon(viewer_window_icon());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menu_bar_ = new QMenuBar(this);
    layout->setMenuBar(menu_bar_);
    create_menu();
    create_toolbar();
    layout->addWidget(toolbar_);
    scene_ = new ViewerScene(this);
    layout->addWidget(scene_, 1);
    // Wide enough for the whole toolbar: no button hidden behind its overflow.
    resize(std::max(560, toolbar_->sizeHint().width()), 560);
    set_initial_state();
    // Making the window's OpenGL context and the first scene can take
    // seconds: the cursor says so from the click on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    cursor_waiting_ = true;
}

StructureViewer::~StructureViewer()
{
    open_ = false;
    end_wait();
}

void StructureViewer::notice_painted()
{
    notice_pending_ = false;
    QTimer::singleShot(0, scene_, [scene = scene_] { scene->update(); });
}

void StructureViewer::scene_painted()
{
    notice_pending_ = false;
    end_wait();
}

void StructureViewer::end_wait()
{
    if (!cursor_waiting_)
        return;
    cursor_waiting_ = false;
    QGuiApplication::restoreOverrideCursor();
}

void StructureViewer::create_menu()
{
    for (const MenuResource& menu_resource : viewer_menu_resource()) {
        QMenu* menu = menu_bar_->addMenu(QString::fromUtf8(menu_resource.title));
        for (const MenuItemResource& item : menu_resource.items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            action->setEnabled(!item.greyed);
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { handle_command(id); });
            menu_actions_[id] = action;
        }
    }
    // Every item but the plain commands carries a check mark.
    for (int id : {CMD_VIEWER_AXIS, CMD_VIEWER_BONDS, CMD_VIEWER_ATOMS, CMD_VIEWER_ATOM_NUMBERS, CMD_VIEWER_ATOM_LABELS,
                   CMD_VIEWER_PLANE, CMD_VIEWER_CPS, CMD_VIEWER_CP_LABELS, CMD_VIEWER_IAS, CMD_VIEWER_IAS_POINTS,
                   CMD_VIEWER_IAS_SURFACE, CMD_VIEWER_BALL, CMD_VIEWER_COVALENT, CMD_VIEWER_VAN_DER_WAALS})
        menu_actions_.at(id)->setCheckable(true);
}

void StructureViewer::create_toolbar()
{
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName("viewer_toolbar");
    toolbar_->setIconSize(QSize(VIEWER_TOOLBAR_IMAGE_SIZE, VIEWER_TOOLBAR_IMAGE_SIZE));
    for (const ViewerToolbarButton& button : viewer_toolbar_resource()) {
        if (button.style == ViewerButtonStyle::separator) {
            toolbar_->addSeparator();
            continue;
        }
        QAction* action = toolbar_->addAction(viewer_toolbar_icon(button.image), QString::fromUtf8(button.tip));
        action->setCheckable(button.style != ViewerButtonStyle::button);
        const int id = button.command;
        connect(action, &QAction::triggered, this, [this, id] { handle_command(id); });
        toolbar_actions_[id] = action;
    }
}

QAction* StructureViewer::menu_action(int id) const
{
    auto it = menu_actions_.find(id);
    return it == menu_actions_.end() ? nullptr : it->second;
}

QAction* StructureViewer::toolbar_action(int id) const
{
    auto it = toolbar_actions_.find(id);
    return it == toolbar_actions_.end() ? nullptr : it->second;
}

void StructureViewer::set_checked(int id, bool checked)
{
    if (QAction* action = menu_action(id))
        action->setChecked(checked);
    if (QAction* action = toolbar_action(id))
        action->setChecked(checked);
}

void StructureViewer::set_initial_state()
{
    ViewerSceneState& state = session().viewer_scene;
    read_viewer_settings(state);
    state.mouse_x = state.mouse_y = state.mouse_z = 0;
    state.drag_mode = DRAG_NONE;
    state.axis_shown = state.atoms_shown = state.bonds_shown = state.plane_shown = false;
    state.atom_labels_shown = state.atom_numbers_shown = state.cps_shown = state.cp_type_labels_shown = false;
    state.ias_shown = state.ias_as_points = false;
    state.ias_as_surface = true;

    const WorkingAtomSet& atoms = session().model.atoms;
    const int bond_count = current_bond_list().bond_count;
    if (atoms.atom_count > 0 || bond_count > 0) {
        set_atom_style(ATOM_STYLE_BALL);
        if (bond_count >= 1)
            state.bonds_shown = true;
        else if (atoms.atom_count > 0)
            state.atoms_shown = true;
    }
    show_switches();
    fit_pending_ = true;
}

void StructureViewer::show_switches()
{
    const ViewerSceneState& state = session().viewer_scene;
    const std::pair<int, bool> switches[] = {
        {CMD_VIEWER_AXIS, state.axis_shown},
        {CMD_VIEWER_BONDS, state.bonds_shown},
        {CMD_VIEWER_ATOMS, state.atoms_shown},
        {CMD_VIEWER_ATOM_NUMBERS, state.atom_numbers_shown},
        {CMD_VIEWER_ATOM_LABELS, state.atom_labels_shown},
        {CMD_VIEWER_PLANE, state.plane_shown},
        {CMD_VIEWER_CPS, state.cps_shown},
        {CMD_VIEWER_CP_LABELS, state.cp_type_labels_shown},
        {CMD_VIEWER_IAS, state.ias_shown},
        {CMD_VIEWER_IAS_POINTS, state.ias_as_points},
        {CMD_VIEWER_IAS_SURFACE, state.ias_as_surface},
    };
    for (const auto& [id, shown] : switches)
        set_checked(id, shown);
}

namespace {

// What tells one structure from another: its atoms, labels and positions.
std::size_t structure_fingerprint(const WorkingAtomSet& atoms)
{
    const int n = std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS);
    std::string bytes = std::to_string(n);
    for (int i = 1; i <= n; ++i) {
        bytes.append(atoms.atom_label[i].data(), atoms.atom_label[i].size());
        for (double v : {atoms.cart_x[i], atoms.cart_y[i], atoms.cart_z[i]})
            bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return std::hash<std::string>{}(bytes);
}

// How far each atom reaches in the view: its sphere, and its label (atom
// label and number, beside the atom, upright), the label's pixels taken at
// scene_per_pixel.
std::vector<AtomReach> atom_reaches(const StructureModel& model, const ViewerSceneState& state,
                                    const QFontMetricsF& metrics, double scene_per_pixel)
{
    const WorkingAtomSet& atoms = model.atoms;
    const int n = std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS);
    std::vector<AtomReach> reach(static_cast<size_t>(n) + 1);
    const int style = state.atom_style == 0 ? ATOM_STYLE_BALL : state.atom_style;
    for (int i = 1; i <= n; ++i) {
        AtomReach& a = reach[static_cast<size_t>(i)];
        a.radius = viewer_atom_radius(model, i, style);
        std::string text(atoms.atom_label[i].data(), 6);
        text.erase(text.find_last_not_of(' ') + 1);
        text += std::to_string(i);
        const double width = scene_per_pixel * metrics.horizontalAdvance(QString::fromStdString(text));
        // Beside the sphere, or 0.2 off the centre when the atoms are hidden.
        a.label_right = std::max(a.radius + 0.05, 0.2) + width;
        a.label_top = scene_per_pixel * metrics.ascent();
    }
    return reach;
}

}  // namespace

void StructureViewer::fit_view_if_needed(int width, int height, double label_pixels)
{
    const StructureModel& model = session().model;
    const std::size_t fingerprint = structure_fingerprint(model.atoms);
    ViewerSceneState& state = session().viewer_scene;
    // The first view follows the window's size until the user moves the
    // scene.  A new label font never moves it: the molecule keeps its scale
    // and the labels take their new size around it.
    const FittedView now{width,      height,      label_pixels, state.shift_x, state.shift_y,
                         state.zoom, state.rot_x, state.rot_y,  state.rot_z};
    const bool untouched = now.shift_x == fitted_.shift_x && now.shift_y == fitted_.shift_y &&
                           now.zoom == fitted_.zoom && now.rot_x == fitted_.rot_x && now.rot_y == fitted_.rot_y &&
                           now.rot_z == fitted_.rot_z;
    const bool resized = now.width != fitted_.width || now.height != fitted_.height;
    if (!fit_pending_ && fingerprint == fitted_structure_ && !(untouched && resized))
        return;
    // The labels keep their size in pixels: the view is fitted to the
    // spheres first, then again with the labels at the scale of the view
    // before, until the eye stays put (each fit moves it back, never nearer).
    const QFontMetricsF metrics(label_font_of(state.label_font, label_pixels));
    fit_viewer_scene(state, model.atoms, atom_reaches(model, state, metrics, 0.0), width, height);
    constexpr double TAN_HALF_FIELD = 0.46630765815499858;  // tan 25 degrees
    constexpr double EYE_DISTANCE = 10.0;
    constexpr int MOST_FITS = 20;
    for (int fit = 0; fit < MOST_FITS; ++fit) {
        const float before = state.zoom;
        // Scene units a pixel spans at the centre's depth.
        const double scene_per_pixel =
            2.0 * (EYE_DISTANCE - state.zoom) * TAN_HALF_FIELD / std::max({width, height, 1});
        fit_viewer_scene(state, model.atoms, atom_reaches(model, state, metrics, scene_per_pixel), width, height);
        if (std::abs(state.zoom - before) < 1e-3f)
            break;
    }
    fit_pending_ = false;
    fitted_structure_ = fingerprint;
    fitted_ = {width,      height,      label_pixels, state.shift_x, state.shift_y,
               state.zoom, state.rot_x, state.rot_y,  state.rot_z};
}

void StructureViewer::redraw()
{
    scene_->update();
}

void StructureViewer::show_new_model()
{
    set_initial_state();
    rebuild_surfaces();
    redraw();
}

QImage StructureViewer::grab_scene()
{
    notice_pending_ = false;  // a picture of the scene, not of the notice
    return scene_->grabFramebuffer();
}

void StructureViewer::update_read_ias_state()
{
    if (QAction* action = menu_action(CMD_VIEWER_READ_IAS))
        action->setEnabled(!job_control().progress_open && !job_in_progress());
}

void StructureViewer::closeEvent(QCloseEvent* event)
{
    end_wait();
    open_ = false;
    ui().enable_command(CMD_STRUCTURE_VIEWER, true);
    event->accept();
}
