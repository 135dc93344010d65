// "Default parameter values" (command 30032): the calculation settings of the
// run, without touching the stored settings.  Also the number boxes of the
// stored settings that it shares with the Options dialog, made from the
// settings table.
#pragma once

#include "keldana/shell/settings.h"

#include <cstddef>
#include <vector>

class Dialog;
class QWidget;
struct DialogResource;

// Runs the dialog modally.  OK takes the numbers, the frame of the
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

// The number boxes of stored settings that a dialog template holds (the
// "Default parameters" page of "Options", or "Default parameter values"), in
// the order of the template, which is the order on the screen.
std::vector<const StoredSetting*> setting_boxes_of(const DialogResource& resource);

// A value of each stored setting, by the row's place in stored_settings().
using SettingValues = std::vector<double>;
// The session's values of the rows (0 for a text).
SettingValues session_setting_values();

// Each box shows its row's value in the row's `format` (or `default_format`).
void fill_setting_boxes(Dialog& dialog, const std::vector<const StoredSetting*>& boxes, const SettingValues& values,
                        const char* StoredSetting::*format);

// Reads the boxes into values.  A box still holding the text its shown
// value was written with keeps that value exactly (the text may have
// rounded it); any other text must read as one number in free form.  Each
// must lie within the limits of its setting.  On a box that fails: false,
// failed_id := its id, values unchanged.
bool read_setting_boxes(const Dialog& dialog, const std::vector<const StoredSetting*>& boxes,
                        const SettingValues& shown, const char* StoredSetting::*format, SettingValues& values,
                        int& failed_id);

// The refusal of the box of a row: its caption and limits.
void report_setting_row_box(Dialog& dialog, const StoredSetting& row);

// The row whose box on the "Default parameters" page is id, or nullptr.
const StoredSetting* parameters_box_row(int id);

// The place of a row in stored_settings().
std::size_t setting_index(const StoredSetting& row);
