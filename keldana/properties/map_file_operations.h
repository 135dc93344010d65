// Operations on grid map files (records x, y, P of a 2-D map or x, y, z, P of
// a 3-D map; map_files.h): the sum or the difference of two maps point by
// point, or one map with its values cut off at a magnitude, each optionally
// with the sign of the result inverted, written as a new grid map file of
// the same kind.  The files are read record by record, of any size.
#pragma once

#include "common/job_report.h"
#include "keldana/model/session_files.h"

#include <string>

enum class MapFileOperation { addition, subtraction, cut_off };

struct MapFileOperationRequest {
    MapFileOperation operation = MapFileOperation::addition;
    bool invert_sign = false;
    std::string source_1, source_2, target;  // source_2 only for a sum or a difference
    std::string cut_off_text;                // the cut-off box, read from its first 10 characters
    SessionFileLists held_files;             // the session's files, which the target may not be
};

// Runs the operation and tells the user how it ended, in `report`: "The
// process is completed successfully!" when a source file ends (surplus records of the
// other are ignored), or the message of the first error.  A source record
// that does not read, or holds another count of values than the file's
// first, is such an error ("Can not read data. Please, check SOURCE FILE
// #n"), as are maps of different kinds ("Maps calculated with different
// steps").  The result goes to a temporary
// that replaces the target at the end: after an error a new target keeps
// the records written before it, while an existing target stays as it was;
// a failed write (named in its message) never leaves a cut file or a
// temporary.  The target is checked only after the sources and the cut-off
// read, and never when it is one of the sources.  True after the success
// message.
bool run_map_file_operation(const MapFileOperationRequest& request, JobReport& report);
