/*
 * Delivers a JobReport's new entries to the listing, the text pane and message boxes, and adapts
 * the job progress interface to the window's progress dialog. write_job_report resumes at
 * report.shown, so repeated calls during a job never repeat entries. The pumping methods of
 * WindowJobProgress flush the report before the windows run.
 */
#include "keldana/loader/job_reporting.h"

#include "common/job_control.h"
#include "common/user_interface.h"
#include "keldana/loader/report_output.h"
#include "keldana/shell/tables/job_row_printing.h"

void write_job_report(JobReport& report)
{
    bool lines = false;
    // report.shown advances as each entry is written, so the next call starts after the last one
    // written.
    for (; report.shown < report.entries.size(); ++report.shown) {
        const ReportEntry& entry = report.entries[report.shown];
        switch (entry.target) {
        case ReportTarget::listing_and_pane:
            write_listing_line(entry.text);
            append_pane_line(entry.text);
            lines = true;
            break;
        case ReportTarget::listing: write_listing_line(entry.text); break;
        case ReportTarget::pane:
            append_pane_line(entry.text);
            lines = true;
            break;
        case ReportTarget::pane_afresh:
            reset_pane_line_store();
            lines = true;
            break;
        case ReportTarget::message:
            // Pane lines written so far are repainted before the box opens, so the box follows the
            // text that came before it.
            if (lines) {
                text_pane_state().scroll_to_end = true;
                ui().text_pane_changed();
                lines = false;
            }
            ui().message_box(entry.text, entry.caption, MessageButtons::ok, entry.icon);
            break;
        }
    }
    if (lines) {
        text_pane_state().scroll_to_end = true;
        ui().text_pane_changed();
    }
    if (report.redraw_viewer) {
        // The flag is cleared before redrawing, so each request redraws the viewer once.
        report.redraw_viewer = false;
        ui().redraw_viewer();
    }
}

WindowJobProgress::~WindowJobProgress()
{
    // Closing here lowers the job flag and the dialog even when a job returns without calling
    // close.
    if (open_)
        close();
}

void WindowJobProgress::open(const std::string& title)
{
    ui().open_progress(title);
    job_control().job_running = true;
    open_ = true;
}

void WindowJobProgress::set_percent(int percent)
{
    ui().set_progress(percent);
}

void WindowJobProgress::set_line(int line, const std::string& text)
{
    ui().set_progress_line(line, text);
}

void WindowJobProgress::set_title(const std::string& title)
{
    ui().set_progress_title(title);
}

void WindowJobProgress::close()
{
    ui().close_progress();
    job_control().job_running = false;
    open_ = false;
}

bool WindowJobProgress::keep_going(JobReport& report)
{
    // The report is flushed first, so the pane shows the lines so far while the windows run.
    write_job_report(report);
    return pump_and_check_job();
}

bool WindowJobProgress::stop_asked(JobReport& report)
{
    write_job_report(report);
    return pump_and_check_stop();
}

void WindowJobProgress::show(JobReport& report)
{
    write_job_report(report);
    ui().pump_events();
}

void WindowJobProgress::allow_stop(bool allow)
{
    ui().reset_stop_request(allow);
}

void WindowJobProgress::row(JobReport& report, const JobRow& row)
{
    print_job_row(report, row);
}

void WindowJobProgress::finished_while_asked()
{
    note_job_finished_while_asked();
}
