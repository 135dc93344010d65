// The files a Keldana session holds: the open model and the files read with
// it, the listing, the critical point file, the surfaces file and the
// covariance matrix file.  Every output of the session (a map, a post file,
// a trajectory file, a map operation's target, every save) is checked
// against them, and the outputs of one job against each other, before the
// job starts, so no job writes over a file the session holds.  Names are
// kept absolute (the current folder moves with the file dialogs) and
// compared as files: links followed, device and inode once a file exists,
// a folder that ignores case taken into account.  These checks take the
// lists as values; the session keeps them (the loader's session_files.h).
#pragma once

#include <array>
#include <string>
#include <vector>

enum class SessionFile { model, model_companion, listing, critical_points, surfaces, covariance };

// The files of each role, by SessionFile, as the session keeps them.
using SessionFileLists = std::array<std::vector<std::string>, 6>;

// Why `path` may not be written as `what` ("the map file") when the session
// holds `held`: "Can not write the map file X: it is the open model file
// Y."; empty when it may.  The files of `own` (the role the writer writes
// itself) do not count.
std::string held_file_refusal(const SessionFileLists& held, const std::string& path, const std::string& what,
                              const std::vector<SessionFile>& own = {});

struct OutputName {
    std::string path;
    std::string what;  // "the map file", "the post file", ...
};

// The same for the outputs of one job, and two of them one file: "The map
// file X and the post file Y are one file: ..."; empty when all may be
// written.
std::string held_output_names_refusal(const SessionFileLists& held, const std::vector<OutputName>& outputs,
                                      const std::vector<SessionFile>& own = {});
