// The safe write keeps the old file whenever the new one cannot be written
// whole, and leaves no temporary behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/safe_write.h"
#include "common/scripted_ui.h"

namespace fs = std::filesystem;

namespace {

struct SafeWriteTest : ::testing::Test {
    fs::path folder;
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("safe_write_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        set_safe_write_failure_after(-1);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }
    std::string read(const fs::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void put(const fs::path& path, const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
    // Only the named files are in the folder (no temporary left).
    std::size_t file_count() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

}  // namespace

TEST_F(SafeWriteTest, ReplacesTheOldFileOnlyWhenCommitted)
{
    const fs::path target = folder / "map.dat";
    put(target, "old contents\n");
    {
        SafeWrite file(target.string());
        ASSERT_TRUE(file.is_open());
        file.stream() << "new contents\n";
        EXPECT_EQ(read(target), "old contents\n");
        EXPECT_EQ(file_count(), 2u);
        ASSERT_TRUE(file.commit()) << file.error();
    }
    EXPECT_EQ(read(target), "new contents\n");
    EXPECT_EQ(file_count(), 1u);

    {
        SafeWrite abandoned(target.string());
        abandoned.stream() << "never kept\n";
    }
    EXPECT_EQ(read(target), "new contents\n");
    EXPECT_EQ(file_count(), 1u);
}

TEST_F(SafeWriteTest, AFullDiskKeepsTheOldFileAndNamesIt)
{
    const fs::path target = folder / "covar.dat";
    const std::string old(5000, 'o');
    put(target, old);
    set_safe_write_failure_after(4096);
    SafeWrite file(target.string());
    for (int i = 0; i < 20000; ++i)
        file.stream() << "0.1234567 ";
    EXPECT_FALSE(file.commit());
    EXPECT_NE(file.error().find(target.string()), std::string::npos) << file.error();
    EXPECT_EQ(read(target), old);
    EXPECT_EQ(file_count(), 1u);

    std::string error;
    set_safe_write_failure_after(3);
    EXPECT_FALSE(safe_write_file(target.string(), "short but too long", error));
    EXPECT_EQ(read(target), old);
    EXPECT_EQ(file_count(), 1u);
}

// A long job's waiting thread syncs what its writer has written so far: the
// file keeps every byte in order, and a write that fails still fails whole.
TEST_F(SafeWriteTest, SyncsFromAnotherThreadWhileTheWriterWrites)
{
    const fs::path target = folder / "map.dat";
    std::string expected;
    for (int i = 0; i < 40000; ++i)
        expected += "   " + std::to_string(i) + "   0.12345   -0.6789E-03\n";
    for (long long full_after : {-1LL, 300000LL}) {
        SCOPED_TRACE(full_after);
        put(target, "old map\n");
        set_safe_write_failure_after(full_after);
        SafeWrite file(target.string());
        ASSERT_TRUE(file.is_open());
        std::atomic<bool> written{false};
        std::thread writer([&] {
            for (std::size_t at = 0; at < expected.size(); at += 4000) {
                file.stream() << expected.substr(at, 4000);
                if (at % 40000 == 0)
                    file.start_writeback();
            }
            written.store(true);
        });
        int syncs = 0;
        while (!written.load() || syncs == 0) {
            file.sync_written();
            ++syncs;
        }
        writer.join();
        if (full_after < 0) {
            ASSERT_TRUE(file.commit()) << file.error();
            EXPECT_TRUE(read(target) == expected);
        } else {
            EXPECT_FALSE(file.commit());
            EXPECT_NE(file.error().find(target.string()), std::string::npos) << file.error();
            EXPECT_EQ(read(target), "old map\n");
        }
        EXPECT_EQ(file_count(), 1u);
    }
}

TEST_F(SafeWriteTest, RefusesFoldersItCannotWriteAndTargetsThatAreFolders)
{
    std::string error;
    EXPECT_FALSE(safe_write_file((folder / "missing" / "a.dat").string(), "x", error));
    EXPECT_NE(error.find("a.dat"), std::string::npos);

    fs::create_directory(folder / "cps.dat");
    EXPECT_FALSE(safe_write_file((folder / "cps.dat").string(), "x", error));
    EXPECT_NE(error.find("cps.dat: it is a folder"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(folder / "cps.dat"));
    EXPECT_EQ(file_count(), 1u);

    if (::geteuid() != 0) {  // root writes anywhere
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(safe_write_file((folder / "b.dat").string(), "x", error));
        EXPECT_NE(error.find("b.dat: permission denied"), std::string::npos) << error;
        fs::permissions(folder, fs::perms::owner_all);
    }
    // EPERM is no matter of permissions: an immutable file, or a mount that
    // forbids renames, says what happened.
    set_safe_write_step_failure(SafeWriteStep::rename, 1, EPERM);
    EXPECT_FALSE(safe_write_file((folder / "c.dat").string(), "x", error));
    set_safe_write_step_failure(SafeWriteStep::rename, 0, 0);
    EXPECT_NE(error.find("c.dat: operation not permitted"), std::string::npos) << error;
    EXPECT_EQ(file_count(), 1u);
}

TEST_F(SafeWriteTest, KeepsTheOldPermissionsAndDoesNotFollowLinks)
{
    const fs::path target = folder / "model.kdn";
    put(target, "old");
    ::chmod(target.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(safe_write_file(target.string(), "new", error)) << error;
    struct stat state {};
    ASSERT_EQ(::stat(target.c_str(), &state), 0);
    EXPECT_EQ(state.st_mode & 0777, 0640u);

    // A link where a fixed temporary name might be is never written through.
    const fs::path elsewhere = folder / "elsewhere";
    put(elsewhere, "untouched");
    fs::create_symlink(elsewhere, folder / "covar.dat.tmp");
    ASSERT_TRUE(safe_write_file((folder / "covar.dat").string(), "rows", error)) << error;
    EXPECT_EQ(read(elsewhere), "untouched");
    EXPECT_EQ(read(folder / "covar.dat"), "rows");
}

TEST_F(SafeWriteTest, APairIsReplacedOnlyWhenBothFilesAreWhole)
{
    // The second file fails after the first was written out whole: neither
    // old file is replaced and the message names the second.
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    const std::string map_data(10000, 'm');
    for (long long after : {0LL, 5000LL, 10000LL, 10003LL}) {
        SCOPED_TRACE(after);
        put(map, "old map");
        put(post, "old post");
        set_safe_write_failure_after(after);
        SafeWrite first(map.string()), second(post.string());
        first.stream() << map_data;
        second.stream() << "post records";
        std::string error;
        EXPECT_FALSE(commit_in_order(first, second, error));
        set_safe_write_failure_after(-1);
        EXPECT_NE(error.find(after < 10000 ? "map.dat" : "map.pos"), std::string::npos) << error;
        EXPECT_EQ(read(map), "old map");
        EXPECT_EQ(read(post), "old post");
        EXPECT_EQ(file_count(), 2u);
    }
    // A real failure: the system refuses files beyond a size limit (in a
    // child process, which alone takes the limit).
    const auto over_the_limit = [&] {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 20000;
        std::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 100;
        SafeWrite first(map.string()), second(post.string());
        first.stream() << map_data;
        second.stream() << std::string(30000, 'p');
        std::string error;
        const bool committed = commit_in_order(first, second, error);
        return committed + 2 * (error.find("map.pos: file too large") == std::string::npos) +
               4 * (read(map) != "old map") + 8 * (read(post) != "old post") + 16 * (file_count() != 2);
    };
    EXPECT_EXIT(std::_Exit(over_the_limit()), ::testing::ExitedWithCode(0), "");

    SafeWrite first(map.string()), second(post.string());
    first.stream() << map_data;
    second.stream() << "post records";
    std::string error;
    ASSERT_TRUE(commit_in_order(first, second, error)) << error;
    EXPECT_EQ(read(map), map_data);
    EXPECT_EQ(read(post), "post records");
    EXPECT_EQ(file_count(), 2u);
}

TEST_F(SafeWriteTest, ASecondRenameThatFailsPutsTheFirstOldFileBack)
{
    // The post file's name turns into a folder after its temporary was made:
    // its rename fails after the map file's.
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    for (bool old_map : {true, false}) {
        SCOPED_TRACE(old_map);
        if (old_map)
            put(map, "old map");
        SafeWrite first(map.string()), second(post.string());
        first.stream() << "new map";
        second.stream() << "new post";
        fs::create_directory(post);
        put(post / "inside", "");
        std::string error;
        EXPECT_FALSE(commit_in_order(first, second, error));
        EXPECT_NE(error.find("map.pos"), std::string::npos) << error;
        EXPECT_EQ(fs::exists(map), old_map);
        if (old_map) {
            EXPECT_EQ(read(map), "old map");
        }
        EXPECT_EQ(file_count(), old_map ? 2u : 1u);
        fs::remove_all(post);
        fs::remove(map);
    }
}

TEST_F(SafeWriteTest, TargetsNobodyMayWriteAreRefusedNotReplaced)
{
    // Decided by the mode bits, so root too keeps a read-only file.
    const fs::path target = folder / "model.kdn";
    put(target, "keep");
    ::chmod(target.c_str(), 0444);
    std::string error;
    EXPECT_FALSE(safe_write_file(target.string(), "new", error));
    EXPECT_NE(error.find(target.string()), std::string::npos) << error;
    EXPECT_NE(error.find("is read-only"), std::string::npos) << error;
    EXPECT_EQ(read(target), "keep");
    EXPECT_EQ(file_count(), 1u);

    // Neither is anything but a regular file replaced.
    const fs::path fifo = folder / "pipe.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(safe_write_file(fifo.string(), "new", error));
    EXPECT_NE(error.find(fifo.string()), std::string::npos) << error;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(file_count(), 2u);
}

// An ordinary user: the folder may be written, but not a read-only file of
// their own nor a file of another owner.  Run as root, the case runs in a
// child process that has given up root.
TEST_F(SafeWriteTest, AnOrdinaryUserKeepsFilesTheyMayNotWrite)
{
    const fs::path own = folder / "own.dat", others = folder / "others.dat";
    put(others, "root's");
    ::chmod(others.c_str(), 0644);
    ::chmod(folder.c_str(), 0777);
    const auto attempt = [&] {
        put(own, "mine");
        ::chmod(own.c_str(), 0444);
        std::string error;
        int faults = 0;
        faults += safe_write_file(own.string(), "new", error) || error.find("is read-only") == std::string::npos;
        faults +=
            safe_write_file(others.string(), "new", error) || error.find("permission denied") == std::string::npos;
        faults += read(own) != "mine" || read(others) != "root's";
        faults += !safe_write_file((folder / "new.dat").string(), "fresh", error);
        return faults;
    };
    if (::geteuid() != 0) {
        if (::access(others.c_str(), W_OK) == 0)
            GTEST_SKIP() << "no file of another owner to try";
        EXPECT_EQ(attempt(), 0);
        return;
    }
    ASSERT_EQ(::chown(others.c_str(), 0, 0), 0);
    EXPECT_EXIT(
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(100);
            std::_Exit(attempt());
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SafeWriteTest, ALinkKeepsItsPlaceAndItsTargetGetsTheNewContents)
{
    const fs::path elsewhere = folder / "data";
    fs::create_directory(elsewhere);
    const fs::path real = elsewhere / "map.dat";
    put(real, "old");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink("data/map.dat", folder / "map.dat");
    fs::create_symlink("map.dat", folder / "link2.dat");  // a chain of links
    fs::create_symlink(elsewhere / "missing.dat", folder / "dangling.dat");
    std::string error;
    ASSERT_TRUE(safe_write_file((folder / "map.dat").string(), "new", error)) << error;
    ASSERT_TRUE(safe_write_file((folder / "link2.dat").string(), "newer", error)) << error;
    ASSERT_TRUE(safe_write_file((folder / "dangling.dat").string(), "made", error)) << error;
    for (const char* link : {"map.dat", "link2.dat", "dangling.dat"})
        EXPECT_TRUE(fs::is_symlink(folder / link)) << link;
    EXPECT_EQ(read(real), "newer");
    EXPECT_EQ(read(elsewhere / "missing.dat"), "made");
    struct stat state {};
    ASSERT_EQ(::stat(real.c_str(), &state), 0);
    EXPECT_EQ(state.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 2);

    // A link to a read-only file is refused like the file.
    ::chmod(real.c_str(), 0444);
    EXPECT_FALSE(safe_write_file((folder / "map.dat").string(), "no", error));
    EXPECT_EQ(read(real), "newer");
}

TEST_F(SafeWriteTest, NewFilesTakeTheUmaskAndOldOnesKeepTheirOwner)
{
    const mode_t old_mask = ::umask(027);
    std::string error;
    const bool written = safe_write_file((folder / "new.dat").string(), "x", error);
    ::umask(old_mask);
    ASSERT_TRUE(written) << error;
    struct stat state {};
    ASSERT_EQ(::stat((folder / "new.dat").c_str(), &state), 0);
    EXPECT_EQ(state.st_mode & 0777, 0640u);

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another owner";
    const fs::path target = folder / "theirs.dat";
    put(target, "old");
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(safe_write_file(target.string(), "new", error)) << error;
    ASSERT_EQ(::stat(target.c_str(), &state), 0);
    EXPECT_EQ(state.st_uid, 65534u);
    EXPECT_EQ(state.st_gid, 65534u);
}

TEST_F(SafeWriteTest, TheTemporaryIsClosedOnExecAndNamesItsProcess)
{
    SafeWrite file((folder / "map.dat").string());
    ASSERT_TRUE(file.is_open());
    EXPECT_NE(file.temporary().find("." + std::to_string(::getpid()) + "."), std::string::npos) << file.temporary();
    int descriptors = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code failure;
        if (fs::read_symlink(entry.path(), failure) != fs::path(file.temporary()))
            continue;
        ++descriptors;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(descriptors, 2);  // the one written and the one that holds the writer's lock to the rename
}

TEST_F(SafeWriteTest, TemporariesOfKilledWritersGoWithTheNextWrite)
{
    const fs::path target = folder / "map.dat";
    put(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeWrite file(target.string());
        file.stream() << std::string(100000, 'x');
        file.stream().flush();
        ::kill(::getpid(), SIGKILL);
        std::_Exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read(target), "old");
    ASSERT_EQ(file_count(), 2u);
    // A running writer's temporary stays, even when its process id means
    // nothing here (another PID namespace, another machine on a shared
    // folder): its writer holds the lock.  Another file's stays too.
    const fs::path running = folder / ".map.dat.999999999.abcdef";
    const fs::path other = folder / ".map.dat.1.12345.abcdef";
    put(other, "");
    int to_writer[2], from_writer[2];
    ASSERT_EQ(::pipe(to_writer), 0);
    ASSERT_EQ(::pipe(from_writer), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(running.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        char byte = locked ? 'y' : 'n';
        (void)!::write(from_writer[1], &byte, 1);
        (void)!::read(to_writer[0], &byte, 1);  // runs until told to end
        std::_Exit(0);
    }
    char locked = 0;
    ASSERT_EQ(::read(from_writer[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');
    std::string error;
    ASSERT_TRUE(safe_write_file(target.string(), "new", error)) << error;
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(file_count(), 3u);
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
    // Once its writer has ended, the next write removes it.
    ASSERT_EQ(::write(to_writer[1], "x", 1), 1);
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(safe_write_file(target.string(), "newer", error)) << error;
    EXPECT_FALSE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
    for (int fd : {to_writer[0], to_writer[1], from_writer[0], from_writer[1]})
        ::close(fd);
}

// A file system that keeps no permissions (chmod fails, as on some FUSE
// mounts): the file is written all the same, and the note says what was not
// kept.
TEST_F(SafeWriteTest, ATargetWhosePermissionsCannotBeKeptIsWrittenWithANote)
{
    const fs::path target = folder / "map.dat";
    put(target, "old");
    std::vector<std::string> notes;
    set_safe_write_note_handler([&notes](const std::string& note) { notes.push_back(note); });
    set_safe_write_chmod_unsupported(true);
    std::string error;
    const bool written = safe_write_file(target.string(), "new", error);
    set_safe_write_chmod_unsupported(false);
    set_safe_write_note_handler({});
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(read(target), "new");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("map.dat was written, but its permissions could not be kept"), std::string::npos)
        << notes[0];
}

// One failure of a step of the pair commit (keeping the old map file, a
// rename, a folder sync) at any of its calls: the pair is either the old
// one or the new one, never a mix, and no temporary stays.
// Large old files (beyond the size whose freeing is left to a thread of its
// own) are replaced as small ones are: alone, as the first of a pair, and
// as a first file put back when the second rename fails.  A reader that
// held the old file open still reads it whole.
TEST_F(SafeWriteTest, LargeOldFilesAreReplacedAndPutBackWhole)
{
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    const std::string old_map(5 << 20, 'o'), new_map(5 << 20, 'n');
    for (int failing_rename : {0, 1, 2}) {  // 0: none; 1: a single file, no failure; 2: the pair's second
        SCOPED_TRACE(failing_rename);
        put(map, old_map);
        put(post, "old post");
        std::ifstream reader(map, std::ios::binary);
        SafeWrite first(map.string()), second(post.string());
        first.stream() << new_map;
        second.stream() << "new post";
        std::string error;
        if (failing_rename == 1) {
            ASSERT_TRUE(first.commit()) << first.error();
            second.discard();
        } else {
            set_safe_write_step_failure(SafeWriteStep::rename, failing_rename, EIO);
            EXPECT_EQ(commit_in_order(first, second, error), failing_rename == 0) << error;
            set_safe_write_step_failure(SafeWriteStep::rename, 0, 0);
        }
        EXPECT_TRUE(read(map) == (failing_rename == 2 ? old_map : new_map));
        EXPECT_EQ(read(post), failing_rename == 0 ? "new post" : "old post");
        EXPECT_EQ(file_count(), 2u);
        std::ostringstream held;
        held << reader.rdbuf();
        EXPECT_TRUE(held.str() == old_map);
    }
}

TEST_F(SafeWriteTest, OneFailingStepNeverMixesAPair)
{
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    struct Case {
        SafeWriteStep step;
        int error_number;
    };
    const Case cases[] = {{SafeWriteStep::link, EMLINK},
                          {SafeWriteStep::link, EPERM},
                          {SafeWriteStep::rename, EIO},
                          {SafeWriteStep::rename, ENOSPC},
                          {SafeWriteStep::folder_sync, EIO}};
    for (const Case& c : cases)
        for (int call = 1; call <= 3; ++call)
            for (bool old_files : {true, false}) {
                SCOPED_TRACE(::testing::Message() << static_cast<int>(c.step) << " " << c.error_number << " call "
                                                  << call << " old " << old_files);
                fs::remove(map);
                fs::remove(post);
                if (old_files) {
                    put(map, "old map");
                    put(post, "old post");
                }
                SafeWrite first(map.string()), second(post.string());
                first.stream() << "new map";
                second.stream() << "new post";
                set_safe_write_step_failure(c.step, call, c.error_number);
                std::string error;
                const bool committed = commit_in_order(first, second, error);
                set_safe_write_step_failure(c.step, 0, 0);
                const bool both_new = fs::exists(map) && read(map) == "new map" && read(post) == "new post";
                const bool both_old = old_files ? read(map) == "old map" && read(post) == "old post"
                                                : !fs::exists(map) && !fs::exists(post);
                EXPECT_TRUE(both_new || both_old);
                EXPECT_EQ(committed, error.empty());
                if (committed) {
                    EXPECT_TRUE(both_new);
                } else if (both_new) {
                    // Only a folder sync failed: that and nothing else is said.
                    EXPECT_NE(error.find("were written"), std::string::npos) << error;
                } else {
                    EXPECT_NE(error.find("Can not write file"), std::string::npos) << error;
                }
                EXPECT_EQ(file_count(), old_files || both_new ? 2u : 0u);
            }
}

TEST_F(SafeWriteTest, AFolderSyncThatFailsIsNotARenameThatFailed)
{
    const fs::path target = folder / "cps.dat";
    put(target, "old");
    SafeWrite file(target.string());
    file.stream() << "new";
    set_safe_write_step_failure(SafeWriteStep::folder_sync, 1, EIO);
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(file.renamed());
    EXPECT_EQ(read(target), "new");
    EXPECT_NE(file.error().find("cps.dat was written"), std::string::npos) << file.error();
}

// Two names of one file (one name twice, or a link to the other) are never
// both renamed onto it: the pair is refused and the old file kept.
TEST_F(SafeWriteTest, APairOfNamesOfOneFileIsRefused)
{
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    put(post, "old post");
    fs::create_symlink("map.pos", map);
    for (const auto& [a, b] : {std::pair{map, post}, std::pair{post, post}}) {
        SafeWrite first(a.string()), second(b.string());
        first.stream() << "new map";
        second.stream() << "new post";
        std::string error;
        EXPECT_FALSE(commit_in_order(first, second, error));
        EXPECT_NE(error.find(a.filename().string() + " and " + b.string()), std::string::npos) << error;
        EXPECT_EQ(read(post), "old post");
        EXPECT_TRUE(fs::is_symlink(map));
        EXPECT_EQ(file_count(), 2u);
    }
    EXPECT_TRUE(same_file_path((folder / "a" / ".." / "x").string(), (folder / "x").string()));
    EXPECT_FALSE(same_file_path((folder / "x").string(), (folder / "x.pos").string()));
}

// The id of a killed writer may belong to a new process by the time its
// temporary is found (after a restart or a wrap of ids): a process that
// started after the temporary was last written is not its writer.
TEST_F(SafeWriteTest, ATemporaryIsNotKeptByANewProcessOfItsWritersId)
{
    const fs::path target = folder / "map.dat";
    const fs::path stale = folder / (".map.dat." + std::to_string(::getppid()) + ".abcdef");
    put(stale, "");
    const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), long_ago, 0), 0);
    std::string error;
    ASSERT_TRUE(safe_write_file(target.string(), "new", error)) << error;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(file_count(), 1u);
}

// A kill at any point of a pair's commit never leaves a new map beside an
// old post file for good, nor anything of the write beside the pair: the
// next write of the pair, or a reader's repair, puts the old pair back
// where it was half replaced and removes the kept old map, the waiting post
// file and the temporaries; the repair says what it found.
TEST_F(SafeWriteTest, AKillBetweenThePairsRenamesIsMendedLater)
{
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    for (bool old_files : {true, false})
        for (int step = 1; step <= 5; ++step)
            for (bool mended_by_write : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "old " << old_files << " killed before step " << step
                                                  << (mended_by_write ? " write" : " repair"));
                fs::remove_all(folder);
                fs::create_directories(folder);
                if (old_files) {
                    put(map, "old map");
                    put(post, "old post");
                }
                {
                    SafeWrite first(map.string()), second(post.string());
                    first.stream() << "new map";
                    second.stream() << "new post";
                    set_safe_write_kill_point(step);
                    std::string error;
                    EXPECT_FALSE(commit_in_order(first, second, error));
                    set_safe_write_kill_point(0);
                }
                if (step == 4) {
                    // The moment the lead found: the first file new, the second old.
                    EXPECT_EQ(read(map), "new map");
                    EXPECT_NE(read(post), "new post");
                }
                if (mended_by_write) {
                    SafeWrite first(map.string()), second(post.string());
                    first.stream() << "next map";
                    second.stream() << "next post";
                    std::string error;
                    ASSERT_TRUE(commit_in_order(first, second, error)) << error;
                    EXPECT_EQ(read(map), "next map");
                    EXPECT_EQ(read(post), "next post");
                } else {
                    bool failed = true;
                    const std::string said = repair_interrupted_pair(map.string(), post.string(), failed);
                    EXPECT_FALSE(failed) << said;
                    const bool both_new = read(map) == "new map" && read(post) == "new post";
                    const bool both_old = old_files ? read(map) == "old map" && read(post) == "old post"
                                                    : !fs::exists(map) && !fs::exists(post);
                    EXPECT_TRUE(both_new || both_old);
                    EXPECT_EQ(both_new, step == 5);
                    // What the write left says what it reached: nothing but
                    // temporaries before step 2 (or without an old map to
                    // keep before step 3 and after step 4).
                    const bool traces = old_files ? step >= 2 : step == 3 || step == 4;
                    const char* found = step == 4   ? "were left half replaced by a write that was stopped: the old "
                                                      "pair is put back."
                                        : step == 5 ? "was stopped after it had replaced both: they are the new "
                                                      "files, whole."
                                                    : "was stopped before it replaced them: they are the old files, "
                                                      "as they were.";
                    if (traces)
                        EXPECT_NE(said.find(found), std::string::npos) << said;
                    else
                        EXPECT_EQ(said, "");
                }
                EXPECT_EQ(file_count(), old_files || fs::exists(map) ? 2u : 0u) << "something is left beside the pair";
            }
}

// Kills at any step again and again pile nothing up, where the old map is
// kept as a second name of it and where only a copy can keep it (no links,
// as on FAT): each next write finds the folder as the kill left it, writes
// the pair and leaves it alone in the folder.
TEST_F(SafeWriteTest, RepeatedKillsLeaveNoOldCopies)
{
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    put(map, "map 0");
    put(post, "post 0");
    for (int round = 1; round <= 16; ++round) {
        const int step = 1 + round % 5;
        const bool copied = round % 2 == 0;
        SCOPED_TRACE(::testing::Message() << "round " << round << ", killed before step " << step
                                          << (copied ? ", old map copied" : ", old map linked"));
        {
            SafeWrite first(map.string()), second(post.string());
            first.stream() << "killed map";
            second.stream() << "killed post";
            set_safe_write_kill_point(step);
            if (copied)
                set_safe_write_step_failure(SafeWriteStep::link, 1, EPERM);
            std::string error;
            EXPECT_FALSE(commit_in_order(first, second, error));
            set_safe_write_kill_point(0);
            set_safe_write_step_failure(SafeWriteStep::link, 0, 0);
        }
        const std::string previous = read(map);
        EXPECT_TRUE(previous == "killed map" || previous == "map " + std::to_string(round - 1)) << previous;
        if (step != 4)  // before the second rename the new map stands beside the old post file
            EXPECT_EQ(read(post) == "killed post", previous == "killed map");
        SafeWrite first(map.string()), second(post.string());
        first.stream() << "map " << round;
        second.stream() << "post " << round;
        std::string error;
        ASSERT_TRUE(commit_in_order(first, second, error)) << error;
        ASSERT_EQ(file_count(), 2u);
    }
    EXPECT_EQ(read(map), "map 16");
}

// A running writer's waiting file is never taken for a killed one's.
TEST_F(SafeWriteTest, AWaitingFileOfARunningWriterIsLeftAlone)
{
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    put(map, "new map");
    put(post, "old post");
    put(folder / "map.dat.old", "old map");
    put(folder / "map.pos.new", "new post");
    const int held = ::open((folder / "map.pos.new").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    bool failed = true;
    EXPECT_EQ(repair_interrupted_pair(map.string(), post.string(), failed), "");
    EXPECT_EQ(read(map), "new map");
    ::close(held);
    EXPECT_NE(repair_interrupted_pair(map.string(), post.string(), failed), "");
    EXPECT_FALSE(failed);
    EXPECT_EQ(read(map), "old map");
    EXPECT_EQ(read(post), "old post");
    EXPECT_EQ(file_count(), 2u);

    // Between keeping the old map and setting the post file waiting, a
    // writer's only mark is its live temporaries: its kept map stays.
    ASSERT_EQ(::link(map.c_str(), (folder / "map.dat.old").c_str()), 0);
    const fs::path temporary = folder / ".map.dat.999999999.abcdef";
    put(temporary, "new map");
    const int writing = ::open(temporary.c_str(), O_RDONLY);
    ASSERT_GE(writing, 0);
    ASSERT_EQ(::flock(writing, LOCK_EX), 0);
    EXPECT_EQ(repair_interrupted_pair(map.string(), post.string(), failed), "");
    EXPECT_TRUE(fs::exists(folder / "map.dat.old"));
    ::close(writing);
    EXPECT_NE(repair_interrupted_pair(map.string(), post.string(), failed).find("they are the old files"),
              std::string::npos);
    EXPECT_EQ(file_count(), 2u);
}

// A file system without links and without permissions (FAT through FUSE):
// an existing pair is replaced through a copy of the old map.  Where not
// even a copy can be kept the user is asked, and only a yes writes.
TEST_F(SafeWriteTest, APairIsReplacedWhereNoLinkCanBeMade)
{
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    std::vector<std::string> questions;
    struct Case {
        bool copy_fails;
        bool answer;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << "copy fails " << c.copy_fails << " answer " << c.answer);
        put(map, "old map");
        put(post, "old post");
        questions.clear();
        set_safe_write_question_handler([&](const std::string& question) {
            questions.push_back(question);
            return c.answer;
        });
        set_safe_write_chmod_unsupported(true);
        set_safe_write_step_failure(SafeWriteStep::link, 1, EPERM);
        if (c.copy_fails)
            set_safe_write_step_failure(SafeWriteStep::copy, 1, ENOSPC);
        SafeWrite first(map.string()), second(post.string());
        first.stream() << "new map";
        second.stream() << "new post";
        std::string error;
        const bool committed = commit_in_order(first, second, error);
        set_safe_write_step_failure(SafeWriteStep::link, 0, 0);
        set_safe_write_step_failure(SafeWriteStep::copy, 0, 0);
        set_safe_write_chmod_unsupported(false);
        set_safe_write_question_handler({});
        const bool writes = !c.copy_fails || c.answer;
        EXPECT_EQ(committed, writes) << error;
        EXPECT_EQ(read(map), writes ? "new map" : "old map");
        EXPECT_EQ(read(post), writes ? "new post" : "old post");
        ASSERT_EQ(questions.size(), c.copy_fails ? 1u : 0u);
        if (c.copy_fails) {
            EXPECT_NE(questions[0].find("map.dat can not be kept"), std::string::npos) << questions[0];
            EXPECT_NE(questions[0].find("no space left on device"), std::string::npos) << questions[0];
        }
        if (!writes) {
            EXPECT_NE(error.find("Can not write file " + map.string()), std::string::npos) << error;
        }
        EXPECT_EQ(file_count(), 2u);
    }
}

// On a folder that ignores case and numbers each spelling apart, x.POS and
// x.pos are one file although their inode numbers differ; in a folder that
// tells case apart they are two.
TEST_F(SafeWriteTest, TwoSpellingsOfOneNameAreOneFileWhereTheFolderIgnoresCase)
{
    const fs::path upper = folder / "x.POS", lower = folder / "x.pos";
    put(upper, "map");
    put(lower, "post");
    EXPECT_FALSE(same_file_path(upper.string(), lower.string()));
    set_case_insensitive_folder_for_test(folder.string());
    EXPECT_TRUE(same_file_path(upper.string(), lower.string()));
    EXPECT_TRUE(same_file_path(upper.string(), (folder / "sub" / ".." / "X.pos").string()));
    EXPECT_FALSE(same_file_path(upper.string(), (folder / "x.dat").string()));
    SafeWrite first(upper.string()), second(lower.string());
    first.stream() << "new map";
    second.stream() << "new post";
    std::string error;
    EXPECT_FALSE(commit_in_order(first, second, error));
    set_case_insensitive_folder_for_test("");
    EXPECT_NE(error.find("are one file"), std::string::npos) << error;
    EXPECT_EQ(read(upper), "map");
    EXPECT_EQ(read(lower), "post");
}

// The programs ask their question in a message box: the user's answer
// decides whether a pair whose old map can not be kept is written.
TEST_F(SafeWriteTest, TheProgramsAskTheUserBeforeWritingAPairUnguarded)
{
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    for (MessageAnswer answer : {MessageAnswer::no, MessageAnswer::yes}) {
        put(map, "old map");
        put(post, "old post");
        ScopedScriptedUi ui;
        ui->answers.message_answers.push_back(answer);
        show_safe_write_notes();
        set_safe_write_step_failure(SafeWriteStep::link, 1, EPERM);
        set_safe_write_step_failure(SafeWriteStep::copy, 1, ENOSPC);
        SafeWrite first(map.string()), second(post.string());
        first.stream() << "new map";
        second.stream() << "new post";
        std::string error;
        const bool committed = commit_in_order(first, second, error);
        set_safe_write_step_failure(SafeWriteStep::link, 0, 0);
        set_safe_write_step_failure(SafeWriteStep::copy, 0, 0);
        set_safe_write_note_handler({});
        set_safe_write_question_handler({});
        ASSERT_EQ(ui->answers.messages.size(), 1u);
        EXPECT_EQ(ui->answers.messages[0].buttons, MessageButtons::yes_no);
        EXPECT_NE(ui->answers.messages[0].text.find("Do you want to write them all the same?"), std::string::npos);
        EXPECT_EQ(committed, answer == MessageAnswer::yes) << error;
        EXPECT_EQ(read(map), answer == MessageAnswer::yes ? "new map" : "old map");
        EXPECT_EQ(read(post), answer == MessageAnswer::yes ? "new post" : "old post");
    }
}

// A real kill -9 of the writer at each step of the pair's commit: its locks
// go with it, and the repair leaves the pair whole, old or new, and alone
// in its folder.
TEST_F(SafeWriteTest, AWriterKilledAtAnyStepLeavesAPairTheRepairMends)
{
    const fs::path map = folder / "map.dat", post = folder / "map.pos";
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(::testing::Message() << "killed before step " << step);
        put(map, "old map");
        put(post, "old post");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SafeWrite first(map.string()), second(post.string());
            first.stream() << "new map";
            second.stream() << "new post";
            set_safe_write_kill_point(-step);
            std::string error;
            commit_in_order(first, second, error);
            std::_Exit(3);  // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        if (step == 4) {
            EXPECT_EQ(read(map), "new map");
            EXPECT_EQ(read(post), "old post");
        }
        EXPECT_GT(file_count(), 2u);
        bool failed = true;
        const std::string said = repair_interrupted_pair(map.string(), post.string(), failed);
        EXPECT_EQ(said.empty(), step == 1) << said;
        EXPECT_FALSE(failed);
        EXPECT_EQ(read(map), step == 5 ? "new map" : "old map");
        EXPECT_EQ(read(post), step == 5 ? "new post" : "old post");
        EXPECT_EQ(file_count(), 2u);
    }
}
