/*
 * Runs a modal dialog that combines formatted map data files by addition, subtraction or a
 * cut-off, then performs that operation. Choice callbacks switch which boxes can be edited, and
 * browse buttons fill path boxes through the session's shared file dialog state. When the dialog
 * ends with code 1, its boxes become a request together with the session's held files, and the
 * operation runs under a wait cursor with its job report written afterwards.
 */
#include "keldana/shell/map_file_operations_dialog.h"

#include "common/qt/dialog.h"
#include "keldana/loader/file_dialog.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/session.h"
#include "keldana/loader/session_files.h"
#include "keldana/model/run_settings.h"
#include "keldana/properties/map_file_operations.h"
#include "keldana/resources/map_dialogs.h"

#include <QApplication>
#include <QGuiApplication>

namespace {

void on_operation_choice(Dialog& dialog)
{
    // Cut-off takes a value and no second source, while addition and subtraction need the second
    // source and no value.
    const bool cut_off = dialog.get_checked(IDC_MAP_CUT_OFF);
    dialog.set_enabled(IDC_MAP_CUT_OFF_VALUE, cut_off);
    dialog.set_enabled(IDC_SOURCE_FILE_2, !cut_off);
}

void on_browse(Dialog& dialog, int edit, const char* mode)
{
    // The shared state carries the mode into run_file_dialog and carries the chosen path back out.
    FileDialogState& state = session().settings.file_dialog;
    state.dialog_mode = mode;
    run_file_dialog("formatted data file (*.dat)", "*.dat");
    // On cancel the box keeps whatever text it had.
    if (!file_dialog_cancelled())
        dialog.set_text(edit, state.dialog_path);
}

MapFileOperationRequest read_request(const Dialog& dialog)
{
    MapFileOperationRequest request;
    // Addition wins over subtraction, and any other state of the choices counts as cut-off.
    request.operation = dialog.get_checked(IDC_MAP_ADDITION)      ? MapFileOperation::addition
                        : dialog.get_checked(IDC_MAP_SUBTRACTION) ? MapFileOperation::subtraction
                                                                  : MapFileOperation::cut_off;
    request.invert_sign = dialog.get_checked(IDC_MAP_INVERT);
    request.source_1 = dialog.get_text(IDC_SOURCE_FILE_1);
    // All boxes are read whatever the choice, so a disabled box still passes its text along.
    request.source_2 = dialog.get_text(IDC_SOURCE_FILE_2);
    request.target = dialog.get_text(IDC_TARGET_FILE);
    request.cut_off_text = dialog.get_text(IDC_MAP_CUT_OFF_VALUE);
    return request;
}

}  // namespace

void run_map_file_operations_dialog(QWidget* owner)
{
    Dialog dialog(map_file_operations_dialog_resource(), owner ? owner : QApplication::activeWindow());
    // All three choices share one handler, so the enabled boxes follow whichever choice is now
    // checked.
    for (int id : {IDC_MAP_ADDITION, IDC_MAP_SUBTRACTION, IDC_MAP_CUT_OFF})
        dialog.set_callback(id, [](Dialog& d, int, ControlEvent) { on_operation_choice(d); });
    dialog.set_callback(IDC_SOURCE_1_BROWSE,
                        [](Dialog& d, int, ControlEvent) { on_browse(d, IDC_SOURCE_FILE_1, "open"); });
    dialog.set_callback(IDC_SOURCE_2_BROWSE,
                        [](Dialog& d, int, ControlEvent) { on_browse(d, IDC_SOURCE_FILE_2, "open"); });
    dialog.set_callback(IDC_TARGET_BROWSE, [](Dialog& d, int, ControlEvent) { on_browse(d, IDC_TARGET_FILE, "save"); });
    const int end = dialog.run_modal();
    // Any end code other than 1 only releases the dialog and runs nothing.
    if (end == 1) {
        // The request is read before release, while the controls still hold the entered text.
        MapFileOperationRequest request = read_request(dialog);
        request.held_files = session_files();
        dialog.release();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        JobReport report;
        run_map_file_operation(request, report);
        write_job_report(report);
        QGuiApplication::restoreOverrideCursor();
        return;
    }
    dialog.release();
}
