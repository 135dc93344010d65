#include "common/safe_write_temporaries.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <signal.h>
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

// When the process `pid` started, in seconds since the epoch; negative when
// that cannot be told.  /proc gives the start in clock ticks after boot.
double process_start_time(pid_t pid)
{
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');  // the command name may hold blanks
    if (name_end == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    for (int k = 3; k <= 22 && fields >> field; ++k)
        if (k == 22) {
            std::ifstream boot("/proc/stat");
            std::string key;
            long long boot_time = -1;
            while (boot >> key)
                if (key == "btime") {
                    boot >> boot_time;
                    break;
                }
            const long ticks = ::sysconf(_SC_CLK_TCK);
            if (boot_time < 0 || ticks <= 0)
                return -1;
            return static_cast<double>(boot_time) + std::stod(field) / static_cast<double>(ticks);
        }
    return -1;
}

// True when the temporary's writer no longer runs: no process has its id,
// or the process of that id started after the temporary was last written
// (the id came round again, or the machine was started anew).
bool writer_is_gone(pid_t owner, const struct stat& temporary)
{
    if (::kill(owner, 0) != 0 && errno == ESRCH)
        return true;
    const double started = process_start_time(owner);
    constexpr double CLOCK_SLACK = 2.0;  // seconds: the boot time is given to the second
    return started >= 0 && started > static_cast<double>(temporary.st_mtime) + CLOCK_SLACK;
}

}  // namespace

// Removes temporaries of `destination` left by processes that no longer run.
void remove_dead_temporaries(const fs::path& destination)
{
    const std::string prefix = temporary_prefix(destination);
    std::error_code failure;
    std::vector<fs::path> dead;
    for (fs::directory_iterator entry(folder_of(destination), failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const pid_t owner = temporary_owner(entry->path().filename().string(), prefix);
        if (owner <= 0 || owner == ::getpid())
            continue;
        struct stat state {};
        if (::lstat(entry->path().c_str(), &state) == 0 && S_ISREG(state.st_mode) && writer_is_gone(owner, state))
            dead.push_back(entry->path());
    }
    for (const fs::path& path : dead)
        ::unlink(path.c_str());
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
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
