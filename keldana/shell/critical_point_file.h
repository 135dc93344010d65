// "cps.dat": the critical points of the run, written beside the open model
// when the program ends and the list is not empty (never in whatever folder
// the last file dialog went to).  A cps.dat there that this session did not
// write is replaced only when the user says so.
#pragma once

#include <string>

struct CriticalPointList;
struct StructureModel;

// Writes the file; false (with a message) when it cannot be written.
bool write_critical_point_file(const std::string& path, const CriticalPointList& list, const StructureModel& model);

void write_critical_point_file_at_exit();
