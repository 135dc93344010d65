#include "keldana/shell/line_profile_dialog.h"
#include "keldana/loader/model_revision.h"

#include "common/fortran_format.h"
#include "common/job_control.h"
#include "common/qt/dialog.h"
#include "common/user_interface.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/property_stores.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/properties/line_profile.h"
#include "keldana/resources/command_ids.h"
#include "keldana/resources/map_dialogs.h"
#include "keldana/shell/setting_boxes.h"
#include "keldana/shell/tables/line_profile_table.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr size_t COORDINATE_BOX = 15;
constexpr int DEFAULT_POINT_COUNT = 50;
const QColor ZERO_LINE_COLOUR(255, 85, 255);
constexpr int PROFILE_TICK = 5;  // pixels of a tick mark
constexpr int PROFILE_GAP = 3;   // between a tick and its number

// The plot of the dialog's window, and what the window keeps while it
// lives.  The Dialog lives on the heap and is released only outside its own
// callbacks and never at program exit; the plot goes with its window.
class ProfilePlot : public QWidget {
public:
    explicit ProfilePlot(QWidget* parent) : QWidget(parent) { setObjectName("line_profile_plot"); }

    int plot_first = 0, plot_last = 0;  // the index range drawn; 0 draws nothing
    bool profile_idle = true;           // no profile is being computed
    bool computing = false;             // the loop of "Start" is on the stack

protected:
    void paintEvent(QPaintEvent*) override;
};

// Keeps the plot beside the controls and the property's name up to date.
class DialogWatcher : public QObject {
public:
    DialogWatcher(Dialog& dialog, QObject* parent) : QObject(parent), dialog_(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Dialog& dialog_;
};

// The dialog, open or closed but not yet released; nullptr when there is none.
Dialog* live_profile_dialog()
{
    return find_live_dialog(IDD_LINE_PROFILE);
}

// The plot of the dialog, made with it.
ProfilePlot& plot_of(const Dialog& dialog)
{
    for (QObject* child : dialog.window()->children())
        if (auto* plot = dynamic_cast<ProfilePlot*>(child))
            return *plot;
    std::fputs("Keldana: the line profile dialog lost its plot\n", stderr);
    std::abort();
}
std::function<void(QWidget*)> property_dialog;

int property_code()
{
    return session().selection.property_code;
}

std::string left_adjusted(const std::string& text)
{
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

std::string value_text(double value)
{
    return left_adjusted(format_line("(F15.3)", {value}));
}

// Room for the numbers of both axes in the painter's font: the widest value
// left of the area, the last distance (written from its tick) right of it.
LineProfileMargins profile_margins(const LineProfilePlot& plot, const QFontMetrics& metrics)
{
    LineProfileMargins margins;
    int widest = metrics.horizontalAdvance("0.0");
    for (const std::string& label : plot.value_labels)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(label)));
    margins.left = std::max(margins.left, widest + PROFILE_TICK + PROFILE_GAP);
    margins.right = std::max(margins.right, metrics.horizontalAdvance(QString::fromStdString(plot.labels[4])) + 2);
    margins.top = std::max(margins.top, metrics.height() / 2 + 1);
    margins.bottom = std::max(margins.bottom, PROFILE_TICK + metrics.height() + 1);
    return margins;
}

LineProfilePlot plot_with_room(const QRect& rect, const QFontMetrics& metrics, int first, int last)
{
    const LineProfile& profile = session().line_profile;
    return layout_line_profile_plot(
        profile, first, last, rect.width(), rect.height(),
        profile_margins(layout_line_profile_plot(profile, first, last, rect.width(), rect.height()), metrics));
}

void draw_line_profile_plot(QPainter& painter, const QRect& rect, int first, int last)
{
    painter.fillRect(rect, Qt::white);
    const QFontMetrics metrics = painter.fontMetrics();
    const LineProfilePlot plot = plot_with_room(rect, metrics, first, last);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.left, plot.top, plot.width, plot.height);
    if (!plot.has_curve)
        return;
    // A number ending left of the area, level with its row.
    auto draw_value = [&](int row, const QString& text) {
        const int right = plot.left - PROFILE_TICK - PROFILE_GAP;
        painter.drawText(QRect(0, row - metrics.height() / 2, right, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    };
    if (plot.zero_row >= 0) {
        painter.setPen(QPen(ZERO_LINE_COLOUR, 1, Qt::DotLine));
        painter.drawLine(plot.left, plot.zero_row, plot.left + plot.width, plot.zero_row);
        painter.setPen(Qt::black);
        draw_value(plot.zero_row, "0.0");
    }
    painter.setPen(Qt::black);
    for (int j = 0; j < 5; ++j) {
        const int row = plot.value_row[j];
        painter.drawLine(plot.left - PROFILE_TICK, row, plot.left, row);
        // The zero's label keeps its row: a value next to it gives way.
        if (plot.zero_row < 0 || std::abs(row - plot.zero_row) >= metrics.height())
            draw_value(row, QString::fromStdString(plot.value_labels[j]));
    }
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter.setBrush(QColor(255, 0, 0));
    // Values beyond the Y range lie off the area: the curve stops at the frame.
    painter.save();
    painter.setClipRect(plot.left, plot.top, plot.width + 1, plot.height + 1);
    for (size_t k = 1; k < plot.points.size(); ++k)
        painter.drawLine(plot.points[k - 1][0], plot.points[k - 1][1], plot.points[k][0], plot.points[k][1]);
    for (const auto& p : plot.points)
        painter.drawEllipse(QRect(p[0] - 2, p[1] - 2, 4, 4));
    painter.restore();
    const int bottom = plot.top + plot.height;
    for (int j = 0; j < 5; ++j) {
        painter.drawLine(plot.label_x[j], bottom, plot.label_x[j], bottom + PROFILE_TICK);
        painter.drawText(QPoint(plot.label_x[j], bottom + PROFILE_TICK + metrics.ascent()),
                         QString::fromStdString(plot.labels[j]));
    }
}

}  // namespace

LineProfilePlot drawn_line_profile_plot()
{
    const Dialog* dialog = live_profile_dialog();
    if (!dialog)
        return {};
    const ProfilePlot& plot = plot_of(*dialog);
    return plot_with_room(plot.rect(), QFontMetrics(plot.font()), plot.plot_first, plot.plot_last);
}

namespace {

void ProfilePlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw_line_profile_plot(painter, rect(), plot_first, plot_last);
}

// The plot fills the corner left free by the controls on the right and below.
void place_plot(Dialog& dialog)
{
    QWidget* right = dialog.get_control_widget(IDC_PROFILE_REFRESH);
    QWidget* below = dialog.get_control_widget(IDC_PROFILE_POINT_1);
    if (!right || !below)
        return;
    plot_of(dialog).setGeometry(5, 5, std::max(right->x() - 20, 50), std::max(below->y() - 35, 50));
}

// What the repaint of the dialog shows besides the plot.
void show_property_state(Dialog& dialog)
{
    dialog.set_text(IDC_PROFILE_PROPERTY_NAME, property_label(property_code(), session().selection));
    const bool lattice = property_facts(property_code()).lattice_sum;
    // While a job runs nothing here may change what it reads, nor start
    // another job; the Start of a running profile reads "STOP" and stays.
    const bool job = job_in_progress();
    for (int id : {IDC_PROFILE_CLUSTER_K, IDC_PROFILE_CLUSTER_L, IDC_PROFILE_CLUSTER_M})
        dialog.set_enabled(id, lattice && !job);
    dialog.set_enabled(IDC_PROFILE_PROPERTY, !job);
    dialog.set_enabled(IDC_PROFILE_START, !job || plot_of(dialog).computing);
}

bool DialogWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dialog_.window()) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            place_plot(dialog_);
        if (event->type() == QEvent::Paint || event->type() == QEvent::WindowActivate)
            show_property_state(dialog_);
    }
    return QObject::eventFilter(watched, event);
}

void redraw(Dialog& dialog)
{
    plot_of(dialog).update();
    show_property_state(dialog);
}

int atom_of_item(const std::string& item)
{
    int atom = 0;
    if (!read_record(item.substr(0, std::min<size_t>(3, item.size())), "(I3)", {&atom}))
        return 0;
    return atom >= 1 && atom <= session().model.atoms.atom_count ? atom : 0;
}

void show_atom_of_item(Dialog& dialog, int list, int first_edit)
{
    const int atom = atom_of_item(dialog.get_text(list));
    if (atom == 0)
        return;
    const WorkingAtomSet& atoms = session().model.atoms;
    const double xyz[3] = {atoms.cart_x[atom], atoms.cart_y[atom], atoms.cart_z[atom]};
    for (int k = 0; k < 3; ++k)
        dialog.set_text(first_edit + k, format_line("(F10.5)", {xyz[k]}));
}

void release_closed_dialog()
{
    Dialog* dialog = live_profile_dialog();
    if (!dialog || dialog->is_open() || plot_of(*dialog).computing)
        return;
    delete dialog;
}

void on_close(Dialog& dialog)
{
    plot_of(dialog).profile_idle = true;
    dialog.end(IDC_PROFILE_CLOSE);
    ui().enable_command(CMD_PROPERTY_ALONG_LINE, true);
    // Released once this callback (and a running profile) has returned.
    QTimer::singleShot(0, [] { release_closed_dialog(); });
}

// What "Start" reads, all of it checked before anything changes.
struct ProfileInputs {
    int count = 1;
    Vector3 p1{}, p2{};
    ClusterTranslations translations;
};

bool read_point(Dialog& dialog, int first_edit, Vector3& p)
{
    for (int k = 0; k < 3; ++k)
        if (!read_setting_box(dialog, first_edit + k, Setting::coordinate, p[k], UNREADABLE_BOX_TEXT, COORDINATE_BOX))
            return false;
    return true;
}

// False, after the message naming the box and its limits, when a box is refused.
bool read_profile_inputs(Dialog& dialog, ProfileInputs& in)
{
    if (!read_setting_box(dialog, IDC_PROFILE_COUNT, Setting::profile_points, in.count))
        return false;
    if (!read_point(dialog, IDC_PROFILE_X1, in.p1) || (in.count > 1 && !read_point(dialog, IDC_PROFILE_X1 + 3, in.p2)))
        return false;
    in.translations = session().model.translations;
    const int code = property_code();
    if (in.count > 1 && property_facts(code).lattice_sum) {
        ClusterTranslations& t = in.translations;
        for (auto [id, target] :
             {std::pair{IDC_PROFILE_CLUSTER_K, &t.cluster_k}, std::pair{IDC_PROFILE_CLUSTER_L, &t.cluster_l},
              std::pair{IDC_PROFILE_CLUSTER_M, &t.cluster_m}})
            if (!read_setting_box(dialog, id, Setting::cluster_translation, *target))
                return false;
    }
    return true;
}

void compute_profile(Dialog& dialog, const ProfileInputs& in)
{
    ProfilePlot& state = plot_of(dialog);
    dialog.set_text(IDC_PROFILE_START, "STOP");
    state.profile_idle = false;
    const int code = property_code();
    if (in.count > 1 && property_facts(code).lattice_sum)
        set_lattice_translations(in.translations);

    // What this Start computes from, the boxes read.
    const std::shared_ptr<const JobInput> input = take_job_input();
    LineProfileRun run = start_line_profile(in.p1, in.p2, in.count, code, input->selection, session().line_profile);
    JobReport report;
    add_line_profile_head(report, run);
    write_job_report(report);
    state.plot_first = 1;
    state.plot_last = 0;
    if (in.count > 1) {
        dialog.set_position(IDC_PROFILE_FIRST_UPDOWN, 1);
        dialog.set_position(IDC_PROFILE_LAST_UPDOWN, in.count);
    }
    state.computing = true;
    show_property_state(dialog);
    ui().pump_events();
    while (!state.profile_idle && compute_next_line_profile_point(*input, run, code, session().line_profile)) {
        add_line_profile_row(report, run);
        write_job_report(report);
        const LineProfile& profile = session().line_profile;
        if (live_profile_dialog() == &dialog) {
            dialog.set_text(IDC_PROFILE_Y_MIN, value_text(profile.profile_min));
            dialog.set_text(IDC_PROFILE_Y_MAX, value_text(profile.profile_max));
            state.plot_last = run.next - 1;
            redraw(dialog);
        }
        ui().pump_events();
    }
    state.computing = false;
    if (run.next <= run.count) {  // "STOP" before the last point
        add_line_profile_stopped(report, run);
        write_job_report(report);
    }
    if (dialog.is_open()) {
        state.profile_idle = true;
        dialog.set_text(IDC_PROFILE_START, "Start");
    } else {
        QTimer::singleShot(0, [] { release_closed_dialog(); });  // closed while it ran
    }
}

// The profile is a job: nothing may change what it reads while it runs.
void run_profile(Dialog& dialog, const ProfileInputs& in)
{
    {
        const JobScope job;
        if (!job.started())
            return;
        const JobDialogLock lock(dialog, {IDC_PROFILE_START});  // it reads "STOP" meanwhile
        try {
            compute_profile(dialog, in);
        } catch (...) {
            // A failed profile leaves the window ready for the next one.
            ProfilePlot& state = plot_of(dialog);
            state.computing = false;
            state.profile_idle = true;
            dialog.set_text(IDC_PROFILE_START, "Start");
            throw;
        }
    }
    if (dialog.is_open())
        show_property_state(dialog);
}

void on_start(Dialog& dialog)
{
    ProfilePlot& state = plot_of(dialog);
    if (!state.profile_idle) {  // the button reads "STOP"
        dialog.set_text(IDC_PROFILE_START, "Start");
        state.profile_idle = true;
        redraw(dialog);
        return;
    }
    // The boxes are read before the button turns to "STOP": a refused box
    // leaves it reading "Start", and the next click runs.
    ProfileInputs in;
    if (!read_profile_inputs(dialog, in))
        return;
    run_profile(dialog, in);
}

void on_refresh(Dialog& dialog)
{
    int first = 0, last = 0;
    for (auto [id, value] : {std::pair{IDC_PROFILE_FIRST, &first}, std::pair{IDC_PROFILE_LAST, &last}})
        if (!dialog.get_int(id, *value) || *value < 0 || *value > MAX_PROFILE_POINTS) {
            report_refused_box(dialog, id);
            return;
        }
    plot_of(dialog).plot_first = first;
    plot_of(dialog).plot_last = last;
    double y_min = 0, y_max = 0;
    for (auto [id, value] : {std::pair{IDC_PROFILE_Y_MIN, &y_min}, std::pair{IDC_PROFILE_Y_MAX, &y_max}})
        if (!dialog.get_number(id, *value, COORDINATE_BOX)) {
            report_refused_box(dialog, id);
            redraw(dialog);
            return;
        }
    if (apply_line_profile_ranges(session().line_profile, first, last, y_min, y_max)) {
        dialog.set_text(IDC_PROFILE_Y_MIN, value_text(session().line_profile.profile_min));
        dialog.set_text(IDC_PROFILE_Y_MAX, value_text(session().line_profile.profile_max));
    }
    redraw(dialog);
}

void on_property(Dialog& dialog)
{
    if (job_in_progress())
        return;
    if (property_dialog)
        property_dialog(dialog.window());
    redraw(dialog);
}

void fill_dialog(Dialog& dialog)
{
    ProfilePlot& state = plot_of(dialog);
    state.plot_first = 0;
    state.plot_last = 0;
    dialog.set_range(IDC_PROFILE_COUNT_UPDOWN, 1, MAX_PROFILE_POINTS);
    dialog.set_position(IDC_PROFILE_COUNT_UPDOWN, DEFAULT_POINT_COUNT);
    for (int id : {IDC_PROFILE_FIRST_UPDOWN, IDC_PROFILE_LAST_UPDOWN}) {
        dialog.set_range(id, 1, MAX_PROFILE_POINTS);
        dialog.set_position(id, 0);
    }
    const WorkingAtomSet& atoms = session().model.atoms;
    for (int list : {IDC_PROFILE_POINT_1, IDC_PROFILE_POINT_2}) {
        dialog.clear_items(list);
        for (int n = 1; n <= std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS); ++n)
            if (atoms.subset_mask[n] != 0)
                dialog.add_item(list, format_line("(I3,3X,A8,3X,I3)", {n, atoms.atom_label[n], atoms.subset_mask[n]}));
    }
    const int items = dialog.get_item_count(IDC_PROFILE_POINT_1);
    if (items > 0)
        dialog.set_selected_index(IDC_PROFILE_POINT_1, 0);
    if (items > 1)
        dialog.set_selected_index(IDC_PROFILE_POINT_2, 1);
    show_atom_of_item(dialog, IDC_PROFILE_POINT_1, IDC_PROFILE_X1);
    show_atom_of_item(dialog, IDC_PROFILE_POINT_2, IDC_PROFILE_X1 + 3);
    const ClusterTranslations& t = session().model.translations;
    dialog.set_int(IDC_PROFILE_CLUSTER_K, t.cluster_k);
    dialog.set_int(IDC_PROFILE_CLUSTER_L, t.cluster_l);
    dialog.set_int(IDC_PROFILE_CLUSTER_M, t.cluster_m);
    state.profile_idle = true;
    show_property_state(dialog);

    dialog.set_callback(IDC_PROFILE_POINT_1, [](Dialog& d, int, ControlEvent) {
        show_atom_of_item(d, IDC_PROFILE_POINT_1, IDC_PROFILE_X1);
    });
    dialog.set_callback(IDC_PROFILE_POINT_2, [](Dialog& d, int, ControlEvent) {
        show_atom_of_item(d, IDC_PROFILE_POINT_2, IDC_PROFILE_X1 + 3);
    });
    dialog.set_callback(IDC_PROFILE_START, [](Dialog& d, int, ControlEvent) { on_start(d); });
    dialog.set_callback(IDC_PROFILE_REFRESH, [](Dialog& d, int, ControlEvent) { on_refresh(d); });
    dialog.set_callback(IDC_PROFILE_PROPERTY, [](Dialog& d, int, ControlEvent) { on_property(d); });
    dialog.set_callback(IDC_PROFILE_CLOSE, [](Dialog& d, int, ControlEvent) { on_close(d); });
}

}  // namespace

void set_line_profile_property_dialog(std::function<void(QWidget* owner)> run)
{
    property_dialog = std::move(run);
}

void set_line_profile_job_state(bool)
{
    if (Dialog* open = line_profile_dialog())
        show_property_state(*open);
}

Dialog* line_profile_dialog()
{
    Dialog* dialog = live_profile_dialog();
    return dialog && dialog->is_open() ? dialog : nullptr;
}

void open_line_profile_dialog(QWidget*)
{
    if (Dialog* open = line_profile_dialog()) {
        open->window()->raise();
        open->window()->activateWindow();
        return;
    }
    release_closed_dialog();
    if (live_profile_dialog())
        return;  // a closed dialog whose profile loop is still unwinding
    // Without owner, as the main window keeps working beside it.
    Dialog& dialog = *new Dialog(line_profile_dialog_resource());
    ui().enable_command(CMD_PROPERTY_ALONG_LINE, false);
    auto* plot = new ProfilePlot(dialog.window());
    dialog.window()->installEventFilter(new DialogWatcher(dialog, plot));
    fill_dialog(dialog);
    dialog.show_modeless();
    place_plot(dialog);
    plot->show();
}
