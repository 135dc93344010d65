/*
 * Writes each report line to a listing file and to an in-memory store of 150-character pane
 * records, or holds both back while a load is pending. open_listing takes the first of
 * keldana0.out..keldana9.out that it can open and lock exclusively, empties it and gives it a 64
 * KiB buffer. begin_report_output only checks that some name is writable, so lines gather in
 * output.held until commit_report_output opens the listing, writes them at once and replaces the
 * pane store, or discard_report_output drops them. All state lives in the file-scope output and
 * pane objects, and a write failure is reported once per listing.
 */
#include "keldana/loader/report_output.h"

#include "common/safe_write.h"
#include "common/user_interface.h"
#include "keldana/loader/session_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// The report of a load that has not committed yet.
struct HeldBackOutput {
    // While true, the writers append here instead of to the file and pane; only
    // begin_report_output sets it.
    bool active = false;
    std::string listing;             // listing records, each ended by a newline
    std::vector<std::string> lines;  // pane records, 150 characters each
};

struct ReportOutput {
    std::FILE* listing = nullptr;
    std::string listing_name;
    // Cleared when a new listing opens, so each listing file gets at most one failure message.
    bool listing_failure_reported = false;
    bool flush_deferred = false;
    // Marks bytes written since the last flush, so flush_listing skips an fflush that has nothing
    // to do.
    bool unflushed = false;
    // Pane line k is lines[k - 1], blank-padded to 150 characters.
    std::vector<std::string> lines;
    HeldBackOutput held;
};

ReportOutput output;
TextPaneState pane;
// pane_line returns this by reference for any k out of range, so it must outlive every caller.
const std::string blank_record(PANE_LINE_LENGTH, ' ');

constexpr int LISTING_NAME_DIGIT_POSITION = 7;  // "keldana0.out": the digit is the eighth character

void show_error(const std::string& text, const std::string& caption)
{
    ui().message_box(text, caption, MessageButtons::ok, MessageIcon::warning);
}

std::string listing_name_with_digit(char digit)
{
    std::string name = "keldana0.out";
    // For example, digit '3' gives "keldana3.out".
    name[LISTING_NAME_DIGIT_POSITION] = digit;
    return name;
}

// The wording follows the errno of the last name tried; EWOULDBLOCK gets its own text, since
// strerror would not say that the names are locked.
void report_no_listing(int reason)
{
    std::error_code ec;
    // The error_code overload does not throw: on failure the folder shown is empty.
    const std::string folder = std::filesystem::current_path(ec).string();
    show_error("Can not open output file! Neither keldana0.out nor keldana1.out to " + listing_name_with_digit('9') +
                   " could be written in the folder " + folder + ": " +
                   (reason == EWOULDBLOCK ? std::string("each is held by another running Keldana")
                                          : std::string(std::strerror(reason))) +
                   ".",
               "ERROR!");
}

void report_listing_failure(int reason)
{
    if (!output.listing_failure_reported) {
        output.listing_failure_reported = true;
        show_error(
            "Can not write to the output file " + output.listing_name + ": " + write_failure_reason(reason) + ".",
            "Error!");
    }
}

// Closing writes out what the buffer still holds: its failure counts too.
void close_listing()
{
    // The pointer is cleared whether or not fclose succeeds.
    if (output.listing && std::fclose(output.listing) != 0)
        report_listing_failure(errno);
    output.listing = nullptr;
    output.listing_name.clear();
    output.unflushed = false;
    // The listing role is emptied, so checks against session files no longer see this name.
    set_session_files(SessionFile::listing, {});
}

// The listing is held by one running program: an advisory lock on it, taken
// before the file is emptied, so a second Keldana working in the same folder
// never touches the first one's listing (it takes the next name).  The lock
// goes with the descriptor, also when the program is killed.  -1 with errno
// set (EWOULDBLOCK: another program holds the name).
int open_held_listing(const std::string& name)
{
    // No O_TRUNC: emptying before the lock is held would wipe another program's listing, so
    // ftruncate runs only after flock succeeds.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat state {};
    // Only a regular file is truncated; any other kind of file is written without emptying.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &state) != 0 ||
        (S_ISREG(state.st_mode) && ::ftruncate(fd, 0) != 0)) {
        // close may overwrite errno, so the flock, fstat or ftruncate reason is saved and restored
        // for the caller.
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

// Whether another running program holds the listing `name`.
bool listing_held_elsewhere(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared non-blocking lock fails with EWOULDBLOCK only while another open description holds
    // the exclusive lock; any other failure counts as not held.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void report_listings_held(const std::vector<std::string>& held, const std::string& taken)
{
    std::string names;
    for (const std::string& name : held)
        names += (names.empty() ? "" : ", ") + name;
    std::error_code ec;
    const std::string folder = std::filesystem::current_path(ec).string();
    ui().message_box(
        "The listing " + names + " in the folder " + folder + (held.size() > 1 ? " are held" : " is held") +
            " by another running Keldana and is left as it is: this session writes its listing to " + taken + ".",
        "Listing file", MessageButtons::ok, MessageIcon::information);
}

// Opens the first of the ten names that can be written and that no other
// running program holds (rewriting it).
bool open_listing()
{
    // Closing first releases this program's own lock, so its previous name can be taken again by
    // the loop.
    close_listing();
    // No file the program writes may replace the listing it is writing.
    set_file_in_use_check([](const std::string& path) {
        return is_listing_file(path) ? "it is the open listing file " + output.listing_name : std::string();
    });
    std::vector<std::string> held;
    int reason = 0;
    // The names are tried in order; a locked name is collected for the notice, and any other
    // failure only records its errno.
    for (char digit = '0'; digit <= '9'; ++digit) {
        const std::string name = listing_name_with_digit(digit);
        const int fd = open_held_listing(name);
        if (fd < 0) {
            reason = errno;
            if (errno == EWOULDBLOCK)
                held.push_back(name);
            continue;
        }
        // Once fdopen succeeds the stream owns the descriptor and its lock; on failure the
        // descriptor is closed here.
        output.listing = ::fdopen(fd, "w");
        if (!output.listing) {
            reason = errno;
            ::close(fd);
            continue;
        }
        output.listing_name = name;
        output.listing_failure_reported = false;
        set_session_file(SessionFile::listing, name);
        // Lines wait in a large buffer while flushing is deferred.
        std::setvbuf(output.listing, nullptr, _IOFBF, 1 << 16);
        // The notice appears only when a name was skipped because another program held it.
        if (!held.empty())
            report_listings_held(held, name);
        return true;
    }
    report_no_listing(reason);
    return false;
}

// Whether name could be opened for writing, without creating or changing it.
bool listing_name_writable(const std::string& name, int& reason)
{
    // This program's own listing would read as held by the flock probe, so it is recognised first.
    if (is_listing_file(name))
        return true;  // ours: it is opened afresh
    if (listing_held_elsewhere(name)) {
        reason = EWOULDBLOCK;
        return false;
    }
    // Opening without O_CREAT leaves the file system unchanged; with ENOENT the name can still be
    // created if the current folder is writable and searchable.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    reason = errno;
    if (errno != ENOENT)
        return false;
    if (::access(".", W_OK | X_OK) == 0)
        return true;
    reason = errno;
    return false;
}

void check_listing_write()
{
    // The error indicator is sticky; clearing it means a later check sees only new failures.
    if (std::ferror(output.listing)) {
        const int reason = errno;
        std::clearerr(output.listing);
        report_listing_failure(reason);
    }
}

std::string padded_record(std::string_view text)
{
    std::string record(PANE_LINE_LENGTH, ' ');
    // Longer text is cut: 200 characters keep the first 150, and shorter text is padded with
    // blanks.
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), PANE_LINE_LENGTH), record.begin());
    return record;
}

// line_count follows the new store's size and the scroll ranges restart from zero.
void start_pane(std::vector<std::string> lines)
{
    output.lines = std::move(lines);
    pane.line_count = static_cast<int>(output.lines.size());
    pane.line_extent = 0;
    pane.widest_line = 0;
    ui().text_pane_reset();
}

}  // namespace

TextPaneState& text_pane_state()
{
    return pane;
}

bool open_report_output()
{
    output.held = HeldBackOutput{};
    pane.line_extent = 0;
    pane.widest_line = 0;
    // On failure the pane store is left as it was.
    if (!open_listing())
        return false;
    start_pane({});
    return true;
}

bool begin_report_output()
{
    int reason = 0;
    bool writable = false;
    // The loop stops at the first writable name; reason keeps the last failure for the message.
    for (char digit = '0'; digit <= '9' && !writable; ++digit)
        writable = listing_name_writable(listing_name_with_digit(digit), reason);
    if (!writable) {
        report_no_listing(reason);
        return false;
    }
    // Holding back starts only after a name was found; no file has been touched.
    output.held = HeldBackOutput{};
    output.held.active = true;
    return true;
}

void commit_report_output()
{
    if (!output.held.active)
        return;
    // held is emptied before the listing opens, so from here on the writers go to the file and
    // pane directly.
    HeldBackOutput held = std::move(output.held);
    output.held = HeldBackOutput{};
    // Like append_pane_line, line_buffer gets the last record.
    if (!held.lines.empty())
        std::copy_n(held.lines.back().begin(), PANE_LINE_LENGTH, pane.line_buffer.begin());
    // If no listing opens, the held listing text is dropped, but the pane is still replaced.
    if (open_listing() && !held.listing.empty()) {
        std::fwrite(held.listing.data(), 1, held.listing.size(), output.listing);
        output.unflushed = true;
        if (!output.flush_deferred)
            flush_listing();
    }
    start_pane(std::move(held.lines));
}

void discard_report_output()
{
    // The current listing and pane stay exactly as they were.
    output.held = HeldBackOutput{};
}

bool report_output_held_back()
{
    return output.held.active;
}

void close_report_output()
{
    output.held = HeldBackOutput{};
    close_listing();
    output.lines.clear();
    // shrink_to_fit releases the store's memory, not only its contents.
    output.lines.shrink_to_fit();
    pane.line_count = 0;
}

std::string listing_file_name()
{
    return output.listing_name;
}

bool is_listing_file(const std::string& path)
{
    struct stat open_file {
    }, named{};
    // stat follows links, so another path to the same device and inode matches; false when no
    // listing is open or either stat fails.
    return output.listing && ::fstat(::fileno(output.listing), &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

void set_listing_flush_deferred(bool deferred)
{
    output.flush_deferred = deferred;
    // Turning deferral off writes out what the buffer holds at once.
    if (!deferred)
        flush_listing();
}

void flush_listing()
{
    if (!output.listing || !output.unflushed)
        return;
    // Cleared before fflush, so a failing flush is not retried on each call.
    output.unflushed = false;
    std::fflush(output.listing);
    check_listing_write();
}

void write_listing_line(std::string_view text)
{
    // Each held record ends with a newline, so the commit can write held.listing unchanged.
    if (output.held.active) {
        output.held.listing.append(text);
        output.held.listing.push_back('\n');
        return;
    }
    if (!output.listing)
        return;
    std::fwrite(text.data(), 1, text.size(), output.listing);
    std::fputc('\n', output.listing);
    output.unflushed = true;
    if (!output.flush_deferred)
        flush_listing();
    else
        check_listing_write();
}

void append_pane_line(std::string_view text)
{
    if (output.held.active) {
        output.held.lines.push_back(padded_record(text));
        return;
    }
    output.lines.push_back(padded_record(text));
    // line_count moves with the store's size; pane_line checks both.
    ++pane.line_count;
    std::copy_n(output.lines.back().begin(), PANE_LINE_LENGTH, pane.line_buffer.begin());
}

const std::string& pane_line(int k)
{
    // For example, k = 0 or k = line_count + 1 gives the blank record.
    if (k < 1 || k > pane.line_count || k > static_cast<int>(output.lines.size()))
        return blank_record;
    return output.lines[static_cast<std::size_t>(k - 1)];
}

std::string read_pane_line(int k)
{
    return pane_line(k);
}

void reset_pane_line_store()
{
    // While output is held back, only the held lines are cleared; the live store stays.
    if (output.held.active) {
        output.held.lines.clear();
        return;
    }
    start_pane({});
}

void report_line(std::string_view listing_text, std::string_view pane_text)
{
    write_listing_line(listing_text);
    append_pane_line(pane_text);
    // Held lines neither scroll nor repaint the pane.
    if (output.held.active)
        return;
    pane.scroll_to_end = true;
    ui().text_pane_changed();
}
