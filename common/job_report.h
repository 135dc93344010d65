// What a calculation hands back to the shell besides its numbers, and how
// the shell reaches a running calculation.  The numerical libraries never
// write the listing or the pane, show a message box or let the windows run:
// they append their lines and messages to a JobReport, in the order the
// user is to see them, and ask a JobProgress, passed as a parameter, to show
// how far they are and whether to go on.  The shell writes a report's
// entries where each belongs; a test reads them as values.
#pragma once

#include "common/message_kinds.h"

#include <cstddef>
#include <string>
#include <vector>

// Where a report line goes: both the listing file and the text pane, or one
// of them; or a message box (ok only) shown in its turn; or the pane started
// afresh (its lines so far forgotten), as a unit cell's cluster starts it.
enum class ReportTarget { listing_and_pane, listing, pane, message, pane_afresh };

struct ReportEntry {
    ReportTarget target = ReportTarget::listing_and_pane;
    std::string text;
    std::string caption;  // of a message
    MessageIcon icon = MessageIcon::none;
};

struct JobReport {
    std::vector<ReportEntry> entries;
    std::size_t shown = 0;       // entries already written by the shell
    bool redraw_viewer = false;  // the results the viewer draws changed

    void line(std::string text) { entries.push_back({ReportTarget::listing_and_pane, std::move(text), {}, {}}); }
    void listing(std::string text) { entries.push_back({ReportTarget::listing, std::move(text), {}, {}}); }
    void pane(std::string text) { entries.push_back({ReportTarget::pane, std::move(text), {}, {}}); }
    // A message box with an OK button; "Error!" with a warning icon unless
    // told otherwise.
    void message(std::string text, std::string caption = "Error!", MessageIcon icon = MessageIcon::warning)
    {
        entries.push_back({ReportTarget::message, std::move(text), std::move(caption), icon});
    }

    void pane_afresh() { entries.push_back({ReportTarget::pane_afresh, {}, {}, {}}); }

    // The texts of the entries for one target, in order (for tests and for
    // callers that print a table elsewhere).
    std::vector<std::string> texts(ReportTarget target) const;
    // Whether any entry is a message.
    bool has_message() const;
};

// A row of a printed table as a job found it, in values.  Defined beside the
// jobs that find such rows (keldana/topology/job_rows.h); only the shell's
// tables know how a row prints.
struct JobRow;

// The shell's side of a running job.  The defaults do nothing and never
// stop, so a job run from a test or a benchmark needs no window.
class JobProgress {
public:
    virtual ~JobProgress() = default;

    // The progress dialog: opened with a title, the share done in percent,
    // three lines of text (1..3), closed.
    virtual void open(const std::string& title) { (void)title; }
    virtual void set_percent(int percent) { (void)percent; }
    // The open dialog's title, for a job whose step changes what it does.
    virtual void set_title(const std::string& title) { (void)title; }
    virtual void set_line(int line, const std::string& text)
    {
        (void)line;
        (void)text;
    }
    virtual void close() {}

    // Between the steps of a job with a progress dialog: the shell shows
    // what the report gained and lets the windows run; false once the user
    // confirmed Cancel.
    virtual bool keep_going(JobReport& report)
    {
        (void)report;
        return true;
    }
    // Between the steps of a search that the toolbar's STOP ends: the same,
    // true once the user asked to stop.
    virtual bool stop_asked(JobReport& report)
    {
        (void)report;
        return false;
    }
    // Shows what the report gained without asking anything (a search's
    // lines as they come).
    virtual void show(JobReport& report) { (void)report; }
    // A search that STOP may end begins (true) or ends (false).
    virtual void allow_stop(bool allow) { (void)allow; }
    // A table's row as the job finds it: the shell prints it into the
    // report, after the lines so far.  Not printed by default: the job's
    // result keeps its rows.
    virtual void row(JobReport& report, const JobRow& row)
    {
        (void)report;
        (void)row;
    }
    // A job whose work all ended while the user was asked to confirm Cancel
    // keeps its result: the shell says so.
    virtual void finished_while_asked() {}
};

// A JobProgress that never stops and shows nothing.
inline JobProgress& silent_progress()
{
    static JobProgress none;
    return none;
}

// One progress dialog for a job of several steps (the atoms of a surface or
// integration run), each of which opens and closes a dialog of its own: the
// dialog opens with the first step and stays until the job ends; a later
// step's open only changes the title.  A step's percent is shown as its share
// of the whole, never less than before and never 100 before finish().  A step
// whose work ended while the user was asked to confirm Cancel is told to the
// user only when the whole job ended too: a later step stops at the Cancel.
class JobStepsProgress : public JobProgress {
public:
    JobStepsProgress(JobProgress& outer, int steps);
    ~JobStepsProgress() override;
    JobStepsProgress(const JobStepsProgress&) = delete;
    JobStepsProgress& operator=(const JobStepsProgress&) = delete;

    // Step 0..steps-1 begins.
    void begin_step(int step);
    // The job ends: a completed job shows 100 % (and says it kept its result
    // when its last step ended while the user was asked); the dialog closes.
    void finish(bool completed);

    void open(const std::string& title) override;
    void set_percent(int percent) override;
    void set_title(const std::string& title) override;
    void set_line(int line, const std::string& text) override;
    void close() override {}
    bool keep_going(JobReport& report) override;
    bool stop_asked(JobReport& report) override;
    void show(JobReport& report) override;
    void allow_stop(bool allow) override;
    void row(JobReport& report, const JobRow& row) override;
    void finished_while_asked() override;

private:
    JobProgress& outer_;
    int steps_;
    int step_ = 0;
    int shown_ = -1;
    bool open_ = false;
    bool ended_while_asked_ = false;
};
