/*
 * Keeps a list of absolute file names for each session role in the session's file table, and
 * builds refusals when a path the program wants to write clashes with one of them or with the open
 * listing. Paths are stored absolute and lexically normalised, and empty ones are skipped. Every
 * access goes through session(), so these functions run only on the main thread with a session
 * installed.
 */
#include "keldana/loader/session_files.h"

#include "common/file_identity.h"
#include "common/user_interface.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace {

SessionFileLists& held_files()
{
    // session() ends the program when no session is installed or when called off the main thread.
    return session().files;
}

std::string absolute_name(const std::string& path)
{
    std::error_code failure;
    const std::filesystem::path full = std::filesystem::absolute(path, failure);
    // If absolute fails, the path is kept as given; otherwise "a/../cps.dat" under /w becomes
    // "/w/cps.dat".
    return failure ? path : full.lexically_normal().string();
}

}  // namespace

std::string critical_point_file_path()
{
    const std::string model = session_file(SessionFile::model);
    // With a model at "/data/x.m" this gives "/data/cps.dat"; with no model, "cps.dat" in the
    // current folder.
    return model.empty() ? std::string("cps.dat") : (std::filesystem::path(model).parent_path() / "cps.dat").string();
}

void set_session_files(SessionFile role, const std::vector<std::string>& paths)
{
    // The role's list is replaced, not added to; passing {} or only empty paths clears it.
    std::vector<std::string>& files = held_files()[static_cast<std::size_t>(role)];
    files.clear();
    for (const std::string& path : paths)
        if (!path.empty())
            files.push_back(absolute_name(path));
}

void set_session_file(SessionFile role, const std::string& path)
{
    // An empty path clears the role.
    set_session_files(role, std::vector<std::string>{path});
}

std::string session_file(SessionFile role)
{
    const std::vector<std::string>& files = held_files()[static_cast<std::size_t>(role)];
    // Only the first name of the role is returned; an empty string means none.
    return files.empty() ? std::string() : files.front();
}

std::string session_file_refusal(const std::string& path, const std::string& what, const std::vector<SessionFile>& own)
{
    return held_file_refusal(held_files(), path, what, own);
}

const SessionFileLists& session_files()
{
    return held_files();
}

bool refuse_session_file(const std::string& path, const std::string& what, const std::vector<SessionFile>& own)
{
    const std::string refusal = session_file_refusal(path, what, own);
    if (!refusal.empty())
        ui().message_box(refusal, "Error!", MessageButtons::ok, MessageIcon::error);
    // True means the path was refused and the message has been shown.
    return !refusal.empty();
}

std::string output_names_refusal(const std::vector<OutputName>& outputs, const std::vector<SessionFile>& own)
{
    return held_output_names_refusal(held_files(), outputs, own);
}

std::string map_output_names_refusal(const std::string& map_name, const std::string& post_name)
{
    // The same file given twice is refused before any other check, and only the first clash found
    // is returned.
    if (same_file_path(map_name, post_name))
        return "The map file " + map_name + " and the post file " + post_name +
               " are one file: please, give them different names.";
    // The listing is matched by device and inode, so a link to it is refused too.
    for (const std::string& name : {map_name, post_name})
        if (is_listing_file(name))
            return "The file " + name + " is the open listing file " + listing_file_name() +
                   ": please, choose another name.";
    return output_names_refusal({{map_name, "the map file"}, {post_name, "the post file"}});
}
