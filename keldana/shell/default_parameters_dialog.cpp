/*
 * Builds the number boxes of a settings dialog from the stored-settings table and runs the
 * "Default parameter values" dialog on them. setting_boxes_of maps each template control to the
 * parameters-page row that owns its id. Values live in a vector indexed by each row's place in
 * stored_settings(): they are filled from the session, written to the boxes in a chosen format and
 * read back without losing precision in untouched boxes. OK writes the read numbers and the frame
 * and derivative flags to the session, then calls note_model_change. The derivative check boxes
 * only display the active property's kind.
 */
#include "keldana/shell/default_parameters_dialog.h"
#include "keldana/loader/model_revision.h"

#include "common/fortran_format.h"
#include "common/qt/dialog.h"
#include "common/user_interface.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/resources/settings_dialogs.h"
#include "keldana/shell/setting_boxes.h"
#include "keldana/shell/settings.h"

std::size_t setting_index(const StoredSetting& row)
{
    // row must be an element of the stored_settings() array itself, not a copy, or the pointer
    // difference means nothing.
    return static_cast<std::size_t>(&row - stored_settings().data());
}

std::vector<const StoredSetting*> setting_boxes_of(const DialogResource& resource)
{
    std::vector<const StoredSetting*> boxes;
    for (const ControlResource& control : resource.controls)
        if (const StoredSetting* row = parameters_box_row(control.id))
            boxes.push_back(row);
    return boxes;
}

// Only number and whole_number rows count, and the first row matching the id wins.
const StoredSetting* parameters_box_row(int id)
{
    for (const StoredSetting& row : stored_settings())
        if (row.page == OptionsPage::parameters && row.box == id &&
            (row.type == StoredType::number || row.type == StoredType::whole_number))
            return &row;
    return nullptr;
}

// The vector has one entry per row, so setting_index works as an index for any row.
SettingValues session_setting_values()
{
    SettingValues values(stored_settings().size(), 0.0);
    for (const StoredSetting& row : stored_settings())
        values[setting_index(row)] = stored_field_value(row, session());
    return values;
}

namespace {

std::string box_text(const StoredSetting& row, const char* format, double value)
{
    // Whole numbers are truncated toward zero before formatting, so 12.7 shows as 12.
    if (row.type == StoredType::whole_number)
        return format_line(format, {static_cast<int>(value)});
    return format_line(format, {value});
}

}  // namespace

// format is a pointer to member, so one routine serves both a row's format and its default_format.
void fill_setting_boxes(Dialog& dialog, const std::vector<const StoredSetting*>& boxes, const SettingValues& values,
                        const char* StoredSetting::*format)
{
    for (const StoredSetting* row : boxes)
        dialog.set_text(row->box, box_text(*row, row->*format, values[setting_index(*row)]));
}

bool read_setting_boxes(const Dialog& dialog, const std::vector<const StoredSetting*>& boxes,
                        const SettingValues& shown, const char* StoredSetting::*format, SettingValues& values,
                        int& failed_id)
{
    // Working on a copy leaves values unchanged when a box fails part-way through.
    SettingValues read = values;
    for (const StoredSetting* row : boxes) {
        const std::size_t k = setting_index(*row);
        double value = shown[k];
        // An unedited box keeps shown[k] exactly: 0.00049 written with F6.4 reads "0.0005", and
        // leaving that text keeps 0.00049. Limits are checked for typed and unedited values alike.
        if ((dialog.get_text(row->box) != box_text(*row, row->*format, shown[k]) &&
             !dialog.get_number(row->box, value)) ||
            (row->limits && !within_setting_limits(*row->limits, value))) {
            // The first failing box stops the loop.
            failed_id = row->box;
            return false;
        }
        read[k] = value;
    }
    values = read;
    return true;
}

void report_setting_row_box(Dialog& dialog, const StoredSetting& row)
{
    // A row without limits passes an empty limits text.
    report_refused_box(dialog, row.box, UNREADABLE_BOX_TEXT,
                       row.limits ? setting_limits_text(*row.limits) : std::string());
}

namespace {

// The derivatives the active property is computed with are its own (the
// property table's: analytic for the densities and the Laplacian, the
// stencil of the values for every other code), whatever a setting says: the
// pair shows which and is not offered, since neither box would change a
// number.
void show_derivatives_of(Dialog& dialog, int code)
{
    // Any kind other than stencil counts as analytic.
    const bool analytic = property_facts(code).derivatives != PropertyDerivatives::stencil;
    dialog.set_checked(IDC_ANALYTIC, analytic);
    dialog.set_checked(IDC_NUMERICAL, !analytic);
}

}  // namespace

// Re-asserts state after a click. A nuclear-potential property forces the global frame, and the
// derivative boxes are reset to the active property's kind.
void on_default_parameters_radio(Dialog& dialog, int control_id)
{
    const int code = session().selection.property_code;
    switch (control_id) {
    case IDC_LOCAL_FRAME:
        // NPOT is evaluated in the global frame only.
        if (property_facts(code).family == PropertyFamily::nuclear_potential)
            dialog.set_checked(IDC_GLOBAL_FRAME, true);
        break;
    case IDC_ANALYTIC:
    case IDC_NUMERICAL: show_derivatives_of(dialog, code); break;
    default: break;
    }
}

void run_default_parameters_dialog(QWidget* owner)
{
    CalculationSettings& settings = session().settings.calculation;
    // boxes and shown are captured by reference in the OK callback; this is valid because they
    // outlive run_modal.
    const std::vector<const StoredSetting*> boxes = setting_boxes_of(default_parameters_dialog_resource());
    const SettingValues shown = session_setting_values();
    Dialog dialog(default_parameters_dialog_resource(), owner);
    fill_setting_boxes(dialog, boxes, shown, &StoredSetting::default_format);
    // global_frame 0 selects local, and any other value selects global.
    dialog.set_checked(settings.global_frame == 0 ? IDC_LOCAL_FRAME : IDC_GLOBAL_FRAME, true);
    show_derivatives_of(dialog, session().selection.property_code);
    dialog.set_enabled(IDC_ANALYTIC, false);
    dialog.set_enabled(IDC_NUMERICAL, false);
    for (int id : {IDC_LOCAL_FRAME, IDC_ANALYTIC, IDC_NUMERICAL})
        dialog.set_callback(id, [](Dialog& d, int control, ControlEvent) { on_default_parameters_radio(d, control); });
    dialog.set_callback(IDC_SETTINGS_OK, [&settings, &shown, &boxes](Dialog& d, int, ControlEvent) {
        SettingValues read = shown;
        int failed_id = 0;
        if (!read_setting_boxes(d, boxes, shown, &StoredSetting::default_format, read, failed_id)) {
            // failed_id always comes from a row in boxes, and every such row came from
            // parameters_box_row, so the lookup here is not null.
            report_setting_row_box(d, *parameters_box_row(failed_id));
            return;
        }
        // Only rows with a box are written back; other stored settings keep their values.
        for (const StoredSetting* row : boxes)
            set_stored_field(*row, session(), read[setting_index(*row)]);
        settings.global_frame = d.get_checked(IDC_LOCAL_FRAME) ? 0 : 1;
        // The box always shows the property's own kind, so this records that kind rather than a
        // user choice.
        settings.numerical_derivatives = d.get_checked(IDC_ANALYTIC) ? 0 : 1;
        // Only OK reaches this call; closing the dialog without OK notes no change.
        note_model_change();
        d.end(IDC_SETTINGS_OK);
    });
    dialog.run_modal();
    dialog.release();
}
