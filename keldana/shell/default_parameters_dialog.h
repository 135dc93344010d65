// "Default parameter values" (command 30032): the calculation settings of the
// run, without touching the stored settings.  Also the reading of the number
// boxes that it shares with the Options dialog.
#pragma once

#include "keldana/model/setting_limits.h"

#include <string>

class Dialog;
class QWidget;
struct CalculationSettings;

// Runs the dialog modally.  OK takes the seven numbers, the frame of the
// populations and the kind of derivatives shown (those of the active
// property, which the pair of boxes shows without offering a choice); a box
// that does not read keeps the dialog open after the message; Cancel
// changes nothing.
void run_default_parameters_dialog(QWidget* owner = nullptr);

// The radios and check boxes of the frame and the derivatives: NPOT keeps the
// global frame; the derivative boxes keep showing the active property's own
// kind (analytic for the densities and the Laplacian, numerical for every
// other code).
void on_default_parameters_radio(Dialog& dialog, int control_id);

// The formats the seven numbers are shown with.
struct CalculationBoxFormats {
    const char* eps;
    const char* nStep;
    const char* Scale;
    const char* ds;
    const char* dr;
    const char* rCut;
    const char* lPole;
};
inline constexpr CalculationBoxFormats DEFAULT_PARAMETER_FORMATS = {"(F9.6)", "(I4)",   "(F9.6)", "(F7.4)",
                                                                    "(F9.6)", "(F9.6)", "(I4)"};

void fill_calculation_boxes(Dialog& dialog, const CalculationSettings& settings, const CalculationBoxFormats& formats);

// Reads the seven boxes into settings.  A box still holding the text its
// shown value was written with keeps that value exactly (the text may have
// rounded it); any other text must read as one number in free form.  Each
// must lie within the limits of its setting.  On a box that fails: false,
// failed_id := its id, settings unchanged.
bool read_calculation_boxes(const Dialog& dialog, const CalculationSettings& shown,
                            const CalculationBoxFormats& formats, CalculationSettings& settings, int& failed_id);

// The setting of a box of the calculation settings or the kinetic-energy
// coefficients.
Setting calculation_box_setting(int id);

// One of these boxes by the same rule.
bool read_calculation_box(const Dialog& dialog, int id, const std::string& shown_text, double shown_value,
                          double& value);

// The refusal of such a box: its caption and limits.
void report_calculation_box(Dialog& dialog, int id);
