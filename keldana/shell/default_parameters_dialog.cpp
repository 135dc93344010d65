#include "keldana/loader/model_revision.h"
#include "keldana/shell/default_parameters_dialog.h"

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

Setting calculation_box_setting(int id)
{
    switch (id) {
    case IDC_SETTING_EPS: return Setting::gradient_cutoff;
    case IDC_SETTING_NSTEP: return Setting::newton_steps;
    case IDC_SETTING_SCALE: return Setting::newton_scale;
    case IDC_SETTING_DS: return Setting::bond_path_step;
    case IDC_SETTING_DR: return Setting::derivative_step;
    case IDC_SETTING_RCUT: return Setting::pseudoatom_cutoff;
    case IDC_SETTING_LPOLE: return Setting::global_l_max;
    case IDC_SETTING_LAMBDA: return Setting::kinetic_lambda;
    default: return Setting::kinetic_k;
    }
}

bool read_calculation_box(const Dialog& dialog, int id, const std::string& shown_text, double shown_value,
                          double& value)
{
    double read = shown_value;
    if (dialog.get_text(id) != shown_text && !dialog.get_number(id, read))
        return false;
    if (!within_setting_limits(calculation_box_setting(id), read))
        return false;
    value = read;
    return true;
}

void report_calculation_box(Dialog& dialog, int id)
{
    report_setting_box(dialog, id, calculation_box_setting(id));
}

void fill_calculation_boxes(Dialog& dialog, const CalculationSettings& s, const CalculationBoxFormats& f)
{
    dialog.set_text(IDC_SETTING_EPS, format_line(f.eps, {s.eps}));
    dialog.set_text(IDC_SETTING_NSTEP, format_line(f.nStep, {s.nStep}));
    dialog.set_text(IDC_SETTING_SCALE, format_line(f.Scale, {s.Scale}));
    dialog.set_text(IDC_SETTING_DS, format_line(f.ds, {s.ds}));
    dialog.set_text(IDC_SETTING_DR, format_line(f.dr, {s.dr}));
    dialog.set_text(IDC_SETTING_RCUT, format_line(f.rCut, {s.rCut}));
    dialog.set_text(IDC_SETTING_LPOLE, format_line(f.lPole, {s.lPole}));
}

bool read_calculation_boxes(const Dialog& dialog, const CalculationSettings& shown, const CalculationBoxFormats& f,
                            CalculationSettings& settings, int& failed_id)
{
    CalculationSettings read = settings;
    auto real = [&](int id, const char* format, double shown_value, double& value) {
        if (read_calculation_box(dialog, id, format_line(format, {shown_value}), shown_value, value))
            return true;
        failed_id = id;
        return false;
    };
    auto whole = [&](int id, const char* format, int shown_value, int& value) {
        double number = shown_value;
        if (read_calculation_box(dialog, id, format_line(format, {shown_value}), shown_value, number)) {
            value = static_cast<int>(number);
            return true;
        }
        failed_id = id;
        return false;
    };
    // In the order of the boxes on the screen, so that the first bad one is named.
    const bool ok = real(IDC_SETTING_EPS, f.eps, shown.eps, read.eps) &&
                    whole(IDC_SETTING_NSTEP, f.nStep, shown.nStep, read.nStep) &&
                    real(IDC_SETTING_SCALE, f.Scale, shown.Scale, read.Scale) &&
                    real(IDC_SETTING_DS, f.ds, shown.ds, read.ds) && real(IDC_SETTING_DR, f.dr, shown.dr, read.dr) &&
                    real(IDC_SETTING_RCUT, f.rCut, shown.rCut, read.rCut) &&
                    whole(IDC_SETTING_LPOLE, f.lPole, shown.lPole, read.lPole);
    if (ok)
        settings = read;
    return ok;
}

namespace {

// The derivatives the active property is computed with are its own (the
// property table's: analytic for the densities and the Laplacian, the
// stencil of the values for every other code), whatever a setting says: the
// pair shows which and is not offered, since neither box would change a
// number.
void show_derivatives_of(Dialog& dialog, int code)
{
    const bool analytic = property_facts(code).derivatives != PropertyDerivatives::stencil;
    dialog.set_checked(IDC_ANALYTIC, analytic);
    dialog.set_checked(IDC_NUMERICAL, !analytic);
}

}  // namespace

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
    case IDC_NUMERICAL:
        show_derivatives_of(dialog, code);
        break;
    default:
        break;
    }
}

void run_default_parameters_dialog(QWidget* owner)
{
    CalculationSettings& settings = session().settings.calculation;
    const CalculationSettings shown = settings;
    Dialog dialog(default_parameters_dialog_resource(), owner);
    fill_calculation_boxes(dialog, shown, DEFAULT_PARAMETER_FORMATS);
    dialog.set_checked(shown.global_frame == 0 ? IDC_LOCAL_FRAME : IDC_GLOBAL_FRAME, true);
    show_derivatives_of(dialog, session().selection.property_code);
    dialog.set_enabled(IDC_ANALYTIC, false);
    dialog.set_enabled(IDC_NUMERICAL, false);
    for (int id : {IDC_LOCAL_FRAME, IDC_ANALYTIC, IDC_NUMERICAL})
        dialog.set_callback(id, [](Dialog& d, int control, ControlEvent) { on_default_parameters_radio(d, control); });
    dialog.set_callback(IDC_SETTINGS_OK, [&settings, &shown](Dialog& d, int, ControlEvent) {
        CalculationSettings read = settings;
        int failed_id = 0;
        if (!read_calculation_boxes(d, shown, DEFAULT_PARAMETER_FORMATS, read, failed_id)) {
            report_calculation_box(d, failed_id);
            return;
        }
        read.global_frame = d.get_checked(IDC_LOCAL_FRAME) ? 0 : 1;
        read.numerical_derivatives = d.get_checked(IDC_ANALYTIC) ? 0 : 1;
        settings = read;
        note_model_change();
        d.end(IDC_SETTINGS_OK);
    });
    dialog.run_modal();
    dialog.release();
}
