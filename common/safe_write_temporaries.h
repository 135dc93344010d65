// The temporaries of the safe write: their names (".<name>.<pid>.XXXXXX"
// beside the file they replace), their creation, and the removal of those
// left by writers that no longer run.
#pragma once

#include <filesystem>
#include <string>

// The folder of a path ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& path);

// A fresh temporary's name for `destination` (not yet created).
std::string temporary_name(const std::filesystem::path& destination);

// Creates a fresh temporary beside `destination`, its name in `name`; the
// descriptor, or -1 with errno set.
int create_temporary(const std::filesystem::path& destination, std::string& name);

// Removes temporaries of `destination` left by processes that no longer run:
// no process has the writer's id, or the one that has it started after the
// temporary was last written (the id came round again, or the machine was
// started anew).
void remove_dead_temporaries(const std::filesystem::path& destination);
