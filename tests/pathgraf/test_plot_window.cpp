// The main window and its command table: the commands at start, the
// command-line argument, File > Open (and a refused file), Tools > Post,
// the display switches, Undo Line, Save as by extension, Help and About.
#include "common/file_units.h"
#include "common/qt/dialog.h"
#include "pathgraf/app/about_box.h"
#include "pathgraf/app/mouse_modes.h"
#include "pathgraf/app/plot_handles.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf/app/plot_view.h"
#include "pathgraf/app/plot_window.h"
#include "pathgraf/resources/command_ids.h"
#include "pathgraf/resources/plot_dialogs.h"
#include "pathgraf/resources/plot_menu.h"
#include "pathgraf_test_support.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QToolBar>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Fixture for the main-window tests, built on PlotTest. window() reaches the window through
// program_, so it can only be used after start() or start_plot_program has set program_.
class WindowTest : public PlotTest {
protected:
    PlotMainWindow& window() { return *program_->window; }
    // A command counts as usable when its menu item or its toolbar button is enabled, so a command
    // that appears in only one of the two places can still test true.
    bool usable(int id) { return window().menu_enabled(id) || window().toolbar_enabled(id); }
    // View > Atom positions, Atom labels, CP positions, CP labels: usable
    // exactly when a post file is loaded.
    void expect_post_view_items(bool usable_now)
    {
        // Each expectation is tagged with the command id, so a failure names which of the four
        // items is wrong.
        for (int id : {CMD_ATOM_POSITIONS, CMD_ATOM_LABELS, CMD_CP_POSITIONS, CMD_CP_LABELS})
            EXPECT_EQ(usable(id), usable_now) << id;
    }
};

TEST_F(WindowTest, WithoutADataFileOnlyOpenExitAboutAndContentsWork)
{
    // Started with no arguments, so there is no data file and no plot has been drawn.
    start();
    EXPECT_EQ(window().windowTitle(), "Pathgraf");
    QStringList titles;
    for (QAction* action : window().menuBar()->actions())
        titles << action->text();
    // The titles are compared as raw action texts, ampersand mnemonics included; "Help" has none.
    EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&View", "&Tools", "Help"}));
    // The buttons and separators, and the line that says how to leave an edit mode.
    EXPECT_EQ(window().toolbar()->actions().size(), static_cast<qsizetype>(plot_toolbar_resource().size()) + 1);
    for (int id : {CMD_OPEN, CMD_EXIT, CMD_ABOUT, CMD_CONTENTS})
        EXPECT_TRUE(usable(id)) << id;
    // Before a file is open, Open is the only switched command with a button that is usable: the
    // comparison with CMD_OPEN expects true for it and false for every other id.
    for (int id : switched_commands_with_buttons())
        EXPECT_EQ(usable(id), id == CMD_OPEN) << id;
    for (int id : switched_menu_items())
        EXPECT_FALSE(usable(id)) << id;
    // Labels, Print and Print Setup stay greyed without data, like the switched menu items above.
    for (int id : {CMD_LABELS, CMD_PRINT, CMD_PRINT_SETUP})
        EXPECT_FALSE(usable(id)) << id;
    // F1 has no handler.
    window().handle_command(CMD_HELP_KEY);
    // Contents reports through the scripted message list (see HelpWithoutAViewerIsReported), so an
    // empty list shows that this key ran no help code.
    EXPECT_TRUE(ui_->answers.messages.empty());
    // A null plot bitmap means nothing has been rendered yet.
    EXPECT_TRUE(plot_window_handles().plot_bitmap.isNull());
}

TEST_F(WindowTest, TheCommandLineArgumentOpensTheDataFileWithoutDrawingIt)
{
    // The fixture path is given as the program's command-line argument.
    start({trajectory_fixture("map.dat")});
    EXPECT_TRUE(display_options().data_open);
    // The data unit is held open after the argument is read, even though nothing is drawn.
    EXPECT_TRUE(is_unit_open(DATA_UNIT));
    EXPECT_TRUE(plot_window_handles().plot_bitmap.isNull());
    // Save as stays greyed until a plot has been drawn.
    EXPECT_FALSE(usable(CMD_SAVE_AS));
    // A switch that is never greyed draws nothing without a window read.
    window().handle_command(CMD_TEXT);
    EXPECT_TRUE(plot_window_handles().plot_bitmap.isNull());
    // Open reads and draws it.
    open_data(trajectory_fixture("map.dat"));
    // 2400 by 1800 is the full render size; the next test reads the same numbers as full_width and
    // full_height.
    EXPECT_EQ(plot_window_handles().plot_bitmap.size(), QSize(2400, 1800));
}

TEST_F(WindowTest, ACommandLineArgumentWithoutADotOrOfAMissingOrBadFileOpensNothing)
{
    // A name with no dot opens nothing.
    start({"map"});
    EXPECT_FALSE(display_options().data_open);
    // Destroying the program lets start() build a fresh one. The message count then grows from 1
    // after the missing file to 2 after the bad one, so each failed start adds exactly one
    // message.
    program_.reset();
    start({(directory_ / "missing.dat").string()});
    EXPECT_FALSE(display_options().data_open);
    EXPECT_FALSE(is_unit_open(DATA_UNIT));
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    program_.reset();
    // This file holds only a header-like line and no records, and it is refused.
    start({write_file("bad.dat", "  1.0 1.0 1.0 1.0\n")});
    EXPECT_FALSE(display_options().data_open);
    EXPECT_EQ(ui_->answers.messages.size(), 2u);
}

TEST_F(WindowTest, OpenEnablesTheCommandsSelectsMoveAndCentresTheImage)
{
    start();
    open_data(trajectory_fixture("map.dat"));
    // Exactly one file dialog was requested. Its title and filter description are checked next.
    ASSERT_EQ(ui_->answers.file_requests.size(), 1u);
    EXPECT_EQ(ui_->answers.file_requests[0].title, "Open file");
    EXPECT_EQ(ui_->answers.file_requests[0].description, "Trajectory data file (*.dat)");
    for (int id : switched_commands_with_buttons())
        EXPECT_TRUE(usable(id)) << id;
    EXPECT_FALSE(usable(CMD_LABELS));  // no post file yet
    expect_post_view_items(false);
    EXPECT_FALSE(usable(CMD_UNDO_LINE));  // no user lines
    // After Open these five display switches start checked.
    for (int id : {CMD_TRAJECTORY_PATH, CMD_BOND_PATH, CMD_SURFACE_PATH, CMD_AXIS_TICKS, CMD_AXIS_LABELS})
        EXPECT_TRUE(window().menu_checked(id)) << id;
    // Move is the selected toolbar mode, and ViewState records it as move_mode 1.
    EXPECT_TRUE(window().toolbar_checked(CMD_MOVE));
    const ViewState& view = view_state();
    EXPECT_EQ(view.move_mode, 1);
    EXPECT_EQ(view.full_width, 2400);
    EXPECT_EQ(view.full_height, 1800);
    // The divisor makes the image fit the view; the image is centred.
    const QWidget* v = plot_window_handles().view_window;
    // Integer division rounds down, so adding one guarantees that full size over the divisor fits
    // inside the view. For an 800 by 600 view: 2400/800 = 3 and 1800/600 = 3, so the divisor is 4
    // and view_width is 600, leaving origin_x at (800 - 600)/2 = 100.
    const int divisor = std::max({2400 / v->width(), 1800 / v->height(), 1}) + 1;
    EXPECT_EQ(view.zoom_divisor, divisor);
    EXPECT_EQ(view.view_width, 2400 / divisor);
    // Centring uses integer halving, so an odd leftover pixel falls to the right or bottom.
    EXPECT_EQ(view.origin_x, (v->width() - view.view_width) / 2);
    EXPECT_EQ(view.origin_y, (v->height() - view.view_height) / 2);
    const QImage& shown = plot_window_handles().view_bitmap;
    EXPECT_EQ(shown.size(), QSize(view.view_width, view.view_height));
    // The view paints its bitmap at the origin.
    const QImage painted = plot_window_handles().view_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int compared = 0;
    // Samples a grid of every seventh pixel, inset two pixels from each edge. ASSERT stops at the
    // first mismatch instead of logging hundreds.
    for (int y = 2; y < shown.height() - 2; y += 7)
        for (int x = 2; x < shown.width() - 2; x += 7) {
            ASSERT_EQ(painted.pixel(view.origin_x + x, view.origin_y + y), shown.pixel(x, y)) << x << "," << y;
            ++compared;
        }
    // The count guards against a view so small that the grid compared almost nothing.
    EXPECT_GT(compared, 100);
    // The axis ranges follow the window with steps of 0.1.
    EXPECT_EQ(axis_settings().x_min, -2.0);
    EXPECT_EQ(axis_settings().y_max, 1.5);
    // The step is compared with 0.1f widened to double, so the stored step carries float
    // precision.
    EXPECT_EQ(axis_settings().x_step, static_cast<double>(0.1f));
}

// Every size of the window shows the whole plot, centred: maximised and
// restored again, and for a file opened after the restore.
TEST_F(WindowTest, EveryResizeFitsTheWholePlotToTheView)
{
    start();
    open_data(trajectory_fixture("map.dat"));
    const QWidget* v = plot_window_handles().view_window;
    const ViewState& view = view_state();
    // Checks that the image fits and is centred, that the divisor is the one an opening at this
    // size would choose, and that the shown bitmap matches. The label names the stage in failure
    // output.
    auto expect_fitted = [&](const char* when) {
        EXPECT_LE(view.view_width, v->width()) << when;
        EXPECT_LE(view.view_height, v->height()) << when;
        EXPECT_EQ(view.origin_x, (v->width() - view.view_width) / 2) << when;
        EXPECT_EQ(view.origin_y, (v->height() - view.view_height) / 2) << when;
        // The divisor of an opening at this size.
        EXPECT_EQ(view.zoom_divisor, std::max({view.full_width / v->width(), view.full_height / v->height(), 1}) + 1)
            << when;
        EXPECT_EQ(plot_window_handles().view_bitmap.size(), QSize(view.view_width, view.view_height)) << when;
    };
    expect_fitted("opened");
    // processEvents delivers the resize to the view before the checks read the new state.
    program_->window->resize(1900, 1400);
    QCoreApplication::processEvents();
    expect_fitted("enlarged");
    // Remembered so that the smaller window can be shown to shrink the image.
    const int large_width = view.view_width;
    program_->window->resize(700, 500);
    QCoreApplication::processEvents();
    expect_fitted("restored");
    EXPECT_LT(view.view_width, large_width);
    // Reopening at the restored size must give the same fit as the resize did.
    open_data(trajectory_fixture("map.dat"));
    expect_fitted("opened after the restore");
}

TEST_F(WindowTest, ARefusedFileLeavesTheShownPlotAsItWas)
{
    start();
    open_data(trajectory_fixture("map.dat"));
    const QImage before = plot_window_handles().plot_bitmap;
    // The header parses, but the record line holds letters where coordinates belong, so the file
    // is refused after its header was read.
    open_data(write_file("hostile.dat", "  -1.0 1.0 -1.0 1.0\n     2  TP\n  x y\n"));
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_EQ(ui_->answers.messages[0].caption, "Error!");
    // The error text names the refused file.
    EXPECT_NE(ui_->answers.messages[0].text.find("hostile.dat"), std::string::npos);
    EXPECT_TRUE(display_options().data_open);
    EXPECT_EQ(plot_window_handles().plot_bitmap, before);
    // xmax stays at map.dat's 2.0 rather than the refused header's 1.0, so the refused file
    // replaced neither the extents nor the bitmap.
    EXPECT_EQ(plot_extents().xmax, 2.0);
    // A cancelled dialog changes nothing either.
    ui_->answers.file_answers.push_back(std::nullopt);
    window().handle_command(CMD_OPEN);
    EXPECT_EQ(plot_window_handles().plot_bitmap, before);
}

TEST_F(WindowTest, PostLoadsOnceAndThenGoesStraightToItsDialog)
{
    start();
    open_data(trajectory_fixture("map.dat"));
    load_post(trajectory_fixture("map.pos"));
    EXPECT_TRUE(display_options().post_loaded);
    EXPECT_TRUE(usable(CMD_LABELS));
    expect_post_view_items(true);
    EXPECT_TRUE(window().menu_checked(CMD_ATOM_POSITIONS));
    EXPECT_TRUE(window().menu_checked(CMD_CP_POSITIONS));
    // Positions come on with the post file; atom labels do not.
    EXPECT_FALSE(display_options().atom_labels_shown);
    EXPECT_EQ(ui_->answers.file_requests.back().description, "Trajectory post file (*.pos)");

    // Kept so the test can show that the second Post asks for no file.
    const std::size_t requests = ui_->answers.file_requests.size();
    bool shown = false;
    // The handler runs when the dialog opens. Clicking 2 closes it without accepting, as the
    // export tests show when nothing is written after the same click.
    when_open([&shown](Dialog& d) {
        shown = d.get_resource_id() == IDD_POST_SYMBOL;
        d.user_click(2);
    });
    window().handle_command(CMD_POST);
    EXPECT_TRUE(shown);
    EXPECT_EQ(ui_->answers.file_requests.size(), requests);

    // A new Open clears the post file.
    open_data(trajectory_fixture("map.dat"));
    EXPECT_FALSE(display_options().post_loaded);
    // A new Open empties the post data as well as clearing the flag.
    EXPECT_EQ(post_data().atom_count, 0);
    EXPECT_FALSE(usable(CMD_LABELS));
    expect_post_view_items(false);
}

TEST_F(WindowTest, APostFileReadingErrorShowsNoSymbolDialog)
{
    start();
    open_data(trajectory_fixture("map.dat"));
    // The file answer is queued before the command, so Post's file dialog receives it.
    ui_->answers.file_answers.push_back(write_file("bad.pos", "ATOMS\n 2\nC1   0.5 x\n"));
    // Run inside run_without_dialog because the test expects no symbol dialog to follow the read
    // error.
    run_without_dialog([this] { window().handle_command(CMD_POST); });
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_EQ(ui_->answers.messages[0].text, "POST file reading error.\n" + (directory_ / "bad.pos").string() +
                                                 ": line 3: the position of atom 1 is missing");
    EXPECT_EQ(ui_->answers.messages[0].caption, "Error!");
    EXPECT_FALSE(display_options().post_loaded);
    EXPECT_FALSE(usable(CMD_LABELS));
    expect_post_view_items(false);
    // A failed read leaves the post unit closed.
    EXPECT_FALSE(is_unit_open(POST_UNIT));
}

TEST_F(WindowTest, AxisLabelsWhileTicksAreHiddenChangesNothing)
{
    start();
    open_data(trajectory_fixture("map.dat"));
    // Hiding ticks also unchecks the Labels item.
    window().handle_command(CMD_AXIS_TICKS);
    EXPECT_FALSE(style_settings().ticks_shown);
    EXPECT_FALSE(window().menu_checked(CMD_AXIS_TICKS));
    EXPECT_FALSE(window().menu_checked(CMD_AXIS_LABELS));
    window().handle_command(CMD_AXIS_LABELS);
    // The flag is still true: with ticks hidden the command leaves it alone, and the unchecked
    // item reflects only the hidden ticks.
    EXPECT_TRUE(display_options().axis_labels_shown);
    EXPECT_FALSE(window().menu_checked(CMD_AXIS_LABELS));
    // Showing ticks again restores the Labels check from the kept flag.
    window().handle_command(CMD_AXIS_TICKS);
    EXPECT_TRUE(window().menu_checked(CMD_AXIS_LABELS));
    // A menu click's own toggle is taken back: the command decides.
    window().menu_action(CMD_AXIS_TICKS)->trigger();
    EXPECT_FALSE(style_settings().ticks_shown);
    EXPECT_FALSE(window().menu_checked(CMD_AXIS_TICKS));
}

TEST_F(WindowTest, UndoLineDropsEveryCommittedLine)
{
    start();
    open_data(trajectory_fixture("map.dat"));
    UserLines& lines = user_lines();
    // The first Draw Line enters the drawing mode; the second one below leaves it.
    window().handle_command(CMD_DRAW_LINE);
    QWidget* view = plot_window_handles().view_window;
    const QPoint centre(view->width() / 2, view->height() / 2);
    // Three clicks: the centre, 40 pixels right of it, then 30 pixels down. The test expects three
    // committed lines from them.
    for (QPoint p : {centre, centre + QPoint(40, 0), centre + QPoint(40, 30)}) {
        // sendEvent delivers each press and release synchronously, so each is handled before the
        // next point.
        QMouseEvent press(QEvent::MouseButtonPress, p, view->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, view->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(view, &release);
    }
    window().handle_command(CMD_DRAW_LINE);
    EXPECT_EQ(lines.line_count, 3);
    // Committed lines check Post Lines and enable Undo Line.
    EXPECT_TRUE(window().menu_checked(CMD_POST_LINES));
    EXPECT_TRUE(window().menu_enabled(CMD_UNDO_LINE));

    // Ctrl+Z.
    for (QShortcut* shortcut : window().findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence("Ctrl+Z"))
            emit shortcut->activated();
    // A single Undo empties every line, not just the last.
    EXPECT_EQ(lines.line_count, 0);
    EXPECT_FALSE(window().menu_enabled(CMD_POST_LINES));
    EXPECT_FALSE(window().menu_checked(CMD_POST_LINES));
    EXPECT_FALSE(window().menu_enabled(CMD_UNDO_LINE));
}

TEST_F(WindowTest, SaveAsWritesByTheNamesExtension)
{
    // The extension is case-kept and at most three characters after the dot, slash included:
    // "a.b/plot" gives "b/p", "plot.bmpx" gives "bmp", trailing blanks are dropped, and no dot
    // gives an empty string.
    const std::pair<const char*, std::string> cases[] = {
        {"plot.ps", "ps"}, {"plot.PS", "PS"},    {"plot.Ps", "Ps"},     {"a.b/plot", "b/p"},
        {"plot", ""},      {"plot.bmpx", "bmp"}, {"plot.txt  ", "txt"},
    };
    for (const auto& [name, extension] : cases)
        EXPECT_EQ(save_extension(name), extension) << name;

    start();
    open_data(trajectory_fixture("map.dat"));
    // A name of neither kind writes nothing, and says so.
    for (const char* name : {"plot.Ps", "plot.txt"}) {
        // "plot.Ps" is refused although its extension reads "Ps", while "plot.PS" is written
        // below, so only some letter cases are accepted.
        const std::string path = (directory_ / name).string();
        // Cleared for each name, so exactly one message is expected per refused name.
        ui_->answers.messages.clear();
        ui_->answers.file_answers.push_back(path);
        run_without_dialog([this] { window().handle_command(CMD_SAVE_AS); });
        EXPECT_FALSE(fs::exists(path)) << name;
        ASSERT_EQ(ui_->answers.messages.size(), 1u) << name;
        EXPECT_NE(ui_->answers.messages[0].text.find("Nothing was written: " + path), std::string::npos);
    }
    // The last request describes the Save dialog: pattern *.ps, one extra filter for bitmaps, and
    // no all-files entry.
    const FileDialogRequest& save = ui_->answers.file_requests.back();
    EXPECT_EQ(save.title, "Save file");
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.pattern, "*.ps");
    ASSERT_EQ(save.more_filters.size(), 1u);
    EXPECT_EQ(save.more_filters[0].description, "Bitmap (*.bmp)");
    EXPECT_FALSE(save.all_files);

    const std::string ps = (directory_ / "plot.PS").string();
    ui_->answers.file_answers.push_back(ps);
    when_open([](Dialog& d) {
        EXPECT_EQ(d.get_resource_id(), IDD_POSTSCRIPT);
        // Clicking 1 accepts the PostScript dialog, and the file is written.
        d.user_click(1);
    });
    window().handle_command(CMD_SAVE_AS);
    std::ifstream in(ps);
    std::string first;
    std::getline(in, first);
    // The message log is printed if the header line is missing.
    EXPECT_EQ(first, "%!PS-Adobe-3.0") << ui_->answers.message_log();
}

// A name typed without an extension takes the chosen type's, as desktop
// programs do: "plot2" with "Bitmap (*.bmp)" chosen writes plot2.bmp.
TEST_F(WindowTest, SaveAsAddsTheChosenTypesExtension)
{
    start();
    open_data(trajectory_fixture("map.dat"));
    // The filter index the user picks, the parameter dialog that choice should open, and the file
    // that should appear.
    struct Case {
        int filter;
        int dialog;
        const char* written;
    };
    for (const Case c : {Case{1, IDD_BMP_PARAMETERS, "plot2.bmp"}, Case{0, IDD_POSTSCRIPT, "plot2.ps"}}) {
        // The filter answer is queued with the file answer: 1 picks Bitmap and 0 picks PostScript.
        ui_->answers.filter_answers.push_back(c.filter);
        ui_->answers.file_answers.push_back((directory_ / "plot2").string());
        when_open([c](Dialog& d) {
            EXPECT_EQ(d.get_resource_id(), c.dialog);
            d.user_click(1);
        });
        window().handle_command(CMD_SAVE_AS);
        EXPECT_TRUE(fs::exists(directory_ / c.written)) << c.written << ui_->answers.message_log();
        // No file is left under the typed name without an extension.
        EXPECT_FALSE(fs::exists(directory_ / "plot2"));
    }
    // Neither save reported anything.
    EXPECT_TRUE(ui_->answers.messages.empty()) << ui_->answers.message_log();
}

TEST_F(WindowTest, HelpWithoutAViewerIsReported)
{
    start();
    window().handle_command(CMD_CONTENTS);
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    // The caption is the program's name, not "Error!".
    EXPECT_EQ(ui_->answers.messages[0].text, "Unable to activate help");
    EXPECT_EQ(ui_->answers.messages[0].caption, "Pathgraf");
    // Trailing blanks are not counted: "/usr/share" is 10 characters, and a blank-only string
    // gives 0.
    EXPECT_EQ(get_trimmed_directory_length("/usr/share   "), 10);
    EXPECT_EQ(get_trimmed_directory_length("    "), 0);
}

TEST_F(WindowTest, AboutShowsTheVersionEntriesNamedByItsTexts)
{
    start();
    when_open([](Dialog& d) {
        EXPECT_EQ(d.get_resource_id(), IDD_PLOT_ABOUT);
        EXPECT_EQ(d.window()->windowTitle(), "About Pathgraf");
        // An item whose text names a version entry gets that entry's value.
        EXPECT_EQ(d.get_text(1001), "Orvo");
        EXPECT_EQ(d.get_text(1003), plot_version_entry("ProductVersion").value());
        // The credit line names no entry and keeps its text.
        EXPECT_NE(d.get_text(1004).find("trajectories"), std::string::npos);
        d.user_click(1);
    });
    window().handle_command(CMD_ABOUT);
}

TEST_F(WindowTest, WithoutAVersionBlockTheAboutBoxKeepsItsTexts)
{
    // Built straight from the resource, so no program window is involved.
    Dialog dialog(plot_about_dialog_resource());
    // A lookup that finds no entry for any name.
    fill_plot_about_box(dialog, [](const std::string&) { return std::optional<std::string>(); });
    // Each item keeps its own text, which is the entry name itself.
    EXPECT_EQ(dialog.get_text(1001), "CompanyName");
    EXPECT_EQ(dialog.get_text(1002), "FileDescription");
    EXPECT_EQ(dialog.get_text(1003), "ProductVersion");
}

TEST(AboutPlacement, CentredOnTheOwnerAndKeptOnTheScreen)
{
    const QSize screen(1280, 1024);
    struct Case {
        QRect owner;
        QPoint expected;
    };
    // Worked cases for a 200 by 100 box. An owner centred at (400, 300) gives (300, 250). One
    // centred at (-350, -300) would give (-450, -350), clamped to (0, 0). One centred at (1400,
    // 1150) would give (1300, 1100), clamped to (1280 - 200, 1024 - 100) = (1080, 924).
    const Case cases[] = {
        {QRect(100, 100, 600, 400), QPoint(300, 250)},
        {QRect(-500, -400, 300, 200), QPoint(0, 0)},
        {QRect(1200, 1000, 400, 300), QPoint(1080, 924)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(centre_about_box_on_owner(QSize(200, 100), c.owner, screen), c.expected);
}

}  // namespace

namespace {

// The program starts maximised; Restore gives a window of a good part of
// the screen (not the few pixels of a window never sized), with the whole
// plot fitted to its view.
TEST_F(WindowTest, RestoreFromTheMaximisedStartGivesASensibleWindowWithThePlotFitted)
{
    // Built directly instead of through start(), with false as the second argument. processEvents
    // lets the window settle before Open.
    program_ = start_plot_program({}, false);
    QCoreApplication::processEvents();
    open_data(trajectory_fixture("map.dat"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // normalGeometry is what a maximised window returns to on restore. It must cover at least half
    // the available screen each way.
    const QSize kept = program_->window->normalGeometry().size();
    EXPECT_GE(kept.width(), screen.width() / 2) << kept.width();
    EXPECT_GE(kept.height(), screen.height() / 2) << kept.height();
    // processEvents applies the restore before the sizes are read.
    program_->window->showNormal();
    QCoreApplication::processEvents();
    const QSize restored = program_->window->size();
    EXPECT_GE(restored.width(), screen.width() / 2) << restored.width();
    EXPECT_GE(restored.height(), screen.height() / 2) << restored.height();
    EXPECT_LE(restored.width(), screen.width());
    EXPECT_LE(restored.height(), screen.height());
    const QWidget* v = plot_window_handles().view_window;
    const ViewState& view = view_state();
    EXPECT_LE(view.view_width, v->width());
    EXPECT_LE(view.view_height, v->height());
    // Guards against a plot fitted to a tiny view.
    EXPECT_GE(view.view_width, v->width() / 3) << "the plot fills a fair part of the view";
    EXPECT_EQ(view.origin_x, (v->width() - view.view_width) / 2);
}

// Scroll bars appear whenever the plot runs past the view, stand for the
// part shown, and move the plot; fitted again, the plot needs none.
TEST_F(WindowTest, ScrollBarsShowWheneverThePlotIsLargerThanTheView)
{
    start();
    open_data(trajectory_fixture("map.dat"));
    // The bars are found by their object names.
    auto* horizontal = program_->window->findChild<QScrollBar*>("horizontal_scroll_bar");
    auto* vertical = program_->window->findChild<QScrollBar*>("vertical_scroll_bar");
    ASSERT_NE(horizontal, nullptr);
    ASSERT_NE(vertical, nullptr);
    // A fitted plot needs no bars.
    EXPECT_FALSE(horizontal->isVisible());
    EXPECT_FALSE(vertical->isVisible());

    QWidget* v = plot_window_handles().view_window;
    const ViewState& view = view_state();
    // Zoom In mode, then clicks at the centre until the divisor reaches 1, when the full 2400 by
    // 1800 image is larger than the view.
    window().handle_command(CMD_ZOOM_IN);
    while (view.zoom_divisor > 1)
        zoom_at_point(v->width() / 2, v->height() / 2);
    ASSERT_GT(view.view_width, v->width());
    ASSERT_GT(view.view_height, v->height());
    EXPECT_TRUE(horizontal->isVisible());
    EXPECT_TRUE(vertical->isVisible());
    // The bars stand for the plot: the view's part of it at the origin.
    EXPECT_EQ(horizontal->value(), -view.origin_x);
    EXPECT_EQ(horizontal->pageStep(), v->width());
    // Maximum plus page step spans the whole image, so the thumb stands for the visible part.
    EXPECT_EQ(horizontal->maximum() + horizontal->pageStep(), view.view_width);
    EXPECT_EQ(vertical->maximum() + vertical->pageStep(), view.view_height);
    // Scrolling to the left end shows the plot's left edge.
    horizontal->setValue(horizontal->minimum());
    EXPECT_EQ(view.origin_x, 0);
    vertical->setValue(vertical->maximum());
    // At the vertical maximum, the image's bottom edge meets the view's bottom.
    EXPECT_EQ(view.origin_y + view.view_height, v->height());
    // A drag in Move mode moves the bars with the plot.
    window().handle_command(CMD_MOVE);
    // After the bar moved origin_x to 0, dragging from (100, 100) to (60, 90) shifts it by -40;
    // only the horizontal result is checked.
    view_left_button_down(100, 100);
    view_mouse_move(60, 90);
    view_button_up();
    EXPECT_EQ(view.origin_x, -40);
    EXPECT_EQ(horizontal->value(), 40);

    // A new window size fits the whole plot again: no bars.
    program_->window->resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_LE(view.view_width, v->width());
    EXPECT_FALSE(horizontal->isVisible());
    EXPECT_FALSE(vertical->isVisible());
}

}  // namespace

namespace {

TEST_F(WindowTest, SaveAsProposesThePlotsOwnNameAsPostScript)
{
    start();
    open_data(trajectory_fixture("engine_map.dat"));
    // Cancelled, so the only effect is the recorded request.
    ui_->answers.file_answers.push_back(std::nullopt);
    window().handle_command(CMD_SAVE_AS);
    ASSERT_FALSE(ui_->answers.file_requests.empty());
    const FileDialogRequest& request = ui_->answers.file_requests.back();
    EXPECT_TRUE(request.save);
    // The proposed name is the data file's name with .ps: engine_map.dat becomes engine_map.ps.
    EXPECT_EQ(request.initial_name, "engine_map.ps");
    EXPECT_EQ(request.description, "PostScript (*.ps)");
}

}  // namespace
