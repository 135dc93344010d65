/*
 * Query helpers for JobReport, and JobStepsProgress, which forwards most calls to an outer
 * JobProgress but keeps one dialog across steps. open opens the outer dialog once and afterwards
 * only retitles it. close does nothing, so the dialog stays until finish or the destructor closes
 * it. set_percent maps a step's percent onto the whole job and only moves forward.
 */
#include "common/job_report.h"

#include <algorithm>

std::vector<std::string> JobReport::texts(ReportTarget target) const
{
    std::vector<std::string> out;
    for (const ReportEntry& entry : entries)
        if (entry.target == target)
            out.push_back(entry.text);
    return out;
}

bool JobReport::has_message() const
{
    return std::any_of(entries.begin(), entries.end(),
                       [](const ReportEntry& e) { return e.target == ReportTarget::message; });
}

// Steps below 1 become 1, so the division in set_percent never divides by zero.
JobStepsProgress::JobStepsProgress(JobProgress& outer, int steps) : outer_(outer), steps_(std::max(steps, 1)) {}

JobStepsProgress::~JobStepsProgress()
{
    if (open_)
        outer_.close();
}

void JobStepsProgress::begin_step(int step)
{
    step_ = std::clamp(step, 0, steps_ - 1);
}

void JobStepsProgress::finish(bool completed)
{
    // The held notice goes out only for a completed job, whether or not the dialog is still open.
    if (completed && ended_while_asked_)
        outer_.finished_while_asked();
    if (!open_)
        return;
    if (completed)
        outer_.set_percent(100);
    outer_.close();
    open_ = false;
}

void JobStepsProgress::open(const std::string& title)
{
    if (open_) {
        outer_.set_title(title);
        return;
    }
    outer_.open(title);
    open_ = true;
    // shown_ starts at -1, so only a percent reached before the dialog opened is replayed here.
    if (shown_ > 0)
        outer_.set_percent(shown_);
}

void JobStepsProgress::set_percent(int percent)
{
    // With 4 steps, step 2 at 50 % gives (200 + 50) / 4 = 62; step 3 at 100 % gives 100, capped to
    // 99.
    const int whole = std::min((step_ * 100 + std::clamp(percent, 0, 100)) / steps_, 99);
    if (whole <= shown_)
        return;
    shown_ = whole;
    if (open_)
        outer_.set_percent(whole);
}

void JobStepsProgress::set_title(const std::string& title)
{
    outer_.set_title(title);
}

void JobStepsProgress::set_line(int line, const std::string& text)
{
    outer_.set_line(line, text);
}

bool JobStepsProgress::keep_going(JobReport& report)
{
    return outer_.keep_going(report);
}

bool JobStepsProgress::stop_asked(JobReport& report)
{
    return outer_.stop_asked(report);
}

void JobStepsProgress::show(JobReport& report)
{
    outer_.show(report);
}

void JobStepsProgress::allow_stop(bool allow)
{
    outer_.allow_stop(allow);
}

void JobStepsProgress::row(JobReport& report, const JobRow& row)
{
    outer_.row(report, row);
}

void JobStepsProgress::finished_while_asked()
{
    ended_while_asked_ = true;
}
