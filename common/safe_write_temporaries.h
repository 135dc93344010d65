// The temporaries of the safe write: their names (".<name>.<pid>.XXXXXX"
// beside the file they replace), their creation, and the removal of those
// left by writers that no longer run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The folder of a path ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& path);

// A fresh temporary's name for `destination` (not yet created).
std::string temporary_name(const std::filesystem::path& destination);

// Creates a fresh temporary beside `destination`, its name in `name`, and
// takes the writer's advisory lock on it (held while any descriptor of this
// opening lives, a dup() included); the descriptor, or -1 with errno set.
int create_temporary(const std::filesystem::path& destination, std::string& name);

// Removes temporaries of `destination` whose writer is gone: their lock can
// be taken.  A temporary of a running writer, in whatever process, PID
// namespace or machine, is never touched.
void remove_dead_temporaries(const std::filesystem::path& destination);

// Whether a writer other than the caller still runs on `destination`: a
// temporary of it, not named in `except`, whose lock is held.
bool has_live_temporary(const std::filesystem::path& destination, const std::vector<std::string>& except);

// The visible name the old file is kept under while a pair of files is
// renamed ("map.dat.old", then "map.dat.old2", ...).  After a kill the next
// write or read of the pair puts it back or removes it; only where it can
// not be put back does a message send the user to it.
std::string kept_old_file_name(const std::filesystem::path& destination, int attempt);

// The name the second file of a pair waits under, whole, while the first is
// renamed ("map.pos.new" beside "map.dat.old", "map.pos.new2" beside
// "map.dat.old2", ...): while it is there the pair may be half replaced,
// and the old first file (if there was one) is the kept file of the same
// attempt.
std::string prepared_file_name(const std::filesystem::path& destination, int attempt);
