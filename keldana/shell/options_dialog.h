// "Options" (command 30045): the stored settings.  Tab "Default parameters"
// holds the calculation settings and the kinetic-energy coefficients, tab
// "Accessories" the working directory, the wavefunction bank, the text
// pane's font and the covariance converter.  "Set as defaults" stores them
// and makes them the settings of the run; Cancel changes nothing.
#pragma once

#include <string>

class Dialog;
class QWidget;

// Why the converter path typed in the box cannot be kept ("" when it can:
// unchanged, empty for the converter beside the program, or a program that
// exists and may run; a bare name must be found on the PATH).
std::string converter_path_refusal(const std::string& text, const std::string& shown);

// Why the working directory typed in the box cannot be kept ("" when it is
// empty, for the directory current at start-up, or an existing directory).
std::string working_directory_refusal(const std::string& text);

// Runs the dialog modally.  While it runs, file dialogs do not move the
// working directory.  A box that does not read as a number keeps the
// dialog open after the message, with its tab shown.
void run_options_dialog(QWidget* owner = nullptr);

// The command: the dialog with the busy counter raised, then the
// wavefunction bank read again when it was loaded.
void run_options_command(QWidget* owner = nullptr);
