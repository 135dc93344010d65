// The covariance matrix commands: the session's matrix read, saved and
// imported through the converter, with their messages shown and the read
// reported in the listing and the pane.  The matrix's reading and writing
// themselves are the model library's (covariance_matrix.h).
#pragma once

#include "keldana/model/covariance_matrix.h"

#include <istream>
#include <string>

// Reads a whole covariance-matrix text into `matrix`, sets esd_available and
// reports the read in the listing and the text pane.  The text is read into a
// fresh matrix first: on any fault (a value that is not a number, the text
// ending early, N negative or above 400) a message is shown, false is
// returned and `matrix` is left exactly as it was.  The message names the
// file and the line that holds the fault.
bool read_covariance_matrix(std::istream& input, CovarianceMatrix& matrix, const std::string& file_name = "<*.cov>");

// The same for the model the matrix is read for: a matrix that cannot belong
// to `model` (covariance_model_mismatch) is refused with a message before it
// replaces anything.
bool read_covariance_matrix(std::istream& input, CovarianceMatrix& matrix, const StructureModel& model,
                            const std::string& file_name = "<*.cov>");

// "Read COVARIANCE matrix...": reads the file at `path` into the session's
// matrix for the session's model.
bool read_covariance_matrix_file(const std::string& path);

// "Save COVARIANCE matrix as...": writes the session's matrix to `path`; a
// message and false when the file can not be written.
bool save_covariance_matrix_as(const std::string& path);

// "Import COVARIANCE matrix...": asks for a "*.mat" file, runs the converter
// on it in a folder of its own and reads the "covar.dat" it writes there
// into the session's matrix for its model.  The converter is the session's
// converter_path, or "blentrix" in the start-up directory when that is
// blank.  False after Cancel (without a message) or when the converter can
// not be started, fails (its own reason is shown) or writes no readable
// matrix, or the matrix is of another model (with a message); the previous
// matrix and its e.s.d. flag are then kept.
bool import_covariance_matrix_via_converter();
