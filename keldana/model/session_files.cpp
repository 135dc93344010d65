#include "keldana/model/session_files.h"

#include "common/file_identity.h"
#include "common/user_interface.h"
#include "keldana/model/model_session.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace {

SessionFileLists& held_files() { return model_session().files; }

const char* role_text(SessionFile role)
{
    switch (role) {
    case SessionFile::model: return "the open model file";
    case SessionFile::model_companion: return "a file of the open model";
    case SessionFile::listing: return "the listing file";
    case SessionFile::critical_points: return "the critical point file";
    case SessionFile::surfaces: return "the surfaces file";
    case SessionFile::covariance: return "the covariance matrix file";
    }
    return "a file of the session";
}

std::string absolute_name(const std::string& path)
{
    std::error_code failure;
    const std::filesystem::path full = std::filesystem::absolute(path, failure);
    return failure ? path : full.lexically_normal().string();
}

}  // namespace

std::string critical_point_file_path()
{
    const std::string model = session_file(SessionFile::model);
    return model.empty() ? std::string("cps.dat") : (std::filesystem::path(model).parent_path() / "cps.dat").string();
}

void set_session_files(SessionFile role, const std::vector<std::string>& paths)
{
    std::vector<std::string>& files = held_files()[static_cast<std::size_t>(role)];
    files.clear();
    for (const std::string& path : paths)
        if (!path.empty())
            files.push_back(absolute_name(path));
}

void set_session_file(SessionFile role, const std::string& path)
{
    set_session_files(role, std::vector<std::string>{path});
}

std::string session_file(SessionFile role)
{
    const std::vector<std::string>& files = held_files()[static_cast<std::size_t>(role)];
    return files.empty() ? std::string() : files.front();
}

std::string session_file_refusal(const std::string& path, const std::string& what, const std::vector<SessionFile>& own)
{
    for (std::size_t k = 0; k < held_files().size(); ++k) {
        const SessionFile role = static_cast<SessionFile>(k);
        if (std::find(own.begin(), own.end(), role) != own.end())
            continue;
        for (const std::string& held : held_files()[k])
            if (same_file_path(path, held))
                return "Can not write " + what + " " + path + ": it is " + role_text(role) + " " + held
                       + ", which this session holds.";
    }
    return "";
}

bool refuse_session_file(const std::string& path, const std::string& what, const std::vector<SessionFile>& own)
{
    const std::string refusal = session_file_refusal(path, what, own);
    if (!refusal.empty())
        ui().message_box(refusal, "Error!", MessageButtons::ok, MessageIcon::error);
    return !refusal.empty();
}

std::string output_names_refusal(const std::vector<OutputName>& outputs, const std::vector<SessionFile>& own)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (same_file_path(outputs[i].path, outputs[j].path))
                return "Can not write " + outputs[i].what + " " + outputs[i].path + " and " + outputs[j].what + " "
                       + outputs[j].path + ": the two names are one file.";
        if (std::string refusal = session_file_refusal(outputs[i].path, outputs[i].what, own); !refusal.empty())
            return refusal;
    }
    return "";
}
