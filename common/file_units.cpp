// The table of numbered file units.
#include "common/file_units.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// How the unit was opened, from ACCESS; direct units need a positive record length, and only
// sequential units accept line, record and backspace transfers.
enum class Access { sequential, direct, stream };
// How the bytes are laid out: formatted is text lines, unformatted is records framed by length
// markers, binary is raw bytes with no framing.
enum class Form { formatted, unformatted, binary };
// Which way the stream was last positioned; none means the next transfer must seek afresh before
// touching the file.
enum class LastTransfer { none, read, write };

// One connected file: the name and path it was opened under, its access and form, and the byte
// offsets that every transfer reads and moves.
struct FileUnit {
    std::string name;
    fs::path path;
    Access access = Access::sequential;
    Form form = Form::formatted;
    // Bytes in each direct-access record; read and write offsets are (record_number - 1) *
    // record_length.
    long long record_length = 0;
    // A scratch file gets a made-up path in the temp folder and is removed when it closes,
    // including at program exit.
    bool scratch = false;
    // Set for ACTION 'read', or when an existing file would only open for reading; every write
    // checks it first.
    bool read_only = false;
    std::fstream file;
    long long position = 0;  // byte offset of the next transfer
    long long end = 0;       // size of the file
    // Set when a sequential read finds no data left; cleared by a write or a rewind, and a
    // backspace just after it only clears this flag.
    bool after_end_of_file = false;
    LastTransfer last = LastTransfer::none;
};

// Closes the stream first so the file is no longer held open when it is removed; a failed removal
// is ignored.
void close_and_remove(FileUnit& u, bool remove_file)
{
    u.file.close();
    if (remove_file) {
        std::error_code ec;
        fs::remove(u.path, ec);
    }
}

// Units by number; the map owns each FileUnit, and a unit number maps to at most one open file.
struct UnitTable {
    std::map<int, std::unique_ptr<FileUnit>> units;
    // Scratch files go with the program even when nobody closed them.
    ~UnitTable()
    {
        // Runs when the static table is destroyed at exit, so scratch files still open at that
        // point are removed as well.
        for (auto& [number, u] : units)
            close_and_remove(*u, u->scratch);
    }
};

UnitTable& table()
{
    // A function-local static, so the table is built on first use whichever code asks first.
    static UnitTable instance;
    return instance;
}

IoStatus error_status(std::string message)
{
    return IoStatus{IO_ERROR, std::move(message)};
}
IoStatus end_status()
{
    return IoStatus{IO_END_OF_FILE, "End of file"};
}

// Fortran-style keyword text: lower case with trailing blanks dropped, so "OLD  " compares equal
// to "old".
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string unit_text(int unit)
{
    return "unit " + std::to_string(unit);
}

// The unit, or an error status when it is not open.
FileUnit* find_unit(int unit, IoStatus& status)
{
    auto it = table().units.find(unit);
    if (it == table().units.end()) {
        status = error_status("File " + unit_text(unit) + " is not open");
        return nullptr;
    }
    return it->second.get();
}

// Places the stream at the unit's position for a read or a write; a seek is
// needed when switching between them or after repositioning.
bool seek_for(FileUnit& u, LastTransfer kind)
{
    u.file.clear();
    if (kind == LastTransfer::read)
        u.file.seekg(u.position);
    else
        u.file.seekp(u.position);
    u.last = kind;
    return static_cast<bool>(u.file);
}

// Checks formatted against unformatted, and direct against non-direct; stream access counts as
// non-direct here, so it passes a sequential request.
bool check_kind(FileUnit& u, int unit, bool formatted_wanted, Access access, IoStatus& status)
{
    const bool formatted = u.form == Form::formatted;
    if (formatted != formatted_wanted) {
        status = error_status(std::string(formatted ? "Unformatted" : "Formatted") + " transfer on a " +
                              (formatted ? "formatted" : "unformatted") + " " + unit_text(unit));
        return false;
    }
    const bool direct = u.access == Access::direct;
    if (direct != (access == Access::direct)) {
        status = error_status(std::string(direct ? "Sequential" : "Direct-access") + " transfer on " +
                              (direct ? "direct-access " : "sequential ") + unit_text(unit));
        return false;
    }
    return true;
}

bool check_writable(FileUnit& u, int unit, IoStatus& status)
{
    if (u.read_only) {
        status = error_status("Cannot write to " + unit_text(unit) + ": the file is open for reading only");
        return false;
    }
    return true;
}

// Writes bytes at the unit's position; a sequential write makes that the
// end of the file.
IoStatus put_bytes(FileUnit& u, const char* data, std::size_t size, bool truncate_after)
{
    if (u.last != LastTransfer::write && !seek_for(u, LastTransfer::write))
        return error_status("Cannot position " + u.name);
    u.file.write(data, static_cast<std::streamsize>(size));
    if (!u.file) {
        u.last = LastTransfer::none;  // seek afresh (and clear the stream) next time
        return error_status("Error writing to " + u.name + ": " + std::strerror(errno));
    }
    u.position += static_cast<long long>(size);
    u.after_end_of_file = false;
    if (truncate_after && u.position < u.end) {
        // Flushes first so buffered bytes reach the file before it is resized under the stream.
        u.file.flush();
        std::error_code ec;
        fs::resize_file(u.path, static_cast<std::uintmax_t>(u.position), ec);
        if (ec)
            return error_status("Cannot truncate " + u.name + ": " + ec.message());
        u.end = u.position;
    }
    // A write past the old end, or a direct write to a new record, makes the file longer.
    u.end = std::max(u.end, u.position);
    return {};
}

// Reads exactly size bytes at the unit's position.
IoStatus get_bytes(FileUnit& u, char* data, std::size_t size)
{
    if (u.position + static_cast<long long>(size) > u.end)
        return end_status();
    if (u.last != LastTransfer::read && !seek_for(u, LastTransfer::read))
        return error_status("Cannot position " + u.name);
    u.file.read(data, static_cast<std::streamsize>(size));
    if (u.file.gcount() != static_cast<std::streamsize>(size)) {
        // A short read leaves the stream in a failed state, so the next transfer is forced to
        // clear it and seek.
        u.last = LastTransfer::none;
        return end_status();
    }
    u.position += static_cast<long long>(size);
    return {};
}

// Little-endian: byte 0 is the lowest byte, the same order encode_uint32 writes.
std::uint32_t decode_uint32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void encode_uint32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Tries random 16-hex-digit names in the temp folder, or in the current folder when the temp
// folder cannot be found, until one does not exist.
fs::path make_scratch_path()
{
    static std::mt19937_64 generator{std::random_device{}()};
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec)
        dir = fs::current_path(ec);
    for (;;) {
        char name[40];
        std::snprintf(name, sizeof name, "kd_scratch_%016llx.tmp", static_cast<unsigned long long>(generator()));
        fs::path candidate = dir / name;
        if (!fs::exists(candidate, ec))
            return candidate;
    }
}

// The start of the record before `position` in a text file: just after the
// '\n' that precedes the previous record's own line end.
long long previous_line_start(FileUnit& u)
{
    long long scan = u.position;  // bytes [0, scan) are searched backwards
    bool skip_line_end = true;    // the '\n' that ends the previous record
    char buffer[4096];
    while (scan > 0) {
        const long long chunk = std::min<long long>(scan, static_cast<long long>(sizeof buffer));
        u.file.clear();
        u.file.seekg(scan - chunk);
        u.file.read(buffer, static_cast<std::streamsize>(chunk));
        // Reading here moves the get pointer, so the next transfer must seek again.
        u.last = LastTransfer::none;
        if (u.file.gcount() != chunk)
            return 0;
        for (long long i = chunk - 1; i >= 0; --i) {
            if (buffer[i] != '\n') {
                skip_line_end = false;
                continue;
            }
            // Only the '\n' right before position is taken as the previous record's line end; any
            // other '\n' marks the start of that record.
            if (skip_line_end && scan - chunk + i == u.position - 1) {
                skip_line_end = false;
                continue;
            }
            return scan - chunk + i + 1;
        }
        scan -= chunk;
    }
    return 0;
}

// Opens the stream according to STATUS: old must exist, new must not, replace and scratch
// truncate, and unknown creates only when the file is missing. An existing file that will not open
// read-write is opened for reading only and marked read-only.
IoStatus open_file(FileUnit& u, const std::string& status, bool read_only, std::uintmax_t max_input_bytes)
{
    std::error_code ec;
    const bool exists = fs::exists(u.path, ec);
    if (exists && fs::is_directory(u.path, ec))
        return error_status("Cannot open file '" + u.name + "': it is a directory");
    if (exists && !fs::is_regular_file(u.path, ec))
        return error_status("Cannot open file '" + u.name + "': it is not a regular file");
    if (read_only) {
        if (!exists)
            return error_status("Cannot open file '" + u.name + "': No such file or directory");
        // Read-only opens go through the same size and file-type refusal as other input files.
        if (const std::string refusal = input_file_refusal(u.path.string(), max_input_bytes); !refusal.empty())
            return error_status(refusal);
        u.file.open(u.path, std::ios::in | std::ios::binary);
        if (!u.file.is_open())
            return error_status("Cannot open file '" + u.name + "': " + std::strerror(errno));
        u.read_only = true;
        // end is taken from the file size so reads can tell end of file without touching the
        // stream.
        u.end = static_cast<long long>(fs::file_size(u.path, ec));
        if (ec)
            u.end = 0;
        return {};
    }
    const std::ios::openmode rw = std::ios::in | std::ios::out | std::ios::binary;
    bool create = false;
    if (status == "old") {
        if (!exists)
            return error_status("Cannot open file '" + u.name + "': No such file or directory");
    } else if (status == "new") {
        if (exists)
            return error_status("Cannot open file '" + u.name + "': File exists");
        create = true;
    } else if (status == "replace" || status == "scratch") {
        create = true;
    } else if (status == "unknown") {
        create = !exists;
    } else {
        return error_status("Bad STATUS parameter '" + status + "' in OPEN");
    }
    if (create) {
        u.file.open(u.path, rw | std::ios::trunc);
    } else {
        u.file.open(u.path, rw);
        if (!u.file.is_open()) {
            u.file.clear();
            u.file.open(u.path, std::ios::in | std::ios::binary);
            u.read_only = u.file.is_open();
        }
    }
    if (!u.file.is_open())
        return error_status("Cannot open file '" + u.name + "': " + std::strerror(errno));
    u.end = create ? 0 : static_cast<long long>(fs::file_size(u.path, ec));
    if (ec)
        u.end = 0;
    return {};
}

}  // namespace

// Builds the unit fully and validates every parameter before the table is changed; a bad parameter
// leaves any unit already open under this number untouched.
IoStatus open_unit(int unit, std::string_view file_name, const UnitOpenOptions& options)
{
    if (unit < 0)
        return error_status("Bad unit number " + std::to_string(unit) + " in OPEN");
    // Defaults: STATUS unknown, ACCESS sequential, ACTION readwrite; FORM defaults to formatted
    // for sequential access and to unformatted otherwise.
    const std::string status = lower(options.status.empty() ? "unknown" : options.status);
    const std::string access = lower(options.access.empty() ? "sequential" : options.access);
    std::string form = lower(options.form);

    auto u = std::make_unique<FileUnit>();
    if (access == "sequential")
        u->access = Access::sequential;
    else if (access == "direct")
        u->access = Access::direct;
    else if (access == "stream")
        u->access = Access::stream;
    else
        return error_status("Bad ACCESS parameter '" + options.access + "' in OPEN");
    if (form.empty())
        form = u->access == Access::sequential ? "formatted" : "unformatted";
    if (form == "formatted")
        u->form = Form::formatted;
    else if (form == "unformatted")
        u->form = Form::unformatted;
    else if (form == "binary")
        u->form = Form::binary;
    else
        return error_status("Bad FORM parameter '" + options.form + "' in OPEN");
    if (u->access == Access::direct && options.record_length <= 0)
        return error_status("A positive record length is required for direct access");
    u->record_length = options.record_length;
    const std::string action = lower(options.action.empty() ? "readwrite" : options.action);
    if (action != "read" && action != "readwrite")
        return error_status("Bad ACTION parameter '" + options.action + "' in OPEN");
    // A read-only open cannot create or truncate, so it allows only STATUS old or unknown.
    if (action == "read" && (status != "old" && status != "unknown"))
        return error_status("ACTION 'read' needs an existing file in OPEN");
    u->scratch = status == "scratch";

    std::string name(file_name);
    // Fortran names arrive padded with blanks or NULs, and these are cut from the end.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.pop_back();
    if (u->scratch) {
        u->path = make_scratch_path();
        name = u->path.string();
    } else {
        if (name.empty())
            return error_status("No file name given to open " + unit_text(unit));
        u->path = fs::path(name);
    }
    u->name = name;

    // A file may be connected to one unit only.
    std::error_code ec;
    // The duplicate check runs only for existing files and compares by identity through
    // fs::equivalent, so two spellings of one file are caught; scratch paths are new and skip it.
    if (!u->scratch && fs::exists(u->path, ec)) {
        for (auto& [number, other] : table().units) {
            if (number != unit && fs::equivalent(other->path, u->path, ec))
                return error_status("File '" + name + "' is already open on " + unit_text(number));
        }
    }
    // The unit's previous file is closed before the new one opens, so a failed open leaves this
    // unit number with nothing connected.
    close_unit(unit);
    IoStatus opened = open_file(*u, status, action == "read", options.max_input_bytes);
    if (!opened.ok())
        return opened;
    table().units[unit] = std::move(u);
    return {};
}

// Closing a unit that is not open succeeds and does nothing; CLOSE STATUS may be blank, keep or
// delete, and a scratch file is removed whatever the status.
IoStatus close_unit(int unit, std::string_view status)
{
    auto it = table().units.find(unit);
    if (it == table().units.end())
        return {};
    const std::string s = lower(status);
    if (!s.empty() && s != "keep" && s != "delete")
        return error_status("Bad STATUS parameter '" + std::string(status) + "' in CLOSE");
    FileUnit& u = *it->second;
    close_and_remove(u, u.scratch || s == "delete");
    table().units.erase(it);
    return {};
}

void close_all_units()
{
    // close_unit erases the entry, so the loop takes the first remaining one each time instead of
    // iterating the map.
    while (!table().units.empty())
        close_unit(table().units.begin()->first);
}

bool is_unit_open(int unit)
{
    return table().units.count(unit) != 0;
}

std::string unit_file_name(int unit)
{
    auto it = table().units.find(unit);
    return it == table().units.end() ? std::string() : it->second->name;
}

// Each record becomes one line with '\n' added; a sequential write cuts off whatever followed it
// in the file.
IoStatus write_line(int unit, std::string_view record)
{
    IoStatus status;
    FileUnit* u = find_unit(unit, status);
    if (!u || !check_kind(*u, unit, true, Access::sequential, status) || !check_writable(*u, unit, status))
        return status;
    std::string line(record);
    line += '\n';
    return put_bytes(*u, line.data(), line.size(), u->access == Access::sequential);
}

IoStatus read_line(int unit, std::string& record)
{
    record.clear();
    IoStatus status;
    FileUnit* u = find_unit(unit, status);
    if (!u || !check_kind(*u, unit, true, Access::sequential, status))
        return status;
    // Compares offsets instead of trying the stream, so end of file is found without a failed
    // read.
    if (u->position >= u->end) {
        u->after_end_of_file = true;
        return end_status();
    }
    if (u->last != LastTransfer::read && !seek_for(*u, LastTransfer::read))
        return error_status("Cannot position " + u->name);
    if (read_record_line(u->file, record, false) != IO_OK) {
        u->last = LastTransfer::none;
        record.clear();
        return error_status("Error reading " + u->name + ": a line is longer than any record or does not read");
    }
    const bool had_line_end = !u->file.eof();
    // position moves past the text and its '\n'; it counts a trailing '\r' before that '\r' is
    // stripped from the record.
    u->position += static_cast<long long>(record.size()) + (had_line_end ? 1 : 0);
    // A last line with no '\n' leaves the stream at eof, so the next transfer must seek.
    if (!had_line_end)
        u->last = LastTransfer::none;  // the stream is at eof: seek afresh next time
    if (!record.empty() && record.back() == '\r')
        record.pop_back();
    return {};
}

// Formats all records first, so a format error writes nothing; a write error part way through
// leaves the earlier records written.
IoStatus write_formatted(int unit, std::string_view format, const std::vector<FortranValue>& values)
{
    std::vector<std::string> records;
    std::string error;
    if (!try_format_records(format, values.data(), values.size(), records, &error))
        return error_status(error);
    for (const std::string& r : records) {
        IoStatus s = write_line(unit, r);
        if (!s.ok())
            return s;
    }
    return {};
}

IoStatus write_formatted(int unit, std::string_view format, std::initializer_list<FortranValue> values)
{
    return write_formatted(unit, format, std::vector<FortranValue>(values));
}

IoStatus read_formatted(int unit, std::string_view format, const std::vector<FortranTarget>& targets)
{
    std::string first;
    // The first line is read here so an end of file before any data returns that status directly;
    // later lines come through next, which keeps the last read's code so a failure can be reported
    // as end of file or as an error.
    IoStatus status = read_line(unit, first);
    if (!status.ok())
        return status;
    int further_status = 0;
    auto next = [unit, &further_status](std::string& line) {
        further_status = read_line(unit, line).code;
        return further_status;
    };
    std::string error;
    if (!read_records(next, first, format, targets.data(), targets.size(), &error))
        return IoStatus{further_status < 0 ? IO_END_OF_FILE : IO_ERROR, error};
    return {};
}

IoStatus read_formatted(int unit, std::string_view format, std::initializer_list<FortranTarget> targets)
{
    return read_formatted(unit, format, std::vector<FortranTarget>(targets));
}

IoStatus read_list_directed(int unit, const std::vector<FortranTarget>& targets)
{
    IoStatus status;
    if (!find_unit(unit, status))
        return status;
    // The reader pulls as many lines as it needs through read_line, so the unit's position ends
    // after the last line consumed.
    ListReader reader([unit](std::string& line) { return read_line(unit, line).code; });
    if (reader.read(targets.data(), targets.size()))
        return {};
    return IoStatus{reader.end_of_file() ? IO_END_OF_FILE : IO_ERROR, reader.error()};
}

IoStatus read_list_directed(int unit, std::initializer_list<FortranTarget> targets)
{
    return read_list_directed(unit, std::vector<FortranTarget>(targets));
}

IoStatus rewind_unit(int unit)
{
    IoStatus status;
    FileUnit* u = find_unit(unit, status);
    if (!u)
        return status;
    // Rewind applies only to sequential and stream units; it moves nothing on disk and forces a
    // seek on the next transfer.
    if (u->access == Access::direct)
        return error_status("Cannot rewind direct-access " + unit_text(unit));
    u->position = 0;
    u->after_end_of_file = false;
    u->last = LastTransfer::none;
    return {};
}

IoStatus backspace_unit(int unit)
{
    IoStatus status;
    FileUnit* u = find_unit(unit, status);
    if (!u)
        return status;
    // Only sequential formatted or unformatted units have records to step back over.
    if (u->access != Access::sequential || u->form == Form::binary)
        return error_status("Cannot backspace " + unit_text(unit) + ": not a sequential file of records");
    if (u->after_end_of_file) {
        u->after_end_of_file = false;
        return {};
    }
    if (u->position == 0)
        return {};
    // Flushes so that records just written are visible to the backward reads.
    u->file.flush();
    if (u->form == Form::formatted) {
        u->position = previous_line_start(*u);
    } else {
        // The length marker that ends the previous record tells where it starts.
        const long long here = u->position;
        unsigned char marker[4];
        u->position = here - 4;
        u->last = LastTransfer::none;
        // Needs at least 8 bytes for two markers. Example: one 12-byte record takes 20 bytes, so
        // from here = 20 the marker at 16 reads 12 and the record starts at 20 - 12 - 8 = 0.
        const bool read_ok = here >= 8 && get_bytes(*u, reinterpret_cast<char*>(marker), 4).ok();
        const long long length = read_ok ? static_cast<long long>(decode_uint32(marker)) : 0;
        // A marker that points before the start of the file marks a damaged record, and the
        // position is put back where it was.
        if (!read_ok || length + 8 > here) {
            u->position = here;
            u->last = LastTransfer::none;
            return error_status("Damaged record before the position of " + unit_text(unit));
        }
        u->position = here - length - 8;
    }
    u->last = LastTransfer::none;
    return {};
}

IoStatus write_direct(int unit, long long record_number, std::string_view data)
{
    IoStatus status;
    FileUnit* u = find_unit(unit, status);
    // check_kind is passed the unit's own form, so the form check cannot fail here and only direct
    // access is enforced.
    if (!u || !check_kind(*u, unit, u->form == Form::formatted, Access::direct, status) ||
        !check_writable(*u, unit, status))
        return status;
    if (record_number < 1)
        return error_status("Bad record number " + std::to_string(record_number) + " on " + unit_text(unit));
    if (static_cast<long long>(data.size()) > u->record_length)
        return error_status("End of record: " + std::to_string(data.size()) + " characters for records of " +
                            std::to_string(u->record_length) + " on " + unit_text(unit));
    std::string record(data);
    // Records are padded to the full record length, with blanks for formatted records and zero
    // bytes otherwise. Example: record 3 of length 80 is written at offset 160.
    record.resize(static_cast<std::size_t>(u->record_length), u->form == Form::formatted ? ' ' : '\0');
    u->position = (record_number - 1) * u->record_length;
    u->last = LastTransfer::none;
    return put_bytes(*u, record.data(), record.size(), false);
}

IoStatus read_direct(int unit, long long record_number, std::string& data)
{
    data.clear();
    IoStatus status;
    FileUnit* u = find_unit(unit, status);
    if (!u || !check_kind(*u, unit, u->form == Form::formatted, Access::direct, status))
        return status;
    if (record_number < 1)
        return error_status("Bad record number " + std::to_string(record_number) + " on " + unit_text(unit));
    u->position = (record_number - 1) * u->record_length;
    u->last = LastTransfer::none;
    // A record that lies past the end of the file, even in part, is reported as a non-existing
    // record instead of end of file.
    std::string record(static_cast<std::size_t>(u->record_length), ' ');
    IoStatus s = get_bytes(*u, record.data(), record.size());
    if (s.end_of_file())
        return error_status("Non-existing record number " + std::to_string(record_number) + " on " + unit_text(unit));
    if (!s.ok())
        return s;
    data = std::move(record);
    return {};
}

IoStatus write_unformatted(int unit, const std::vector<unsigned char>& record)
{
    IoStatus status;
    FileUnit* u = find_unit(unit, status);
    if (!u || !check_kind(*u, unit, false, Access::sequential, status) || !check_writable(*u, unit, status))
        return status;
    // Length-marked records need form unformatted with sequential access; stream access passes
    // check_kind, so it is refused here.
    if (u->form == Form::binary || u->access == Access::stream)
        return error_status("Records with length markers need an unformatted sequential " + unit_text(unit));
    if (record.size() > 0x7fffffffu)
        return error_status("Record too long for " + unit_text(unit));
    // Layout: 4-byte length, the data, then the same 4-byte length, so a 5-byte record takes 13
    // bytes; the trailing marker is what backspace reads.
    std::vector<char> bytes(record.size() + 8);
    encode_uint32(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<std::uint32_t>(record.size()));
    if (!record.empty())
        std::memcpy(bytes.data() + 4, record.data(), record.size());
    encode_uint32(reinterpret_cast<unsigned char*>(bytes.data()) + 4 + record.size(),
                  static_cast<std::uint32_t>(record.size()));
    return put_bytes(*u, bytes.data(), bytes.size(), true);
}

IoStatus read_unformatted(int unit, std::vector<unsigned char>& record)
{
    record.clear();
    IoStatus status;
    FileUnit* u = find_unit(unit, status);
    if (!u || !check_kind(*u, unit, false, Access::sequential, status))
        return status;
    if (u->form == Form::binary || u->access == Access::stream)
        return error_status("Records with length markers need an unformatted sequential " + unit_text(unit));
    if (u->position >= u->end) {
        u->after_end_of_file = true;
        return end_status();
    }
    const long long start = u->position;
    // On any damage the position goes back to the record's start, so the unit is not left
    // mid-record.
    auto damaged = [&] {
        u->position = start;
        u->last = LastTransfer::none;
        return error_status("Damaged or short unformatted record in " + u->name);
    };
    unsigned char marker[4];
    if (!get_bytes(*u, reinterpret_cast<char*>(marker), 4).ok())
        return damaged();
    const std::uint32_t length = decode_uint32(marker);
    // The whole framed record must fit before the end of the file; this is checked before the data
    // is read into the record.
    if (length > 0x7fffffffu || start + 8 + static_cast<long long>(length) > u->end)
        return damaged();
    record.resize(length);
    if (length && !get_bytes(*u, reinterpret_cast<char*>(record.data()), length).ok())
        return damaged();
    if (!get_bytes(*u, reinterpret_cast<char*>(marker), 4).ok() || decode_uint32(marker) != length) {
        record.clear();
        return damaged();
    }
    return {};
}

IoStatus write_bytes(int unit, const void* data, std::size_t size)
{
    IoStatus status;
    FileUnit* u = find_unit(unit, status);
    if (!u || !check_writable(*u, unit, status))
        return status;
    // Raw bytes need binary form or stream access, and direct units are refused; these writes
    // never truncate.
    if (u->access == Access::direct || (u->form != Form::binary && u->access != Access::stream))
        return error_status("Byte transfer needs a stream or binary " + unit_text(unit));
    return put_bytes(*u, static_cast<const char*>(data), size, false);
}

IoStatus read_bytes(int unit, void* data, std::size_t size)
{
    IoStatus status;
    FileUnit* u = find_unit(unit, status);
    if (!u)
        return status;
    if (u->access == Access::direct || (u->form != Form::binary && u->access != Access::stream))
        return error_status("Byte transfer needs a stream or binary " + unit_text(unit));
    return get_bytes(*u, static_cast<char*>(data), size);
}

// Values are appended little-endian, the same order RecordDecoder reads them back.
void append_int32(std::vector<unsigned char>& record, std::int32_t value)
{
    unsigned char bytes[4];
    encode_uint32(bytes, static_cast<std::uint32_t>(value));
    record.insert(record.end(), bytes, bytes + 4);
}

void append_real32(std::vector<unsigned char>& record, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    unsigned char bytes[4];
    encode_uint32(bytes, bits);
    record.insert(record.end(), bytes, bytes + 4);
}

// Eight bytes with the lowest first, matching RecordDecoder::real64, which rebuilds them from byte
// 7 down to byte 0.
void append_real64(std::vector<unsigned char>& record, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        record.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

void append_text(std::vector<unsigned char>& record, std::string_view text)
{
    record.insert(record.end(), text.begin(), text.end());
}

// Each reader checks the bytes remaining first and leaves offset_ unchanged when too few are left.
bool RecordDecoder::int32(std::int32_t& value)
{
    if (remaining() < 4)
        return false;
    value = static_cast<std::int32_t>(decode_uint32(record_.data() + offset_));
    offset_ += 4;
    return true;
}

bool RecordDecoder::real32(float& value)
{
    if (remaining() < 4)
        return false;
    const std::uint32_t bits = decode_uint32(record_.data() + offset_);
    std::memcpy(&value, &bits, 4);
    offset_ += 4;
    return true;
}

bool RecordDecoder::real64(double& value)
{
    if (remaining() < 8)
        return false;
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | record_[offset_ + static_cast<std::size_t>(i)];
    std::memcpy(&value, &bits, 8);
    offset_ += 8;
    return true;
}

bool RecordDecoder::text(std::string& value, std::size_t length)
{
    if (remaining() < length)
        return false;
    value.assign(reinterpret_cast<const char*>(record_.data()) + offset_, length);
    offset_ += length;
    return true;
}

bool RecordDecoder::skip(std::size_t bytes)
{
    if (remaining() < bytes)
        return false;
    offset_ += bytes;
    return true;
}

// An empty result means no refusal: a missing or unreadable path is left for the open to report.
// The limit is shown in whole MB, so for example a limit of 104857600 bytes reads "100 MB".
std::string input_file_refusal(const std::string& path, std::uintmax_t max_bytes)
{
    std::error_code status;
    const fs::file_status file = fs::status(path, status);
    // A chain of links that leads back to itself is there, but never reaches
    // a file: "not found" would send the user looking for a missing one.
    if (status == std::errc::too_many_symbolic_link_levels)
        return "The file " + path + " is a loop of symbolic links: it is not read.";
    // A file that cannot be stat'ed or does not exist is not refused here.
    if (status || !fs::exists(file))
        return "";
    if (!fs::is_regular_file(file))
        return "The file " + path + " is not a regular file: it is not read.";
    const std::uintmax_t size = fs::file_size(path, status);
    if (status)
        return "";
    if (size > max_bytes)
        return "The file " + path + " is larger than " + std::to_string(max_bytes / (1024 * 1024)) +
               " MB: it is not read.";
    return "";
}

// Returns IO_ERROR for a line longer than MAX_RECORD_LENGTH. getline reads at most
// MAX_RECORD_LENGTH + 1 characters, and filling the buffer without finding '\n' sets failbit
// without eof.
int read_record_line(std::istream& input, std::string& line, bool mark_cut)
{
    // One buffer a thread, room for a line one longer than allowed and its NUL.
    thread_local std::vector<char> buffer(MAX_RECORD_LENGTH + 2);
    line.clear();
    input.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize taken = input.gcount();
    if (input.bad() || (input.fail() && !input.eof()))  // unreadable, or longer than the buffer
        return IO_ERROR;
    if (taken == 0 && input.eof())
        return IO_END_OF_FILE;
    const bool line_end = !input.eof();
    // gcount includes the '\n' that getline took out, so it is subtracted when the line had one.
    const std::size_t length = static_cast<std::size_t>(taken) - (line_end ? 1 : 0);
    if (length > MAX_RECORD_LENGTH)
        return IO_ERROR;
    line.assign(buffer.data(), length);
    // With mark_cut, a last line that ends without '\n' or '\r' gets CUT_LINE_MARK; line is not
    // empty here because taken was above zero.
    if (mark_cut && !line_end && line.back() != '\r')
        line += CUT_LINE_MARK;
    return IO_OK;
}

// Reads lines only as far as index and keeps them, stripped of a trailing '\r'. End of file sets
// input to null and a bad line sets unreadable, and both stop later calls. It returns whether
// lines[index] now exists.
bool read_lines_up_to(std::istream*& input, std::vector<std::string>& lines, bool& unreadable, std::size_t index)
{
    std::string line;
    while (lines.size() <= index && input && !unreadable) {
        const int status = read_record_line(*input, line);
        if (status == IO_END_OF_FILE) {
            input = nullptr;
            break;
        }
        if (status != IO_OK) {
            unreadable = true;
            break;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return index < lines.size();
}

bool open_input_file(const std::string& path, std::ifstream& input, std::string& refusal, std::ios::openmode mode,
                     std::uintmax_t max_bytes)
{
    // An empty path returns false with no refusal text, leaving the message to the caller.
    refusal = input_file_refusal(path, max_bytes);
    if (!refusal.empty() || path.empty())
        return false;
    input.open(path, mode);
    return input.is_open();
}
