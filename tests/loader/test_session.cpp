// The session: a scoped one is fresh and gives the outer one back, and a
// job's input is read from the session installed at its Start, never from
// what another session left prepared.
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/model_revision.h"
#include "keldana/loader/session.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Session, AScopedSessionIsFreshAndGivesTheOuterOneBack)
{
    Session& outer = session();
    outer.critical_points.cp_count = 3;
    outer.settings.calculation.rCut = 7.0;
    outer.selection.property_code = 9;
    {
        ScopedSession inner;
        EXPECT_EQ(&session(), &inner.get());
        EXPECT_EQ(session().critical_points.cp_count, 0);
        EXPECT_EQ(session().settings.calculation.rCut, 0.0);
        EXPECT_EQ(session().selection.property_code, PropertySelection{}.property_code);
    }
    EXPECT_EQ(&session(), &outer);
    EXPECT_EQ(session().critical_points.cp_count, 3);
    EXPECT_EQ(session().settings.calculation.rCut, 7.0);
}

// A read of the live session from a worker's thread races the main thread's
// edits: the build users run stops it, as every other build does.
TEST(SessionDeathTest, AReadOffTheMainThreadEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    session().critical_points.cp_count = 1;  // the main thread reads it freely
    EXPECT_DEATH(
        {
            std::thread reader([] { (void)session().critical_points.cp_count; });
            reader.join();
        },
        "the session was read off the main thread");
}

TEST(Session, AJobInputIsTakenFromTheSessionInstalledAtItsStart)
{
    const auto take_with = [](Session& from, int code, double cut, double x) {
        from.selection.property_code = code;
        from.settings.calculation.rCut = cut;
        from.model.atoms.atom_count = 1;
        from.model.atoms.cart_x[1] = x;
        note_model_change();
        return take_job_input();
    };
    const std::shared_ptr<const JobInput> outer_input = take_with(session(), 3, 8.0, 0.5);
    std::shared_ptr<const JobInput> inner_input;
    {
        ScopedSession inner;
        inner_input = take_with(inner.get(), 8, 6.0, -0.25);
    }
    const std::shared_ptr<const JobInput> again = take_job_input();

    EXPECT_EQ(outer_input->selection.property_code, 3);
    EXPECT_EQ(outer_input->settings.rCut, 8.0);
    EXPECT_EQ(outer_input->model.atoms.cart_x[1], 0.5);
    EXPECT_EQ(inner_input->selection.property_code, 8);
    EXPECT_EQ(inner_input->settings.rCut, 6.0);
    EXPECT_EQ(inner_input->model.atoms.cart_x[1], -0.25);
    EXPECT_EQ(again->selection.property_code, 3);
    EXPECT_EQ(again->settings.rCut, 8.0);
    EXPECT_EQ(again->model.atoms.cart_x[1], 0.5);
}

}  // namespace
