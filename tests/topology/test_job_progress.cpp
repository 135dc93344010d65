// What the progress dialog shows of the surface and integration jobs, as
// the scripted window records it: one dialog from the first atom to the end
// of the job, a percent that never runs backwards and reaches 100 only as
// the job ends, and direction lines that follow the rays in flight.  And
// what is said when a step's work ended while the user was asked about
// Cancel: the result is kept only when the whole job ended.
#include "common/job_control.h"
#include "common/worker_pool.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/interatomic_surface.h"
#include "support/shown_jobs.h"
#include "support/text_files.h"
#include "topology_test_support.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path EXAMPLES = fs::path(KD_SOURCE_DIR) / "examples";

class JobProgressTest : public TopologyTest {
protected:
    bool load_cyanogen()
    {
        fs::remove(directory_ / "gspace.cls");
        fs::copy_file(EXAMPLES / "cyanogen" / "gspace.cls", directory_ / "gspace.cls");
        return load_model("cyanogen.kdn", file_text(EXAMPLES / "cyanogen" / "cyanogen.kdn"));
    }

    // The calls one job made, from the first on.
    std::vector<ProgressCall> calls_since(std::size_t first)
    {
        const std::vector<ProgressCall>& all = ui_.get().progress_calls;
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }
};

struct ShownProgress {
    int opens = 0, closes = 0;
    std::vector<int> percents;
    std::set<std::string> lines[4];
    std::vector<std::string> titles;  // opened or set, in order
    bool closed_last = false;
};

ShownProgress summary(const std::vector<ProgressCall>& calls)
{
    ShownProgress shown;
    for (const ProgressCall& call : calls) {
        switch (call.kind) {
        case ProgressCall::open:
            ++shown.opens;
            shown.titles.push_back(call.text);
            break;
        case ProgressCall::title: shown.titles.push_back(call.text); break;
        case ProgressCall::percent: shown.percents.push_back(call.number); break;
        case ProgressCall::line:
            if (call.number >= 1 && call.number <= 3)
                shown.lines[call.number].insert(call.text);
            break;
        case ProgressCall::close: ++shown.closes; break;
        }
    }
    shown.closed_last = !calls.empty() && calls.back().kind == ProgressCall::close;
    return shown;
}

// Every percent at least the one before it, 100 only as the last.
void expect_forward_to_the_end(const ShownProgress& shown)
{
    ASSERT_FALSE(shown.percents.empty());
    for (std::size_t k = 1; k < shown.percents.size(); ++k)
        EXPECT_GE(shown.percents[k], shown.percents[k - 1]) << "percent " << k;
    for (std::size_t k = 0; k + 1 < shown.percents.size(); ++k)
        EXPECT_LT(shown.percents[k], 100) << "percent " << k << " of " << shown.percents.size();
    EXPECT_EQ(shown.percents.back(), 100);
}

}  // namespace

// The surfaces of cyanogen's four atoms and then their volumes, as the
// integration dialog's Start runs them.
TEST_F(JobProgressTest, OneDialogPerJobWhosePercentOnlyMovesOnAndWhoseLinesFollowTheRays)
{
    ASSERT_TRUE(load_cyanogen()) << ui_->answers.message_log();
    const int atoms = session().model.atoms.independent_atom_count;
    ASSERT_GE(atoms, 2);
    BasinJobRequest request;
    request.mode = BasinJobMode::surfaces;
    for (int a = 1; a <= atoms; ++a)
        request.atoms.push_back(a);
    request.n_theta = 24;
    request.n_phi = 32;
    request.cluster_radius = 6.0;
    request.surface_file = (directory_ / "cyanogen.ias").string();

    std::size_t first = ui_->progress_calls.size();
    const BasinJobResult surfaces = basin_job_shown(*take_job_input(), request, basin_job_output());
    ASSERT_TRUE(surfaces.completed) << ui_->answers.message_log();
    {
        SCOPED_TRACE("surfaces");
        const ShownProgress shown = summary(calls_since(first));
        EXPECT_EQ(shown.opens, 1);
        EXPECT_EQ(shown.closes, 1);
        EXPECT_TRUE(shown.closed_last);
        expect_forward_to_the_end(shown);
        // Both directions move: the rows (phi) and the rays along them (theta).
        EXPECT_GT(shown.lines[1].size(), 2u);
        EXPECT_GT(shown.lines[2].size(), 2u);
        // Each atom's title, in the one dialog.
        EXPECT_EQ(shown.titles.size(), static_cast<std::size_t>(atoms));
        for (const std::string& line : shown.lines[3])
            EXPECT_EQ(line.rfind("Round ", 0), 0u) << line;
    }

    request.mode = BasinJobMode::volume;
    request.n_theta = 16;
    request.n_phi = 24;
    first = ui_->progress_calls.size();
    const BasinJobResult volumes = basin_job_shown(*take_job_input(), request, basin_job_output());
    ASSERT_TRUE(volumes.completed) << ui_->answers.message_log();
    {
        SCOPED_TRACE("volumes");
        const ShownProgress shown = summary(calls_since(first));
        EXPECT_EQ(shown.opens, 1);
        EXPECT_EQ(shown.closes, 1);
        EXPECT_TRUE(shown.closed_last);
        expect_forward_to_the_end(shown);
        // A volume job this small may end between two polls: its lines are
        // shown, how often depends on the machine.
        EXPECT_FALSE(shown.lines[1].empty());
        EXPECT_FALSE(shown.lines[2].empty());
    }
    EXPECT_TRUE(ui_->answers.messages.empty()) << ui_->answers.message_log();
}

// Cancel confirmed in the first atom's surface, the workers held while the
// user was asked as the window holds them: what is said is what happened to
// the surfaces file.  Stopped, the file is not written and nothing says a
// result was kept; kept, the job ended and the file holds it.
TEST_F(JobProgressTest, WhatASurfaceJobsCancelSaysIsWhatHappensToTheFile)
{
    ASSERT_TRUE(load_cyanogen()) << ui_->answers.message_log();
    BasinJobRequest request;
    request.mode = BasinJobMode::surfaces;
    request.atoms = {1, 2};
    request.n_theta = 16;
    request.n_phi = 24;
    request.cluster_radius = 6.0;
    request.surface_file = (directory_ / "cyanogen.ias").string();
    const std::string kept = "The job had finished when its termination was confirmed: its result is kept.";
    for (const int at_pump : {1, 2, 4, 8}) {
        SCOPED_TRACE(at_pump);
        fs::remove(request.surface_file);
        ui_->answers.messages.clear();
        const int pumps_before = ui_->pump_count;
        const std::size_t lines_before = listing_lines().size();
        ui_->on_pump = [this, pumps_before, at_pump] {
            if (ui_->progress_open && ui_->pump_count - pumps_before == at_pump) {
                hold_workers(true);
                job_control().job_running = false;
            }
        };
        const BasinJobResult result = basin_job_shown(*take_job_input(), request, basin_job_output());
        ui_->on_pump = nullptr;
        hold_workers(false);
        const std::string said = ui_->answers.message_log();
        const bool said_kept = said.find(kept) != std::string::npos;
        const std::vector<std::string> listing = listing_lines();
        const bool said_stopped = contains_line(
            {listing.begin() + static_cast<std::ptrdiff_t>(std::min(lines_before, listing.size())), listing.end()},
            " *** Surface calculating has been terminated by user ***");
        EXPECT_FALSE(said_kept && said_stopped) << said;
        if (result.completed) {
            EXPECT_TRUE(fs::exists(request.surface_file));
            EXPECT_FALSE(said_stopped);
        } else {
            EXPECT_FALSE(said_kept) << said;
            EXPECT_FALSE(fs::exists(request.surface_file));
        }
        EXPECT_FALSE(ui_->progress_open);
    }
}

// A job of three steps whose steps each open, move and close a dialog of
// their own, as the surface and the basin of one atom do.
TEST(JobStepsProgressTest, StepsShareOneDialogAndTellAFinishWhileAskedOnlyAtTheJobsEnd)
{
    struct Recorder : JobProgress {
        std::vector<std::string> calls;
        void open(const std::string& title) override { calls.push_back("open " + title); }
        void set_title(const std::string& title) override { calls.push_back("title " + title); }
        void set_percent(int percent) override { calls.push_back(std::to_string(percent)); }
        void close() override { calls.push_back("close"); }
        void finished_while_asked() override { calls.push_back("kept"); }
    };
    const struct {
        bool second_step_ends_while_asked;
        bool completed;
        std::vector<std::string> expected;
    } cases[] = {
        // The steps' own 0..100 each become a third of the whole.
        {false, true, {"open a", "0", "16", "33", "title b", "50", "66", "title c", "83", "99", "100", "close"}},
        // A later step stopped at the Cancel: nothing is said to be kept.
        {true, false, {"open a", "0", "16", "33", "title b", "50", "66", "title c", "close"}},
        {true, true, {"open a", "0", "16", "33", "title b", "50", "66", "title c", "83", "99", "kept", "100", "close"}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        {
            JobStepsProgress steps(recorder, 3);
            const char* titles[] = {"a", "b", "c"};
            for (int step = 0; step < 3; ++step) {
                steps.begin_step(step);
                steps.open(titles[step]);
                if (!c.completed && step == 2)
                    break;
                steps.set_percent(0);
                steps.set_percent(50);
                steps.set_percent(25);  // never shown backwards
                steps.set_percent(100);
                if (step == 1 && c.second_step_ends_while_asked)
                    steps.finished_while_asked();
                steps.close();
            }
            steps.finish(c.completed);
        }
        EXPECT_EQ(recorder.calls, c.expected);
    }
}
