/*
 * Builds the refusal text shown before a job writes over a file the session holds. The path is
 * compared as a file with every held file of every role except the roles in `own`. A job's outputs
 * are also compared with each other in pairs. An empty string means the write may go ahead;
 * otherwise the first conflict found is the one reported.
 */
#include "keldana/model/session_files.h"

#include "common/file_identity.h"

#include <algorithm>

namespace {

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

}  // namespace

std::string held_file_refusal(const SessionFileLists& held, const std::string& path, const std::string& what,
                              const std::vector<SessionFile>& own)
{
    for (std::size_t k = 0; k < held.size(); ++k) {
        // The list index is the role, because SessionFileLists keeps the vectors in the order of
        // the SessionFile enumerators; for example, index 2 is the listing.
        const SessionFile role = static_cast<SessionFile>(k);
        if (std::find(own.begin(), own.end(), role) != own.end())
            continue;
        for (const std::string& file : held[k])
            if (same_file_path(path, file))
                return "Can not write " + what + " " + path + ": it is " + role_text(role) + " " + file +
                       ", which this session holds.";
    }
    return "";
}

std::string held_output_names_refusal(const SessionFileLists& held, const std::vector<OutputName>& outputs,
                                      const std::vector<SessionFile>& own)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Each pair is tested once, j after i, and the pairs of output i come before i's own check
        // against the held files: for three outputs the order is (0,1), (0,2), held 0, (1,2), held
        // 1, held 2.
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (same_file_path(outputs[i].path, outputs[j].path))
                return "Can not write " + outputs[i].what + " " + outputs[i].path + " and " + outputs[j].what + " " +
                       outputs[j].path + ": the two names are one file.";
        if (std::string refusal = held_file_refusal(held, outputs[i].path, outputs[i].what, own); !refusal.empty())
            return refusal;
    }
    return "";
}
