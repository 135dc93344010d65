/*
 * Starts the plot program: start_plot_program resets the shared plot state, installs a Qt user
 * interface when asked, vets and opens a data file named on the command line, then builds and
 * shows the main window. run_plot_program wraps this around the Qt message loop. The returned
 * PlotProgram owns the window and the interface, so it must live until the loop ends.
 */
#include "pathgraf/app/plot_program.h"

#include "common/qt/qt_user_interface.h"
#include "common/safe_write.h"
#include "pathgraf/app/plot_files.h"
#include "pathgraf/app/plot_handles.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf/app/plot_window.h"
#include "pathgraf/resources/command_ids.h"
#include "pathgraf/resources/plot_icons.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

PlotProgram::~PlotProgram()
{
    // The window is destroyed first, while the user interface is still installed, and only then is
    // the interface uninstalled, so nothing is left pointing at the freed object.
    window.reset();
    if (user_interface)
        install_user_interface(nullptr);
}

std::unique_ptr<PlotProgram> start_plot_program(const std::vector<std::string>& arguments, bool install_ui)
{
    reset_plot_state();
    auto program = std::make_unique<PlotProgram>();
    if (install_ui) {
        program->user_interface = std::make_unique<QtUserInterface>();
        install_user_interface(program->user_interface.get());
    }

    // A name on the command line is opened as the data file; the plot is
    // read and drawn by File > Open.  A file that cannot be read is refused
    // here already.
    if (!arguments.empty() && arguments.front().find('.') != std::string::npos) {
        const std::string& name = arguments.front();
        bool repair_failed = false;
        // The pair is repaired before the check so that the check reads the restored file. A
        // non-empty result is a warning when something was put back, or an error when it could not
        // be, and the check runs in both cases.
        if (const std::string repaired = repair_trajectory_pair(name, repair_failed); !repaired.empty())
            ui().message_box(repaired, repair_failed ? "Error!" : "Warning!", MessageButtons::ok, MessageIcon::warning);
        PlotExtents extents;
        std::string message;
        // The open is not tried when the check fails. The message comes from whichever step
        // failed, and data_open is set only when both succeed.
        if (!check_trajectory_data_file(name, extents, message) || !open_trajectory_data_file(name, message))
            ui().message_box(message, "Error!", MessageButtons::ok, MessageIcon::warning);
        else
            display_options().data_open = true;
    }

    program->window = std::make_unique<PlotMainWindow>();
    set_commands_enabled(CMD_OPEN, false);
    // The size Restore gives back: three quarters of the screen, centred.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For example, a 1920 by 1040 available area gives a 1440 by 780 window whose centre lies
        // on the area's centre.
        const QSize size(area.width() * 3 / 4, area.height() * 3 / 4);
        program->window->resize(size);
        program->window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    program->window->showMaximized();
    // File dialogs begin in the working directory the program was started in.
    plot_file_dialog_state().start_directory = QDir::currentPath().toStdString();
    return program;
}

int run_plot_program(int argc, char** argv)
{
    keep_running_past_file_size_limit();
    show_safe_write_notes();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    // The program object is held across exec so that the window it owns stays open while the loop
    // runs.
    auto program = start_plot_program(arguments);
    return QApplication::exec();
}
