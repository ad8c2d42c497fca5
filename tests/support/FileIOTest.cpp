/*
 * Exercises the file helpers from support/FileIO.h with GoogleTest. Name and mask helpers are
 * checked against tables of inputs and expected results. File-system tests work in a fresh
 * directory per test, created through TempDirTest's Path and Put. The retrying I/O tests read the
 * globals IoResultCode and IoAttempts straight after the call under test, so each check must come
 * before any other I/O helper runs. Tests that touch process-wide state restore or confine it
 * before they return; that state includes the working directory, the open-file limit, an alarm, a
 * private mount namespace and child programs started through std::system.
 */
#include "support/FileIO.h"
#include "support/StrUtil.h"
#include "tests/common/TempDirFixture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Adds nothing of its own: it gives the file tests TempDirTest's per-test directory, with Path,
// Put and the operator / used for the log of the program-name test.
class FileIOFiles : public TempDirTest {};

#ifndef KV_TEST_EMULATOR
// Must stay a string literal, because the command in NameAndDirOfTheRunningProgram pastes it
// between other literals at compile time.
#define KV_TEST_EMULATOR "" // what a cross build runs its programs with
#endif

// Fills byte i with i*7+3 cut to a char: byte 0 is 3, byte 1 is 10, and byte 37 is 262 mod 256 =
// 6. Because 7 and 256 share no factor, the pattern repeats only every 256 bytes, so a block read
// or written at the wrong offset shows up as a mismatch.
std::string Bytes(size_t N) {
    std::string s(N, '\0');
    for (size_t i = 0; i < N; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

// Restores the working directory a test changes.
struct CwdGuard {
    // Read when the guard is built, so the guard must be declared before the test changes
    // directory. The destructor returns there even when an ASSERT ends the test early.
    fs::path Saved = fs::current_path();
    ~CwdGuard() { fs::current_path(Saved); }
};

} // namespace

// --- Name helpers -------------------------------------------------------------

TEST(FileIONames, SplitAndJoinTable) {
    using Fn = std::string (*)(const std::string&);
    // fn is only the name printed on failure; f is the helper under test.
    struct Case {
        const char* fn;
        Fn f;
        std::string_view in, want;
    };
    // The rows fix the separator and extension rules. ExtractFilePath of "a\\b" is empty, while
    // ExtractFileName of it is "b". StripExt cuts at the last '.' anywhere in the string,
    // directories included, so "a.b.c" gives "a.b" and "my.dir/base" gives "my".
    const Case cases[] = {
        {"ExtractFilePath", ExtractFilePath, "dir/base.jhr", "dir/"},
        {"ExtractFilePath", ExtractFilePath, "base", ""},
        {"ExtractFilePath", ExtractFilePath, "a\\b", ""},
        {"ExtractFilePath", ExtractFilePath, "a/b\\c", "a/b\\"},
        {"ExtractFilePath", ExtractFilePath, "/x", "/"},
        {"ExtractFilePath", ExtractFilePath, "", ""},
        {"ExtractFileName", ExtractFileName, "a\\b", "b"},
        {"ExtractFileName", ExtractFileName, "dir/", ""},
        {"ExtractFileName", ExtractFileName, "dir/base.jhr", "base.jhr"},
        {"ExtractFileName", ExtractFileName, "base", "base"},
        {"ExtractFileName", ExtractFileName, "a\\b/c", "c"},
        {"StripExt", StripExt, "base.jhr", "base"},
        {"StripExt", StripExt, ".x", ""},
        {"StripExt", StripExt, "my.dir/base", "my"},
        {"StripExt", StripExt, "a.b.c", "a.b"},
        {"StripExt", StripExt, "base", "base"},
        {"ExtractExt", ExtractExt, "a.txt", "txt"},
        {"ExtractExt", ExtractExt, "a.b.c", "c"},
        {"ExtractExt", ExtractExt, "a.", ""},
        {"ExtractExt", ExtractExt, "a", ""},
        {"DirSlash", DirSlash, "", "/"},
        {"DirSlash", DirSlash, "/tmp", "/tmp/"},
        {"DirSlash", DirSlash, "/tmp/", "/tmp/"},
        {"ParentDir", ParentDir, "/a/b/", "/a/"},
        {"ParentDir", ParentDir, "/a/b", "/a/"},
        {"ParentDir", ParentDir, "abc", "/"},
        {"ParentDir", ParentDir, "/", "/"},
        {"ParentDir", ParentDir, "/a", "/"},
        {"ParentDir", ParentDir, "a/b", "a/"},
    };
    // Each row's failure names the helper and input, and EXPECT lets the loop go on through the
    // remaining rows.
    for (const Case& c : cases)
        EXPECT_EQ(c.f(std::string(c.in)), c.want) << c.fn << "(\"" << c.in << "\")";
}

TEST(FileIONames, ChangeExtTable) {
    struct Case {
        std::string_view name, ext, want;
    };
    // ChangeExt follows the same last-dot rule as StripExt: "dir.x/name" with "y" becomes "dir.y".
    // A name with no dot, or with a trailing dot, simply gets "." plus the extension.
    const Case cases[] = {
        {"a.txt", "bak", "a.bak"}, {"a", "bak", "a.bak"},        {"a.b.c", "d", "a.b.d"},
        {"a.", "txt", "a.txt"},    {"dir.x/name", "y", "dir.y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeExt(std::string(c.name), std::string(c.ext)), c.want) << c.name;
}

// A path cut at 255 bytes names another directory, or none: the helpers
// keep the whole of it, past 255 bytes and past the system's 4096 as well.
TEST(FileIONames, PathsAreNeverCut) {
    using Fn = std::function<std::string(const std::string&)>;
    // std::function lets lambdas that fix ChangeExt's extension sit beside the plain helpers.
    struct Case {
        const char* fn;
        Fn f;
        std::string suffix; // appended to the long path given
        std::string want;   // appended to the long path for the result
    };
    const Case cases[] = {
        {"DirSlash", DirSlash, "", "/"},
        {"DirSlash", DirSlash, "/", "/"},
        {"AddSlash", AddSlash, "", "/"},
        {"DelSlash", DelSlash, "/", ""},
        {"ChangeExt", [](const std::string& S) { return ChangeExt(S, "bak"); }, "/a", "/a.bak"},
        {"ChangeExt", [](const std::string& S) { return ChangeExt(S, "bak"); }, "/a.txt", "/a.bak"},
        {"ParentDir", ParentDir, "/x/y", "/x/"},
        {"ParentDir", ParentDir, "/x/y/", "/x/"},
        {"ExtractFilePath", ExtractFilePath, "/x/y", "/x/"},
        {"StripExt", StripExt, "/x.jdt", "/x"},
    };
    // 254 and 255 sit on either side of 255 bytes, 300 lies past it, and 5000 lies past the 4096
    // named in the comment above.
    for (size_t len : {254u, 255u, 300u, 5000u}) {
        std::string path;
        while (path.size() < len) path += "/" + std::string(40, 'd');
        // Whole "/"+40-'d' segments of 41 bytes are appended and the result is cut to len. For
        // 254, six segments make 246 bytes, a seventh makes 287, and resize keeps 254, ending in
        // 'd'.
        path.resize(len);
        // A cut landing just after a segment's '/' would leave a trailing slash and change what
        // DirSlash, DelSlash or ParentDir should return, so that byte becomes a 'd'.
        if (path.back() == '/') path.back() = 'd';
        for (const Case& c : cases)
            EXPECT_EQ(c.f(path + c.suffix), path + c.want) << c.fn << " of " << len << " bytes";
    }
}

TEST(FileIONames, WildMatchTable) {
    struct Case {
        std::string_view mask, name;
        bool ignoreCase, want;
    };
    // The rows pin down a DOS-style mask. A '*' stops at the first '.', and "*.*" also takes a
    // name with no dot. A '*' matches neither an empty name nor one starting with '.'. A mask that
    // is empty or ends in "*." matches nothing. ignoreCase folds only ASCII letters.
    const Case cases[] = {
        {"*.txt", "note.txt", false, true},
        {"*.txt", "a.b.txt", false, false}, // the part after the first "." is b.txt
        {"*.*", "file", false, true},
        {"*.*", "a.b", false, true},
        {"a*", "abc", false, true},
        {"ab?", "abc", false, true},
        {"ab?", "abcd", false, false},
        {"ab?", "ab", false, false},
        {"?", "a", false, true},
        {"?", "ab", false, false},
        {"*", ".profile", false, false},
        {"*", "x", false, true},
        {"*txt", "atxt", false, false}, // only "." may follow a "*"
        {"abc", "abc", false, true},
        {"abc", "abcd", false, false},
        {"abcd", "abc", false, false},
        {"N*.TXT", "note.txt", true, true},
        {"n*.txt", "NOTE.TXT", true, true},
        {"N*.TXT", "note.txt", false, false},
        {"\x8E", "\x84", true, false}, // only a-z change case
        // Names and masks with nothing to compare.
        {"", "a", false, false},
        {"", "", false, false},
        {"*", "", false, false},
        {"*.", "file", false, false},
        {"*.", "a.", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildMatch(std::string(c.mask), std::string(c.name), c.ignoreCase), c.want)
            << "mask \"" << c.mask << "\" name \"" << c.name << "\" ignore " << c.ignoreCase;
}

// The listing pattern, unlike the DOS-style mask, lets "*" run over dots and
// match leading dots; a "*" that first takes too little must try longer runs.
TEST(FileIONames, PatternMatchTable) {
    struct Case {
        std::string_view pattern, name;
        bool want;
    };
    // "a*b*c" against "aXbYbc" needs backtracking. The second '*' first takes "Y", then meets 'b'
    // where 'c' is wanted, so it grows to "Yb" and the final 'c' matches. Likewise "*a" on "aaa"
    // must take "aa". "*?*" fails on "" because '?' needs one character.
    const Case cases[] = {
        {"*.txt", "a.b.txt", true},
        {"*", ".profile", true},
        {"*txt", "atxt", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*.TXT", "a.txt", false},
        {"a*b*c", "aXbYbc", true},
        {"a*b*c", "aXbYb", false},
        {"*a", "aaa", true},
        {"**x", "x", true},
        {"x*", "x", true},
        {"*?*", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PatternMatch(c.pattern, c.name), c.want)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
}

// --- Existence, directories -------------------------------------------------

TEST_F(FileIOFiles, FileAndDirExistTable) {
    // Put writes the file into the test directory and returns its full path, which the first row
    // uses as is.
    const std::string file = Put("f.txt", "x");
    fs::create_directory(Path() + "/sub");
    struct Case {
        std::string name;
        bool file, dir;
    };
    // Trailing slashes still name the directory, "" is neither a file nor a directory, and
    // FileExists accepts a device, so it is not limited to regular files.
    const Case cases[] = {
        {file, true, false},
        {Path() + "/sub", false, true},
        {Path() + "/sub///", false, true},
        {Path() + "/missing", false, false},
        {"", false, false},
        {"/", false, true},
        {"/dev/null", true, false}, // devices count as files
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(c.name), c.file) << c.name;
        EXPECT_EQ(DirExists(c.name), c.dir) << c.name;
    }
}

TEST_F(FileIOFiles, ChangeDirTrimsSlashesAndEmptyIsRoot) {
    // ChangeDir moves the whole process, and later tests that use relative names would inherit the
    // move without the guard.
    CwdGuard guard;
    // An empty name means the root directory.
    EXPECT_TRUE(ChangeDir(""));
    EXPECT_EQ(fs::current_path(), "/");
    EXPECT_TRUE(ChangeDir(Path() + "///"));
    EXPECT_EQ(fs::current_path(), fs::path(Path()));
    EXPECT_TRUE(ChangeDir("/tmp//"));
    EXPECT_EQ(fs::current_path(), "/tmp");
    // A failed change leaves the directory where the last successful call put it, which is why
    // /tmp is checked again.
    EXPECT_FALSE(ChangeDir(Path() + "/missing"));
    EXPECT_EQ(fs::current_path(), "/tmp");
}

TEST_F(FileIOFiles, MakePathCreatesEveryMissingLevel) {
    // Every missing level is created in one call. Repeating the call on an existing path, with or
    // without a trailing slash, still succeeds.
    EXPECT_TRUE(MakePath(Path() + "/a/b/c"));
    EXPECT_TRUE(DirExists(Path() + "/a/b/c"));
    EXPECT_TRUE(MakePath(Path() + "/a/b/c/")); // already there
    EXPECT_TRUE(MakePath(Path() + "/a/x/"));
    EXPECT_TRUE(DirExists(Path() + "/a/x"));
    Put("file", "x");
    // A regular file in the middle of the path makes the call fail, and nothing is created beneath
    // it.
    EXPECT_FALSE(MakePath(Path() + "/file/below"));
    EXPECT_FALSE(DirExists(Path() + "/file/below"));
}

// --- Retrying operations ------------------------------------------------------

TEST_F(FileIOFiles, IoResetRefusedAccessIsTriedTwentyTimes) {
    // A directory opened for reading and writing fails with EISDIR: code 5.
    TUntypedFile f(Path());
    // Opening the directory itself is refused access, code 5. IoReset retries that code until
    // IoAttempts reaches 20, and the handle stays closed.
    EXPECT_FALSE(IoReset(f, 1, IoModeShared));
    EXPECT_EQ(IoResultCode, 5);
    EXPECT_EQ(IoAttempts, 20);
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileIOFiles, IoResetMissingFileIsTriedOnce) {
    TUntypedFile f(Path() + "/missing");
    EXPECT_FALSE(IoReset(f, 1, IoModeShared));
    EXPECT_EQ(IoResultCode, 2);
    EXPECT_EQ(IoAttempts, 1);
    EXPECT_FALSE(FileExists(Path() + "/missing"));
}

TEST_F(FileIOFiles, ErrorsOtherThanAccessDeniedAreNotRetried) {
    const std::string file = Put("plain", "data");
    struct Case {
        const char* what;
        std::string name;
        int32_t code;
    };
    // A single 300-byte name component is code 3. A path through a regular file keeps the raw
    // ENOTDIR value rather than a mapped code. An empty name is code 2, like a missing file. Each
    // row expects exactly one attempt.
    const Case cases[] = {
        {"name too long", Path() + "/" + std::string(300, 'n'), 3},
        {"file used as a directory keeps ENOTDIR", file + "/x", ENOTDIR},
        {"empty name", "", 2},
    };
    for (const Case& c : cases) {
        TUntypedFile f(c.name);
        EXPECT_FALSE(IoReset(f, 1, IoModeShared)) << c.what;
        EXPECT_EQ(IoResultCode, c.code) << c.what;
        EXPECT_EQ(IoAttempts, 1) << c.what;
    }
}

TEST_F(FileIOFiles, TooManyOpenFilesIsCode4) {
    const std::string file = Put("plain", "data");
    // Saved so that the original descriptor limit can be put back after the test.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 0; // no descriptor is left to hand out
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    TUntypedFile f(file);
    const bool ok = IoReset(f, 1, IoModeRead);
    // The result and code are captured before the limit is restored. The limit is back before any
    // check runs, so nothing later in the process runs without descriptors.
    const int32_t code = IoResultCode;
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(ok);
    // The open fails with no descriptor to hand out, which the test expects as code 4.
    EXPECT_EQ(code, 4);
}

// Only a regular file is opened, and the open never waits: a FIFO that no
// other program holds would block a plain open for ever (an alarm ends the
// test program if it does). With its other end held it opens at once, and
// is refused all the same, as is a device; a directory stays code 5.
TEST_F(FileIOFiles, IoResetAndIoRewriteRefuseAnythingButARegularFile) {
    const std::string fifo = Path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* What;
        std::string Name;
        bool Rewrite;
        uint8_t Mode;
        int32_t Code;
    };
    // Without a writer, the read open still returns at once and is refused as not a regular file
    // (EINVAL). Without a reader, the expected ENXIO is what a non-blocking write-only FIFO open
    // returns, so there the open fails before any type check.
    const Case alone[] = {
        {"FIFO without a writer", fifo, false, IoModeRead, EINVAL},
        {"FIFO without a reader, rewritten", fifo, true, IoModeWrite, ENXIO},
    };
    const Case held[] = {
        {"FIFO for reading", fifo, false, IoModeRead, EINVAL},
        {"FIFO for reading and writing", fifo, false, IoModeShared, EINVAL},
        {"FIFO rewritten", fifo, true, IoModeWrite, EINVAL},
        {"character device", "/dev/null", false, IoModeShared, EINVAL},
        {"character device rewritten", "/dev/null", true, IoModeWrite, EINVAL},
    };
    // The alarm bounds each call to 10 seconds: a blocking open would let SIGALRM end the program
    // instead of hanging the run. alarm(0) cancels it once the call returns.
    auto check = [](const Case& c) {
        TUntypedFile f(c.Name);
        ::alarm(10);
        const bool ok = c.Rewrite ? IoRewrite(f, 1, c.Mode) : IoReset(f, 1, c.Mode);
        ::alarm(0);
        EXPECT_FALSE(ok) << c.What;
        EXPECT_EQ(IoResultCode, c.Code) << c.What;
        EXPECT_EQ(IoAttempts, 1) << c.What;
        EXPECT_FALSE(f.IsOpen()) << c.What;
    };
    for (const Case& c : alone) check(c);
    // On Linux an O_RDWR open of a FIFO holds both ends without blocking, so the next cases open
    // at once and must still be refused.
    const int other = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC); // both ends
    ASSERT_GE(other, 0);
    for (const Case& c : held) check(c);
    ::close(other);
    // The FIFO is still a FIFO after the rewrite attempts, so IoRewrite did not replace or
    // recreate it.
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Every operation on a handle that was never opened gives code 103. IoBlockRead also zeroes its
// count (n starts at -1), and each failure took a single attempt.
TEST(FileIORetry, OperationsOnAClosedFileAreCode103) {
    TUntypedFile f("never-opened");
    char buf[8] = {};
    int32_t n = -1;
    EXPECT_FALSE(IoSeek(f, 0));
    EXPECT_EQ(IoResultCode, 103);
    EXPECT_FALSE(IoBlockRead(f, buf, 1, n));
    EXPECT_EQ(IoResultCode, 103);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(IoBlockWrite(f, buf, 1, n));
    EXPECT_EQ(IoResultCode, 103);
    EXPECT_FALSE(IoReadRec(f, buf));
    EXPECT_EQ(IoResultCode, 103);
    EXPECT_FALSE(IoWriteRec(f, buf));
    EXPECT_EQ(IoResultCode, 103);
    EXPECT_EQ(IoAttempts, 1);
}

// With a record size of 1, a request for 4096 bytes at byte 900 of 1000 returns the remaining 100
// and still succeeds.
TEST_F(FileIOFiles, IoBlockReadNearEndGetsTheRest) {
    const std::string data = Bytes(1000);
    TUntypedFile f(Put("k", data));
    ASSERT_TRUE(IoReset(f, 1, IoModeShared));
    ASSERT_TRUE(IoSeek(f, 900));
    std::vector<char> buf(4096);
    int32_t got = -1;
    EXPECT_TRUE(IoBlockRead(f, buf.data(), 4096, got));
    EXPECT_EQ(got, 100);
    EXPECT_EQ(std::string(buf.data(), 100), data.substr(900));
    EXPECT_TRUE(f.Eof());
    // Reading again at end of file succeeds with a count of 0 and code 0, so a block-read loop
    // ends on the count rather than on an error.
    EXPECT_TRUE(IoBlockRead(f, buf.data(), 4096, got));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(IoResultCode, 0);
}

TEST_F(FileIOFiles, ShortLastRecordIsCode100AndEndsTheFile) {
    const std::string data = Bytes(10);
    TUntypedFile f(Put("r", data));
    // Records are 4 bytes, so the 10-byte file holds 10/4 = 2 whole records. The last 2 bytes are
    // not counted by FileSize.
    ASSERT_TRUE(IoReset(f, 4, IoModeRead));
    EXPECT_EQ(f.FileSize(), 2);
    char rec[4];
    ASSERT_TRUE(IoReadRec(f, rec));
    ASSERT_TRUE(IoReadRec(f, rec));
    EXPECT_EQ(std::string(rec, 4), data.substr(4, 4));
    EXPECT_EQ(f.FilePos(), 2);
    // The third read finds only 2 bytes left, which is code 100, and it marks end of file so that
    // a loop testing Eof stops.
    EXPECT_FALSE(IoReadRec(f, rec));
    EXPECT_EQ(IoResultCode, 100);
    EXPECT_TRUE(f.Eof()); // a reading loop ends

    // A block read counts whole records only.
    ASSERT_TRUE(IoSeek(f, 0));
    char buf[16];
    int32_t got = -1;
    // Asking for 4 records from the start gives only the 2 whole ones.
    EXPECT_TRUE(IoBlockRead(f, buf, 4, got));
    EXPECT_EQ(got, 2);
}

TEST_F(FileIOFiles, IoRewriteEmptiesAndWritesRecords) {
    const std::string name = Put("w", "old contents that must go");
    TUntypedFile f(name);
    // IoRewrite empties an existing file before writing.
    ASSERT_TRUE(IoRewrite(f, 3, IoModeShared));
    EXPECT_EQ(f.FileSize(), 0);
    int32_t written = -1;
    // The count is in records of 3 bytes, so 3 records take all 9 characters. IoWriteRec then adds
    // a fourth record, leaving the position at 4.
    EXPECT_TRUE(IoBlockWrite(f, "abcdefghi", 3, written));
    EXPECT_EQ(written, 3);
    EXPECT_TRUE(IoWriteRec(f, "xyz"));
    EXPECT_EQ(f.FilePos(), 4);
    // Record 1 starts at byte 3, so the read gives "def".
    ASSERT_TRUE(IoSeek(f, 1));
    char rec[3];
    ASSERT_TRUE(IoReadRec(f, rec));
    EXPECT_EQ(std::string(rec, 3), "def");
    f.Close();
    EXPECT_EQ(ReadFileBytes(name), "abcdefghixyz");
}

TEST_F(FileIOFiles, AccessModeBitsLimitTheHandle) {
    const std::string name = Put("m", "abcd");
    char buf[4];
    int32_t n = 0;
    TUntypedFile f(name);
    // A handle opened for reading refuses writes with code 6.
    ASSERT_TRUE(IoReset(f, 1, 64)); // read only, sharing bits ignored
    EXPECT_FALSE(IoBlockWrite(f, "zz", 2, n));
    EXPECT_EQ(IoResultCode, 6);
    // A write-only handle refuses reads with code 6. IoReset does not truncate, so writing "zz"
    // overwrites the first two bytes, giving "zzcd".
    ASSERT_TRUE(IoReset(f, 1, IoModeWrite));
    EXPECT_FALSE(IoBlockRead(f, buf, 2, n));
    EXPECT_EQ(IoResultCode, 6);
    EXPECT_TRUE(IoBlockWrite(f, "zz", 2, n));
    f.Close();
    EXPECT_EQ(ReadFileBytes(name), "zzcd");
}

// Runs Body in a child whose mounts are its own, with Dir a tmpfs of 64 KiB
// that a file "full" fills to the last byte; Body gets that file's path and
// returns a text for the parent. nullopt where no such mount can be made.
std::optional<std::string>
OnFullFileSystem(const std::string& Dir,
                 const std::function<std::string(const std::string&)>& Body) {
    // The mount is made only inside the child's own namespace, so the parent's directory stays as
    // it was. A text starting "skip: " tells the parent that the mount could not be made.
    const auto got = WithOwnMounts([&]() -> std::string {
        if (::mount("kv-full", Dir.c_str(), "tmpfs", 0, "size=64k") != 0) return "skip: ";
        const std::string full = Dir + "/full";
        const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        // Whole blocks are written until one fails. A partial block still returns more than 0, so
        // the loop carries on until the file system is full.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "f", 1) > 0) { // the last page to its last byte
        }
        ::close(fd);
        return Body(full);
    });
    // rfind with position 0 is a starts-with test for the skip marker. A child that produced no
    // text is treated the same way.
    if (!got || got->rfind("skip: ", 0) == 0) return std::nullopt;
    return got;
}

TEST_F(FileIOFiles, WriteToAFullFileSystemIsCode101) {
    const std::string src = Put("src", "data");
    ASSERT_EQ(::mkdir((Path() + "/fs").c_str(), 0700), 0);
    // Each step appends "ok/" or "failed/" plus IoResultCode, so the whole sequence is compared as
    // one string.
    const auto got = OnFullFileSystem(Path() + "/fs", [&](const std::string& Full) {
        std::string r;
        auto note = [&](bool Ok) {
            r += (Ok ? "ok/" : "failed/") + std::to_string(IoResultCode) + " ";
        };
        TUntypedFile f(Full);
        note(IoReset(f, 2, IoModeWrite));
        // FileSize counts 2-byte records, so the seek goes to the end of the full file.
        note(IoSeek(f, f.FileSize()));
        // Growing the file finds no room, which is code 101. The block write that follows fails
        // the same way and reports 0 records written.
        note(IoWriteRec(f, "ab"));
        int32_t written = -1;
        note(IoBlockWrite(f, "abcd", 2, written));
        r += std::to_string(written) + " ";
        f.Close();
        // The target of a copy runs out of room.
        r += CopyFile(src, Path() + "/fs/copy") ? "copied" : "not copied";
        return r;
    });
    // Without privileges for a private mount namespace or a tmpfs mount, the test is skipped
    // rather than failed.
    if (!got) GTEST_SKIP() << "no tmpfs in a mount namespace of its own here";
    EXPECT_EQ(*got, "ok/0 ok/0 failed/101 failed/101 0 not copied");
}

TEST_F(FileIOFiles, IoSeekToANegativeRecordFails) {
    TUntypedFile f(Put("s", "abc"));
    ASSERT_TRUE(IoReset(f, 1, IoModeRead));
    // A negative record number fails with a nonzero code and leaves the position at 0.
    EXPECT_FALSE(IoSeek(f, -1));
    EXPECT_NE(IoResultCode, 0);
    EXPECT_EQ(f.FilePos(), 0);
}

// --- Copy, rename, erase ------------------------------------------------------

TEST_F(FileIOFiles, CopyFileCopiesAcrossBlocks) {
    const std::string data = Bytes(10000); // two full blocks and a part
    const std::string src = Put("src", data);
    EXPECT_TRUE(CopyFile(src, Path() + "/dst"));
    EXPECT_EQ(ReadFileBytes(Path() + "/dst"), data);
    Put("old", "longer old contents of the target file");
    // Copying onto a longer existing file truncates it, so only "ab" remains.
    EXPECT_TRUE(CopyFile(Put("short", "ab"), Path() + "/old"));
    EXPECT_EQ(ReadFileBytes(Path() + "/old"), "ab");
    // An empty source gives an empty target.
    EXPECT_TRUE(CopyFile(Put("empty", ""), Path() + "/empty2"));
    EXPECT_EQ(ReadFileBytes(Path() + "/empty2"), "");
}

TEST_F(FileIOFiles, CopyFileFailures) {
    const std::string src = Put("src", "data");
    // A missing source fails without creating the target.
    EXPECT_FALSE(CopyFile(Path() + "/missing", Path() + "/dst"));
    EXPECT_FALSE(FileExists(Path() + "/dst"));
    EXPECT_FALSE(CopyFile(src, Path() + "/nodir/dst"));
    // /dev/full is refused because it is not a regular file.
    EXPECT_FALSE(CopyFile(src, "/dev/full")); // no regular file
}

TEST_F(FileIOFiles, CopyFileOntoItselfKeepsTheFile) {
    const std::string src = Put("src", "precious");
    // Copying a file onto itself fails, even under a differently spelled name, and the contents
    // survive.
    EXPECT_FALSE(CopyFile(src, src));
    EXPECT_FALSE(CopyFile(src, Path() + "/./src"));
    EXPECT_EQ(ReadFileBytes(src), "precious");
}

TEST_F(FileIOFiles, RenameFileReplacesTheTarget) {
    const std::string oldName = Put("old", "new contents");
    Put("new", "replaced");
    EXPECT_TRUE(RenameFile(oldName, Path() + "/new"));
    EXPECT_FALSE(FileExists(oldName));
    EXPECT_EQ(ReadFileBytes(Path() + "/new"), "new contents");
}

TEST_F(FileIOFiles, RenameFileOntoItselfKeepsTheFile) {
    const std::string name = Put("same", "precious");
    // Renaming a file onto itself, under either spelling, succeeds and leaves the file in place.
    EXPECT_TRUE(RenameFile(name, name));
    EXPECT_TRUE(RenameFile(name, Path() + "/./same"));
    EXPECT_EQ(ReadFileBytes(name), "precious");
}

TEST_F(FileIOFiles, RenameOfMissingFileKeepsTheTarget) {
    const std::string target = Put("target", "precious");
    // The failed rename leaves the existing target untouched.
    EXPECT_FALSE(RenameFile(Path() + "/missing", target));
    EXPECT_EQ(ReadFileBytes(target), "precious");
}

TEST_F(FileIOFiles, EraseFileAndEraseAllBut) {
    for (const char* n : {"KEEP.txt", "a", "b.dat", ".hidden"}) Put(n, "x");
    fs::create_directory(Path() + "/sub");
    EXPECT_TRUE(EraseFile(Path() + "/a"));
    // Erasing a name that is already gone returns false.
    EXPECT_FALSE(EraseFile(Path() + "/a"));
    Put("a", "x");
    // The kept name is compared without regard to case, so "KEEP.txt" survives "keep.TXT". The
    // hidden file and the subdirectory also remain, so those entries are not erased.
    EraseAllBut(Path() + "/", "keep.TXT");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(Path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".hidden", "KEEP.txt", "sub"}));
}

// --- Links of other users ------------------------------------------------------

// Every link met while a name is resolved must be the effective user's or
// root's: the last name, each link of a chain, links among the directories.
// A trusted resolution leads where open() does, ".." after a link included.
// Links of root and of another user can be made only as root (lchown); other
// users test the rest.
TEST_F(FileIOFiles, ResolveTrustedTable) {
    const uid_t self = ::geteuid();
    // Any uid other than the effective one serves as the foreign owner of a link.
    const uid_t other = self == 65534 ? 65533 : 65534;
    const bool root = self == 0;
    Put("file", "x");
    fs::create_directories(Path() + "/dir/sub");
    Put("dir/g", "g");
    struct Link {
        std::string Name, Target;
        uid_t Owner;
    };
    const Link links[] = {
        {"own", "file", self},          {"rooted", "file", 0},
        {"foreign", "file", other},     {"ownToForeign", "foreign", self},
        {"foreignToOwn", "own", other}, {"ownToOwn", "own", self},
        {"ownDir", "dir", self},        {"foreignDir", "dir", other},
        {"up", "dir/sub", self},        {"absolute", Path() + "/file", self},
        {"dangling", "nothing", self},  {"loop1", "loop2", self},
        {"loop2", "loop1", self},
    };
    for (const Link& l : links) {
        const std::string at = Path() + "/" + l.Name;
        ASSERT_EQ(::symlink(l.Target.c_str(), at.c_str()), 0) << l.Name;
        // Only root can change a link's owner. For other users every link belongs to themselves,
        // which is why the rows that depend on ownership are skipped below.
        if (root) ASSERT_EQ(::lchown(at.c_str(), l.Owner, -1), 0) << l.Name;
    }
    struct Case {
        const char* Name;
        int Errno; // 0: trusted
        bool AsRoot;
    };
    // "up/../g" shows that ".." applies after the link is followed. up leads to dir/sub, its
    // parent is dir, and dir/g exists, although cutting the text "up/.." would point at a missing
    // Path()/g.
    const Case cases[] = {
        {"file", 0, false},
        {"own", 0, false},
        {"rooted", 0, true},
        {"foreign", EPERM, true},
        {"ownToForeign", EPERM, true},
        {"foreignToOwn", EPERM, true},
        {"ownToOwn", 0, false},
        {"ownDir/g", 0, false},
        {"foreignDir/g", EPERM, true},
        {"up/../g", 0, false},
        {"dir/sub/../../file", 0, false},
        {"absolute", 0, false},
        {"dangling", ENOENT, false},
        {"loop1", ELOOP, false},
    };
    for (const Case& c : cases) {
        // These rows need links owned by root or by another user, which exist only when the test
        // runs as root.
        if (c.AsRoot && !root) continue;
        SCOPED_TRACE(c.Name);
        const std::string name = Path() + "/" + c.Name;
        struct stat64 got {
        }, want{};
        // errno is cleared so that the check below sees only what this call set.
        errno = 0;
        EXPECT_EQ(ResolveTrusted(name, got), c.Errno == 0);
        if (c.Errno != 0) {
            EXPECT_EQ(errno, c.Errno);
            continue;
        }
        ASSERT_EQ(::stat64(name.c_str(), &want), 0);
        // A trusted result must describe the same file that stat finds by following the name.
        EXPECT_TRUE(SameFile(got, want));
    }
    const CwdGuard cwd;
    fs::current_path(Path() + "/dir");
    struct stat64 st {};
    // Relative names resolve from the working directory, which is now dir.
    EXPECT_TRUE(ResolveTrusted("../own", st));
    EXPECT_TRUE(ResolveTrusted("g", st));
    if (root) EXPECT_FALSE(ResolveTrusted("../foreignDir/g", st));
    // An empty name is never trusted.
    EXPECT_FALSE(ResolveTrusted("", st));
}

TEST_F(FileIOFiles, OpenedTrustedWantsTheFileTheNameLeadsTo) {
    Put("file", "x");
    Put("second", "y");
    ASSERT_EQ(::symlink("file", (Path() + "/own").c_str()), 0);
    TFileDesc fd;
    ASSERT_TRUE(fd.Open(Path() + "/own", O_RDONLY));
    // The descriptor matches both the link and its target, since both lead to the same file.
    EXPECT_TRUE(OpenedTrusted(Path() + "/own", fd.Fd()));
    EXPECT_TRUE(OpenedTrusted(Path() + "/file", fd.Fd()));
    // The name was moved on to another file after the open.
    EXPECT_FALSE(OpenedTrusted(Path() + "/second", fd.Fd()));
    if (::geteuid() != 0) return;
    ASSERT_EQ(::lchown((Path() + "/own").c_str(), 65534, -1), 0);
    // Once the link belongs to another user, the same name is refused even though it still leads
    // to the opened file.
    EXPECT_FALSE(OpenedTrusted(Path() + "/own", fd.Fd()));
}

// --- Listings -----------------------------------------------------------------

TEST_F(FileIOFiles, ResolveCaseFindsTheDirectorysSpelling) {
    Put("MixedCase.Txt", "x");
    EXPECT_EQ(ResolveCase(Path() + "/mixedcase.txt"), Path() + "/MixedCase.Txt");
    EXPECT_EQ(ResolveCase(Path() + "/MIXEDCASE.TXT"), Path() + "/MixedCase.Txt");
    // A name with no case-insensitive match in the directory comes back unchanged.
    EXPECT_EQ(ResolveCase(Path() + "/MixedCase.Txt"), Path() + "/MixedCase.Txt");
    EXPECT_EQ(ResolveCase(Path() + "/other.txt"), Path() + "/other.txt");
    // When an exact spelling exists, it is returned in preference to a case-insensitive match.
    Put("mixedcase.txt", "y"); // the exact spelling wins
    EXPECT_EQ(ResolveCase(Path() + "/mixedcase.txt"), Path() + "/mixedcase.txt");
}

TEST_F(FileIOFiles, ResolveCaseKeepsADeepPathWhole) {
    std::string deep = Path();
    while (deep.size() <= 300) deep += "/" + std::string(50, 'd');
    fs::create_directories(deep);
    WriteFileBytes(deep + "/MixedCase.Txt", "x");
    // The path is over 300 bytes deep, and the lookup still returns it whole.
    EXPECT_EQ(ResolveCase(deep + "/mixedcase.txt"), deep + "/MixedCase.Txt");
    EXPECT_EQ(ResolveCase(deep + "/other.txt"), deep + "/other.txt");
}

TEST_F(FileIOFiles, CountFilesCountsEveryNonDirectory) {
    EXPECT_EQ(CountFiles(Path() + "/"), 0);
    for (const char* n : {"a", "b.txt", ".hidden"}) Put(n, "x");
    fs::create_directory(Path() + "/sub");
    fs::create_directory(Path() + "/.hiddendir");
    // Hidden files count; directories, hidden or not, do not. A missing directory gives 0.
    EXPECT_EQ(CountFiles(Path() + "/"), 3);
    EXPECT_EQ(CountFiles(Path() + "/missing/"), 0);
}

TEST_F(FileIOFiles, FileSizeOfTakesTheFirstListedEntry) {
    Put("x.bin", std::string(1234, 'x'));
    Put("other.txt", "ab");
    struct Case {
        std::string name;
        int64_t want;
    };
    // The last path part is a listing pattern, and the size comes from the first entry it matches.
    // A pattern that matches nothing gives 0.
    const Case cases[] = {
        {Path() + "/x.bin", 1234}, {Path() + "/?.bin", 1234},
        {Path() + "/*.bin", 1234}, {Path() + "/*.BIN", 0}, // listing patterns are case-sensitive
        {Path() + "/*.txt", 2},    {Path() + "/missing", 0},
        {Path() + "/", 0}, // empty pattern lists nothing
    };
    for (const Case& c : cases) EXPECT_EQ(FileSizeOf(c.name), c.want) << c.name;
}

TEST_F(FileIOFiles, CurrentDirFollowsChdirAtAnyDepth) {
    CwdGuard guard;
    // The canonical form is used because the working directory is reported with links resolved.
    const std::string base = fs::canonical(Path()).string();
    ASSERT_EQ(::chdir(base.c_str()), 0);
    EXPECT_EQ(CurrentDir(), base);
    // Deeper than a first 4096-byte buffer holds: the answer still comes whole.
    const std::string part(200, 'd');
    std::string want = base;
    int depth = 0;
    // Directories are created and entered by relative names, because the absolute path soon
    // exceeds what those calls accept. Each level adds 201 bytes, so about 25 levels pass 5000.
    while (want.size() <= 5000 && ::mkdir(part.c_str(), 0700) == 0 && ::chdir(part.c_str()) == 0) {
        want += "/" + part;
        ++depth;
    }
    // Checks that the loop stopped on length and not on a failed mkdir or chdir.
    EXPECT_GT(want.size(), 5000u);
    EXPECT_EQ(CurrentDir(), want);
    // Relative steps back: the whole path is too long for the calls that take one.
    for (; depth > 0; --depth) {
        ASSERT_EQ(::chdir(".."), 0);
        ASSERT_EQ(::rmdir(part.c_str()), 0);
    }
    // A current directory that was removed has no name.
    ASSERT_EQ(::mkdir("gone", 0700), 0);
    ASSERT_EQ(::chdir("gone"), 0);
    ASSERT_EQ(::rmdir((base + "/gone").c_str()), 0);
    // A working directory that has been removed gives an empty string.
    EXPECT_EQ(CurrentDir(), "");
}

TEST(FileIOProgram, ExecutablePathNamesTheRunningFile) {
    const std::string exe = ExecutablePath();
    EXPECT_EQ(exe, fs::read_symlink("/proc/self/exe").string());
    // The expected file name is this test program's own name. The copies started below run only
    // the other test, so they never reach this check.
    EXPECT_EQ(ExtractFileName(exe), "FileIOTest");
    EXPECT_TRUE(FileExists(exe));
}

// The program's own name and directory, as copies of this test program put
// under names the test knows report them: the name loses its extension (a
// "." in a directory counts as one), the directory ends in "/", and a path
// deeper than 255 bytes stays whole. A copy runs this same test, which then
// only compares.
TEST_F(FileIOFiles, NameAndDirOfTheRunningProgram) {
    const char* wantName = std::getenv("KV_WANT_PROGRAM_NAME");
    const char* wantDir = std::getenv("KV_WANT_PROGRAM_DIR");
    // Both variables are set only by the parent run below, so this branch runs inside a copy.
    if (wantName && wantDir) { // in a copy
        EXPECT_EQ(ProgramName(), wantName);
        EXPECT_EQ(ProgramDir(), wantDir);
        return;
    }
    std::string deep = Path();
    while (deep.size() <= 300) deep += "/" + std::string(50, 'd');
    struct Case {
        std::string Dir, File, Name; // Name: what ProgramName gives
    };
    // "Prog.exe" loses its extension. In "my.dir/Prog" the last '.' lies in the directory, so the
    // name becomes the path up to "my". The deep row checks that a path over 255 bytes stays
    // whole.
    const Case cases[] = {
        {Path() + "/bin/", "Prog.exe", Path() + "/bin/Prog"},
        {Path() + "/my.dir/", "Prog", Path() + "/my"},
        {deep + "/", "Prog", deep + "/Prog"},
    };
    const std::string log = *this / "copy.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dir + c.File);
        fs::create_directories(c.Dir);
        // copy_file fails if the target exists; each row uses its own directory, so each copy is
        // new.
        fs::copy_file(fs::read_symlink("/proc/self/exe"), c.Dir + c.File);
        // The expected values travel to the copy through the environment. The filter runs only
        // this test, and all output goes to the log so it can be shown on failure.
        const int rc = std::system(
            ("KV_WANT_PROGRAM_NAME='" + c.Name + "' KV_WANT_PROGRAM_DIR='" + c.Dir +
             "' " KV_TEST_EMULATOR " '" + c.Dir + c.File +
             "' --gtest_filter=FileIOFiles.NameAndDirOfTheRunningProgram >'" + log + "' 2>&1")
                .c_str());
        // -1 means std::system could not start a child at all.
        ASSERT_NE(rc, -1);
        // 126 and 127: the copy cannot be started here.
        if (WIFEXITED(rc) && WEXITSTATUS(rc) >= 126) GTEST_SKIP() << "cannot start the copy";
        std::ifstream in(log);
        const std::string out((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
        // A filter that matches no test also exits 0, so the log must show this test passing.
        EXPECT_NE(out.find("[       OK ] FileIOFiles.NameAndDirOfTheRunningProgram"),
                  std::string::npos)
            << out;
    }
}
