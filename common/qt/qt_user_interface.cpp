#include "common/qt/qt_user_interface.h"

#include "common/qt/settings_store.h"

#include "common/job_control.h"
#include "common/scripted_ui.h"
#include "common/worker_pool.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

ScopedWaitCursor::ScopedWaitCursor()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}
ScopedWaitCursor::~ScopedWaitCursor()
{
    QApplication::restoreOverrideCursor();
}

namespace {

const char* const CANCEL_QUESTION = "NOW JOB WILL BE TERMINATED!  CONTINUE TERMINATION?";

// Qt dialogs open over whatever the user is working in.
QWidget* dialog_parent()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

std::string trim_blanks(const std::string& text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

double screen_dpi()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

}  // namespace

ProgressKeeper::ProgressKeeper(QWidget* progress) : progress_(progress)
{
    // A modal window open when the job starts is the one that started it.
    starting_modal_ = QApplication::activeModalWidget();
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { keep_above(QApplication::activeWindow()); });
}

ProgressKeeper::~ProgressKeeper()
{
    qApp->removeEventFilter(this);
}

bool ProgressKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType())
        keep_above(static_cast<QWidget*>(watched));
    return false;
}

void ProgressKeeper::keep_above(QWidget* activated)
{
    if (!progress_ || !activated || !activated->isWindow() || !progress_->isVisible())
        return;
    // The progress dialog's own questions stay above it, and so does a modal
    // window opened during the job (a message, the About box).
    for (QWidget* w = activated; w; w = w->parentWidget())
        if (w == progress_)
            return;
    if (activated->isModal() && activated != starting_modal_)
        return;
    // After the window manager has raised the window that was clicked.
    QTimer::singleShot(0, progress_, [progress = progress_] {
        if (progress && progress->isVisible())
            progress->raise();
    });
}

const DialogResource& progress_dialog_resource()
{
    static const DialogResource resource{
        PROGRESS_DIALOG_ID,
        "Keldana - Progress",
        200,
        116,
        {
            // Two lines: the longer job titles wrap.
            {PROGRESS_TITLE_ID, ControlKind::static_text, "", 10, 6, 180, 20},
            {PROGRESS_BAR_ID, ControlKind::progress_bar, "", 10, 30, 180, 10},
            {PROGRESS_PERCENT_ID, ControlKind::static_text, "0", 84, 44, 16, 9},
            {CONTROL_STATIC_ID, ControlKind::static_text, "%", 101, 44, 10, 9},
            {PROGRESS_FIRST_LINE_ID, ControlKind::static_text, "", 10, 56, 180, 10},
            {PROGRESS_FIRST_LINE_ID + 1, ControlKind::static_text, "", 10, 67, 180, 10},
            {PROGRESS_FIRST_LINE_ID + 2, ControlKind::static_text, "", 10, 78, 180, 10},
            {2, ControlKind::button, "Cancel", 75, 95, 50, 14},
        },
    };
    return resource;
}

std::string convert_file_pattern(const std::string& windows_pattern)
{
    std::string result;
    std::size_t start = 0;
    while (start <= windows_pattern.size()) {
        std::size_t end = windows_pattern.find(';', start);
        if (end == std::string::npos)
            end = windows_pattern.size();
        std::string one = trim_blanks(windows_pattern.substr(start, end - start));
        if (one == "*.*")
            one = "*";  // on Windows "*.*" also matches names without a dot
        if (!one.empty())
            result += (result.empty() ? "" : " ") + one;
        start = end + 1;
    }
    return result.empty() ? "*" : result;
}

std::string make_file_dialog_filter(const FileDialogRequest& request)
{
    std::string filter = request.description + " (" + convert_file_pattern(request.pattern) + ")";
    for (const FileFilter& more : request.more_filters)
        filter += ";;" + more.description + " (" + convert_file_pattern(more.pattern) + ")";
    if (request.all_files)
        filter += ";;All files (*.*) (*)";
    return filter;
}

InitialFile split_initial_file(const std::string& initial_dir, const std::string& initial_name)
{
    const std::size_t slash = initial_name.find_last_of('/');
    if (slash == std::string::npos)
        return {initial_dir, initial_name};
    // A proposed name with a folder opens in that folder, as long as it exists.
    QFileInfo info(QDir(QString::fromStdString(initial_dir)), QString::fromStdString(initial_name));
    const std::string folder = info.absolutePath().toStdString();
    return {QDir(info.absolutePath()).exists() ? folder : initial_dir, initial_name.substr(slash + 1)};
}

QColor colour_from_colorref(unsigned colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

unsigned colorref_from_colour(const QColor& colour)
{
    return static_cast<unsigned>(colour.red()) | (static_cast<unsigned>(colour.green()) << 8) |
           (static_cast<unsigned>(colour.blue()) << 16);
}

QFont font_from_choice(const FontChoice& choice)
{
    QFont font;
    // A face the system lacks takes the stand-in the font configuration
    // names for it ("Courier New": a Courier of the same widths), not a
    // generic face of its kind (whose zero may carry a dot).  The hint is
    // set, not left to the device: a painter on a widget would otherwise
    // take the widget's sans-serif hint and match another face than the
    // same font painted into an image.
    if (!choice.face_name.empty())
        font.setFamily(QString::fromStdString(choice.face_name));
    font.setStyleHint(QFont::AnyStyle);
    // Either sign: the magnitude is taken as the character height in pixels.
    if (choice.height != 0)
        font.setPixelSize(static_cast<int>(std::min<long long>(std::llabs(choice.height), MAX_FONT_PIXELS)));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(choice.weight == 0 ? 400 : choice.weight, 1, 1000)));
    font.setItalic(choice.italic);
    font.setUnderline(choice.underline);
    font.setStrikeOut(choice.strike_out);
    if (!choice.style_name.empty())
        font.setStyleName(QString::fromStdString(choice.style_name));
    return font;
}

FontChoice choice_from_font(const QFont& font, unsigned colour)
{
    FontChoice choice;
    choice.face_name = font.family().toStdString();
    choice.style_name = font.styleName().toStdString();
    int pixels = font.pixelSize();
    if (pixels <= 0)
        pixels = static_cast<int>(std::lround(font.pointSizeF() * screen_dpi() / 72.0));
    choice.height = -pixels;
    choice.width = 0;
    choice.weight = font.weight();
    choice.italic = font.italic();
    choice.underline = font.underline();
    choice.strike_out = font.strikeOut();
    choice.colour = colour;
    return choice;
}

QFont font_as_drawn(const FontChoice& choice)
{
    const QFont wanted = font_from_choice(choice);
    const QFontInfo drawn(wanted);
    QFont font = wanted;
    font.setFamily(drawn.family());
    font.setStyleHint(QFont::AnyStyle);
    // The dialog speaks points: the height in pixels at the screen's
    // resolution, as choice_from_font turns it back.
    const double pixels = choice.height != 0 ? static_cast<double>(wanted.pixelSize()) : drawn.pixelSize();
    font.setPointSizeF(std::max(pixels * 72.0 / screen_dpi(), 1.0));
    const QStringList styles = QFontDatabase::styles(drawn.family());
    if (!choice.style_name.empty() && styles.contains(QString::fromStdString(choice.style_name)))
        font.setStyleName(QString::fromStdString(choice.style_name));
    else if (styles.contains(drawn.styleName()))
        font.setStyleName(drawn.styleName());
    else
        font = with_matching_style(font);
    return font;
}

QtUserInterface::QtUserInterface() = default;

QtUserInterface::~QtUserInterface()
{
    close_progress();
}

void QtUserInterface::set_script(ScriptedAnswers* script)
{
    script_ = script;
}
ScriptedAnswers* QtUserInterface::get_script() const
{
    return script_;
}
Dialog* QtUserInterface::get_progress_dialog() const
{
    return progress_.get();
}

MessageAnswer QtUserInterface::message_box(const std::string& text, const std::string& caption, MessageButtons buttons,
                                           MessageIcon icon)
{
    if (script_)
        return script_->answer_message(text, caption, buttons, icon);

    QMessageBox::Icon qt_icon = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::none: qt_icon = QMessageBox::NoIcon; break;
    case MessageIcon::information: qt_icon = QMessageBox::Information; break;
    case MessageIcon::warning: qt_icon = QMessageBox::Warning; break;
    case MessageIcon::error: qt_icon = QMessageBox::Critical; break;
    case MessageIcon::question: qt_icon = QMessageBox::Question; break;
    }
    QMessageBox::StandardButtons qt_buttons = QMessageBox::Ok;
    QMessageBox::StandardButton first = QMessageBox::Ok;
    MessageAnswer unanswered = MessageAnswer::ok;  // box closed without a button
    switch (buttons) {
    case MessageButtons::ok: break;
    case MessageButtons::ok_cancel:
        qt_buttons = QMessageBox::Ok | QMessageBox::Cancel;
        unanswered = MessageAnswer::cancel;
        break;
    case MessageButtons::yes_no:
        qt_buttons = QMessageBox::Yes | QMessageBox::No;
        first = QMessageBox::Yes;
        unanswered = MessageAnswer::no;
        break;
    case MessageButtons::yes_no_cancel:
        qt_buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        first = QMessageBox::Yes;
        unanswered = MessageAnswer::cancel;
        break;
    }
    QMessageBox box(qt_icon, QString::fromStdString(caption), QString::fromStdString(text), qt_buttons,
                    question_owner_ ? question_owner_ : dialog_parent());
    box.setDefaultButton(first);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return MessageAnswer::ok;
    case QMessageBox::Cancel: return MessageAnswer::cancel;
    case QMessageBox::Yes: return MessageAnswer::yes;
    case QMessageBox::No: return MessageAnswer::no;
    default: return unanswered;
    }
}

namespace {

// A file dialog that brings its state up to the chosen type just before it
// takes the typed name, however the type was chosen.
class FileDialogFollowingItsType : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    std::function<void()> before_accept;

    void accept() override
    {
        if (before_accept)
            before_accept();
        const QString folder = directory().absolutePath();
        QFileDialog::accept();
        // A folder's name typed and entered opens the folder but stays in
        // the name box, where the file's name typed or clicked next would be
        // added to it: the box is emptied once the folder is entered.
        // The folder's own line stays selected too, and a selection counts
        // before the typed name.
        if (isVisible() && result() != QDialog::Accepted && directory().absolutePath() != folder) {
            if (auto* name = findChild<QLineEdit*>("fileNameEdit"))
                name->clear();
            for (const char* view : {"listView", "treeView"})
                if (auto* files = findChild<QAbstractItemView*>(view))
                    files->clearSelection();
        }
    }
};

// Lists the folders and, while programs_only holds, only the files that may
// run (programs have no extension to filter by here).
class ProgramsFilter : public QSortFilterProxyModel {
public:
    void set_programs_only(bool only)
    {
        if (only == programs_only_)
            return;
        programs_only_ = only;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!programs_only_ || !files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }

private:
    bool programs_only_ = false;
};

}  // namespace

std::optional<std::string> QtUserInterface::file_dialog(const FileDialogRequest& request)
{
    if (script_)
        return script_->answer_file(request);

    const QString filter = QString::fromStdString(make_file_dialog_filter(request));
    const InitialFile initial = split_initial_file(request.initial_dir, request.initial_name);
    FileDialogFollowingItsType dialog(dialog_parent(), QString::fromStdString(request.title),
                                      QString::fromStdString(initial.directory), filter);
    // Show the descriptions as given; they already name their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Names of files that do not exist yet are returned as typed.
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension takes the chosen type's, before the
    // dialog asks about replacing a file of that name.
    const QStringList filters = dialog.nameFilters();
    // The dialog names the chosen filter without its hidden pattern list.
    auto chosen_filter = [&] {
        const QString chosen = dialog.selectedNameFilter();
        for (qsizetype i = 0; i < filters.size(); ++i)
            if (filters[i] == chosen || filters[i].startsWith(chosen + " ("))
                return static_cast<int>(i);
        return -1;
    };
    ProgramsFilter* programs = nullptr;
    if (request.executables_only) {
        // The proxy of the listing needs Qt's own dialog.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        programs = new ProgramsFilter;
        programs->setParent(&dialog);  // the dialog keeps the proxy as long as it lives
        dialog.setProxyModel(programs);
    }
    auto follow_chosen_type = [&] {
        if (request.save)
            dialog.setDefaultSuffix(QString::fromStdString(chosen_type_extension(request, chosen_filter())));
        // Programs have no extension here: their filter lists what may run.
        if (programs)
            programs->set_programs_only(chosen_filter() == 0);
    };
    follow_chosen_type();
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString&) { follow_chosen_type(); });
    dialog.before_accept = follow_chosen_type;
    if (!initial.name.empty())
        dialog.selectFile(QString::fromStdString(initial.name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return saved_file_name(dialog.selectedFiles().front().toStdString(), request, chosen_filter());
}

QFont with_matching_style(QFont font)
{
    // Oblique styles do not count as italic in the font database: the
    // style's own font says whether it slants.  A style of another width
    // (condensed) counts as far away.
    const int stretch = font.stretch() == QFont::AnyStretch ? QFont::Unstretched : font.stretch();
    QString best;
    int best_distance = std::numeric_limits<int>::max();
    for (const QString& style : QFontDatabase::styles(font.family())) {
        const QFont styled = QFontDatabase::font(font.family(), style, 12);
        if ((styled.style() != QFont::StyleNormal) != font.italic())
            continue;
        const int styled_stretch = styled.stretch() == QFont::AnyStretch ? QFont::Unstretched : styled.stretch();
        const int distance = std::abs(QFontDatabase::weight(font.family(), style) - font.weight()) +
                             (styled_stretch != stretch ? 1000 : 0);
        if (distance < best_distance) {
            best = style;
            best_distance = distance;
        }
    }
    if (!best.isEmpty())
        font.setStyleName(best);
    return font;
}

void widen_font_lists(QFontDialog& dialog)
{
    // Qt's dialog has its family, style and size lists, in that order; the
    // style list shows the styles of whichever family is chosen, so it is
    // made as wide as the longest style of any family.
    const QList<QListView*> lists = dialog.findChildren<QListView*>();
    QStringList every_style;
    for (const QString& family : QFontDatabase::families())
        every_style += QFontDatabase::styles(family);
    for (qsizetype k = 0; k < lists.size(); ++k) {
        QListView* list = lists[k];
        const QFontMetrics metrics(list->font());
        QStringList texts = k == 1 && lists.size() == 3 ? every_style : QStringList();
        if (const QAbstractItemModel* model = list->model())
            for (int row = 0; row < model->rowCount(); ++row)
                texts += model->index(row, 0).data().toString();
        int widest = 0;
        for (const QString& text : texts)
            widest = std::max(widest, metrics.horizontalAdvance(text));
        // The item's text margins, the frame and room for a scroll bar.
        const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + 4;
        const int scroll_bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
        list->setMinimumWidth(std::max(list->minimumWidth(), widest + margins + 2 * list->frameWidth() + scroll_bar));
    }
}

// The same font, its height within the pixel lost in the dialog's points.
static bool same_font(const FontChoice& a, const FontChoice& b)
{
    return a.face_name == b.face_name && a.style_name == b.style_name &&
           std::abs(std::abs(a.height) - std::abs(b.height)) <= 1 && a.weight == b.weight && a.italic == b.italic &&
           a.underline == b.underline && a.strike_out == b.strike_out;
}

bool QtUserInterface::choose_font(FontChoice& font, const std::string& colour_caption)
{
    if (script_)
        return script_->answer_font(font);

    const QFont initial = font_as_drawn(font);
    QFontDialog dialog(initial, dialog_parent());
    dialog.setWindowTitle("Font");
    widen_font_lists(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QFont chosen = dialog.selectedFont();
    // OK on the font as it was shown keeps it exactly (no rounding of its
    // size through points, no style guessed).
    FontChoice result = choice_from_font(chosen, font.colour);
    if (same_font(result, choice_from_font(initial, font.colour)))
        result = font;
    // Qt's font dialog has no colour: it is asked next, saying what it colours.
    if (!colour_caption.empty()) {
        const QColor picked = QColorDialog::getColor(colour_from_colorref(font.colour), dialog_parent(),
                                                     QString::fromStdString(colour_caption));
        if (picked.isValid())
            result.colour = colorref_from_colour(picked);
    }
    font = result;
    return true;
}

bool QtUserInterface::choose_colour(unsigned& colour, const std::string& caption)
{
    if (script_)
        return script_->answer_colour(colour);

    QColor picked =
        QColorDialog::getColor(colour_from_colorref(colour), dialog_parent(), QString::fromStdString(caption));
    if (!picked.isValid())
        return false;
    colour = colorref_from_colour(picked);
    return true;
}

ProcessResult QtUserInterface::run_process(const std::string& program, const std::vector<std::string>& args,
                                           const std::string& working_dir, bool wait)
{
    return run_child_process(program, args, working_dir, wait);
}

void QtUserInterface::open_progress(const std::string& title)
{
    close_progress();
    // The window that started the job owns the dialog: a window manager keeps
    // it above that window, and the keeper above every other of ours.
    QWidget* owner = dialog_parent();
    if (!owner)
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !window->parentWidget()) {
                owner = window;
                break;
            }
    progress_ = std::make_unique<Dialog>(progress_dialog_resource(), owner);
    Dialog& dialog = *progress_;
    // No minimise: a window manager iconifies a dialog together with the
    // window it belongs to and that window's other dialogs, so minimising
    // it would hide every window of the program.
    dialog.window()->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                    Qt::WindowCloseButtonHint);
    dialog.set_range(PROGRESS_BAR_ID, 0, 100);
    dialog.set_position(PROGRESS_BAR_ID, 0);
    dialog.set_text(PROGRESS_TITLE_ID, title);
    dialog.set_callback(2, [this](Dialog& d, int, ControlEvent) { on_progress_cancel(d); });
    progress_fields_ = {};
    progress_fields_[0].text = "0";
    // The keeper notes the modal window that started the job before this one opens.
    progress_keeper_ = std::make_unique<ProgressKeeper>(dialog.window());
    // Nothing else of the program takes input while the job runs: no click
    // can bring another window over this one or change what the job reads.
    dialog.show_blocking();
    job_control().progress_open = true;
}

void QtUserInterface::on_progress_cancel(Dialog& dialog)
{
    // The question belongs to the progress dialog, so that closing it gives
    // the focus back there and not to the dialog that started the job.
    QPointer<QWidget> window = dialog.window();
    question_owner_ = window;
    // The job waits at its next row while the user decides: nothing more of
    // it is computed, and a job that finished meanwhile keeps its result.
    hold_workers(true);
    MessageAnswer answer = ui().message_box(CANCEL_QUESTION, "Warning!", MessageButtons::yes_no, MessageIcon::warning);
    question_owner_ = nullptr;
    job_control().last_answer = static_cast<int>(answer);
    // Confirmed, the workers stay held until the job has stopped them.
    if (answer != MessageAnswer::yes)
        hold_workers(false);
    if (answer != MessageAnswer::yes) {
        // The job goes on: its dialog stays above the one that started it.
        if (window && progress_.get() == &dialog) {
            window->raise();
            window->activateWindow();
        }
        return;
    }
    job_control().job_running = false;
    // The job may have closed the dialog while the question was shown.
    if (progress_.get() == &dialog)
        dialog.end(0);
}

void QtUserInterface::show_progress_field(int index, Clock::time_point now)
{
    ProgressField& field = progress_fields_[static_cast<size_t>(index)];
    field.pending = false;
    field.next_show = now + UPDATE_INTERVAL;
    if (index == 0) {
        const int percent = std::stoi(field.text);
        progress_->set_position(PROGRESS_BAR_ID, percent);
        progress_->set_int(PROGRESS_PERCENT_ID, percent);
    } else {
        progress_->set_text(PROGRESS_FIRST_LINE_ID + index - 1, field.text);
    }
}

void QtUserInterface::set_progress_field(int index, std::string text)
{
    ProgressField& field = progress_fields_[static_cast<size_t>(index)];
    if (field.text == text && !field.pending)
        return;
    field.text = std::move(text);
    const Clock::time_point now = Clock::now();
    if (now >= field.next_show)
        show_progress_field(index, now);
    else
        field.pending = true;
}

void QtUserInterface::show_pending_progress()
{
    if (!progress_)
        return;
    const Clock::time_point now = Clock::now();
    for (int index = 0; index < static_cast<int>(progress_fields_.size()); ++index)
        if (progress_fields_[static_cast<size_t>(index)].pending)
            show_progress_field(index, now);
}

void QtUserInterface::set_progress(int percent)
{
    if (!progress_)
        return;
    set_progress_field(0, std::to_string(std::clamp(percent, 0, 100)));
}

void QtUserInterface::set_progress_line(int line, const std::string& text)
{
    if (!progress_ || line < 1 || line > 3)
        return;
    set_progress_field(line, text);
}

void QtUserInterface::set_progress_title(const std::string& title)
{
    if (progress_)
        progress_->set_text(PROGRESS_TITLE_ID, title);
}

void QtUserInterface::close_progress()
{
    if (!progress_)
        return;
    progress_keeper_.reset();
    progress_.reset();
    job_control().progress_open = false;
    hold_workers(false);  // however the job ended
}

void QtUserInterface::pump_events()
{
    if (on_pump)
        on_pump();
    if (Clock::now() < next_pump_)
        return;
    show_pending_progress();
    QCoreApplication::processEvents();
    // Counted from the end: a question answered inside the pump took its time.
    next_pump_ = Clock::now() + UPDATE_INTERVAL;
}

void QtUserInterface::text_pane_changed() {}
void QtUserInterface::text_pane_reset() {}
void QtUserInterface::set_window_caption(const std::string&) {}
void QtUserInterface::set_command_menu_state(bool) {}
void QtUserInterface::enable_command(int, bool) {}
void QtUserInterface::reset_stop_request(bool)
{
    job_control().stop_requested = false;
}
void QtUserInterface::redraw_viewer() {}
