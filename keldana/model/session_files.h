// The files a Keldana session holds: the open model and the files read with
// it, the listing, the critical point file, the surfaces file and the
// covariance matrix file.  Every output of the session (a map, a post file,
// a trajectory file, a map operation's target, every save) is checked
// against them, and the outputs of one job against each other, before the
// job starts, so no job writes over a file the session holds.  Names are
// kept absolute (the current folder moves with the file dialogs) and
// compared as files: links followed, device and inode once a file exists,
// a folder that ignores case taken into account.
#pragma once

#include <array>
#include <string>
#include <vector>

enum class SessionFile { model, model_companion, listing, critical_points, surfaces, covariance };

// The files of each role, by SessionFile, as the session keeps them.
using SessionFileLists = std::array<std::vector<std::string>, 6>;

// "cps.dat" beside the open model (in the current folder when none is open).
std::string critical_point_file_path();

// Replaces the files the session holds in `role` (none for an empty list).
void set_session_files(SessionFile role, const std::vector<std::string>& paths);
void set_session_file(SessionFile role, const std::string& path);
// The file of a role ("" when none).
std::string session_file(SessionFile role);

// Why `path` may not be written as `what` ("the map file"): "Can not write
// the map file X: it is the open model file Y."; empty when it may.  The
// files of `own` (the role the writer writes itself) do not count.
std::string session_file_refusal(const std::string& path, const std::string& what,
                                 const std::vector<SessionFile>& own = {});

// The same, shown as an error message: true when `path` was refused.
bool refuse_session_file(const std::string& path, const std::string& what, const std::vector<SessionFile>& own = {});

struct OutputName {
    std::string path;
    std::string what;  // "the map file", "the post file", ...
};

// The same for the outputs of one job, and two of them one file: "The map
// file X and the post file Y are one file: ..."; empty when all may be
// written.
std::string output_names_refusal(const std::vector<OutputName>& outputs,
                                 const std::vector<SessionFile>& own = {});
