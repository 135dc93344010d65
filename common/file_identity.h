// Whether two names lead to one file.  Links are followed; once a file
// exists it is known by its device and inode, before that by its folder's
// identity and its name.  A folder that does not tell the case of names
// apart (FAT, exFAT, an SMB share, a case-folding ext4 folder) makes "x.POS"
// and "x.pos" one name, so two outputs that would be one file on disk are
// caught before either is written.
#pragma once

#include <filesystem>
#include <string>

bool same_file_path(const std::string& a, const std::string& b);

// Whether the folder finds a name whatever the case of its letters: asked
// of the folder itself, through an entry whose name has letters (or a probe
// file made and removed when it has none), and remembered per folder.
bool folder_ignores_case(const std::filesystem::path& folder);

// Test hook: folders whose path starts with `prefix` are taken as ignoring
// case (an empty prefix turns it off), as a FAT image would.
void set_case_insensitive_folder_for_test(const std::string& prefix);
