// Writing a file so that a failure never costs the old one: the data go to a
// temporary in the target's folder (created exclusively, so no link or folder
// of that name is followed), which is flushed, synced and checked, then
// renamed over the target and the folder synced.  On any failure the
// temporary is removed, the old file is left byte for byte as it was, and the
// message names the target.
//
// As a careful editor does: a target the user may not write (read-only, or
// permission denied) is refused, not replaced; a target that is a symbolic
// link keeps its link and the file it leads to is written (safely, in that
// file's folder); the old file's permissions, owner and group are kept where
// the process may set them (a file system without chmod is written all the
// same, with a note).  Temporaries are named ".<name>.<pid>.XXXXXX" and
// their writer holds an advisory lock on each until its rename; a write
// removes those of its own target whose lock it can take (their writer was
// killed or the power cut), never one whose writer still runs, whatever
// process namespace or machine it runs in.
// Messages name the file and give the reason in the user's words.
#pragma once

#include "common/file_identity.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class SafeWriteBuffer;

class SafeWrite {
public:
    // Creates the temporary for `target`; check is_open() (or error()).
    explicit SafeWrite(std::string target);
    ~SafeWrite();  // removes the temporary unless committed
    SafeWrite(const SafeWrite&) = delete;
    SafeWrite& operator=(const SafeWrite&) = delete;

    bool is_open() const;
    // The stream to write to; writes after a failure are ignored and the
    // failure is reported by finish() or commit().
    std::ostream& stream();
    // Starts writing what the stream holds so far to the disk, without
    // waiting: a long write calls it now and then so that its final sync
    // is short.
    void start_writeback();
    // Syncs what has reached the file so far (not what the stream still
    // holds) and waits for the disk.  Unlike the writing it may run on
    // another thread while a worker writes: the thread that waits for a
    // long job calls it now and then, so that the final sync is short.  A
    // failure is reported by finish() or commit().
    void sync_written();
    // Flushes, syncs and closes the temporary: everything but the rename.
    // False with error() set (and the temporary removed) when anything
    // failed; the old file then stays.
    bool finish();
    // finish(), then renames the temporary over the target and syncs the
    // folder.  False with error() set when anything failed; renamed() then
    // tells whether the new file is in place all the same (only the folder
    // sync failed).
    bool commit();
    bool renamed() const { return renamed_; }
    // Gives the new data up: the temporary is removed, the old file stays.
    void discard();

    const std::string& target() const { return target_; }
    // What the write could not keep of the old file although it wrote the
    // new one (its permissions on a file system without chmod); empty when
    // all was kept.  commit() passes it to the note handler.
    const std::string& note() const { return note_; }
    const std::string& temporary() const { return temporary_; }
    // "Can not write file <target>: <reason>" after a failure; empty before.
    const std::string& error() const { return error_; }

private:
    friend bool commit_in_order(SafeWrite& first, SafeWrite& second, std::string& error);
    void open_temporary();
    bool rename_into_place();  // finish() and the rename, no folder sync
    void fail(const std::string& reason);
    void release_lock();
    void abandon();  // as a kill leaves it: files on disk, no lock  // the writer's lock on the temporary

    std::string target_;       // as named by the caller, used in messages
    std::string destination_;  // the file replaced: the target or where its links lead
    std::string temporary_;
    std::string error_;
    std::string note_;
    int lock_fd_ = -1;
    std::unique_ptr<SafeWriteBuffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
    bool open_ = false;
    bool finished_ = false;
    bool renamed_ = false;
};

// Writes the whole of `contents` to `path` through a SafeWrite; on failure
// `error` names the file and the old file stays.
bool safe_write_file(const std::string& path, std::string_view contents, std::string& error);

// Commits a pair of files that belong together (a map and its post file):
// both temporaries are written out, synced and closed before either is
// renamed, `first` then `second`.  A failure gives both up and keeps both old
// files (the old first file is kept under a second name, "map.dat.old", a
// hard link or a copy, and put back when the second rename fails; the new
// second file waits whole as "map.pos.new" until the first is in place).
// A kill at any step leaves files the next commit of the pair (or
// repair_interrupted_pair) mends: the old pair put back where the first
// file was already new and the second not, and nothing of the write left
// beside the pair.  Where the
// old first file can not be kept, the user is asked (the question handler)
// before the pair is written unguarded.  Two names of one file are refused.
// False with `error` naming the file that failed; when only the final folder
// sync failed both new files are in place and `error` says so.
bool commit_in_order(SafeWrite& first, SafeWrite& second, std::string& error);

// Mends what a killed writer of the pair left (see commit_in_order): a pair
// left half replaced is put back to its old files, and the kept old file,
// the waiting file and the temporaries are removed; what a writer that
// still runs has made is left alone.  Returns what was found, for the user
// (whether the files are the old ones, the new ones, or were put back),
// empty when no stopped write had touched the pair; `failed` when it could
// not be put back (the message says where the old file is).
std::string repair_interrupted_pair(const std::string& first, const std::string& second, bool& failed);

// Where a write's note goes (a message to the user); none by default.
void set_safe_write_note_handler(std::function<void(const std::string&)> handler);
// Where a question of a write goes (yes: true); none by default, which
// answers no.
void set_safe_write_question_handler(std::function<bool(const std::string&)> handler);
// Every program shows the notes to the user, as warnings, and asks the
// questions in a message box.
void show_safe_write_notes();
// Test hook: the file system keeps no permissions (chmod fails, as on a
// FUSE or SMB mount).
void set_safe_write_chmod_unsupported(bool unsupported);

// A file the program keeps open and writes itself (the listing) is never
// replaced by a safe write: `in_use` gives the reason a path may not be
// written for that, empty when it may.  An empty function turns it off.
void set_file_in_use_check(std::function<std::string(const std::string&)> in_use);

// The reason of a failed write (an errno value) in the user's words:
// "permission denied", "no space left on device", "file too large", ...
std::string write_failure_reason(int error_number);

// Makes a write past the file-size limit (ulimit -f) fail with "file too
// large" instead of ending the program by SIGXFSZ; every program calls it
// at its start.
void keep_running_past_file_size_limit();

// Test hook: after this many more bytes reach disk through any SafeWrite,
// writes fail as on a full disk.  A negative value (the default) turns the
// injection off.
void set_safe_write_failure_after(long long bytes);

// Test hook: the call-th use (1 = the next) of a step of the commit fails
// with error_number; 0 turns it off.
enum class SafeWriteStep { link, rename, folder_sync, copy };  // copy: of an old file no link keeps
void set_safe_write_step_failure(SafeWriteStep step, int call, int error_number);

// Test hook: the next pair commits stop dead before their step-th change on
// disk (1 keeping the old first file, 2 the second file set waiting, 3 the
// first rename, 4 the second rename, 5 removing the kept file), leaving the
// files as a kill -9 would; -step kills the process there (SIGKILL); 0 turns
// it off.
void set_safe_write_kill_point(int step);
