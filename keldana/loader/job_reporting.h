// The windowed program's side of a job's report and progress: the lines a
// calculation hands back go to the listing file and the text pane, its
// messages to message boxes, in the order the calculation gave them; its
// progress goes to the progress dialog, and the windows run between its
// steps.
#pragma once

#include "common/job_report.h"

#include <utility>

// Writes the entries of `report` not yet shown (from report.shown on) where
// each belongs, repaints the pane (scrolled to its end) when lines were
// written, redraws the viewer when the report asks it, and marks them
// shown.
void write_job_report(JobReport& report);

// The progress dialog and the windows for a job run from a command: open()
// raises the job flag the dialog's Cancel clears, keep_going() and
// stop_asked() write what the report gained and pump the windows.
class WindowJobProgress : public JobProgress {
public:
    ~WindowJobProgress() override;
    void open(const std::string& title) override;
    void set_percent(int percent) override;
    void set_line(int line, const std::string& text) override;
    void set_title(const std::string& title) override;
    void close() override;
    bool keep_going(JobReport& report) override;
    bool stop_asked(JobReport& report) override;
    void show(JobReport& report) override;
    void allow_stop(bool allow) override;
    // Prints the row into the report (the shell's tables), shown with the
    // report's next lines.
    void row(JobReport& report, const JobRow& row) override;
    void finished_while_asked() override;

private:
    bool open_ = false;
};

// Runs job(report, progress) as a command runs it: a fresh report, the
// window's progress, and the report written when the job returns.
template <typename Job>
auto run_in_window(Job&& job)
{
    JobReport report;
    WindowJobProgress progress;
    auto result = std::forward<Job>(job)(report, progress);
    write_job_report(report);
    return result;
}
