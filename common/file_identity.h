// Whether two names lead to one file.  Links are followed; one device and
// inode is one file, but two inode numbers are not taken as proof of two
// files: a FUSE or FAT mount may number each spelling of a name apart.  Two
// names in one folder that differ only in the case of their letters are one
// file where the folder does not tell case apart (FAT, exFAT, an SMB share,
// a case-folding ext4 folder), so two outputs that would be one file on disk
// are caught before either is written, whether or not they exist yet.
#pragma once

#include <filesystem>
#include <string>

bool same_file_path(const std::string& a, const std::string& b);

// Whether the folder finds a name whatever the case of its letters: asked
// of the folder itself, through an entry whose name has letters (or a probe
// file made and removed when it has none): the other spelling is found
// though the listing holds no entry of that spelling.  Remembered per folder.
bool folder_ignores_case(const std::filesystem::path& folder);

// Test hook: folders whose path starts with `prefix` are taken as ignoring
// case (an empty prefix turns it off), as a FAT image would.
void set_case_insensitive_folder_for_test(const std::string& prefix);

// The post file's name for a map file's name: the four characters after the
// last "." of the file name become "pos " (trailing blanks dropped), so
// "map.dat" gives "map.pos"; a file name without "." gets ".pos" added
// ("mymap" gives "mymap.pos").
// It names the second file of the pairs the map and trajectory jobs write
// (and Pathgraf reads).
std::string post_file_name_for(const std::string& map_name);
