// The pure side of the information boxes and exports: the rows a box shows,
// the blocks found in a text with the names offered for them, and the two file
// writers (an export that fails leaves no partial file; the fixed temporary
// file is never written through a link or into somebody else's file).
#include "app/MsgInfo.h"
#include "app/MsgPages.h"
#include "support/FileDesc.h"
#include "terminal/AnsiViewer.h"
#include "tests/common/JamFixture.h"
#include "tests/common/TempDirFixture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Restores the working directory a test changes.
struct CwdGuard {
    std::filesystem::path Saved = std::filesystem::current_path();
    ~CwdGuard() { std::filesystem::current_path(Saved); }
};

TStringList Lines(const std::vector<std::string>& L) {
    TStringList s;
    for (const std::string& line : L) s.Add(line);
    return s;
}

TEST(MsgInfoBoxes, BaseHeaderRowsShowEveryFieldWithItsLabel) {
    JamHdrType h;
    h.DateCreated = 1593835520; // 2020-07-04 04:05:20
    h.ModCounter = 0x1234ABCD;
    h.ActiveMsgs = 17;
    h.PasswordCRC = -1;
    h.BaseMsgNum = 300;
    std::vector<TInfoRow> want = {
        {"Created      :", "04:05 04-07-2020"},
        {"ModCount     :", "1234abcd"},
        {"Active Msgs  :", "17"},
        {"PWD CRC      :", "ffffffff"},
        {"Base Msg Num :", "300"},
        {"Total Msgs   :", "42"},
    };
    EXPECT_EQ(BaseHeaderRows(h, 42), want);
}

TEST(MsgInfoBoxes, LastReadRowsTitleAndNotFoundText) {
    JamLastType r{0x11111111, 7, 120, -5};
    std::vector<TInfoRow> want = {
        {"Last Read    :", "120"},
        {"High Read    :", "-5"},
        {"User CRC     :", "0a0b0c0d HEX"},
        {"User ID      :", "7"},
    };
    EXPECT_EQ(LastReadRows(r, 0x0A0B0C0D), want);
    EXPECT_EQ(LastReadTitle("Joe Sysop"), "User Last Read - Joe Sysop");
    EXPECT_EQ(NotFoundText("Joe Sysop"), "User Joe Sysop not found in Index.");
}

TEST(MsgInfoBoxes, MsgHeaderRowsShowNumbersAndThreeDates) {
    JamMsgHdrType h;
    h.MessageNumber = 4711;
    h.TimesRead = 3;
    h.DateWritten = 1593835520;
    h.DateReceived = 1700000000; // 2023-11-14 22:13:20
    h.DateProcessed = -20;       // before 1970 shows the epoch
    h.ReplyTo = 4700;
    std::vector<TInfoRow> want = {
        {"Msg Num      :", "4711"},
        {"Read Count   :", "3"},
        {"Written      :", "04:05 04-07-2020"},
        {"Received     :", "22:13 14-11-2023"},
        {"Arrived      :", "00:00 01-01-1970"},
        {"Reply To     :", "4700"},
    };
    EXPECT_EQ(MsgHeaderRows(h), want);
}

TEST(MsgInfoBoxes, FlagRowsMarkEachSetAttributeWhiteOnCyan) {
    EXPECT_EQ(FlagLabel(" Local ", true), "|15|19 Local ");
    EXPECT_EQ(FlagLabel(" Local ", false), "|08|23 Local ");

    TJamBase b;
    b.MsgHdr.Attribute = MSG_LOCAL | MSG_CRASH | MSG_READ | MSG_FILEATTACH;
    std::vector<std::string> want = {
        "|15|19 Local |08|23 Del |08|23 Priv |08|23 Locked |15|19 Crash ",
        "|08|23 Sent |15|19 Received |08|23 KillSent |15|19 Attach ",
    };
    EXPECT_EQ(MsgFlagRows(b), want);
    b.MsgHdr.Attribute = MSG_DELETED | MSG_PRIVATE | MSG_LOCKED | MSG_SENT | MSG_KILLSENT;
    want = {
        "|08|23 Local |15|19 Del |15|19 Priv |15|19 Locked |08|23 Crash ",
        "|15|19 Sent |08|23 Received |15|19 KillSent |08|23 Attach ",
    };
    EXPECT_EQ(MsgFlagRows(b), want);
}

// ---------------------------------------------------------------------------
// Blocks: ExtractBlocks driven by a script of answers.

struct Script {
    std::vector<bool> Answers;        // one per question, in order
    std::vector<std::string> Choices; // one per chooser opened: '' is Esc
    bool SaveWorks = true;
    std::vector<std::string> Offered;                       // names the chooser was opened with
    std::vector<std::pair<std::string, std::string>> Saved; // path, bytes
    std::size_t Asked = 0;

    Script(std::vector<bool> A, std::vector<std::string> C, bool Works = true)
        : Answers(std::move(A)), Choices(std::move(C)), SaveWorks(Works) {}

    TBlockPrompts Prompts() {
        return {
            [this] { return Asked < Answers.size() && Answers[Asked++]; },
            [this](const std::string& Name) {
                std::size_t n = Offered.size();
                Offered.push_back(Name);
                return n < Choices.size() ? Choices[n] : std::string();
            },
            [this](const std::string& Path, const std::string& Bytes) {
                Saved.emplace_back(Path, Bytes);
                return SaveWorks;
            },
        };
    }
};

const TStringList TwoUue = Lines({
    "Hi,",             // 0
    "begin 644 a.zip", // 1
    "M5&AI<R!I<R!A",   // 2
    "end",             // 3
    "between",         // 4
    "begin 600 b.bin", // 5
    "M9&%T80``",       // 6
    "`",               // 7
    "end",             // 8
    "bye",             // 9
});

TEST(MsgInfoBlocks, TwoUueBlocksAreOfferedAsOneAndTwo) {
    Script s{{true, true}, {"/x/one", "/x/two"}};
    EXPECT_EQ(ExtractBlocks(TBlockKind::bkUUE, TwoUue, "Joe", s.Prompts()), 2);
    EXPECT_EQ(s.Offered, (std::vector<std::string>{"Joe1.uue", "Joe2.uue"}));
    std::vector<std::pair<std::string, std::string>> want = {
        {"/x/one", "begin 644 a.zip\nM5&AI<R!I<R!A\nend\n"},
        {"/x/two", "begin 600 b.bin\nM9&%T80``\n`\nend\n"},
    };
    EXPECT_EQ(s.Saved, want);
}

TEST(MsgInfoBlocks, DeclinedOrCancelledOrFailedBlockKeepsTheRunningNumber) {
    struct Case {
        const char* What;
        Script S;
        std::vector<std::string> Offered;
        int32_t SavedCount;
    };
    std::vector<Case> cases = {
        {"question answered NO", {{false, true}, {"/x/b"}}, {"Joe1.uue"}, 1},
        {"chooser left with Esc", {{true, true}, {"", "/x/b"}}, {"Joe1.uue", "Joe1.uue"}, 1},
        {"file not written", {{true, true}, {"/x/a", "/x/b"}, false}, {"Joe1.uue", "Joe1.uue"}, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(ExtractBlocks(TBlockKind::bkUUE, TwoUue, "Joe", c.S.Prompts()), c.SavedCount);
        EXPECT_EQ(c.S.Offered, c.Offered);
        EXPECT_EQ(c.S.Asked, 2u);
    }
}

// A block ends with the first line after its start that holds "end", or
// with the text's last line.
TEST(MsgInfoBlocks, UueBlockEndsAtTheFirstEndLineAfterItsStart) {
    struct Case {
        const char* What;
        TStringList Text;
        std::string Saved;
    };
    const Case cases[] = {
        {"no end line", Lines({"x", "begin 644 f", "M1", "M2"}), "begin 644 f\nM1\nM2\n"},
        {"a start line naming a file with end in it",
         Lines({"begin 644 legend.zip", "M1", "end", "after"}), "begin 644 legend.zip\nM1\nend\n"},
        {"end anywhere in a line", Lines({"begin 644 f", "M1", "the end.", "M2"}),
         "begin 644 f\nM1\nthe end.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Script s{{true}, {"/x/f"}};
        EXPECT_EQ(ExtractBlocks(TBlockKind::bkUUE, c.Text, "A", s.Prompts()), 1);
        ASSERT_EQ(s.Saved.size(), 1u);
        EXPECT_EQ(s.Saved[0].second, c.Saved);
    }
}

TEST(MsgInfoBlocks, WhichLinesStartABlock) {
    struct Case {
        TBlockKind Kind;
        const char* Line;
        bool Start;
    };
    const Case cases[] = {
        {TBlockKind::bkUUE, "begin 644 file.zip", true},
        {TBlockKind::bkUUE, "see: begin 644 x", true},
        {TBlockKind::bkUUE, "begin 644 ", true},
        {TBlockKind::bkUUE, "begin 644", false},
        {TBlockKind::bkUUE, "begin 64x file", false},
        {TBlockKind::bkUUE, "Begin 644 file", false},
        {TBlockKind::bkUUE, "begin begin 123 x", true},
        {TBlockKind::bkPGP, "-----BEGIN PGP SIGNATURE-----", true},
        {TBlockKind::bkPGP, "> -----BEGIN PGP PUBLIC KEY BLOCK-----", true},
        {TBlockKind::bkPGP, "-----BEGIN PGP", false},
        {TBlockKind::bkPGP, "-----begin pgp message-----", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsBlockStart(c.Kind, c.Line), c.Start) << c.Line;
}

TEST(MsgInfoBlocks, StartOnTheLastLineIsNotOffered) {
    for (TBlockKind kind : {TBlockKind::bkUUE, TBlockKind::bkPGP}) {
        TStringList text = Lines({"text", "begin 644 x -----BEGIN PGP MESSAGE-----"});
        Script s{{true}, {"/x/f"}};
        EXPECT_EQ(ExtractBlocks(kind, text, "A", s.Prompts()), 0);
        EXPECT_EQ(s.Asked, 0u);
    }
}

TEST(MsgInfoBlocks, QuotedPgpBlockIsSavedWithoutItsPrefix) {
    TStringList text = Lines({
        "Joe wrote:",
        "> -----BEGIN PGP PUBLIC KEY BLOCK-----",
        "> ",
        ">",
        "> mQENBF0abc",
        "> -----END PGP PUBLIC KEY BLOCK-----",
        "> -----BEGIN PGP SIGNATURE-----",
        "> iQEz",
    });
    Script s{{true, true}, {"/x/k", "/x/s"}};
    EXPECT_EQ(ExtractBlocks(TBlockKind::bkPGP, text, "Joe Doe", s.Prompts()), 2);
    EXPECT_EQ(s.Offered, (std::vector<std::string>{"Joe_Doe1.pgp", "Joe_Doe2.pgp"}));
    ASSERT_EQ(s.Saved.size(), 2u);
    // A line shorter than the marker's column is written empty.
    EXPECT_EQ(s.Saved[0].second, "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n\nmQENBF0abc\n"
                                 "-----END PGP PUBLIC KEY BLOCK-----\n");
    EXPECT_EQ(s.Saved[1].second, "-----BEGIN PGP SIGNATURE-----\niQEz\n");
}

TEST(MsgInfoNames, OfferedNamesStayInTheChosenDirectory) {
    struct Case {
        std::string From;
        int32_t K;
        TBlockKind Kind;
        std::string Want;
    };
    const Case cases[] = {
        {"Joe", 1, TBlockKind::bkUUE, "Joe1.uue"},
        {"../../etc/passwd", 2, TBlockKind::bkUUE, "_._.._etc_passwd2.uue"},
        {"/root", 1, TBlockKind::bkPGP, "_root1.pgp"},
        {"..", 1, TBlockKind::bkPGP, "_.1.pgp"},
        {std::string("A\x01\x1b[2J\n\x8e\0z", 10), 3, TBlockKind::bkUUE, "A___2J___z3.uue"},
        {"Dr. J-P_Smith", 1, TBlockKind::bkUUE, "Dr._J-P_Smith1.uue"},
        {"", 1, TBlockKind::bkUUE, "1.uue"},
    };
    for (const Case& c : cases) EXPECT_EQ(BlockName(c.Kind, c.From, c.K), c.Want) << c.From;
    EXPECT_EQ(SafeFileName(""), "_");
    EXPECT_EQ(SafeFileName("."), "_");
    EXPECT_EQ(ExportName(42), "msg00042.txt");
    EXPECT_EQ(ExportName(99999), "msg99999.txt");
    EXPECT_EQ(ExportName(123456), "msg123456.txt");
}

TEST(MsgInfoNames, TextBytesEndEveryLineWithLineFeed) {
    EXPECT_EQ(TextBytes(Lines({})), "");
    EXPECT_EQ(TextBytes(Lines({""})), "\n");
    EXPECT_EQ(TextBytes(Lines({"a\x1b[1m", "", std::string("b\0\x8e\r", 4)})),
              std::string("a\x1b[1m\n\nb\0\x8e\r\n", 12));
}

// ---------------------------------------------------------------------------
// The file writers.

class MsgInfoFiles : public TempDirTest {
protected:
    const uint32_t Me = static_cast<uint32_t>(::geteuid());
};

// The user's own file of any mode is mode 600 before the text goes in. One
// the group or others could read may be held open by one of them since: the
// text goes into a new file, and what they hold keeps the old text.
TEST_F(MsgInfoFiles, OwnTempFileIsMadePrivateAndNoneHeldOpenSeesTheText) {
    const std::string f = Path() + "/quorvex.tmp";
    struct Case {
        mode_t Mode;
        bool Exposed; // the group or others could open it
    };
    const Case cases[] = {{0644, true},  {0666, true},  {0640, true}, {0604, true},
                          {0600, false}, {0700, false}, {0400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        Put("quorvex.tmp", "an older message\n");
        ASSERT_EQ(::chmod(f.c_str(), c.Mode), 0);
        TFileDesc held;
        ASSERT_TRUE(held.Open(f, O_RDONLY));
        EXPECT_EQ(WriteTempFile(f, "private netmail\n", Me), 0);
        struct stat st {};
        ASSERT_EQ(::lstat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, S_IFREG | 0600);
        EXPECT_EQ(ReadFileBytes(f), "private netmail\n");
        char buf[64] = {};
        int err = 0;
        const int64_t n = ::PReadAll(held.Fd(), buf, sizeof buf, 0, err);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
                  c.Exposed ? "an older message\n" : "private netmail\n");
        std::filesystem::remove(f);
    }
}

// Whether a file was opened for writing while this watch was on it: the
// kernel reports the close of such an open, even one that wrote nothing.
class WriteOpenWatch {
public:
    explicit WriteOpenWatch(const std::string& Name) : Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(Fd, 0);
        EXPECT_GE(inotify_add_watch(Fd, Name.c_str(), IN_CLOSE_WRITE), 0) << Name;
    }
    ~WriteOpenWatch() { ::close(Fd); }
    WriteOpenWatch(const WriteOpenWatch&) = delete;
    WriteOpenWatch& operator=(const WriteOpenWatch&) = delete;
    bool Seen() const {
        alignas(inotify_event) char buf[4096];
        return ::read(Fd, buf, sizeof buf) > 0;
    }

private:
    int Fd;
};

// The names in Dir, sorted: what an export left there, hidden files included.
std::vector<std::string> Entries(const std::string& Dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(MsgInfoFiles, ExportWritesExactBytesOverALongerFileAndKeepsItsMode) {
    std::string f = Put("out.txt", std::string(5000, 'x'));
    ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
    EXPECT_EQ(WriteExportFile(f, "line 1\n\n\x8e\n"), 0);
    EXPECT_EQ(ReadFileBytes(f), "line 1\n\n\x8e\n");
    struct stat st {};
    ASSERT_EQ(::lstat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, S_IFREG | 0640);
    EXPECT_EQ(WriteExportFile(Path() + "/new.txt", ""), 0);
    EXPECT_TRUE(PathExists(Path() + "/new.txt"));
    EXPECT_EQ(Entries(Path()), (std::vector<std::string>{"new.txt", "out.txt"}));
}

TEST_F(MsgInfoFiles, ExportIntoADirectorySaysSo) {
    ASSERT_EQ(::mkdir((Path() + "/d").c_str(), 0755), 0);
    EXPECT_EQ(WriteExportFile(Path() + "/d", "text\n"), EISDIR);
    EXPECT_EQ(WriteExportFile(Path() + "/missing/x.txt", "text\n"), ENOENT);
    EXPECT_EQ(WriteFailText(Path() + "/d"), "Could not write " + Path() + "/d!");
    std::string longName = "/" + std::string(100, 'a') + "/end.txt";
    EXPECT_EQ(WriteFailText(longName),
              "Could not write " + longName.substr(longName.size() - 59) + "!");
    EXPECT_EQ(WriteFailText(longName).size(), 76u);
}

// An export that cannot be written whole: an old file is still there as it
// was, a new one is not there at all, and nothing is left beside them.
TEST_F(MsgInfoFiles, ExportThatCannotBeWrittenWholeKeepsTheOldFileOrLeavesNone) {
    std::string f = Put("big.txt", "old");
    {
        FileSizeLimit limit(1000);
        EXPECT_EQ(WriteExportFile(f, std::string(3000, 'y')), EFBIG);
        EXPECT_EQ(WriteExportFile(Path() + "/new.txt", std::string(3000, 'y')), EFBIG);
    }
    EXPECT_EQ(ReadFileBytes(f), "old");
    EXPECT_EQ(Entries(Path()), std::vector<std::string>{"big.txt"});
}

// The same on a file system that is full: a tmpfs of 64 KiB mounted in a
// mount namespace of this test's own, so nothing is seen outside it.
TEST_F(MsgInfoFiles, ExportOnAFullDiskKeepsTheOldFile) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of its own here";
    const std::string small = Path() + "/small";
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string Dir;
        ~Unmount() { ::umount2(Dir.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string f = small + "/msg00001.txt";
    WriteFileBytes(f, "the old text\n");
    {
        TFileDesc fill;
        ASSERT_TRUE(fill.Open(small + "/fill", O_WRONLY | O_CREAT, 0644));
        const std::string block(4096, 'f');
        while (fill.WriteAll(block)) {
        }
    }
    const std::string text(16384, 'n');
    EXPECT_EQ(WriteExportFile(f, text), ENOSPC);
    EXPECT_EQ(ReadFileBytes(f), "the old text\n");
    EXPECT_EQ(WriteExportFile(small + "/new.txt", text), ENOSPC);
    EXPECT_EQ(Entries(small), (std::vector<std::string>{"fill", "msg00001.txt"}));

    ASSERT_EQ(::unlink((small + "/fill").c_str()), 0); // room again
    EXPECT_EQ(WriteExportFile(f, text), 0);
    EXPECT_EQ(ReadFileBytes(f), text);
    EXPECT_EQ(Entries(small), std::vector<std::string>{"msg00001.txt"});
}

// A directory this user may not write, holding a file the user may: no file
// can be made beside it, so it is written where it lies, and only once the
// room for the whole text is taken. File modes refuse nothing to root, so as
// root file access goes to user 65534 (setfsuid), or the test is skipped.
TEST_F(MsgInfoFiles, ExportIntoAFileOfADirectoryThatCannotBeWrittenRewritesItInPlace) {
    ASSERT_EQ(::chmod(Path().c_str(), 0755), 0);
    const std::string dir = Path() + "/shut";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string f = dir + "/msg.txt";
    WriteFileBytes(f, "an old and longer text\n");
    ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
    struct stat was {};
    ASSERT_EQ(::stat(f.c_str(), &was), 0);
    const FileAccessAsOtherUser other;
    if (TFileDesc probe; probe.Open(dir + "/probe", O_WRONLY | O_CREAT | O_EXCL, 0600)) {
        ::unlink((dir + "/probe").c_str());
        GTEST_SKIP() << "file modes refuse nothing here";
    }
    EXPECT_EQ(WriteExportFile(f, "new\n"), 0);
    EXPECT_EQ(ReadFileBytes(f), "new\n");
    {
        FileSizeLimit limit(1000);
        EXPECT_EQ(WriteExportFile(f, std::string(3000, 'y')), EFBIG);
    }
    EXPECT_EQ(ReadFileBytes(f), "new\n");
    struct stat now {};
    ASSERT_EQ(::stat(f.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"msg.txt"});
}

// The file at Name is still the very file Was describes, with its owner and
// its mode.
void ExpectSameFile(const std::string& Name, const struct stat& Was) {
    struct stat now {};
    ASSERT_EQ(::lstat(Name.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, Was.st_ino);
    EXPECT_EQ(now.st_uid, Was.st_uid);
    EXPECT_EQ(now.st_mode, Was.st_mode);
}

// Another user's file in a directory this user may write: it is replaced
// only when the user may write the file itself, as cp or an editor would
// decide. A file the user may not write is left as it is, its owner's, and
// the writer says so. In a sticky directory the name of root's file
// cannot be taken by a rename, but a file the user may write is still
// written, where it lies. As root, file access goes to user 65534.
TEST_F(MsgInfoFiles, ExportOverAnotherUsersFileOnlyWhereTheUserMayWriteIt) {
    ASSERT_EQ(::chmod(Path().c_str(), 0755), 0);
    struct Case {
        const char* What;
        mode_t DirMode;
        mode_t FileMode;
        int Want;
        bool SameFile; // the very file is kept, root's (refused, or written in place)
    };
    const Case cases[] = {
        {"read-only file in a shared directory", 0777, 0444, EACCES, true},
        {"file only its owner may write, shared directory", 0777, 0644, EACCES, true},
        {"file only its owner may write, sticky directory", 01777, 0644, EACCES, true},
        {"file all may write, sticky directory", 01777, 0666, 0, true},
        {"file all may write, shared directory", 0777, 0666, 0, false},
    };
    const std::string old = "root's own text, longer than the export\n";
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string dir = Path() + "/d" + std::to_string(++serial);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.DirMode), 0);
        const std::string f = dir + "/shared.txt";
        WriteFileBytes(f, old);
        ASSERT_EQ(::chmod(f.c_str(), c.FileMode), 0);
        struct stat was {};
        ASSERT_EQ(::stat(f.c_str(), &was), 0);
        int got;
        {
            const FileAccessAsOtherUser other;
            if (TFileDesc probe; (c.FileMode & 0002) == 0 && probe.Open(f, O_WRONLY))
                GTEST_SKIP() << "file modes refuse nothing here";
            got = WriteExportFile(f, "export\n");
        }
        EXPECT_EQ(got, c.Want);
        EXPECT_EQ(ReadFileBytes(f), c.Want == 0 ? "export\n" : old);
        if (c.SameFile) ExpectSameFile(f, was);
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"shared.txt"});
    }
}

// Bytes as runs of one byte each, "o4096 n10", a zero byte as "0": what a
// rewrite left in a file, short enough for a failure message.
std::string Runs(const std::string& S) {
    std::string out;
    for (std::size_t i = 0; i < S.size();) {
        std::size_t end = S.find_first_not_of(S[i], i);
        if (end == std::string::npos) end = S.size();
        if (!out.empty()) out += ' ';
        out += S[i] == '\0' ? '0' : S[i];
        out += std::to_string(end - i);
        i = end;
    }
    return out;
}

// Body's result as the exit code of a forked child, so that what it sets for
// the process (a limit) stays there; -1 when the child did not end by itself.
int ExitCodeOf(const std::function<int()>& Body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(Body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The user of the tests below: 65534, group 65534, also in group 100.
constexpr uid_t User = 65534;
constexpr gid_t UserGroup = 65534;
constexpr gid_t OtherGroup = 100;

// Body's result in a child that is User, under Umask; 99 when the child
// cannot become User, 98 when Body left the umask other than it found it.
int AsUser(mode_t Umask, const std::function<int()>& Body) {
    return ExitCodeOf([&] {
        const gid_t groups[] = {OtherGroup};
        if (::setgroups(1, groups) != 0 || ::setresgid(UserGroup, UserGroup, UserGroup) != 0 ||
            ::setresuid(User, User, User) != 0)
            return 99;
        ::umask(Umask);
        const int got = Body();
        return ::umask(Umask) == Umask ? got : 98;
    });
}

// In a message area every user may write, an export over a file another user
// left at the offered name is the exporting user's own: the mode a new file
// of theirs gets (666 less their umask) and their group, never the planted
// file's mode or group, through which the planter would read the mail. A file
// of the user's own keeps its mode and its group, but for a group the user
// has left: the mode alone, in the user's own group, would open the mail to
// that group. Root plants. The umask is the user's again afterwards.
TEST_F(MsgInfoFiles, ExportOverAFilePlantedByAnotherUserGetsTheModeOfANewFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can plant another user's file here";
    ASSERT_EQ(::chmod(Path().c_str(), 0777), 0);
    constexpr gid_t left = 4242;
    struct Case {
        const char* What;
        uid_t Owner;
        gid_t Group;
        mode_t Mode;
        mode_t Umask;
        mode_t WantMode;
        gid_t WantGroup;
    };
    const Case cases[] = {
        {"planted 666, umask 077", 0, 0, 0666, 077, 0600, UserGroup},
        {"planted 666, umask 022", 0, 0, 0666, 022, 0644, UserGroup},
        {"planted 662 in the user's other group", 0, OtherGroup, 0662, 027, 0640, UserGroup},
        {"the user's own 664 in the other group", User, OtherGroup, 0664, 077, 0664, OtherGroup},
        {"the user's own 600", User, UserGroup, 0600, 022, 0600, UserGroup},
        {"the user's own 640 in a group the user left", User, left, 0640, 077, 0600, UserGroup},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string f = Path() + "/msg0000" + std::to_string(++serial) + ".txt";
        WriteFileBytes(f, "planted, longer than the export\n");
        ASSERT_EQ(::chown(f.c_str(), c.Owner, c.Group), 0);
        ASSERT_EQ(::chmod(f.c_str(), c.Mode), 0);
        const int got = AsUser(c.Umask, [&] { return WriteExportFile(f, "private netmail\n"); });
        if (got == 99) GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(got, 0) << (got == 98 ? "the umask was not put back" : "");
        EXPECT_EQ(ReadFileBytes(f), "private netmail\n");
        struct stat now {};
        ASSERT_EQ(::lstat(f.c_str(), &now), 0);
        EXPECT_EQ(now.st_uid, User);
        EXPECT_EQ(now.st_gid, c.WantGroup);
        EXPECT_EQ(now.st_mode, S_IFREG | c.WantMode);
    }
    EXPECT_EQ(Entries(Path()).size(), std::size(cases));
}

// In a sticky directory all may write (as /tmp, root's), a file that belongs
// neither to the user nor to the directory's owner is not written, whatever
// its mode allows: a third user may have left it at the offered name, mode
// 666, to read what goes into it. It stays as it was, its owner's. Root's
// file there is written where it lies, as the name cannot be taken from root;
// the user's own file is replaced.
TEST_F(MsgInfoFiles, ExportInAStickyDirectoryWritesNoFileOfAThirdUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can plant another user's file here";
    ASSERT_EQ(::chmod(Path().c_str(), 0755), 0);
    const std::string dir = Path() + "/tmp";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    struct Case {
        const char* What;
        uid_t Owner;
        mode_t Mode;
        int Want;
        bool SameFile; // the very file is kept, its owner's, with its mode
    };
    const Case cases[] = {
        {"a third user's file, mode 666", 65533, 0666, EACCES, true},
        {"root's file, mode 666", 0, 0666, 0, true},
        {"the user's own file", User, 0600, 0, false},
    };
    const std::string old = "planted, longer than the export\n";
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string f = dir + "/msg0000" + std::to_string(++serial) + ".txt";
        WriteFileBytes(f, old);
        ASSERT_EQ(::chown(f.c_str(), c.Owner, c.Owner), 0);
        ASSERT_EQ(::chmod(f.c_str(), c.Mode), 0);
        struct stat was {};
        ASSERT_EQ(::stat(f.c_str(), &was), 0);
        const int got = AsUser(077, [&] { return WriteExportFile(f, "private netmail\n"); });
        if (got == 99) GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(got, c.Want);
        EXPECT_EQ(ReadFileBytes(f), c.Want == 0 ? "private netmail\n" : old);
        if (c.SameFile) ExpectSameFile(f, was);
    }
    EXPECT_EQ(Entries(dir).size(), std::size(cases));
}

// An export is written where it lies only when the directory refuses the
// hidden file or the rename. Where they fail for any other reason (too many
// open files, a hidden name past PATH_MAX where the file's own is not, a
// rename onto a mount point), the export fails, the old file stays as it was,
// the same file, and nothing is left beside it.
TEST_F(MsgInfoFiles, ExportWhoseHiddenFileFailsOtherwiseKeepsTheOldFile) {
    const std::string old = "the old text, longer than the export\n";
    const std::string text = "export\n";
    // A directory whose path leaves room for "/m" within PATH_MAX, but not
    // for the hidden file's name.
    const std::size_t depth = PATH_MAX - 8;
    std::string deep = Path();
    while (deep.size() < depth)
        deep += "/" + std::string(std::min<std::size_t>(200, depth - deep.size() - 1), 'd');
    std::filesystem::create_directories(deep);
    const std::string mountPoint = Put("mounted.txt", "a mount point\n");
    struct Case {
        const char* What;
        std::string Name; // the export's
        std::string Kept; // the file it leads to
        std::function<std::optional<int>()> Export;
        int Want;
    };
    const Case cases[] = {
        {"too many open files", Path() + "/a.txt", Path() + "/a.txt",
         [&] {
             return ExitCodeOf([&] {
                 // The file itself takes the last descriptor the limit allows.
                 const int lowest = ::open("/dev/null", O_RDONLY);
                 ::close(lowest);
                 rlimit r{};
                 ::getrlimit(RLIMIT_NOFILE, &r);
                 r.rlim_cur = static_cast<rlim_t>(lowest) + 1;
                 ::setrlimit(RLIMIT_NOFILE, &r);
                 return WriteExportFile(Path() + "/a.txt", text);
             });
         },
         EMFILE},
        {"hidden name too long", deep + "/m", deep + "/m",
         [&] { return WriteExportFile(deep + "/m", text); }, ENAMETOOLONG},
        {"rename onto a mount point", mountPoint, Path() + "/src.txt",
         [&]() -> std::optional<int> {
             const std::optional<std::string> got = WithOwnMounts([&] {
                 if (::mount((Path() + "/src.txt").c_str(), mountPoint.c_str(), nullptr, MS_BIND,
                             nullptr) != 0)
                     return std::string("skip: no bind mount");
                 return std::to_string(WriteExportFile(mountPoint, text));
             });
             if (!got || got->rfind("skip: ", 0) == 0) return std::nullopt;
             return std::stoi(*got);
         },
         EBUSY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFileBytes(c.Kept, old);
        struct stat was {};
        ASSERT_EQ(::stat(c.Kept.c_str(), &was), 0);
        const std::optional<int> got = c.Export();
        if (!got) {
            std::printf("[  SKIPPED ] %s: no bind mount of its own here\n", c.What);
            continue;
        }
        EXPECT_EQ(*got, c.Want);
        EXPECT_EQ(ReadFileBytes(c.Kept), old);
        struct stat now {};
        ASSERT_EQ(::stat(c.Kept.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        for (const std::string& e : Entries(c.Name.substr(0, c.Name.rfind('/'))))
            EXPECT_NE(e.rfind(".quorvex-", 0), 0u) << e;
    }
    EXPECT_EQ(ReadFileBytes(mountPoint), "a mount point\n");
}

// Under a file-size limit, an export that would be written where it lies is
// refused before a byte of the old file changes, also when the old file is
// longer than the limit already and so has all the room; one that just fits
// is written. As root, file access goes to user 65534 (setfsuid).
TEST_F(MsgInfoFiles, InPlaceExportPastTheSizeLimitLeavesTheOldFileAsItWas) {
    ASSERT_EQ(::chmod(Path().c_str(), 0755), 0);
    const std::string dir = Path() + "/shut";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string f = dir + "/msg.txt";
    const std::string old(300000, 'o');
    struct Case {
        std::size_t Text;
        int Want;
    };
    for (const Case c : {Case{200000, EFBIG}, Case{65537, EFBIG}, Case{65536, 0}}) {
        SCOPED_TRACE(c.Text);
        WriteFileBytes(f, old);
        ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
        struct stat was {};
        ASSERT_EQ(::stat(f.c_str(), &was), 0);
        const std::string text(c.Text, 'n');
        int got;
        {
            const FileAccessAsOtherUser other;
            if (TFileDesc probe; probe.Open(dir + "/probe", O_WRONLY | O_CREAT | O_EXCL, 0600))
                GTEST_SKIP() << "file modes refuse nothing here";
            const FileSizeLimit limit(65536);
            got = WriteExportFile(f, text);
        }
        EXPECT_EQ(got, c.Want);
        EXPECT_EQ(Runs(ReadFileBytes(f)), Runs(c.Want == 0 ? text : old));
        struct stat now {};
        ASSERT_EQ(::stat(f.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"msg.txt"});
    }
}

// The architecture a seccomp filter sees for this build's system calls.
#if defined(__x86_64__)
constexpr uint32_t FilterArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr uint32_t FilterArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr uint32_t FilterArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr uint32_t FilterArch = AUDIT_ARCH_ARM;
#else
constexpr uint32_t FilterArch = 0;
#endif

// A seccomp filter for this thread and the threads it starts later, built
// call by call: a call that fails with an errno, lseek's SEEK_HOLE and
// SEEK_DATA failing, or a call handed to a supervisor, who answers it through
// the listener that Install gives. Every other call is allowed.
class TSyscallFilter {
public:
    TSyscallFilter& Fail(uint32_t Nr, int Err) {
        Add({BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Nr, 0, 1),
             BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(Err))});
        return *this;
    }
    // The call Nr fails with EINVAL when its argument Arg, the whence, is
    // SEEK_HOLE or SEEK_DATA (the low word: every target is little-endian).
    TSyscallFilter& FailHoleSeeks(uint32_t Nr, uint32_t Arg) {
        const auto at = static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * Arg);
        Add({BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Nr, 0, 5), BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at),
             BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SEEK_DATA, 2, 0),
             BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SEEK_HOLE, 1, 0),
             BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
             BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
             BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))});
        return *this;
    }
    TSyscallFilter& Notify(uint32_t Nr) {
        Add({BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Nr, 0, 1),
             BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF)});
        return *this;
    }
    // '' or why the filter cannot be had here; with Listener, a notified call
    // waits for an answer on *Listener.
    std::string Install(int* Listener = nullptr) {
        if (FilterArch == 0) return "no seccomp architecture known for this build";
        std::vector<sock_filter> code = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FilterArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        code.insert(code.end(), Rules.begin(), Rules.end());
        code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        sock_fprog prog{static_cast<unsigned short>(code.size()), code.data()};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "no seccomp filter here";
        const long got =
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                      Listener != nullptr ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0, &prog);
        if (got < 0) return "no seccomp filter here";
        if (Listener != nullptr) *Listener = static_cast<int>(got);
        return "";
    }

private:
    std::vector<sock_filter> Rules;
    void Add(std::initializer_list<sock_filter> Code) { Rules.insert(Rules.end(), Code); }
};

// Whether the file systems of a test tell where the holes of a file are.
enum class THoles { Reported, Hidden };

// From now on fallocate fails in this process with EOPNOTSUPP, as on a file
// system that has none (ext2); with Holes Hidden, lseek's SEEK_HOLE and
// SEEK_DATA fail with EINVAL, as where the file system cannot tell them.
// '' or why that cannot be done here. Probe is a file name it may use to see
// that the filter holds.
std::string WithoutFallocate(const std::string& Probe, THoles Holes = THoles::Reported) {
    TSyscallFilter filter;
    filter.Fail(__NR_fallocate, EOPNOTSUPP);
    if (Holes == THoles::Hidden) {
        filter.FailHoleSeeks(__NR_lseek, 2);
#ifdef __NR__llseek
        filter.FailHoleSeeks(__NR__llseek, 4); // lseek64 of a 32-bit build
#endif
    }
    if (std::string why = filter.Install(); !why.empty()) return why;
    TFileDesc f;
    if (!f.Open(Probe, O_WRONLY | O_CREAT | O_TRUNC, 0600)) return "no probe file";
    bool held = ::fallocate64(f.Fd(), 0, 0, 1) != 0 && errno == EOPNOTSUPP;
    if (Holes == THoles::Hidden)
        held = held && ::lseek64(f.Fd(), 0, SEEK_HOLE) < 0 && errno == EINVAL &&
               ::lseek64(f.Fd(), 0, SEEK_END) >= 0;
    ::unlink(Probe.c_str());
    return held ? "" : "the seccomp filter does not reach fallocate or lseek here (an emulator?)";
}

// Writes Bytes to Name, leaving each 4 KiB block of zeros a hole.
void PutSparse(const std::string& Name, const std::string& Bytes) {
    TFileDesc f;
    if (!f.Open(Name, O_WRONLY | O_CREAT | O_TRUNC, 0644) ||
        ::ftruncate64(f.Fd(), static_cast<off64_t>(Bytes.size())) != 0)
        throw std::runtime_error("cannot make " + Name);
    for (std::size_t at = 0; at < Bytes.size(); at += 4096) {
        const std::string block = Bytes.substr(at, 4096);
        int err = 0;
        if (block.find_first_not_of('\0') != std::string::npos &&
            PWriteAll(f.Fd(), block.data(), static_cast<int64_t>(block.size()),
                      static_cast<int64_t>(at), err) != static_cast<int64_t>(block.size()))
            throw std::runtime_error("cannot write " + Name);
    }
}

// Fills the file system of Dir until Room bytes are left free.
void FillUpTo(const std::string& Dir, int64_t Room) {
    TFileDesc fill;
    if (!fill.Open(Dir + "/fill", O_WRONLY | O_CREAT, 0644))
        throw std::runtime_error("cannot fill " + Dir);
    const std::string block(4096, 'f');
    while (fill.WriteAll(block)) {
    }
    struct stat64 st {};
    if (!fill.Stat(st) || ::ftruncate64(fill.Fd(), st.st_size - Room) != 0)
        throw std::runtime_error("cannot make room in " + Dir);
}

// An in-place export's case: the old file (its 4 KiB blocks of zeros written
// as holes), the text, where it lies, what the rewrite gives and what the
// file holds afterwards.
struct TInPlaceCase {
    const char* What;
    std::string Old;
    std::string Text;
    int64_t Room; // -1: on the test's own file system, else left free on a full tmpfs
    int Want;
    const char* Left; // Runs of the file afterwards
};

// Runs Cases in a child under the seccomp filter that Filter installs (it
// returns '' or why it cannot, and may use the file name it is given to see
// that the filter holds), on tmpfs mounts of 64 KiB that are full but for
// each case's Room, and checks what each left.
void CheckInPlace(const TempDir& Dir, const std::vector<TInPlaceCase>& Cases,
                  const std::function<std::string(const std::string&)>& Filter) {
    const std::optional<std::string> got = WithOwnMounts([&] {
        if (std::string why = Filter(Dir / "probe"); !why.empty()) return "skip: " + why;
        std::string seen;
        int serial = 0;
        for (const TInPlaceCase& c : Cases) {
            std::string dir = Dir.Path();
            if (c.Room >= 0) {
                dir = Dir / ("full" + std::to_string(++serial));
                if (::mkdir(dir.c_str(), 0755) != 0 ||
                    ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
                    return std::string("skip: cannot mount a tmpfs here");
            }
            const std::string f = dir + "/msg.txt";
            PutSparse(f, c.Old);
            if (c.Room >= 0) FillUpTo(dir, c.Room);
            const int err = RewriteExportInPlace(f, c.Text);
            seen += std::string(c.What) + ": " + std::to_string(err) + " " +
                    Runs(ReadFileBytes(f)) + "\n";
        }
        return seen;
    });
    if (!got) GTEST_SKIP() << "no mount namespace of its own here";
    if (got->rfind("skip: ", 0) == 0) GTEST_SKIP() << got->substr(6);
    std::string want;
    for (const TInPlaceCase& c : Cases)
        want += std::string(c.What) + ": " + std::to_string(c.Want) + " " + c.Left + "\n";
    EXPECT_EQ(*got, want);
}

// CheckInPlace where fallocate fails with EOPNOTSUPP (and holes are hidden,
// as Holes says).
void CheckWithoutFallocate(const TempDir& Dir, const std::vector<TInPlaceCase>& Cases,
                           THoles Holes) {
    CheckInPlace(Dir, Cases,
                 [Holes](const std::string& Probe) { return WithoutFallocate(Probe, Holes); });
}

const std::string SparseOld =
    std::string(4096, 'o') + std::string(32768, '\0') + std::string(4096, 'o');
const std::string HoleFirstOld = std::string(8192, '\0') + std::string(4096, 'o');

// Without fallocate (ext2; glibc's stand-in for it cannot read a file open
// for writing only), an in-place export takes its room by writing: zeros into
// the holes of the old file that the text will cover (they read as zeros, so
// the file reads as before), and past the old size. Where that finds no room,
// the file keeps its content and its size. A hole past the text's end needs
// no room: the file ends before it.
TEST_F(MsgInfoFiles, InPlaceExportWorksWhereTheFileSystemHasNoFallocate) {
    CheckWithoutFallocate(
        *this,
        {
            {"text longer than the old file", "old\n", std::string(10000, 'n'), -1, 0, "n10000"},
            {"text shorter than the old file", std::string(10000, 'o'), std::string(10, 'n'), -1, 0,
             "n10"},
            {"no room past the old size", std::string(4096, 'o'), std::string(40960, 'n'), 8192,
             ENOSPC, "o4096"},
            {"no room in a hole of the old file", SparseOld, std::string(40960, 'n'), 0, ENOSPC,
             "o4096 032768 o4096"},
            {"no room in a hole at the start", HoleFirstOld, std::string(8192, 'n'), 0, ENOSPC,
             "08192 o4096"},
            {"no room in a hole to the end of the old file",
             std::string(4096, 'o') + std::string(12288, '\0'), std::string(16384, 'n'), 0, ENOSPC,
             "o4096 012288"},
            {"room for the holes", SparseOld, std::string(40960, 'n'), 36864, 0, "n40960"},
            {"a hole past the text's end", SparseOld, std::string(4096, 'n'), 0, 0, "n4096"},
            {"a hole from inside the text to far past its end",
             std::string(4096, 'o') + std::string(1 << 20, '\0') + std::string(4096, 'o'),
             std::string(8192, 'n'), 8192, 0, "n8192"},
        },
        THoles::Reported);
}

// Where the file system does not tell the holes either, a write into one may
// still find no room. Once bytes of the new text went in, the file ends where
// they end, never with the old text behind them, and the result says that it
// holds only part of the text; a write that stops before its first byte
// leaves the old file, its size too (not an empty file).
TEST_F(MsgInfoFiles, InPlaceExportIntoHolesNobodyReportedSaysWhatItLeft) {
    CheckWithoutFallocate(
        *this,
        {
            {"no room in a hole after data", SparseOld, std::string(40960, 'n'), 0, ExportPartial,
             "n4096"},
            {"no room in a hole at the start", HoleFirstOld, std::string(8192, 'n'), 0, ENOSPC,
             "08192 o4096"},
            {"room enough", SparseOld, std::string(40960, 'n'), 36864, 0, "n40960"},
        },
        THoles::Hidden);
}

// Once the old text is gone, a failure to get the new one to the disk (fsync
// or close failing after the whole text went in) never gives the result of a
// file left as it was, also where an empty text emptied the file.
TEST_F(MsgInfoFiles, InPlaceExportThatFailsAfterTheTextWentInSaysSo) {
    const auto failing = [](uint32_t Nr) {
        return [Nr](const std::string& Probe) {
            if (std::string why = TSyscallFilter().Fail(Nr, EIO).Install(); !why.empty())
                return why;
            const int fd = ::open(Probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const bool held = Nr == __NR_fsync ? ::fsync(fd) != 0 && errno == EIO
                                               : ::close(fd) != 0 && errno == EIO;
            ::unlink(Probe.c_str());
            return held ? std::string() : std::string("the seccomp filter does not hold here");
        };
    };
    const std::string old(10000, 'o');
    CheckInPlace(*this,
                 {{"fsync fails after a text", old, "new", -1, ExportPartial, "n1 e1 w1"},
                  {"fsync fails after an empty text", old, "", -1, ExportPartial, ""},
                  {"fsync fails with nothing to empty", "", "", -1, EIO, ""}},
                 failing(__NR_fsync));
    CheckInPlace(*this, {{"close fails after a text", old, "new", -1, ExportPartial, "n1 e1 w1"}},
                 failing(__NR_close));
}

// An in-place export that finds no room puts back the size the file had when
// the rewrite began, not the one seen before the hidden copy was written:
// what another program appended meanwhile stays. A supervisor thread answers
// the rename that would end the hidden copy's way: it appends to the file, as
// another program would, and refuses the rename, as a sticky directory does.
// fallocate then finds no room.
TEST_F(MsgInfoFiles, InPlaceExportThatFindsNoRoomKeepsWhatWasAppendedMeanwhile) {
    const std::string f = Put("msg.txt", "the old text\n");
    const std::string got = TextOfChild([&] {
        int handOver[2];
        if (::pipe(handOver) != 0) return std::string("skip: no pipe");
        static std::atomic<bool> appended{false};
        // Started before the filter, so that its own calls are not filtered.
        std::thread([&f, in = handOver[0]] {
            int listener = -1;
            if (::read(in, &listener, sizeof listener) != sizeof listener) return;
            for (;;) {
                seccomp_notif call{};
                if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) return;
                if (!appended.exchange(true)) {
                    TFileDesc other;
                    if (other.Open(f, O_WRONLY | O_APPEND)) (void)other.WriteAll("appended\n");
                }
                seccomp_notif_resp answer{};
                answer.id = call.id;
                answer.error = -EPERM;
                ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
            }
        }).detach();
        TSyscallFilter filter;
        filter.Fail(__NR_fallocate, ENOSPC);
#ifdef __NR_rename
        filter.Notify(__NR_rename);
#endif
#ifdef __NR_renameat
        filter.Notify(__NR_renameat);
#endif
        filter.Notify(__NR_renameat2);
        int listener = -1;
        if (std::string why = filter.Install(&listener); !why.empty()) return "skip: " + why;
        if (::write(handOver[1], &listener, sizeof listener) != sizeof listener)
            return std::string("skip: no pipe");
        const int err = WriteExportFile(f, "the new text, longer than the old one\n");
        if (!appended) return std::string("skip: the seccomp filter does not reach rename here");
        return std::to_string(err);
    });
    if (got.rfind("skip: ", 0) == 0) GTEST_SKIP() << got.substr(6);
    EXPECT_EQ(got, std::to_string(ENOSPC));
    EXPECT_EQ(ReadFileBytes(f), "the old text\nappended\n");
    EXPECT_EQ(Entries(Path()), std::vector<std::string>{"msg.txt"});
}

// Where the file system writes every overwritten block anew (btrfs), fallocate
// reserves nothing for the blocks a file has: an in-place export needs free
// room for its whole text, or it is refused before a byte changes. One that
// fits is written. A btrfs of 128 MiB on a loop device, full but for 16 KiB.
TEST_F(MsgInfoFiles, InPlaceExportOnBtrfsNeedsFreeRoomForTheWholeText) {
    const std::optional<std::string> got = WithOwnMounts([&] {
        const std::string image = *this / "btrfs.img";
        const std::string mnt = *this / "btrfs";
        {
            TFileDesc img;
            if (!img.Open(image, O_WRONLY | O_CREAT, 0600) ||
                ::ftruncate64(img.Fd(), 128 << 20) != 0 || ::mkdir(mnt.c_str(), 0755) != 0)
                return std::string("skip: no room for a file system image");
        }
        if (std::system(("mkfs.btrfs -q " + image + " >/dev/null 2>&1").c_str()) != 0)
            return std::string("skip: no mkfs.btrfs here (btrfs-progs)");
        if (std::system(("mount -o loop " + image + " " + mnt + " 2>/dev/null").c_str()) != 0)
            return std::string("skip: cannot mount a btrfs on a loop device here");
        struct Unmount {
            std::string Dir;
            ~Unmount() { ::umount2(Dir.c_str(), 0); }
        } unmount{mnt};
        const std::string f = mnt + "/msg.txt";
        WriteFileBytes(f, std::string(50000, 'o'));
        FillUpTo(mnt, 16384);
        TFileDesc root;
        struct statvfs64 room {};
        if (!root.Open(mnt, O_RDONLY | O_DIRECTORY) || ::syncfs(root.Fd()) != 0 ||
            ::fstatvfs64(root.Fd(), &room) != 0 || room.f_bavail * room.f_frsize >= 30000)
            return std::string("skip: the btrfs does not report the room left as expected");
        std::string seen;
        for (const std::size_t size : {30000, 12000}) {
            const int err = RewriteExportInPlace(f, std::string(size, 'n'));
            seen += std::to_string(err) + " " + Runs(ReadFileBytes(f)) + "\n";
        }
        return seen;
    });
    if (!got) GTEST_SKIP() << "no mount namespace of its own here";
    if (got->rfind("skip: ", 0) == 0) GTEST_SKIP() << got->substr(6);
    EXPECT_EQ(*got, std::to_string(ENOSPC) + " o50000\n0 n12000\n");
}

// A signal that ends the program while an export is written where it lies
// leaves the old file or the new text, never the new text followed by the
// old file's tail. The child's timer fires all through the rewrite, and its
// handler ends the child by the signal once the file starts with new text.
TEST_F(MsgInfoFiles, SignalDuringAnInPlaceExportLeavesTheOldFileOrTheNewText) {
    const std::string old(6 << 20, 'o');
    const std::string text(4 << 20, 'n');
    const std::string f = Put("msg.txt", old);
    static int watched = -1;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        watched = ::open(f.c_str(), O_RDONLY);
        struct sigaction act {};
        act.sa_handler = [](int) {
            char first = 0;
            if (::pread(watched, &first, 1, 0) == 1 && first == 'n') {
                ::signal(SIGALRM, SIG_DFL);
                ::raise(SIGALRM); // delivered as the handler returns
            }
        };
        act.sa_flags = SA_RESTART;
        ::sigaction(SIGALRM, &act, nullptr);
        const itimerval every{{0, 100}, {0, 100}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
        ::_exit(RewriteExportInPlace(f, text) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "status " << status;
    const std::string now = ReadFileBytes(f);
    EXPECT_TRUE(now == old || now == text) << Runs(now);
}

// A signal that ends the program while an export is written takes the
// unfinished file with it, as the program's handler does (RemoveArmedFile):
// the hidden file beside an old file, and a new file. A file size limit
// stops the export in its write; its signal stands in for any other here.
TEST_F(MsgInfoFiles, SignalDuringAnExportLeavesNoUnfinishedFile) {
    const std::string old = Put("old.txt", "the old text\n");
    for (const std::string& name : {old, Path() + "/new.txt"}) {
        SCOPED_TRACE(name);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            struct sigaction act {};
            act.sa_handler = [](int) {
                RemoveArmedFile();
                ::_exit(3);
            };
            ::sigaction(SIGXFSZ, &act, nullptr);
            rlimit r{};
            ::getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = 1000;
            ::setrlimit(RLIMIT_FSIZE, &r);
            ::_exit(WriteExportFile(name, std::string(3000, 'y')) == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
        EXPECT_EQ(ReadFileBytes(old), "the old text\n");
        EXPECT_EQ(Entries(Path()), std::vector<std::string>{"old.txt"});
    }
}

// What is not a regular file at the chosen name is neither written nor
// opened: a symbolic link (dangling or not) planted by someone who may write
// the directory, a FIFO with a reader waiting, a directory. A hard link is a
// regular file: its name gets the export, the file it shares stays as it was
// (opened, to learn whether this user may write it, but not written).
TEST_F(MsgInfoFiles, ExportRefusesWhatIsNotAPlainFileWithoutOpeningIt) {
    const std::string f = Path() + "/msg00013.txt";
    const std::string victim = Put("victim", "precious");
    struct Case {
        const char* What;
        std::function<void()> Plant;
        int Want;
        std::string Watched; // the file that must not be opened for writing, if any
    };
    std::vector<Case> cases = {
        {"symbolic link to a file", [&] { ::symlink(victim.c_str(), f.c_str()); }, ExportSymlink,
         victim},
        {"dangling symbolic link", [&] { ::symlink((Path() + "/nowhere").c_str(), f.c_str()); },
         ExportSymlink, victim},
        {"FIFO", [&] { ::mkfifo(f.c_str(), 0600); }, EINVAL, f},
        {"directory", [&] { ::mkdir(f.c_str(), 0700); }, EISDIR, f},
        {"hard link to a file", [&] { ::link(victim.c_str(), f.c_str()); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        c.Plant();
        TFileDesc reader; // a FIFO's reader, so that a write would not fail
        struct stat st {};
        if (::lstat(f.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            ASSERT_TRUE(reader.Open(f, O_RDONLY | O_NONBLOCK));
        }
        std::optional<WriteOpenWatch> watch;
        if (!c.Watched.empty()) watch.emplace(c.Watched);
        EXPECT_EQ(WriteExportFile(f, "export\n"), c.Want);
        if (watch) {
            EXPECT_FALSE(watch->Seen());
        }
        EXPECT_EQ(ReadFileBytes(victim), "precious");
        EXPECT_FALSE(PathExists(Path() + "/nowhere"));
        if (reader.IsOpen()) {
            char got[16];
            EXPECT_LE(::read(reader.Fd(), got, sizeof got), 0);
        }
        if (c.Want == 0) {
            EXPECT_EQ(ReadFileBytes(f), "export\n");
        }
        std::filesystem::remove_all(f);
    }
}

// The writer's two ways on names where their guards matter: the create takes
// no name at which anything stands (a file, a link, dangling or not), and the
// rewrite in place follows no link. What stands there, and what a link leads
// to, stay as they were.
TEST_F(MsgInfoFiles, CreateTakesNoNameInUseAndRewriteInPlaceFollowsNoLink) {
    const std::string f = Path() + "/msg.txt";
    const std::string victim = Put("victim", "precious");
    const std::string nowhere = Path() + "/nowhere";
    const auto toVictim = [&] { ::symlink(victim.c_str(), f.c_str()); };
    const auto dangling = [&] { ::symlink(nowhere.c_str(), f.c_str()); };
    const auto plain = [&] { WriteFileBytes(f, "the old text\n"); };
    struct Case {
        const char* What;
        std::function<void()> Plant;
        bool InPlace;
        int Want;
    };
    const Case cases[] = {
        {"create on a file", plain, false, EEXIST},
        {"create on a link to a file", toVictim, false, EEXIST},
        {"create on a dangling link", dangling, false, EEXIST},
        {"in place on a link to a file", toVictim, true, ExportSymlink},
        {"in place on a dangling link", dangling, true, ExportSymlink},
        {"in place on a file", plain, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        c.Plant();
        struct stat was {};
        ASSERT_EQ(::lstat(f.c_str(), &was), 0);
        EXPECT_EQ(c.InPlace ? RewriteExportInPlace(f, "export\n") : CreateExportFile(f, "export\n"),
                  c.Want);
        EXPECT_EQ(ReadFileBytes(victim), "precious");
        EXPECT_FALSE(PathExists(nowhere));
        struct stat now {};
        ASSERT_EQ(::lstat(f.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        if (S_ISREG(now.st_mode)) {
            EXPECT_EQ(ReadFileBytes(f), c.Want == 0 ? "export\n" : "the old text\n");
        }
        ASSERT_EQ(::unlink(f.c_str()), 0);
    }
}

// Whatever name leads to a file of the open base, an export neither writes it
// nor empties it: the chooser's check and the writer's own check on the file
// it opened (which also holds when the name changed after the chooser).
TEST_F(MsgInfoFiles, ExportNeverReplacesAFileOfTheOpenBase) {
    ASSERT_EQ(::mkdir((Path() + "/d").c_str(), 0755), 0);
    const std::string base = Path() + "/d/base";
    JamFixture fix;
    fix.AddSimple("Joe", "All", "Hi", "some text\r");
    fix.Lr = LastBytes(1, 2, 3, 4);
    fix.Write(base);
    const BaseFiles before = ReadBaseFiles(base);
    TJamBase b;
    b.BasePath = base;
    ASSERT_TRUE(b.Open());
    const TBaseFileIds keep = BaseFileIds(b);
    ASSERT_EQ(::link((base + ".jdt").c_str(), (Path() + "/hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink((base + ".jhr").c_str(), (Path() + "/sym.txt").c_str()), 0);
    ASSERT_EQ(::symlink((Path() + "/nowhere").c_str(), (Path() + "/dangling.txt").c_str()), 0);
    Put("other.txt", "old");
    struct Case {
        std::string Name;
        int Want;
    };
    const Case cases[] = {
        {base + ".jdt", ExportRefused},
        {base + ".jhr", ExportRefused},
        {Path() + "/d/../d/./base.jdx", ExportRefused},
        {Path() + "//d//base.jlr", ExportRefused}, // opened only for each lookup
        {Path() + "/hard.txt", ExportRefused},
        {Path() + "/sym.txt", ExportRefused},
        {"d/base.jdt", ExportRefused}, // relative to the current directory
        {Path() + "/other.txt", 0},
        {Path() + "/new.txt", 0},
        {Path() + "/dangling.txt", ExportSymlink}, // a link, but to no file of the base
    };
    CwdGuard cwd;
    ASSERT_EQ(::chdir(Path().c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BaseFileRefusal(keep, c.Name), c.Want == ExportRefused ? BaseFileText : "");
        EXPECT_EQ(WriteExportFile(c.Name, "export\n", keep), c.Want);
        if (c.Want == 0) {
            EXPECT_EQ(ReadFileBytes(c.Name), "export\n");
        }
    }
    EXPECT_EQ(ReadBaseFiles(base), before);
    EXPECT_LE(std::string(BaseFileText).size(), 76u); // fits the message box
}

// A file of the base that does not exist yet (a .jlr no tosser made) is
// refused by its name, however it is spelt, and no export makes it.
TEST_F(MsgInfoFiles, ExportNeverCreatesAMissingFileOfTheOpenBase) {
    ASSERT_EQ(::mkdir((Path() + "/d").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((Path() + "/d").c_str(), (Path() + "/via").c_str()), 0);
    JamFixture fix;
    fix.AddSimple("Joe", "All", "Hi", "some text\r");
    fix.Write(Path() + "/d/base");
    CwdGuard cwd;
    ASSERT_EQ(::chdir(Path().c_str()), 0);
    TJamBase b;
    b.BasePath = "d/base";
    ASSERT_TRUE(b.Open());
    const TBaseFileIds keep = BaseFileIds(b);
    const std::string jlr = Path() + "/d/base.jlr";
    for (const std::string& name :
         {jlr, std::string("d/base.jlr"), std::string("./d/../d//base.jlr"),
          Path() + "/via/base.jlr", std::string("via/base.jlr")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(BaseFileRefusal(keep, name), BaseFileText);
        EXPECT_EQ(WriteExportFile(name, "export\n", keep), ExportRefused);
        EXPECT_FALSE(PathExists(jlr));
    }
    EXPECT_EQ(BaseFileRefusal(keep, "d/base.jlr.txt"), "");
    EXPECT_EQ(WriteExportFile("d/base.jlr.txt", "export\n", keep), 0);
}

TEST_F(MsgInfoFiles, TempFileIsCreatedPrivateAndReplacedWhole) {
    std::string f = Path() + "/quorvex.tmp";
    EXPECT_EQ(WriteTempFile(f, std::string(4000, 'a'), Me), 0);
    EXPECT_EQ(WriteTempFile(f, "short\n", Me), 0);
    EXPECT_EQ(ReadFileBytes(f), "short\n");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(MsgInfoTempFile, FixedNameServesOnlyWhenAbsentOrAPlainFileOfOnesOwn) {
    struct Case {
        const char* What;
        TTempNameState State;
        int Want;
    };
    const uint32_t me = 1000;
    const Case cases[] = {
        {"nothing there", {false, 0, 0, 0}, 0},
        {"own regular file", {true, S_IFREG | 0600, 1, me}, 0},
        {"own file any mode", {true, S_IFREG | 0644, 1, me}, 0},
        {"another user's file", {true, S_IFREG | 0666, 1, 0}, EPERM},
        {"own symbolic link", {true, S_IFLNK | 0777, 1, me}, ELOOP},
        {"own hard link", {true, S_IFREG | 0600, 2, me}, EMLINK},
        {"own directory", {true, S_IFDIR | 0700, 2, me}, EISDIR},
        {"own FIFO", {true, S_IFIFO | 0600, 1, me}, EINVAL},
        {"own device", {true, S_IFCHR | 0600, 1, me}, EINVAL},
    };
    for (const Case& c : cases) EXPECT_EQ(TempNameRefusal(c.State, me), c.Want) << c.What;
}

TEST_F(MsgInfoFiles, TempFileRefusesWhatIsNotItsOwnPlainFileWithoutOpeningIt) {
    std::string f = Path() + "/quorvex.tmp";
    std::string victim = Put("victim", "precious");
    struct Case {
        const char* What;
        std::function<void()> Plant;
        int Err;
        uint32_t Uid;
        std::string Watched; // the file that must not be opened for writing
    };
    const uint32_t me = Me;
    std::vector<Case> cases = {
        {"symbolic link to a file", [&] { ::symlink(victim.c_str(), f.c_str()); }, ELOOP, me,
         victim},
        {"dangling symbolic link", [&] { ::symlink((Path() + "/nowhere").c_str(), f.c_str()); },
         ELOOP, me, victim},
        {"directory", [&] { ::mkdir(f.c_str(), 0700); }, EISDIR, me, f},
        {"hard link to a file", [&] { ::link(victim.c_str(), f.c_str()); }, EMLINK, me, victim},
        {"FIFO", [&] { ::mkfifo(f.c_str(), 0600); }, EINVAL, me, f},
        // Writable by all, but another user's all the same.
        {"another user's file",
         [&] {
             Put("quorvex.tmp", "precious");
             ::chmod(f.c_str(), 0666);
         },
         EPERM, me + 1, f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        c.Plant();
        WriteOpenWatch watch(c.Watched);
        EXPECT_EQ(WriteTempFile(f, "message text\n", c.Uid), c.Err);
        EXPECT_FALSE(watch.Seen());
        EXPECT_EQ(ReadFileBytes(victim), "precious");
        EXPECT_FALSE(PathExists(Path() + "/nowhere"));
        struct stat st {};
        if (::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            EXPECT_EQ(ReadFileBytes(f), "precious");
        }
        std::filesystem::remove_all(f);
    }
}

TEST_F(MsgInfoFiles, TempFileThatCannotBeWrittenWholeIsLeftEmpty) {
    std::string f = Put("quorvex.tmp", "old text");
    {
        FileSizeLimit limit(1000);
        EXPECT_EQ(WriteTempFile(f, std::string(3000, 'y'), Me), EFBIG);
    }
    EXPECT_EQ(ReadFileBytes(f), "");
}

TEST_F(MsgInfoFiles, PrivateTempFileIsNewAndOwnEachTime) {
    std::string a, b;
    ASSERT_EQ(WritePrivateTempFile(Path(), "first\n", a), 0);
    ASSERT_EQ(WritePrivateTempFile(Path() + "/", "second\n", b), 0);
    EXPECT_NE(a, b);
    for (const auto& [name, text] : {std::pair{a, "first\n"}, std::pair{b, "second\n"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind(Path() + "/quorvex-", 0), 0u);
        EXPECT_EQ(name.size(), Path().size() + 1 + 8 + 6);
        EXPECT_EQ(ReadFileBytes(name), text);
        struct stat st {};
        ASSERT_EQ(::lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    std::string c = "unchanged";
    EXPECT_EQ(WritePrivateTempFile(Path() + "/missing", "text\n", c), ENOENT);
    EXPECT_EQ(c, "");
    {
        FileSizeLimit limit(1000); // nothing half written is left behind
        EXPECT_EQ(WritePrivateTempFile(Path(), std::string(3000, 'y'), c), EFBIG);
    }
    EXPECT_EQ(c, "");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(Path())) files += e.exists();
    EXPECT_EQ(files, 2u);
}

TEST_F(MsgInfoFiles, PrivateTempDirIsTmpDirOnlyWhenUsable) {
    Put("plain", "x");
    ASSERT_EQ(::mkdir((Path() + "/sub").c_str(), 0700), 0);
    struct Case {
        std::optional<std::string> TmpDir;
        std::string Want;
    };
    const Case cases[] = {
        {std::nullopt, "/tmp"},
        {"", "/tmp"},
        {"relative/dir", "/tmp"},
        {Path() + "/missing", "/tmp"},
        {Path() + "/plain", "/tmp"},
        {Path() + "/sub", Path() + "/sub"},
        {Path() + "/sub//", Path() + "/sub"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrivateTempDir(c.TmpDir ? c.TmpDir->c_str() : nullptr), c.Want)
            << c.TmpDir.value_or("(unset)");
}

// ---------------------------------------------------------------------------
// The help screen.

// "H" shows help.ans in the viewer, whose first page holds 24 lines: all of
// the help must fit on it, so that it reads 100% and its last line, how to
// leave, is seen without scrolling.
// The help file's lines as the viewer shows them.
std::vector<std::string> HelpLines() {
    const std::string name =
        (std::filesystem::path(__FILE__).parent_path() / "../../app/help.ans").string();
    const std::string bytes = ReadFileBytes(name);
    EXPECT_FALSE(bytes.empty()) << name;
    auto image = std::make_unique<TMsgBaseAnsi>(0, 0);
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
        if (image->Feed(bytes.data() + at, static_cast<uint16_t>(n))) break;
    }
    std::vector<std::string> lines;
    for (uint16_t y = 1; y <= image->Lines; ++y) lines.push_back(image->LineText(y));
    return lines;
}

TEST(MsgInfoHelp, HelpFitsTheFirstPageAndEndsWithHowToLeave) {
    const std::vector<std::string> lines = HelpLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 24u);
    std::string last = lines.back();
    last.erase(last.find_last_not_of(std::string(" \0", 2)) + 1);
    EXPECT_EQ(last, "  Esc leaves this screen.");
}

// The letters a part of the help explains ("D deleted  P PGP block ..."):
// each capital standing alone right before a word, from Title up to Next (or
// the end of the help).
std::string HelpLetters(const std::string& Help, const std::string& Title,
                        const std::string& Next) {
    const std::size_t from = Help.find(Title);
    if (from == std::string::npos) return "";
    const std::size_t to = Next.empty() ? Help.size() : Help.find(Next, from);
    const std::string part = " " + Help.substr(from + Title.size(), to - from - Title.size());
    std::string letters;
    for (std::size_t i = 1; i + 2 < part.size(); ++i)
        if (part[i] >= 'A' && part[i] <= 'Z' && part[i - 1] == ' ' && part[i + 1] == ' ' &&
            part[i + 2] != ' ')
            letters += part[i];
    return letters;
}

// The help names the flags a row and a search hit really show, in the order
// they show them: a deleted message with every kind of content, and a search
// that finds its text in all four places.
TEST_F(JamBaseTest, HelpNamesTheFlagLettersTheListShows) {
    JamFixture f;
    f.AddSimple("abc", "abc", "abc",
                "abc -----BEGIN PGP MESSAGE----- begin 644 x 2:5/1 begin-base64 644 y "
                "ftp://a@b.cd\r",
                MSG_DELETED);
    ASSERT_TRUE(WriteAndOpen(f));
    const std::vector<TListRow> rows = PageRows(B, 1);
    ASSERT_EQ(rows.size(), 1u);
    TSearcher s("abc", false);
    const TSearchResult hits = SearchRows(B, s);
    ASSERT_EQ(hits.Rows.size(), 1u);

    std::string help;
    for (const std::string& line : HelpLines()) help += line + "\n";
    EXPECT_EQ(HelpLetters(help, "Flags of a row:", "Flags of a search hit:"),
              rows[0].Text.substr(69));
    EXPECT_EQ(HelpLetters(help, "Flags of a search hit:", ""), hits.Rows[0].Text.substr(69));
}

} // namespace
