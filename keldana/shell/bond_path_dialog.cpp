#include "keldana/shell/bond_path_dialog.h"
#include "keldana/loader/job_reporting.h"

#include "common/fortran_format.h"
#include "common/qt/dialog.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/resources/topology_dialogs.h"
#include "keldana/topology/bond_path.h"
#include "keldana/topology/critical_point_list.h"

#include <string>

namespace {

void on_calculate(Dialog& dialog)
{
    // The whole box: a number of four digits (up to 1000 points) is read whole.
    int c = 0;
    if (!dialog.get_number(IDC_BOND_PATH_CP, c))
        c = 0;  // not a number: no such point
    // The dialog stays one job: each press reads what is set now.
    const std::shared_ptr<const JobInput> input = take_job_input();
    switch (check_bond_path_point(*input, session().critical_points, c)) {
    case BondPathCheck::no_such_point:
        dialog.set_text(IDC_BOND_PATH_RESULT, "No CP with this number! See the total number of CP!");
        break;
    case BondPathCheck::not_a_bond_point:
        dialog.set_text(IDC_BOND_PATH_RESULT, " This is not a (3,-1) CP in Rho! ");
        break;
    case BondPathCheck::no_atom_pair:
        dialog.set_text(IDC_BOND_PATH_RESULT, " This CP is not recorded between two atoms! ");
        break;
    case BondPathCheck::ok: {
        const JobDialogLock lock(dialog);
        JobReport report;
        WindowJobProgress progress;
        const BondPathResult path = trace_bond_path(*input, session().critical_points, c, report, progress);
        write_job_report(report);
        // A path that did not reach a nucleus is not reported as calculated.
        const bool complete = path.legs[0].complete && path.legs[1].complete;
        dialog.set_text(IDC_BOND_PATH_RESULT,
                        complete
                            ? format_line("('Path for a (3,-1) CP number',I3,' calculated')", {c})
                            : format_line("('Path for a (3,-1) CP number',I3,' INCOMPLETE: see the listing')", {c}));
        break;
    }
    }
}

}  // namespace

void run_bond_path_dialog(QWidget* owner)
{
    Dialog dialog(bond_path_dialog_resource(), owner);
    dialog.set_text(IDC_BOND_PATH_COUNT,
                    format_line("('Total number of CP = ',I3)", {session().critical_points.cp_count}));
    dialog.set_callback(IDC_BOND_PATH_CALCULATE, [](Dialog& d, int, ControlEvent) { on_calculate(d); });
    dialog.run_modal();
}
