// The files the session holds (see keldana/model/session_files.h): the
// session's lists, kept by the loader and the shell.
#pragma once

#include "keldana/model/session_files.h"

#include <string>
#include <vector>

// "cps.dat" beside the open model (in the current folder when none is open).
std::string critical_point_file_path();

// Replaces the files the session holds in `role` (none for an empty list).
void set_session_files(SessionFile role, const std::vector<std::string>& paths);
void set_session_file(SessionFile role, const std::string& path);
// The file of a role ("" when none).
std::string session_file(SessionFile role);
// The lists themselves, for a job that checks its outputs against them.
const SessionFileLists& session_files();

// held_file_refusal against the session's files.
std::string session_file_refusal(const std::string& path, const std::string& what,
                                 const std::vector<SessionFile>& own = {});

// The same, shown as an error message: true when `path` was refused.
bool refuse_session_file(const std::string& path, const std::string& what, const std::vector<SessionFile>& own = {});

// held_output_names_refusal against the session's files.
std::string output_names_refusal(const std::vector<OutputName>& outputs, const std::vector<SessionFile>& own = {});

// Why a map and its post file may not be written: one file under two names,
// the open listing file or a file the session holds; empty when both may.
std::string map_output_names_refusal(const std::string& map_name, const std::string& post_name);
