/*
 * Writes the session's critical point list as a fixed-column text table, and decides at exit
 * whether that table should be written at all. The exit path skips an empty list and asks
 * session_file_refusal whether the path may be used. If a file already exists there, its device,
 * inode and modification time are compared with the stamp saved after this session's last write,
 * and a mismatch asks the user before replacing it. After a successful write the new stamp goes
 * into session().critical_point_file, so a later exit recognises the file as its own.
 */
#include "keldana/shell/critical_point_file.h"

#include "common/fortran_format.h"
#include "common/safe_write.h"
#include "common/user_interface.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/loader/session_files.h"
#include "keldana/model/model_store.h"
#include "keldana/topology/critical_point_list.h"

#include <sys/stat.h>

namespace {

// The first four characters of an atom's label; blanks for an index outside
// the working set.
std::string short_label(const StructureModel& model, int atom)
{
    // Atom numbers are 1-based, so 0, negatives and anything past atom_count give four blanks,
    // which keeps the A4 column its width.
    if (atom < 1 || atom > model.atoms.atom_count)
        return "    ";
    const AtomLabel& label = model.atoms.atom_label[atom];
    return std::string(label.data(), 4);
}

}  // namespace

// The header and rows are written only when the file opened. commit runs either way, so a failed
// open reaches the same message box as a failed write.
bool write_critical_point_file(const std::string& path, const CriticalPointList& list, const StructureModel& model)
{
    SafeWrite file(path);
    if (file.is_open()) {
        std::ostream& out = file.stream();
        out << "    CP     CP         Bond or\n";
        out << "  number  type      nearest atom      CP in         x       y       z\n";
        // Rows past MAX_CRITICAL_POINTS are not written, even when cp_count is larger.
        for (int k = 1; k <= list.cp_count && k <= MAX_CRITICAL_POINTS; ++k) {
            const CriticalPoint& cp = list.points[k];
            // Each row holds the index, type name, both atom labels with their numbers, the
            // property label and the coordinates; for k = 5 the row starts with three blanks and
            // then "  5".
            out << format_line("(3X,I3,2X,A9,1X,A4,I3,' - ',A4,I3,3X,A9,3F8.3)",
                               {k, critical_point_type_name(cp.type), short_label(model, cp.atom1), cp.atom1,
                                short_label(model, cp.atom2), cp.atom2,
                                property_label(cp.property_code, session().selection), cp.x, cp.y, cp.z})
                << '\n';
        }
    }
    if (!file.commit()) {
        ui().message_box(file.error(), "Error!", MessageButtons::ok, MessageIcon::error);
        return false;
    }
    return true;
}

namespace {

// A failed stat gives a default-constructed stamp instead of a partial one.
WrittenFileStamp stamp_of(const std::string& path)
{
    struct stat state {};
    if (::stat(path.c_str(), &state) != 0)
        return {};
    return {true, static_cast<std::uint64_t>(state.st_dev), static_cast<std::uint64_t>(state.st_ino),
            static_cast<std::int64_t>(state.st_mtim.tv_sec), static_cast<std::int64_t>(state.st_mtim.tv_nsec)};
}

bool is_file_written_by_session(const std::string& path)
{
    const WrittenFileStamp& written = session().critical_point_file;
    // Requiring known means a session that has not written the file never matches, even against
    // the default stamp of a failed stat.
    return written.known && stamp_of(path) == written;
}

}  // namespace

void write_critical_point_file_at_exit()
{
    const CriticalPointList& list = session().critical_points;
    // An empty list writes nothing and leaves any file already there alone.
    if (list.cp_count <= 0)
        return;
    const std::string path = critical_point_file_path();
    if (const std::string refusal =
            session_file_refusal(path, "the critical point file", {SessionFile::critical_points});
        !refusal.empty()) {
        ui().message_box(refusal, "Error!", MessageButtons::ok, MessageIcon::error);
        return;
    }
    struct stat state {};
    // lstat does not follow links, so a dangling symbolic link also counts as an existing file;
    // stamp_of's stat then fails and the user is asked. Any answer but yes keeps the file.
    if (::lstat(path.c_str(), &state) == 0 && !is_file_written_by_session(path) &&
        ui().message_box("The file " + path + " was not written by this session. Replace it with the " +
                             std::to_string(list.cp_count) + " critical points of this run?",
                         "Critical point file", MessageButtons::yes_no, MessageIcon::question) != MessageAnswer::yes)
        return;
    // The stamp is recorded only after a successful commit; a failed write keeps the previous one.
    if (write_critical_point_file(path, list, session().model))
        session().critical_point_file = stamp_of(path);
}
