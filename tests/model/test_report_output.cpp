/*
 * Exercises the report output layer. open_report_output picks the first of keldana0.out to
 * keldana9.out that can be opened and is not locked by another process, rewrites it and resets the
 * pane. write_listing_line flushes every line at once unless flushing is deferred. The pane keeps
 * 150-character records read back by 1-based number. report_line writes to both outputs and asks
 * for a repaint. begin_report_output holds a load's output aside until commit_report_output
 * replaces the current listing and pane, or discard_report_output drops it. Errors reach the
 * scripted UI as messages, which the tests count and inspect.
 */
#include "keldana/loader/report_output.h"

#include "common/scripted_ui.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every test runs in a fresh temporary directory, the current directory while
// it runs.
class ReportOutputTest : public ::testing::Test {
protected:
    // Unlike the pseudoatom fixture, nothing is opened here, so each test controls when and how
    // often the output is opened.
    void SetUp() override
    {
        previous_directory_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kd_report_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        fs::current_path(directory_);
    }

    void TearDown() override
    {
        close_report_output();
        fs::current_path(previous_directory_);
        fs::remove_all(directory_);
    }

    // Builds the blank-padded 150-character record the pane returns; text must not exceed 150
    // characters.
    static std::string padded(const std::string& text) { return text + std::string(150 - text.size(), ' '); }

    ScopedScriptedUi ui_;
    fs::path previous_directory_;
    fs::path directory_;
};

}  // namespace

TEST_F(ReportOutputTest, ListingLinesReachTheFileAtOnce)
{
    ASSERT_TRUE(open_report_output());
    EXPECT_EQ(listing_file_name(), "keldana0.out");
    // A successful open counts one pane reset.
    EXPECT_EQ(ui_->pane_resets, 1);
    write_listing_line("  Unit cell parameters:");
    write_listing_line("");
    // Read while the file is still open: every line is flushed as written.
    EXPECT_EQ(file_text("keldana0.out"), "  Unit cell parameters:\n\n");
    EXPECT_TRUE(ui_->answers.messages.empty());
}

TEST_F(ReportOutputTest, ReopeningRewritesTheListing)
{
    ASSERT_TRUE(open_report_output());
    write_listing_line("first model");
    // A second open truncates the same file instead of moving on to the next name.
    ASSERT_TRUE(open_report_output());
    write_listing_line("second model");
    EXPECT_EQ(file_text("keldana0.out"), "second model\n");
}

TEST_F(ReportOutputTest, FallsBackToTheNextDigitWhenANameCannotBeOpened)
{
    // A directory with the first name cannot be opened as a file, so the open falls through to
    // digit 1 without showing a message.
    fs::create_directory("keldana0.out");
    ASSERT_TRUE(open_report_output());
    EXPECT_EQ(listing_file_name(), "keldana1.out");
    write_listing_line("fallback");
    EXPECT_EQ(file_text("keldana1.out"), "fallback\n");
    EXPECT_TRUE(ui_->answers.messages.empty());
}

TEST_F(ReportOutputTest, NoneOfTheTenNamesOpens)
{
    // All ten names are directories, so every attempt fails.
    for (char digit = '0'; digit <= '9'; ++digit)
        fs::create_directory(std::string("keldana") + digit + ".out");
    EXPECT_FALSE(open_report_output());
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    // The text says which file could not be written and where.
    const std::string& text = ui_->answers.messages[0].text;
    EXPECT_EQ(text.rfind("Can not open output file!", 0), 0u) << text;
    EXPECT_NE(text.find("keldana9.out"), std::string::npos) << text;
    EXPECT_NE(text.find(directory_.string()), std::string::npos) << text;
    EXPECT_EQ(ui_->answers.messages[0].caption, "ERROR!");
    EXPECT_EQ(ui_->answers.messages[0].icon, MessageIcon::warning);
    // After a failed open no listing name is kept, and later listing writes are silently dropped.
    EXPECT_EQ(listing_file_name(), "");
    write_listing_line("goes nowhere");  // must not fail or show anything
    EXPECT_EQ(ui_->answers.messages.size(), 1u);
}

TEST_F(ReportOutputTest, PaneRecordsReadBackBlankPadded)
{
    ASSERT_TRUE(open_report_output());
    // The line is 200 characters long; the record keeps the first 150, which are 149 x and the y,
    // and drops the z and the w's.
    const std::string long_line = std::string(149, 'x') + "yz" + std::string(49, 'w');
    append_pane_line("first");
    append_pane_line("");
    append_pane_line(long_line);
    append_pane_line("  last");
    EXPECT_EQ(text_pane_state().line_count, 4);
    EXPECT_EQ(read_pane_line(1), padded("first"));
    EXPECT_EQ(read_pane_line(2), padded(""));
    EXPECT_EQ(read_pane_line(3), std::string(149, 'x') + "y");  // cut at 150
    EXPECT_EQ(read_pane_line(4), padded("  last"));
    // Record 0 and any number past line_count read back as a blank record.
    EXPECT_EQ(read_pane_line(0), padded(""));
    EXPECT_EQ(read_pane_line(5), padded(""));
    // line_buffer holds the most recently appended record, padded in the same way.
    EXPECT_EQ(std::string(text_pane_state().line_buffer.data(), 150), padded("  last"));
}

TEST_F(ReportOutputTest, ReopeningEmptiesTheLineStore)
{
    ASSERT_TRUE(open_report_output());
    append_pane_line("old 1");
    append_pane_line("old 2");
    // Non-zero extents are set here to prove that reopening clears them, not just the line count.
    text_pane_state().line_extent = 40;
    text_pane_state().widest_line = 900;
    ASSERT_TRUE(open_report_output());
    EXPECT_EQ(text_pane_state().line_count, 0);
    EXPECT_EQ(text_pane_state().line_extent, 0);
    EXPECT_EQ(text_pane_state().widest_line, 0);
    EXPECT_EQ(read_pane_line(1), padded(""));
    EXPECT_EQ(ui_->pane_resets, 2);
    append_pane_line("new");
    EXPECT_EQ(text_pane_state().line_count, 1);
    EXPECT_EQ(read_pane_line(1), padded("new"));
    EXPECT_EQ(read_pane_line(2), padded(""));
}

TEST_F(ReportOutputTest, ResettingTheStoreStartsThePaneAfresh)
{
    ASSERT_TRUE(open_report_output());
    append_pane_line("before");
    // Resetting the store clears the pane and counts a reset, but it leaves the listing file open.
    reset_pane_line_store();
    EXPECT_EQ(text_pane_state().line_count, 0);
    EXPECT_EQ(ui_->pane_resets, 2);
    append_pane_line("after");
    EXPECT_EQ(read_pane_line(1), padded("after"));
}

TEST_F(ReportOutputTest, ReportLineWritesBothAndAsksForARepaint)
{
    ASSERT_TRUE(open_report_output());
    text_pane_state().scroll_to_end = false;
    // The first argument goes to the listing and the second to the pane.
    report_line(" Unit cell volume:  1000.000", "Volume 1000.000");
    EXPECT_TRUE(text_pane_state().scroll_to_end);
    EXPECT_EQ(ui_->pane_changes, 1);
    EXPECT_EQ(file_text("keldana0.out"), " Unit cell volume:  1000.000\n");
    EXPECT_EQ(text_pane_state().line_count, 1);
    EXPECT_EQ(read_pane_line(1), padded("Volume 1000.000"));
}

// A full disk stands for any write error of the listing: reported once, and
// the program goes on.
TEST_F(ReportOutputTest, ListingWriteFailureIsReportedOnce)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    // Opening keldana0.out opens /dev/full, where writes fail with ENOSPC.
    fs::create_symlink("/dev/full", "keldana0.out");
    ASSERT_TRUE(open_report_output());
    report_line("one", "one");
    report_line("two", "two");
    // Two failing lines produce a single message with the caption "Error!". The pane still
    // receives both lines.
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_EQ(ui_->answers.messages[0].caption, "Error!");
    EXPECT_EQ(text_pane_state().line_count, 2);
    EXPECT_EQ(read_pane_line(2), padded("two"));

    // Lines held in the buffer fail only when the file is closed.
    ui_->answers.messages.clear();
    ASSERT_TRUE(open_report_output());
    // While deferred, the held bytes are written only when the file is closed, so the error shows
    // up at close_report_output and its message names the file.
    set_listing_flush_deferred(true);
    report_line("held", "held");
    EXPECT_TRUE(ui_->answers.messages.empty());
    close_report_output();
    set_listing_flush_deferred(false);
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_NE(ui_->answers.messages[0].text.find("keldana0.out"), std::string::npos);
}

// A load that is refused must not touch the listing or the pane of the model
// that stays loaded; one that commits starts both with what it wrote.
TEST_F(ReportOutputTest, HeldBackOutputOfALoadIsDroppedOrCommitted)
{
    ASSERT_TRUE(open_report_output());
    report_line("old listing", "old pane");
    text_pane_state().scroll_to_end = false;
    // Snapshot of the counters, so the test can show that a discarded load leaves them unchanged.
    const int resets = ui_->pane_resets;
    const int changes = ui_->pane_changes;

    ASSERT_TRUE(begin_report_output());
    EXPECT_TRUE(report_output_held_back());
    report_line("refused listing", "refused pane");
    append_pane_line("refused 2");
    reset_pane_line_store();  // a unit-cell cluster starts its pane afresh
    append_pane_line("refused 3");
    // Discarding restores the old pane and listing, counts no reset or repaint, and leaves
    // scroll_to_end false.
    discard_report_output();
    EXPECT_FALSE(report_output_held_back());
    EXPECT_EQ(file_text("keldana0.out"), "old listing\n");
    EXPECT_EQ(text_pane_state().line_count, 1);
    EXPECT_EQ(read_pane_line(1), padded("old pane"));
    EXPECT_FALSE(text_pane_state().scroll_to_end);
    EXPECT_EQ(ui_->pane_resets, resets);
    EXPECT_EQ(ui_->pane_changes, changes);
    // Later lines still go to the current model's output.
    report_line("old listing 2", "old pane 2");
    EXPECT_EQ(file_text("keldana0.out"), "old listing\nold listing 2\n");
    EXPECT_EQ(read_pane_line(2), padded("old pane 2"));

    ASSERT_TRUE(begin_report_output());
    write_listing_line("new listing");
    append_pane_line("dropped by the cluster");
    reset_pane_line_store();
    append_pane_line("new pane");
    // Until commit, the listing on disk still holds the old model's text.
    EXPECT_EQ(file_text("keldana0.out"), "old listing\nold listing 2\n");
    // Commit rewrites the listing with the held lines and shows only what the pane held after its
    // reset, counting one pane reset.
    commit_report_output();
    EXPECT_EQ(file_text("keldana0.out"), "new listing\n");
    EXPECT_EQ(listing_file_name(), "keldana0.out");
    EXPECT_EQ(text_pane_state().line_count, 1);
    EXPECT_EQ(read_pane_line(1), padded("new pane"));
    EXPECT_EQ(ui_->pane_resets, resets + 1);
    report_line("after", "after");
    EXPECT_EQ(file_text("keldana0.out"), "new listing\nafter\n");
}

// The check before a load creates nothing and fails as opening does.
TEST_F(ReportOutputTest, BeginningALoadChecksTheNamesWithoutTouchingThem)
{
    fs::create_directory("keldana0.out");
    // Beginning only checks the names and creates no file; commit then creates keldana1.out, the
    // first name that works.
    ASSERT_TRUE(begin_report_output());
    EXPECT_FALSE(fs::exists("keldana1.out"));
    commit_report_output();
    EXPECT_EQ(listing_file_name(), "keldana1.out");
    // With keldana0.out still a directory and 1 to 9 now directories too, beginning fails with the
    // same message as opening and holds nothing back.
    fs::remove("keldana1.out");
    for (char digit = '1'; digit <= '9'; ++digit)
        fs::create_directory(std::string("keldana") + digit + ".out");
    EXPECT_FALSE(begin_report_output());
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_EQ(ui_->answers.messages[0].text.rfind("Can not open output file!", 0), 0u);
    EXPECT_FALSE(report_output_held_back());
}

// Deferred, the lines wait for flush_listing; the bytes are the same.
TEST_F(ReportOutputTest, DeferredFlushWritesTheSameBytesWhenAsked)
{
    ASSERT_TRUE(open_report_output());
    set_listing_flush_deferred(true);
    report_line("  first", "first");
    write_listing_line("");
    write_listing_line("  third");
    EXPECT_EQ(file_text("keldana0.out"), "");
    flush_listing();
    EXPECT_EQ(file_text("keldana0.out"), "  first\n\n  third\n");
    write_listing_line("fourth");
    // Turning deferral off flushes the pending "fourth"; later lines are again written at once.
    set_listing_flush_deferred(false);
    EXPECT_EQ(file_text("keldana0.out"), "  first\n\n  third\nfourth\n");
    write_listing_line("fifth");
    EXPECT_EQ(file_text("keldana0.out"), "  first\n\n  third\nfourth\nfifth\n");
}

namespace {

// Another running Keldana holds keldana0.out (its advisory lock; a second
// descriptor's lock conflicts as another process's would): this session
// writes keldana1.out, says so, and never touches the other's listing.
TEST_F(ReportOutputTest, AListingHeldByAnotherProgramIsLeftAsItIs)
{
    const std::string theirs = "line profile of the other session\n";
    {
        std::ofstream(fs::path("keldana0.out"), std::ios::binary) << theirs;
    }
    // flock locks belong to the open file description, so this separate descriptor's exclusive
    // lock conflicts with the library's as another process's would.
    const int held = ::open("keldana0.out", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE(begin_report_output());
    // Beginning skips the locked name without creating keldana1.out; the file appears only at
    // commit.
    EXPECT_FALSE(fs::exists("keldana1.out"));
    report_line("ours", "ours");
    commit_report_output();
    EXPECT_EQ(listing_file_name(), "keldana1.out");
    // One message names both files and says the first is held by another program.
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_NE(ui_->answers.messages[0].text.find("keldana0.out"), std::string::npos);
    EXPECT_NE(ui_->answers.messages[0].text.find("another running Keldana"), std::string::npos);
    EXPECT_NE(ui_->answers.messages[0].text.find("keldana1.out"), std::string::npos);
    report_line("more", "more");
    EXPECT_EQ(file_text("keldana0.out"), theirs);
    EXPECT_EQ(file_text("keldana1.out"), "ours\nmore\n");

    // Our own listing is ours to open afresh; theirs stays held.
    ASSERT_TRUE(open_report_output());
    EXPECT_EQ(listing_file_name(), "keldana1.out");
    EXPECT_EQ(file_text("keldana0.out"), theirs);

    // Once the other program is gone, its lock goes with it.
    ::close(held);
    close_report_output();
    ASSERT_TRUE(open_report_output());
    EXPECT_EQ(listing_file_name(), "keldana0.out");

    // All ten held by others: no listing, and the message says why.
    close_report_output();
    std::vector<int> others;
    // Each name is created and locked here; this failure gives a different message from the
    // all-directories case.
    for (char digit = '0'; digit <= '9'; ++digit) {
        others.push_back(
            ::open((std::string("keldana") + digit + ".out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        ASSERT_EQ(::flock(others.back(), LOCK_EX | LOCK_NB), 0);
    }
    ui_->answers.messages.clear();
    EXPECT_FALSE(open_report_output());
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_NE(ui_->answers.messages[0].text.find("each is held by another running Keldana"), std::string::npos)
        << ui_->answers.messages[0].text;
    for (int fd : others)
        ::close(fd);
}

}  // namespace
