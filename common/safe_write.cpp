#include "common/safe_write.h"

#include "common/safe_write_temporaries.h"
#include "common/user_interface.h"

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
bool injected_chmod_skip() { return chmod_unsupported.load(); }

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
StepFailure step_failures[3];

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
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENOSPC:
    case EDQUOT:
        return "no space left on device";
    case EFBIG:
        return "file too large";
    case EISDIR:
        return "it is a folder";
    case EROFS:
        return "the file system is read-only";
    case ENOENT:
        return "the folder does not exist";
    case ENOTDIR:
        return "a part of the path is not a folder";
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
    const bool read_only = user == 0 ? (state.st_mode & 0222) == 0
                                     : state.st_uid == user && (state.st_mode & S_IWUSR) == 0;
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

// A copy of the old file under its kept name, synced, with the old file's
// attributes: for folders where no hard link can be made.
std::string copy_old_file(const fs::path& destination, const struct stat& state, int& error)
{
    const int from = ::open(destination.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        error = errno;
        return {};
    }
    std::string name;
    int to = -1;
    for (int attempt = 0; attempt < 100 && to < 0; ++attempt) {
        name = kept_old_file_name(destination, attempt);
        to = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (to < 0 && errno != EEXIST)
            break;
    }
    if (to < 0) {
        error = errno;
        ::close(from);
        return {};
    }
    error = keep_attributes(to, state);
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

// A second, visible name for the old file at `destination`
// (kept_old_file_name), to put it back should the pair fail later, and for
// the user to find it should the program be killed meanwhile: a hard link, or a copy
// where links fail.  Empty with error 0 when there is no old file; empty
// with error set when the old file cannot be kept.
std::string keep_old_file(const fs::path& destination, int& error)
{
    error = 0;
    struct stat state {};
    if (::lstat(destination.c_str(), &state) != 0 || !S_ISREG(state.st_mode))
        return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = kept_old_file_name(destination, attempt);
        if (link_file(destination.c_str(), name.c_str()) == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    return copy_old_file(destination, state, error);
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
            if (now.st_gid != old_state.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old_state.st_gid) != 0
                && errno != EPERM)
                return errno;
        }
    }
    const int failure = injected_chmod_skip()                          ? ENOSYS
                        : ::fchmod(fd, old_state.st_mode & 07777) != 0 ? errno
                                                                        : 0;
    if (failure == 0)
        return 0;
    if (!note || (failure != ENOSYS && failure != ENOTSUP && failure != EOPNOTSUPP && failure != EPERM))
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
    explicit SafeWriteBuffer(int fd) : fd_(fd), data_(1 << 16)
    {
        setp(data_.data(), data_.data() + data_.size());
    }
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
        error_ = "The file " + target_ + " was written, but its folder could not be synced to the disk ("
                 + reason_of(failure) + "): a power cut may still lose it.";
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

bool commit_in_order(SafeWrite& first, SafeWrite& second, std::string& error)
{
    auto give_up = [&](const std::string& why) {
        first.discard();
        second.discard();
        error = why;
        return false;
    };
    // Two temporaries renamed onto one file would leave only the second.
    if (first.open_ && second.open_ && same_file_path(first.destination_, second.destination_))
        return give_up("The files " + first.target_ + " and " + second.target_
                       + " are one file: the two can not be written.");
    // Both go to the disk at once: the first one's sync then commits the
    // second one's blocks with its own, and the second sync finds little left.
    first.start_writeback();
    second.start_writeback();
    // Nothing is renamed before both new files are whole on disk.
    for (SafeWrite* file : {&first, &second})
        if (!file->finish())
            return give_up(file->error());
    // Should the second rename still fail, the first file's old contents
    // come back (or the new first file goes, when there was none before).
    struct stat first_state {};
    const bool first_existed = ::lstat(first.destination_.c_str(), &first_state) == 0;
    int keep_error = 0;
    const std::string old_first = keep_old_file(first.destination_, keep_error);
    if (keep_error != 0)
        return give_up("Can not write file " + first.target_ + ": the old file can not be kept meanwhile ("
                       + reason_of(keep_error) + ")");
    if (!first.rename_into_place()) {
        if (!old_first.empty())
            ::unlink(old_first.c_str());
        return give_up(first.error());
    }
    if (!second.rename_into_place()) {
        error = second.error();
        bool restored = true;
        if (!old_first.empty())
            restored = rename_file(old_first.c_str(), first.destination_.c_str()) == 0;
        else if (!first_existed)
            restored = ::unlink(first.destination_.c_str()) == 0;
        if (!restored)
            error += "; " + first.target_ + " is already new, its old contents are in " + old_first;
        first.discard();
        return false;
    }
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
        error = "The files " + first.target_ + " and " + second.target_
                + " were written, but their folder could not be synced to the disk (" + reason_of(failure)
                + "): a power cut may still lose them.";
        return false;
    }
    return true;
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

void show_safe_write_notes()
{
    set_safe_write_note_handler(
        [](const std::string& note) { ui().message_box(note, "Warning!", MessageButtons::ok, MessageIcon::warning); });
}

void set_safe_write_chmod_unsupported(bool unsupported) { chmod_unsupported.store(unsupported); }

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
