#include "common/safe_write.h"

#include "common/safe_write_temporaries.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <streambuf>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<long long> bytes_until_failure{-1};

std::function<void(const std::string&)>& note_handler()
{
    static std::function<void(const std::string&)> handler;
    return handler;
}

std::atomic<bool> chmod_unsupported{false};
bool injected_chmod_skip()
{
    return chmod_unsupported.load();
}

std::function<std::string(const std::string&)>& file_in_use_check()
{
    static std::function<std::string(const std::string&)> check;
    return check;
}

// Takes n bytes from the injected budget; false when the "disk" is full.
bool injected_room_for(std::size_t n)
{
    long long left = bytes_until_failure.load();
    while (left >= 0) {
        if (static_cast<long long>(n) > left) {
            bytes_until_failure.store(0);
            return false;
        }
        if (bytes_until_failure.compare_exchange_weak(left, left - static_cast<long long>(n)))
            return true;
    }
    return true;
}

// Injected failures of one step: the nth call from now fails with error.
struct StepFailure {
    std::atomic<int> calls_left{0};  // 0: off
    std::atomic<int> error{0};
};
StepFailure step_failures[4];

// False with errno set when the injection makes this call of `step` fail.
bool injected_step_ok(SafeWriteStep step)
{
    StepFailure& failure = step_failures[static_cast<int>(step)];
    int left = failure.calls_left.load();
    while (left > 0) {
        if (failure.calls_left.compare_exchange_weak(left, left - 1)) {
            if (left != 1)
                return true;
            errno = failure.error.load();
            return false;
        }
    }
    return true;
}

int link_file(const char* from, const char* to)
{
    return injected_step_ok(SafeWriteStep::link) ? ::link(from, to) : -1;
}

int rename_file(const char* from, const char* to)
{
    return injected_step_ok(SafeWriteStep::rename) ? std::rename(from, to) : -1;
}

}  // namespace

std::string write_failure_reason(int error_number)
{
    switch (error_number) {
    case EACCES: return "permission denied";
    case EPERM:  // not the file's mode: an immutable or append-only file, a mount or a policy that forbids it
        return "operation not permitted";
    case ENOSPC:
    case EDQUOT: return "no space left on device";
    case EFBIG: return "file too large";
    case EISDIR: return "it is a folder";
    case EROFS: return "the file system is read-only";
    case ENOENT: return "the folder does not exist";
    case ENOTDIR: return "a part of the path is not a folder";
    default: {
        std::string text = std::strerror(error_number);
        if (!text.empty())
            text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return text;
    }
    }
}

namespace {

std::string reason_of(int error_number)
{
    return write_failure_reason(error_number);
}

// Where the chain of symbolic links starting at path ends (path itself when
// it is no link, a missing file for a dangling link); empty with `problem`
// set for a loop or an unreadable link.
std::string followed_links(const std::string& path, std::string& problem)
{
    fs::path at(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat state {};
        if (::lstat(at.c_str(), &state) != 0 || !S_ISLNK(state.st_mode))
            return at.string();
        std::error_code failure;
        const fs::path next = fs::read_symlink(at, failure);
        if (failure) {
            problem = failure.message();
            return {};
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    problem = reason_of(ELOOP);
    return {};
}

// Why an existing file may not be replaced; empty when it may.  The mode
// bits decide first, as an editor's "read-only" does, so root too keeps a
// file nobody may write; then the system's own access check.
std::string replacement_refusal(const std::string& path, const struct stat& state)
{
    if (S_ISDIR(state.st_mode))
        return "it is a folder";
    if (!S_ISREG(state.st_mode))
        return "it is not a regular file";
    const uid_t user = ::geteuid();
    const bool read_only =
        user == 0 ? (state.st_mode & 0222) == 0 : state.st_uid == user && (state.st_mode & S_IWUSR) == 0;
    if (read_only)
        return "the file is read-only";
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return reason_of(errno);
    return {};
}

// Gives the new file the old one's owner, group and permissions.  A file
// system that keeps no permissions (no chmod) does not stop the write:
// `note` then says so.
int keep_attributes(int fd, const struct stat& old_state, std::string* note = nullptr);

// A copy of the old file under the kept name, synced, with the old file's
// attributes as far as the file system keeps them: for folders where no
// hard link can be made (FAT, many FUSE and SMB mounts).
std::string copy_old_file(const fs::path& destination, const std::string& name, const struct stat& state, int& error)
{
    if (!injected_step_ok(SafeWriteStep::copy)) {
        error = errno;
        return {};
    }
    const int from = ::open(destination.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        error = errno;
        return {};
    }
    const int to = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (to < 0) {
        error = errno;
        ::close(from);
        return {};
    }
    std::string unkept;
    error = keep_attributes(to, state, &unkept);
    std::vector<char> block(1 << 20);
    for (ssize_t n = 1; error == 0 && n > 0;) {
        n = ::read(from, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        for (ssize_t done = 0; error == 0 && done < n;) {
            const ssize_t put = ::write(to, block.data() + done, static_cast<std::size_t>(n - done));
            if (put < 0 && errno != EINTR)
                error = errno;
            done += put > 0 ? put : 0;
        }
    }
    if (error == 0 && ::fsync(to) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (::close(to) != 0 && error == 0)
        error = errno;
    ::close(from);
    if (error != 0) {
        ::unlink(name.c_str());
        return {};
    }
    return name;
}

// A second, visible name `name` for the old file at `destination`, to put
// it back should the pair fail later, and for the repair to find should the
// program be killed meanwhile: a hard link, or a copy where links fail.
// Empty with error 0 when there is no old file; empty with error set when
// the old file cannot be kept.
std::string keep_old_file(const fs::path& destination, const std::string& name, int& error)
{
    error = 0;
    struct stat state {};
    if (::lstat(destination.c_str(), &state) != 0 || !S_ISREG(state.st_mode))
        return {};
    if (link_file(destination.c_str(), name.c_str()) == 0)
        return name;
    return copy_old_file(destination, name, state, error);
}

bool path_exists(const std::string& path)
{
    struct stat state {};
    return ::lstat(path.c_str(), &state) == 0;
}

// The first attempt number whose kept and prepared names are both free.
int free_pair_attempt(const std::string& first, const std::string& second)
{
    for (int attempt = 0; attempt < 100; ++attempt)
        if (!path_exists(kept_old_file_name(first, attempt)) && !path_exists(prepared_file_name(second, attempt)))
            return attempt;
    return -1;
}

// Gives the new file the old one's owner, group and permissions.  Owner and
// group only where the process may set them; any other failure counts.
int keep_attributes(int fd, const struct stat& old_state, std::string* note)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return errno;
    if (now.st_uid != old_state.st_uid || now.st_gid != old_state.st_gid) {
        if (::fchown(fd, old_state.st_uid, old_state.st_gid) != 0) {
            if (errno != EPERM)
                return errno;
            if (now.st_gid != old_state.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old_state.st_gid) != 0 &&
                errno != EPERM)
                return errno;
        }
    }
    const int failure = injected_chmod_skip() ? ENOSYS : ::fchmod(fd, old_state.st_mode & 07777) != 0 ? errno : 0;
    if (failure == 0)
        return 0;
    if (!note ||
        (failure != ENOSYS && failure != ENOTSUP && failure != EOPNOTSUPP && failure != EPERM && failure != EINVAL))
        return failure;
    *note = "its permissions could not be kept (" + reason_of(failure) + ")";
    return 0;
}

// An old file held open across the loss of its last name (the rename over
// it, the removal of its kept name), when it is large: the file system then
// frees its blocks and cached pages when the last descriptor closes, which
// a thread of its own does, not the commit the user waits for (a 57 MB
// file took 16-24 ms on ext4).
class OldFileRelease {
public:
    explicit OldFileRelease(const std::string& path)
    {
        struct stat state {};
        if (::lstat(path.c_str(), &state) == 0 && S_ISREG(state.st_mode) && state.st_size >= LARGE)
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    ~OldFileRelease()
    {
        if (fd_ < 0)
            return;
        try {
            std::thread([fd = fd_] { ::close(fd); }).detach();
        } catch (const std::system_error&) {
            ::close(fd_);
        }
    }
    OldFileRelease(const OldFileRelease&) = delete;
    OldFileRelease& operator=(const OldFileRelease&) = delete;

private:
    static constexpr off_t LARGE = off_t{1} << 22;  // 4 MB
    int fd_ = -1;
};

// Syncs the folder so that the rename survives a power cut.
int sync_folder(const fs::path& folder)
{
    if (!injected_step_ok(SafeWriteStep::folder_sync))
        return errno;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? 0 : errno;  // a folder we may not read cannot be synced
    int result = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        result = errno;
    if (::close(fd) != 0 && result == 0)
        result = errno;
    return result;
}

}  // namespace
// A plain buffered stream over the temporary's descriptor that remembers the
// first failing write.
class SafeWriteBuffer : public std::streambuf {
public:
    explicit SafeWriteBuffer(int fd) : fd_(fd), data_(1 << 16) { setp(data_.data(), data_.data() + data_.size()); }
    ~SafeWriteBuffer() override { close_descriptor(); }

    bool failed() const { return error_ != 0 || sync_error_.load() != 0; }
    int error_number() const { return error_ != 0 ? error_ : sync_error_.load(); }

    bool flush_all()
    {
        write_out();
        return !failed();
    }
    bool sync_and_close()
    {
        if (!flush_all())
            return false;
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            error_ = errno;
        if (close_descriptor() != 0 && error_ == 0)
            error_ = errno;
        return !failed();
    }
    // Hands what is written so far to the disk without waiting for it, so
    // the sync at the end of a long write finds little left to do.
    void start_writeback()
    {
        if (flush_all() && fd_ >= 0)
            ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // advice: the final fsync checks
    }
    // The data sync of sync_written; the first error is kept, as the next
    // sync does not report it again.
    void sync_descriptor()
    {
        const long long written = written_.load();
        if (fd_ < 0 || written == synced_)
            return;
        synced_ = written;
        if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
            int none = 0;
            sync_error_.compare_exchange_strong(none, errno);
        }
    }
    int close_descriptor()
    {
        if (fd_ < 0)
            return 0;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

protected:
    int_type overflow(int_type ch) override
    {
        write_out();
        if (failed())
            return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override
    {
        write_out();
        return failed() ? -1 : 0;
    }

private:
    void write_out()
    {
        const char* from = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        setp(data_.data(), data_.data() + data_.size());
        if (failed() || left == 0)
            return;
        if (!injected_room_for(left)) {
            error_ = ENOSPC;
            return;
        }
        while (left > 0) {
            const ssize_t n = ::write(fd_, from, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error_ = errno;
                return;
            }
            from += n;
            left -= static_cast<std::size_t>(n);
            written_.fetch_add(n, std::memory_order_relaxed);
        }
    }

    int fd_;
    int error_ = 0;
    // sync_descriptor's, on another thread than the writer's.
    std::atomic<long long> written_{0};  // bytes handed to the file
    long long synced_ = 0;               // of those, the bytes last synced
    std::atomic<int> sync_error_{0};
    std::vector<char> data_;
};

SafeWrite::SafeWrite(std::string target) : target_(std::move(target))
{
    open_temporary();
    if (!open_) {
        stream_ = std::make_unique<std::ostream>(nullptr);
        stream_->setstate(std::ios::badbit);
    }
}

void SafeWrite::open_temporary()
{
    std::string problem;
    destination_ = followed_links(target_, problem);
    if (destination_.empty()) {
        fail(problem);
        return;
    }
    if (file_in_use_check()) {
        problem = file_in_use_check()(destination_);
        if (!problem.empty()) {
            fail(problem);
            return;
        }
    }
    struct stat old_state {};
    const bool exists = ::stat(destination_.c_str(), &old_state) == 0;
    if (exists) {
        problem = replacement_refusal(destination_, old_state);
        if (!problem.empty()) {
            fail(problem);
            return;
        }
    }
    const int fd = create_temporary(destination_, temporary_);
    if (fd < 0) {
        fail(reason_of(errno));
        temporary_.clear();
        return;
    }
    // The writer's lock lives on in this second descriptor until the rename,
    // after the written one is closed.
    lock_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    buffer_ = std::make_unique<SafeWriteBuffer>(fd);
    if (exists) {
        const int failure = keep_attributes(fd, old_state, &note_);
        if (failure != 0) {
            fail(reason_of(failure));
            discard();
            return;
        }
    }
    remove_dead_temporaries(destination_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    open_ = true;
}

SafeWrite::~SafeWrite()
{
    discard();
}

bool SafeWrite::is_open() const
{
    return open_;
}

std::ostream& SafeWrite::stream()
{
    return *stream_;
}

void SafeWrite::start_writeback()
{
    if (open_ && !finished_ && buffer_)
        buffer_->start_writeback();
}

void SafeWrite::sync_written()
{
    if (open_ && !finished_ && buffer_)
        buffer_->sync_descriptor();
}

void SafeWrite::fail(const std::string& reason)
{
    if (error_.empty())
        error_ = "Can not write file " + target_ + ": " + reason;
}

bool SafeWrite::finish()
{
    if (finished_)
        return true;
    if (!open_) {
        fail("the file is not open");
        return false;
    }
    stream_->flush();
    const bool written = buffer_->sync_and_close() && !stream_->bad();
    if (!written) {
        const int number = buffer_->error_number();
        fail(number != 0 ? reason_of(number) : "write error");
        discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool SafeWrite::rename_into_place()
{
    if (!finish())
        return false;
    const OldFileRelease old_file(destination_);
    if (rename_file(temporary_.c_str(), destination_.c_str()) != 0) {
        fail(reason_of(errno));
        discard();
        return false;
    }
    temporary_.clear();
    release_lock();
    open_ = false;
    finished_ = false;
    renamed_ = true;
    return true;
}

void SafeWrite::release_lock()
{
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
    lock_fd_ = -1;
}

bool SafeWrite::commit()
{
    if (!rename_into_place())
        return false;
    if (!note_.empty() && note_handler())
        note_handler()("The file " + target_ + " was written, but " + note_ + ".");
    const int failure = sync_folder(folder_of(destination_));
    if (failure != 0) {
        error_ = "The file " + target_ + " was written, but its folder could not be synced to the disk (" +
                 reason_of(failure) + "): a power cut may still lose it.";
        return false;
    }
    return true;
}

void SafeWrite::discard()
{
    if (buffer_)
        buffer_->close_descriptor();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    release_lock();
    if (open_) {
        open_ = false;
        stream_->setstate(std::ios::badbit);
    }
    finished_ = false;
}

bool safe_write_file(const std::string& path, std::string_view contents, std::string& error)
{
    SafeWrite file(path);
    if (file.is_open())
        file.stream().write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

namespace {

std::function<bool(const std::string&)>& question_handler()
{
    static std::function<bool(const std::string&)> handler;
    return handler;
}

std::atomic<int> kill_point{0};

// Whether the test's simulated kill comes before this step of a pair commit;
// a negative point is a real kill of the process there.
bool killed_before(int step)
{
    if (kill_point.load() == -step)
        ::raise(SIGKILL);
    return kill_point.load() == step;
}

// Whether two names hold the same bytes (a kept copy and the file it was
// copied from); false when either can not be read.
bool same_contents(const std::string& a, const std::string& b)
{
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool same = fa >= 0 && fb >= 0;
    struct stat sa {
    }, sb{};
    if (same)
        same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
    if (same && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
        ::close(fa);
        ::close(fb);
        return true;
    }
    std::vector<char> block_a(1 << 16), block_b(1 << 16);
    while (same) {
        const ssize_t na = ::read(fa, block_a.data(), block_a.size());
        if (na <= 0) {
            same = na == 0;
            break;
        }
        for (ssize_t got = 0; same && got < na;) {
            const ssize_t nb = ::read(fb, block_b.data() + got, static_cast<std::size_t>(na - got));
            same = nb > 0;
            got += nb > 0 ? nb : 0;
        }
        same = same && std::memcmp(block_a.data(), block_b.data(), static_cast<std::size_t>(na)) == 0;
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

// Mends what a writer of a pair that is gone left (a kill -9 or a power cut
// at any step of commit_in_order).  By the step it reached:
// - before keeping the old first file: its temporaries only, which go;
// - the old first file kept ("map.dat.old", a second name of it or a copy),
//   no waiting second file: the pair is whole (still old, or already new
//   when the kill came after the second rename); the kept file goes;
// - the kept file and the waiting second file ("map.pos.new", which carries
//   its writer's lock): when the first file is still the old one (the kept
//   name is another name of it, or a copy of the same bytes) both extra
//   files go; else the first was renamed: the kept file is renamed back
//   over it (or the new first file removed where it had none) and the
//   waiting file goes.
// Files of a writer that still runs are left alone: a waiting file whose
// lock is held, and a kept file beside a live temporary of the pair (the
// writer between keeping and setting the waiting file).  `own` are the
// caller's own temporaries, which are alive but no other writer's.  Empty
// when the pair was not touched by a stopped write; else what was found.
std::string roll_back_pair(const std::string& first_target, const std::string& second_target, const std::string& first,
                           const std::string& second, const std::vector<std::string>& own, bool& failed)
{
    failed = false;
    remove_dead_temporaries(first);
    remove_dead_temporaries(second);
    const std::string pair = "The files " + first_target + " and " + second_target;
    const std::string stopped = "A write of the files " + first_target + " and " + second_target + " was stopped ";
    std::string report;
    int live_writer = -1;  // unknown until a kept file alone asks
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string prepared = prepared_file_name(second, attempt);
        const std::string kept = kept_old_file_name(first, attempt);
        const int fd = ::open(prepared.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (!path_exists(kept))
                continue;
            if (live_writer < 0)
                live_writer = has_live_temporary(first, own) || has_live_temporary(second, own);
            if (live_writer)
                continue;
            const bool still_old = same_contents(kept, first);
            ::unlink(kept.c_str());
            sync_folder(folder_of(first));
            report = still_old ? stopped + "before it replaced them: they are the old files, as they were."
                               : stopped + "after it had replaced both: they are the new files, whole.";
            continue;
        }
        struct stat state {};
        const bool orphaned = ::fstat(fd, &state) == 0 && S_ISREG(state.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!orphaned) {
            ::close(fd);
            continue;
        }
        const bool kept_exists = path_exists(kept);
        // The first file is still as it was: the kept one is another name
        // or a copy of it, or there was none and none has come.
        const bool first_untouched = kept_exists ? same_contents(kept, first) : !path_exists(first);
        int result = 0;
        if (first_untouched)
            result = kept_exists ? ::unlink(kept.c_str()) : 0;
        else if (kept_exists)
            result = rename_file(kept.c_str(), first.c_str());
        else
            result = ::unlink(first.c_str());
        if (result != 0) {
            failed = true;
            report = pair + " were left half replaced by a write that was stopped, and can not be put back (" +
                     reason_of(errno) + "): the old " + first_target + " is in " + kept + ".";
            ::close(fd);
            return report;
        }
        ::unlink(prepared.c_str());
        ::close(fd);
        sync_folder(folder_of(first));
        report = first_untouched
                     ? stopped + "before it replaced them: they are the old files, as they were."
                     : pair + " were left half replaced by a write that was stopped: the old pair is put back.";
    }
    return report;
}

}  // namespace

std::string repair_interrupted_pair(const std::string& first, const std::string& second, bool& failed)
{
    failed = false;
    std::string problem;
    const std::string first_destination = followed_links(first, problem);
    const std::string second_destination = followed_links(second, problem);
    if (first_destination.empty() || second_destination.empty())
        return {};
    return roll_back_pair(first, second, first_destination, second_destination, {}, failed);
}

void SafeWrite::abandon()
{
    // As a killed process leaves it: files stay on disk, locks go.
    if (buffer_)
        buffer_->close_descriptor();
    temporary_.clear();
    release_lock();
    if (open_) {
        open_ = false;
        stream_->setstate(std::ios::badbit);
    }
    finished_ = false;
}

bool commit_in_order(SafeWrite& first, SafeWrite& second, std::string& error)
{
    auto give_up = [&](const std::string& why) {
        first.discard();
        second.discard();
        error = why;
        return false;
    };
    auto killed = [&] {
        first.abandon();
        second.abandon();
        error = "stopped";
        return false;
    };
    // Two temporaries renamed onto one file would leave only the second.
    if (first.open_ && second.open_ && same_file_path(first.destination_, second.destination_))
        return give_up("The files " + first.target_ + " and " + second.target_ +
                       " are one file: the two can not be written.");
    // A pair left half replaced by a writer that was killed is made whole
    // (old) first, so its kept old file is not taken for ours.
    if (first.open_ && second.open_) {
        bool failed = false;
        const std::string repaired = roll_back_pair(first.target_, second.target_, first.destination_,
                                                    second.destination_, {first.temporary_, second.temporary_}, failed);
        if (failed)
            return give_up(repaired);
    }
    // Both go to the disk at once: the first one's sync then commits the
    // second one's blocks with its own, and the second sync finds little left.
    first.start_writeback();
    second.start_writeback();
    // Nothing is renamed before both new files are whole on disk.
    for (SafeWrite* file : {&first, &second})
        if (!file->finish())
            return give_up(file->error());
    // The order on disk: the old first file gets a second name ("map.dat.old"),
    // the new second file waits whole under a name of its own
    // ("map.pos.new"), the new first file is renamed into place, then the
    // second.  A kill anywhere between leaves the waiting file, which tells
    // the next write or read to put the old pair back; once the second file
    // is in place the pair is whole and new.
    const int attempt = free_pair_attempt(first.destination_, second.destination_);
    if (attempt < 0)
        return give_up("Can not write file " + first.target_ + ": too many old copies of it are kept beside it (" +
                       kept_old_file_name(first.destination_, 0) + ", ...)");
    struct stat first_state {};
    const bool first_existed = ::lstat(first.destination_.c_str(), &first_state) == 0;
    if (killed_before(1))
        return killed();
    int keep_error = 0;
    const std::string old_first =
        keep_old_file(first.destination_, kept_old_file_name(first.destination_, attempt), keep_error);
    // Where the old file can not be kept (no links and no room for a copy),
    // the pair can not be put back should the second rename fail: only the
    // user may decide to write it so.
    bool guarded = true;  // a waiting second file marks the pair half replaced
    if (keep_error != 0) {
        const std::string question = "The old file " + first.target_ + " can not be kept while the new files " +
                                     first.target_ + " and " + second.target_ + " replace the old ones (" +
                                     reason_of(keep_error) +
                                     "): should the writing stop between the two, "
                                     "they would not belong together. Do you want to write them all the same?";
        if (!question_handler() || !question_handler()(question))
            return give_up("Can not write file " + first.target_ + ": the old file can not be kept meanwhile (" +
                           reason_of(keep_error) + ")");
        guarded = false;
    }
    auto drop_old_first = [&] {
        if (!old_first.empty())
            ::unlink(old_first.c_str());
    };
    if (guarded) {
        if (killed_before(2))
            return killed();
        const std::string prepared = prepared_file_name(second.destination_, attempt);
        if (rename_file(second.temporary_.c_str(), prepared.c_str()) != 0) {
            second.fail(reason_of(errno));
            drop_old_first();
            return give_up(second.error());
        }
        second.temporary_ = prepared;  // its lock goes with it
    }
    if (killed_before(3))
        return killed();
    if (!first.rename_into_place()) {
        drop_old_first();
        return give_up(first.error());
    }
    if (killed_before(4))
        return killed();
    if (!second.rename_into_place()) {
        error = second.error();
        bool restored = true;
        if (!old_first.empty())
            restored = rename_file(old_first.c_str(), first.destination_.c_str()) == 0;
        else if (!first_existed)
            restored = ::unlink(first.destination_.c_str()) == 0;
        first.discard();
        if (!restored)
            error += "; " + first.target_ + " is already new, its old contents are in " + old_first;
        return false;
    }
    if (killed_before(5))
        return killed();
    if (!old_first.empty()) {
        const OldFileRelease old_file(old_first);
        ::unlink(old_first.c_str());
    }
    // Both are in place; only their lasting through a power cut is in doubt.
    const fs::path folder = folder_of(first.destination_), second_folder = folder_of(second.destination_);
    int failure = sync_folder(folder);
    if (failure == 0 && second_folder != folder)
        failure = sync_folder(second_folder);
    if (failure != 0) {
        error = "The files " + first.target_ + " and " + second.target_ +
                " were written, but their folder could not be synced to the disk (" + reason_of(failure) +
                "): a power cut may still lose them.";
        return false;
    }
    return true;
}

void set_safe_write_question_handler(std::function<bool(const std::string&)> handler)
{
    question_handler() = std::move(handler);
}

void set_safe_write_kill_point(int step)
{
    kill_point.store(step);
}

void set_safe_write_step_failure(SafeWriteStep step, int call, int error_number)
{
    StepFailure& failure = step_failures[static_cast<int>(step)];
    failure.error.store(error_number);
    failure.calls_left.store(call > 0 ? call : 0);
}

void set_safe_write_note_handler(std::function<void(const std::string&)> handler)
{
    note_handler() = std::move(handler);
}

void set_safe_write_chmod_unsupported(bool unsupported)
{
    chmod_unsupported.store(unsupported);
}

void set_file_in_use_check(std::function<std::string(const std::string&)> in_use)
{
    file_in_use_check() = std::move(in_use);
}

void keep_running_past_file_size_limit()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

void set_safe_write_failure_after(long long bytes)
{
    bytes_until_failure.store(bytes);
}
