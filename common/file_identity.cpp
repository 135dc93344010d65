#include "common/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator<(const FileKey& other) const
    {
        return std::pair(device, inode) < std::pair(other.device, other.inode);
    }
    bool operator==(const FileKey& other) const = default;
};

bool key_of(const fs::path& path, FileKey& key)
{
    struct stat state {};
    if (::stat(path.c_str(), &state) != 0)
        return false;
    key = {state.st_dev, state.st_ino};
    return true;
}

std::string test_prefix;
std::mutex cache_lock;
std::map<FileKey, bool> folder_cache;

// The name with the case of every letter turned; equal to it without letters.
std::string case_turned(const std::string& name)
{
    std::string turned = name;
    for (char& c : turned) {
        const unsigned char u = static_cast<unsigned char>(c);
        c = std::islower(u) ? static_cast<char>(std::toupper(u)) : static_cast<char>(std::tolower(u));
    }
    return turned;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Asks the file system: does the case-turned name of an entry find it?  A
// FUSE or FAT mount may give each spelling of one file its own inode number,
// so the answer rests on the folder's listing, not on inodes: the turned
// name is found, yet no entry of that spelling is listed.
bool probe_folder(const fs::path& folder)
{
    std::error_code failure;
    std::set<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, failure))
        listed.insert(entry.path().filename().string());
    for (const std::string& name : listed) {
        const std::string turned = case_turned(name);
        if (turned == name)
            continue;
        if (listed.count(turned) != 0)
            return false;  // both spellings are entries of their own
        struct stat other {};
        return ::lstat((folder / turned).c_str(), &other) == 0;
    }
    // No entry with letters: a probe file of our own, removed at once.
    std::string probe = (folder / ".keldana-case-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;  // a folder we cannot write takes no output of ours either
    ::close(fd);
    const fs::path made(probe);
    struct stat other {};
    const bool ignores = ::lstat((folder / case_turned(made.filename().string())).c_str(), &other) == 0;
    ::unlink(made.c_str());
    return ignores;
}

// The path with its links followed (a link to a file not yet written
// included), absolute.
fs::path resolved(const std::string& path)
{
    std::error_code failure;
    fs::path full = fs::absolute(path, failure);
    for (int hops = 0; hops < 40; ++hops) {
        const fs::path folder = fs::weakly_canonical(full.parent_path(), failure);
        if (!failure)
            full = folder / full.filename();
        if (!fs::is_symlink(fs::symlink_status(full, failure)))
            break;
        const fs::path target = fs::read_symlink(full, failure);
        if (failure)
            break;
        full = target.is_absolute() ? target : full.parent_path() / target;
    }
    return full.lexically_normal();
}

}  // namespace

bool folder_ignores_case(const fs::path& folder)
{
    if (!test_prefix.empty() && folder.string().rfind(test_prefix, 0) == 0)
        return true;
    FileKey key;
    if (!key_of(folder, key))
        return false;
    {
        std::lock_guard<std::mutex> guard(cache_lock);
        if (const auto found = folder_cache.find(key); found != folder_cache.end())
            return found->second;
    }
    const bool ignores = probe_folder(folder);
    std::lock_guard<std::mutex> guard(cache_lock);
    folder_cache[key] = ignores;
    return ignores;
}

void set_case_insensitive_folder_for_test(const std::string& prefix)
{
    test_prefix = prefix;
}

bool same_file_path(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return a == b;
    const fs::path full_a = resolved(a), full_b = resolved(b);
    FileKey key_a, key_b;
    if (key_of(full_a, key_a) && key_of(full_b, key_b) && key_a == key_b)
        return true;
    if (full_a == full_b)
        return true;
    // Different inode numbers are not proof of two files: a folder that
    // ignores case may give each spelling of one name its own.  The same
    // folder and a name the folder takes for the same decide.
    const std::string name_a = full_a.filename().string(), name_b = full_b.filename().string();
    if (lower(name_a) != lower(name_b))
        return false;
    FileKey folder_a, folder_b;
    const bool one_folder =
        full_a.parent_path() == full_b.parent_path() ||
        (key_of(full_a.parent_path(), folder_a) && key_of(full_b.parent_path(), folder_b) && folder_a == folder_b);
    if (!one_folder)
        return false;
    if (name_a == name_b)
        return true;
    return folder_ignores_case(full_a.parent_path());
}

std::string post_file_name_for(const std::string& map_name)
{
    const size_t last = map_name.find_last_not_of(' ');
    if (last == std::string::npos)
        return {};
    std::string post = map_name.substr(0, last + 1);
    // A "." of a folder name does not make an extension; a name without one
    // is taken as having the data extension, so the post file never takes
    // the map's own name.
    const size_t name_start = post.find_last_of('/');
    const size_t dot = post.find_last_of('.');
    if (dot == std::string::npos || (name_start != std::string::npos && dot < name_start))
        return post + ".pos";
    post.resize(std::max(post.size(), dot + 5), ' ');
    post.replace(dot + 1, 4, "pos ");
    const size_t end = post.find_last_not_of(' ');
    return post.substr(0, end + 1);
}
