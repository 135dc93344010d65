/*
 * Free functions and scope guards over the shared record that job_control() returns, working with
 * the interface from ui(). The pump functions let pending events run before they read a flag.
 * JobScope and CommandMenuGuard tie a state change to an object's lifetime. run_guarded turns a
 * command's exception into an error message after ending the job.
 */
#include "common/job_control.h"

#include "common/user_interface.h"

#include <exception>
#include <new>
#include <string>

bool pump_and_check_stop()
{
    // Events run first, so a request handled during this pump is already in the flag read next.
    ui().pump_events();
    return job_control().stop_requested;
}

bool pump_and_check_job()
{
    ui().pump_events();
    return job_control().job_running;
}

void note_job_finished_while_asked()
{
    ui().message_box("The job had finished when its termination was confirmed: its result is kept.", "Warning!",
                     MessageButtons::ok, MessageIcon::information);
}

JobScope::JobScope()
{
    // A job already holds a scope: this one stays unstarted, and its destructor leaves the first
    // job's flag alone.
    if (job_control().job_active)
        return;
    job_control().job_active = started_ = true;
    ++job_control().job_number;
    ui().job_state_changed(true);
}

JobScope::~JobScope()
{
    if (!started_)
        return;
    job_control().job_active = false;
    ui().job_state_changed(false);
}

bool job_in_progress()
{
    return job_control().job_active;
}

CommandMenuGuard::CommandMenuGuard()
{
    ui().set_command_menu_state(false);
}
CommandMenuGuard::~CommandMenuGuard()
{
    ui().set_command_menu_state(true);
}

void run_guarded(const std::function<void()>& action)
{
    std::string text;
    try {
        action();
        return;
    } catch (const std::bad_alloc&) {
        text =
            "The command could not be finished: there is not enough memory for it. Nothing of it is kept; "
            "the data loaded before stay. Close other programs, or ask for less (fewer points, a smaller "
            "cluster or model), and try again.";
    } catch (const std::exception& e) {
        text = "The command could not be finished (" + std::string(e.what()) +
               "). Nothing of it is kept; the data loaded before stay.";
    } catch (...) {
        text =
            "The command could not be finished (an unknown error). Nothing of it is kept; the data loaded "
            "before stay.";
    }
    // Reached only after a catch, because the normal return skips this cleanup; clearing
    // job_running makes pump_and_check_job report false to any loop still polling.
    JobControl& job = job_control();
    job.job_running = false;
    ui().close_progress();
    ui().message_box(text, "Error!", MessageButtons::ok, MessageIcon::error);
}
