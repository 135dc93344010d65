// Shared state of one read of the XD files: the master-file part and the
// parameter-file part of the reader work on it in turn.
#pragma once

#include "keldana/model/input_checks.h"
#include "keldana/model/xd_files.h"
#include "keldana/model/xd_files_text.h"

#include <string>
#include <vector>

struct XdFilesRead {
    RefinementTextFile parameter;
    RefinementTextFile master;
    std::string file_title;   // names the parameter file in messages
    std::string master_path;  // names the master file in messages
    StructureModel* model = nullptr;
    XdScatteringTypes* types = nullptr;
    bool slater_present = false;
    std::vector<std::string> slater_lines;
    // What the read refused; set from the reporting functions, which take
    // the read as const where they only read its files.
    mutable ReadRefusal refusal;
    ModelSourceLines* source_lines = nullptr;  // where the frames are, for the loader's later checks
};

// "Please, check input file format - " + the file's whole name, the detail
// on a new line; caption "Reading error"; the
// refusal of the read, naming the file and `line`.  False.
bool report_xd_master_error(const XdFilesRead& read, const std::string& detail, std::size_t line);
bool report_xd_parameter_error(const XdFilesRead& read, const std::string& detail, std::size_t line);

// Title, cell, lattice, symmetry cards, scattering types and dummy atoms.
bool read_xd_master_file(XdFilesRead& read);
