// Every test case of a program that links this file starts from a fresh
// session, an empty text pane and no listing file, whatever ran before it:
// the programs pass in any order (--gtest_shuffle with any seed).  A case
// that needs a model or settings sets them up itself.
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

void start_output_afresh()
{
    close_report_output();
    set_listing_flush_deferred(false);
    text_pane_state() = TextPaneState{};
}

// Under every case's own session: the one a suite's set-up reads, and the
// one a death test's child process runs its case in (the child hears no
// listener).
ScopedSession program_session;

class FreshSessionListener : public ::testing::EmptyTestEventListener {
public:
    // Called before the case's fixture is made and after it is gone.
    void OnTestStart(const ::testing::TestInfo&) override
    {
        start_output_afresh();
        case_ = std::make_unique<ScopedSession>();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        case_.reset();
        start_output_afresh();
    }

private:
    std::unique_ptr<ScopedSession> case_;
};

[[maybe_unused]] const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSessionListener);
    return true;
}();

}  // namespace
