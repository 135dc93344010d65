#include "common/safe_write_temporaries.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path folder_of(const fs::path& path)
{
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

namespace {

// The name part every temporary of `destination` starts with.
std::string temporary_prefix(const fs::path& destination)
{
    return "." + destination.filename().string() + ".";
}

// The writing process of a temporary named <prefix><pid>.XXXXXX; 0 when the
// name is not one of ours.
pid_t temporary_owner(const std::string& name, const std::string& prefix)
{
    if (name.size() < prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos || dot > 9 || rest.size() - dot - 1 != 6)
        return 0;
    long long pid = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        if (rest[i] < '0' || rest[i] > '9')
            return 0;
        pid = pid * 10 + (rest[i] - '0');
    }
    return static_cast<pid_t>(pid);
}

}  // namespace

// Removes temporaries of `destination` whose writer is provably gone: each
// writer holds an advisory lock on its temporary from its creation to its
// rename, and the lock goes with the writer's process, in any PID namespace
// and on any machine that shares the folder.  A temporary whose lock can be
// taken has no writer left; one that is locked is left alone.
void remove_dead_temporaries(const fs::path& destination)
{
    const std::string prefix = temporary_prefix(destination);
    std::error_code failure;
    std::vector<fs::path> candidates;
    for (fs::directory_iterator entry(folder_of(destination), failure), end; !failure && entry != end;
         entry.increment(failure))
        if (temporary_owner(entry->path().filename().string(), prefix) > 0)
            candidates.push_back(entry->path());
    for (const fs::path& path : candidates) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat state {};
        if (::fstat(fd, &state) == 0 && S_ISREG(state.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

bool has_live_temporary(const fs::path& destination, const std::vector<std::string>& except)
{
    const std::string prefix = temporary_prefix(destination);
    std::error_code failure;
    for (fs::directory_iterator entry(folder_of(destination), failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const fs::path& path = entry->path();
        if (temporary_owner(path.filename().string(), prefix) <= 0)
            continue;
        bool own = false;
        for (const std::string& name : except)
            own = own || (!name.empty() && fs::path(name).filename() == path.filename());
        if (own)
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat state {};
        const bool held = ::fstat(fd, &state) == 0 && S_ISREG(state.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        ::close(fd);
        if (held)
            return true;
    }
    return false;
}

std::string temporary_name(const fs::path& destination)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 pick{std::random_device{}()};
    std::string name =
        (folder_of(destination) / (temporary_prefix(destination) + std::to_string(::getpid()) + ".")).string();
    for (int i = 0; i < 6; ++i)
        name += letters[pick() % (sizeof letters - 1)];
    return name;
}

// Created as the umask allows (no process-wide umask change) and closed on
// exec.
int create_temporary(const fs::path& destination, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporary_name(destination);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return fd;
        if (fd < 0)
            continue;
        // The writer's lock, held as long as a descriptor of this opening
        // lives.  Taken by a clean-up in the instant since the creation, the
        // name is given up (the clean-up removes it) and another made.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

std::string kept_old_file_name(const fs::path& destination, int attempt)
{
    const std::string base = destination.string() + ".old";
    return attempt == 0 ? base : base + std::to_string(attempt + 1);
}

std::string prepared_file_name(const fs::path& destination, int attempt)
{
    const std::string base = destination.string() + ".new";
    return attempt == 0 ? base : base + std::to_string(attempt + 1);
}
