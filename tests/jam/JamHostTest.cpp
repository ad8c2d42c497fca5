// Bases on a shared host: files another program renamed over the open ones,
// a base this user may only read, FIFOs where the base's files belong, a
// base on a read-only file system, new files on another file system, and
// symbolic links that other users put where the base's files belong.

#include "jam/JamBase.h"
#include "support/FileDesc.h"
#include "tests/common/JamFixture.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs Fn in a child process and returns its result; -1 when the child was
// still running after a minute and had to be killed: an open that blocks
// would otherwise hang the whole test run.
int InBoundedChild(const std::function<int()>& Fn) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(Fn());
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

JamFixture ThreeMessages() {
    JamFixture f(BaseHdrFields{.ActiveMsgs = 3});
    f.AddSimple("a", "b", "one", "first text\r");
    f.AddSimple("c", "d", "two", "second\r");
    f.AddSimple("e", "f", "three", "third text\r");
    return f;
}

// A packer writes a new base beside the open one and renames its files over
// the names; the open descriptors still reach the old, unlinked files.
struct ReplacedTest : JamBaseTest {
    JamFixture Fresh;
    void SetUp() override {
        ASSERT_TRUE(WriteAndOpen(ThreeMessages()));
        Fresh = JamFixture(BaseHdrFields{.ModCounter = 50, .ActiveMsgs = 1});
        Fresh.AddSimple("new", "base", "packed", "the only text\r");
        Fresh.Write(Dir / "fresh");
    }
    void RenameOver(const char* Ext) {
        ASSERT_EQ(::rename((Dir / "fresh").append(Ext).c_str(), (Base + Ext).c_str()), 0);
    }
};

TEST_F(ReplacedTest, AChangeIsRefusedAndTheNewBaseIsTakenOnReopen) {
    EXPECT_FALSE(B.Replaced());
    for (const char* ext : {".jhr", ".jdx", ".jdt"}) RenameOver(ext);
    EXPECT_TRUE(B.Replaced());
    const BaseFiles fresh = ReadBaseFiles(Base);
    for (bool purge : {false, true}) {
        EXPECT_FALSE(B.DeleteMsg(1, purge));
        EXPECT_EQ(B.Refusal, TJamRefusal::jrReplaced);
        EXPECT_EQ(ReadBaseFiles(Base), fresh);
    }
    ASSERT_TRUE(B.Reopen());
    EXPECT_FALSE(B.Replaced());
    EXPECT_EQ(B.TotalMsgs, 1);
    EXPECT_EQ(B.BaseHdr.ModCounter, 50);
    ASSERT_TRUE(B.ReadMessage(1));
    EXPECT_EQ(B.MsgSubj, "packed");
    ASSERT_TRUE(B.DeleteMsg(1, false)); // the change now lands in the files at the names
    ASSERT_TRUE(B.ReadHeader(1));
    EXPECT_TRUE(B.IsDeleted());
    EXPECT_EQ(GetLe32(ReadFileBytes(Base + ".jhr"), 12), 0); // ActiveMsgs
}

// A packer between its renames: the names hold a mix of its files and the
// open ones, whose headers point into the other text. One name moved is enough
// to refuse every change, and no mix is taken as a base: the open files stay,
// each header read with its own text, until all three names have moved on.
TEST_F(ReplacedTest, AMixOfOldAndNewFilesIsNoBaseToTake) {
    const std::vector<std::vector<const char*>> mixes = {
        {".jhr"}, {".jdx"}, {".jdt"}, {".jhr", ".jdx"}, {".jhr", ".jdt"}, {".jdx", ".jdt"}};
    for (const auto& moved : mixes) {
        SCOPED_TRACE(testing::PrintToString(moved));
        ASSERT_TRUE(WriteAndOpen(ThreeMessages()));
        Fresh.Write(Dir / "fresh");
        for (const char* ext : moved) RenameOver(ext);
        const BaseFiles named = ReadBaseFiles(Base);
        EXPECT_TRUE(B.Replaced());
        EXPECT_FALSE(B.Reopen());
        EXPECT_EQ(B.TotalMsgs, 3);
        EXPECT_EQ(B.BaseHdr.ModCounter, 7);
        ASSERT_TRUE(B.ReadMessage(2));
        EXPECT_EQ(B.MsgSubj, "two");
        EXPECT_EQ(B.MsgText.Count() == 1 ? B.MsgText.Get(0) : "", "second");
        for (bool purge : {false, true}) {
            EXPECT_FALSE(B.DeleteMsg(2, purge));
            EXPECT_EQ(B.Refusal, TJamRefusal::jrReplaced);
        }
        EXPECT_EQ(ReadBaseFiles(Base), named);
    }
}

// The new files must open as a base: a header file without the signature is
// none, and the open base reads on.
TEST_F(ReplacedTest, ANewHeaderWithoutTheSignatureIsNotTaken) {
    WriteFileBytes(Dir / "fresh.jhr", "JAX" + ReadFileBytes(Dir / "fresh.jhr").substr(3));
    for (const char* ext : {".jhr", ".jdx", ".jdt"}) RenameOver(ext);
    EXPECT_FALSE(B.Reopen());
    EXPECT_EQ(B.TotalMsgs, 3);
    ASSERT_TRUE(B.ReadMessage(3));
    EXPECT_EQ(B.MsgSubj, "three");
    EXPECT_EQ(B.MsgText.Count() == 1 ? B.MsgText.Get(0) : "", "third text");
}

// Whether the base may be written is a matter of the files taken: a base
// taken anew is read-only, or writable, as its own files are, whatever the
// old ones were. As root, files are opened as user 65534 (setfsuid).
TEST_F(ReplacedTest, ReadOnlyFollowsTheFilesTakenAnew) {
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0777), 0);
    const mode_t shut = ::geteuid() == 0 ? 0644 : 0444;
    auto setModes = [](const std::string& Path, mode_t Mode) {
        for (const char* ext : {".jhr", ".jdx", ".jdt"})
            ASSERT_EQ(::chmod((Path + ext).c_str(), Mode), 0);
    };
    for (bool oldShut : {true, false}) {
        SCOPED_TRACE(oldShut ? "read-only to writable" : "writable to read-only");
        ThreeMessages().Write(Base);
        setModes(Base, oldShut ? shut : 0666);
        Fresh.Write(Dir / "fresh");
        setModes(Dir / "fresh", oldShut ? 0666 : shut);
        const FileAccessAsOtherUser other;
        {
            TFileStream probe;
            if (probe.Open(oldShut ? Base + ".jhr" : Dir / "fresh.jhr", fmOpenReadWrite))
                GTEST_SKIP() << "file modes refuse nothing here";
        }
        B.BasePath = Base;
        ASSERT_TRUE(B.Open());
        EXPECT_EQ(B.ReadOnly, oldShut);
        for (const char* ext : {".jhr", ".jdx", ".jdt"}) RenameOver(ext);
        ASSERT_TRUE(B.Reopen());
        EXPECT_EQ(B.ReadOnly, !oldShut);
        EXPECT_EQ(B.DeleteMsg(1, false), oldShut);
        EXPECT_EQ(B.Refusal, oldShut ? TJamRefusal::jrNone : TJamRefusal::jrReadOnly);
    }
}

// A name that is gone (a packer between its renames) is no base to take: the
// open files stay and still read, and changes stay refused.
TEST_F(ReplacedTest, AMissingNameKeepsTheOpenBase) {
    ASSERT_EQ(::unlink((Base + ".jdx").c_str()), 0);
    EXPECT_TRUE(B.Replaced());
    EXPECT_FALSE(B.Reopen());
    EXPECT_EQ(B.TotalMsgs, 3);
    ASSERT_TRUE(B.ReadMessage(2));
    EXPECT_EQ(B.MsgSubj, "two");
    EXPECT_FALSE(B.DeleteMsg(2, false));
    EXPECT_EQ(B.Refusal, TJamRefusal::jrReplaced);
}

// The tosser's base, mode 644: another user reads it, and a deletion is
// refused before anything is written. As root, whom modes refuse nothing,
// the files are opened as user 65534 (setfsuid, this thread only).
TEST_F(JamBaseTest, ABaseThisUserMayOnlyReadOpensForReading) {
    const JamFixture f = ThreeMessages();
    f.Write(Base);
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
    // As another user the tosser's mode 644 refuses writing; as the owner,
    // only a mode without the write bit does.
    const mode_t mode = ::geteuid() == 0 ? 0644 : 0444;
    for (const char* ext : {".jhr", ".jdx", ".jdt"})
        ASSERT_EQ(::chmod((Base + ext).c_str(), mode), 0);
    const BaseFiles before = ReadBaseFiles(Base);
    const FileAccessAsOtherUser other;
    {
        TFileStream probe;
        if (probe.Open(Base + ".jhr", fmOpenReadWrite))
            GTEST_SKIP() << "file access as another user is not possible here";
    }
    B.BasePath = Base;
    ASSERT_TRUE(B.Open());
    EXPECT_TRUE(B.ReadOnly);
    EXPECT_EQ(B.TotalMsgs, 3);
    ASSERT_TRUE(B.ReadMessage(3));
    EXPECT_EQ(B.MsgSubj, "three");
    ASSERT_EQ(B.MsgText.Count(), 1);
    EXPECT_EQ(B.MsgText.Get(0), "third text");
    for (bool purge : {false, true}) {
        EXPECT_FALSE(B.DeleteMsg(3, purge));
        EXPECT_EQ(B.Refusal, TJamRefusal::jrReadOnly);
    }
    EXPECT_EQ(ReadBaseFiles(Base), before);
}

// Anyone who may write the directory can put a FIFO where a base file
// belongs. Nothing blocks on it: the base does not open (with the usual
// message), and a last-read lookup or update finds nothing.
TEST_F(JamBaseTest, AFifoInPlaceOfAFileIsRefusedWithoutBlocking) {
    for (const char* ext : {".jhr", ".jdx", ".jdt"}) {
        SCOPED_TRACE(ext);
        ThreeMessages().Write(Base);
        ASSERT_EQ(::unlink((Base + ext).c_str()), 0);
        ASSERT_EQ(::mkfifo((Base + ext).c_str(), 0666), 0);
        const int rc = InBoundedChild([&] {
            TJamBase b;
            b.BasePath = Base;
            bool opened = true;
            const std::string out = CaptureStdout([&] { opened = b.Open(); });
            return !opened && out == "\nError on Init\n" ? 0 : 1;
        });
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(::unlink((Base + ext).c_str()), 0);
    }
    ThreeMessages().Write(Base);
    ASSERT_EQ(::mkfifo((Base + ".jlr").c_str(), 0666), 0);
    const int rc = InBoundedChild([&] {
        TJamBase b;
        b.BasePath = Base;
        if (!b.Open()) return 1;
        JamLastType rec;
        const bool none = !b.FindLastRead(0x1234, rec) && b.HighReadById(1) == -1 &&
                          b.HighReadByCrc(1) == -1 && !b.SetLastRead(1, 2);
        b.ClearLastRead(1);
        return none ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
    struct stat st {};
    ASSERT_EQ(::lstat((Base + ".jlr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ---------------------------------------------------------------- links of other users

// In a mail area every user may write, another user can put symbolic links
// to files of this user's where a base's files belong. Such a base opens and
// reads, but for reading only, so that no change is written through the
// link; the user's own links and root's are followed for writing as before.
// Another user's link can be made only as root (lchown to 65534), to whom
// such a link is as foreign as to anybody.
struct LinkTest : JamBaseTest {
    static constexpr uid_t Other = 65534;
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "another user's link can be made only as root";
    }
    // A link at At to Target, owned by Owner.
    static void Link(const std::string& Target, const std::string& At, uid_t Owner) {
        ASSERT_EQ(::symlink(Target.c_str(), At.c_str()), 0) << At;
        ASSERT_EQ(::lchown(At.c_str(), Owner, -1), 0) << At;
    }
};

TEST_F(LinkTest, AnotherUsersLinkOpensTheBaseForReadingOnly) {
    const uid_t self = ::geteuid();
    struct Case {
        const char* Name;
        const char* Ext;          // the file reached through links ("" for none)
        std::vector<uid_t> Chain; // owners of the links from the name on
        const char* DirLinkOwner; // "self", "other" or nullptr: the directory is a link
        bool ReadOnly;
    };
    const Case cases[] = {
        {"plain files", "", {}, nullptr, false},
        {"the user's own link", ".jdt", {self}, nullptr, false},
        {"another user's link as the text file", ".jdt", {Other}, nullptr, true},
        {"another user's link as the header file", ".jhr", {Other}, nullptr, true},
        {"another user's link inside a chain", ".jdt", {self, Other}, nullptr, true},
        {"a chain from another user's link", ".jdx", {Other, self}, nullptr, true},
        {"the user's own link as the directory", "", {}, "self", false},
        {"another user's link as the directory", "", {}, "other", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string real = Dir / ("real" + std::to_string(++n));
        ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
        ThreeMessages().Write(real + "/victim");
        std::string dir = real;
        if (c.DirLinkOwner) {
            dir = Dir / ("area" + std::to_string(n));
            Link(real, dir, std::string(c.DirLinkOwner) == "self" ? self : Other);
        }
        for (const char* ext : {".jhr", ".jdx", ".jdt"}) {
            if (std::string(ext) != c.Ext) {
                ASSERT_EQ(
                    ::rename((real + "/victim" + ext).c_str(), (real + "/base" + ext).c_str()), 0);
                continue;
            }
            // base -> hop1 -> ... -> victim, each link owned as the chain says.
            for (std::size_t i = 0; i < c.Chain.size(); ++i) {
                const std::string at = real + (i == 0 ? "/base" : "/hop" + std::to_string(i)) + ext;
                const std::string to = i + 1 < c.Chain.size() ? "hop" + std::to_string(i + 1) + ext
                                                              : "victim" + std::string(ext);
                Link(to, at, c.Chain[i]);
            }
        }
        const BaseFiles before = ReadBaseFiles(dir + "/base");
        TJamBase b;
        b.BasePath = dir + "/base";
        ASSERT_TRUE(b.Open());
        EXPECT_EQ(b.ReadOnly, c.ReadOnly);
        ASSERT_TRUE(b.ReadMessage(2));
        EXPECT_EQ(b.MsgSubj, "two");
        EXPECT_EQ(b.DeleteMsg(2, true), !c.ReadOnly);
        if (!c.ReadOnly) continue;
        EXPECT_EQ(b.Refusal, TJamRefusal::jrReadOnly);
        EXPECT_EQ(ReadBaseFiles(dir + "/base"), before);
    }
}

// Another user renames new files over the names of the open base, one of
// them a link to a file of this user's: the base taken anew is read-only.
TEST_F(LinkTest, FilesTakenAnewThroughAnotherUsersLinkAreReadOnly) {
    ASSERT_TRUE(WriteAndOpen(ThreeMessages()));
    ThreeMessages().Write(Dir / "fresh");
    const std::string victim = Dir / "victim.txt";
    ASSERT_EQ(::rename((Dir / "fresh.jdt").c_str(), victim.c_str()), 0);
    Link(victim, Dir / "fresh.jdt", Other);
    const std::string kept = ReadFileBytes(victim);
    for (const char* ext : {".jhr", ".jdx", ".jdt"})
        ASSERT_EQ(::rename((Dir / "fresh" + ext).c_str(), (Base + ext).c_str()), 0);
    ASSERT_TRUE(B.Reopen());
    EXPECT_TRUE(B.ReadOnly);
    EXPECT_FALSE(B.DeleteMsg(1, true));
    EXPECT_EQ(B.Refusal, TJamRefusal::jrReadOnly);
    EXPECT_EQ(ReadFileBytes(victim), kept);
}

// The last-read file is written through no link of another user's either;
// through the user's own link it is, as before.
TEST_F(LinkTest, LastReadIsNotWrittenThroughAnotherUsersLink) {
    ThreeMessages().Write(Base);
    B.BasePath = Base;
    const std::string victim = Dir / "victim.jlr";
    const std::string records = LastBytes(1, 1, 5, 5) + LastBytes(2, 2, 6, 6);
    for (uid_t owner : {Other, ::geteuid()}) {
        SCOPED_TRACE(owner);
        WriteFileBytes(victim, records);
        ::unlink((Base + ".jlr").c_str());
        Link(victim, Base + ".jlr", owner);
        const bool trusted = owner != Other;
        EXPECT_EQ(B.SetLastRead(1, 9), trusted);
        EXPECT_EQ(B.SetLastRead(7, 9), trusted);
        B.ClearLastRead(2);
        EXPECT_EQ(ReadFileBytes(victim),
                  trusted ? LastBytes(1, 1, 9, 9) + LastBytes(-1, -1, 6, 6) + LastBytes(7, 7, 9, 9)
                          : records);
        EXPECT_EQ(B.HighReadById(1), trusted ? 9 : 5); // reading goes through any link
    }
}

// For a user other than root, links of that user and of root are trusted,
// and a third user's are not. A child that has become user 65534 opens three
// bases whose text file is a link owned by 65534, by root and by 65533.
TEST_F(LinkTest, ForAnotherUserItsOwnAndRootsLinksStayWritable) {
    ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
    const uid_t owners[] = {Other, 0, Other - 1};
    for (int i = 0; i < 3; ++i) {
        const std::string base = Dir / ("b" + std::to_string(i));
        ThreeMessages().Write(base);
        ASSERT_EQ(::rename((base + ".jdt").c_str(), (base + ".real").c_str()), 0);
        Link(base + ".real", base + ".jdt", owners[i]);
        for (const char* ext : {".jhr", ".jdx", ".real"})
            ASSERT_EQ(::chown((base + ext).c_str(), Other, Other), 0);
    }
    const int rc = InBoundedChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Other, Other, Other) != 0 ||
            ::setresuid(Other, Other, Other) != 0)
            return 100;
        int readOnly = 0;
        for (int i = 0; i < 3; ++i) {
            TJamBase b;
            b.BasePath = Dir / ("b" + std::to_string(i));
            if (!b.Open()) return 101;
            if (b.ReadOnly) readOnly |= 1 << i;
            if (b.DeleteMsg(1, true) == b.ReadOnly) return 102;
        }
        return readOnly;
    });
    if (rc == 100) GTEST_SKIP() << "cannot become user 65534 here";
    EXPECT_EQ(rc, 4); // only the third user's link
    EXPECT_EQ(ReadFileBytes(Dir / "b0.real").substr(0, 11), std::string(11, '\x51'));
    EXPECT_EQ(ReadFileBytes(Dir / "b2.real"), ThreeMessages().Txt);
}

// What DeleteMsg(MsgNo) answers without and with purging.
std::string DeleteAnswers(TJamBase& B, int32_t MsgNo) {
    std::string r;
    for (bool purge : {false, true}) {
        r += purge ? ", purge " : "delete ";
        r += B.DeleteMsg(MsgNo, purge) ? "done" : "refused " + std::to_string(int(B.Refusal));
    }
    return r;
}
std::string BothRefused(TJamRefusal R) {
    const std::string why = std::to_string(int(R));
    return "delete refused " + why + ", purge refused " + why;
}

// A base on a file system mounted read-only (a snapshot, a share exported
// so): writing is refused with EROFS rather than EACCES, and the base still
// opens for reading.
TEST_F(JamBaseTest, ABaseOnAReadOnlyFileSystemOpensForReading) {
    ThreeMessages().Write(Base);
    const BaseFiles before = ReadBaseFiles(Base);
    const std::optional<std::string> seen = WithOwnMounts([&]() -> std::string {
        const char* dir = Dir.Path().c_str();
        if (::mount(dir, dir, nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, dir, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return "skip: no read-only bind mount here";
        TFileDesc probe;
        if (probe.Open(Base + ".jhr", O_RDWR) || errno != EROFS)
            return "skip: the read-only mount does not refuse writing with EROFS";
        TJamBase b;
        b.BasePath = Base;
        bool opened = false;
        CaptureStdout([&] { opened = b.Open(); });
        if (!opened) return "not opened";
        std::string r = b.ReadOnly ? "read-only, " : "writable, ";
        r += std::to_string(b.TotalMsgs) + " messages, ";
        if (b.ReadMessage(3) && b.MsgText.Count() == 1)
            r += "'" + b.MsgSubj + "': '" + b.MsgText.Get(0) + "', ";
        return r + DeleteAnswers(b, 3);
    });
    if (!seen) GTEST_SKIP() << "no mount namespace of its own here";
    if (seen->starts_with("skip: ")) GTEST_SKIP() << seen->substr(6);
    EXPECT_EQ(*seen, "read-only, 3 messages, 'three': 'third text', " +
                         BothRefused(TJamRefusal::jrReadOnly));
    EXPECT_EQ(ReadBaseFiles(Base), before);
}

// New files at the names may carry the very inode numbers of the open ones
// when they lie on another file system (a fresh one mounted over the base's
// directory): only the device tells them apart. Two fresh tmpfs mounts
// number the files written into them alike.
TEST_F(JamBaseTest, AReplacementOnAnotherFileSystemWithTheSameInodesIsFound) {
    const std::string fs = Dir / "fs";
    ASSERT_EQ(::mkdir(fs.c_str(), 0755), 0);
    const std::optional<std::string> seen = WithOwnMounts([&]() -> std::string {
        const std::string base = fs + "/base";
        if (::mount("kv-old", fs.c_str(), "tmpfs", 0, nullptr) != 0)
            return "skip: cannot mount a tmpfs here";
        ThreeMessages().Write(base);
        TJamBase b;
        b.BasePath = base;
        if (!b.Open()) return "the first base does not open";
        const TFileStream* held[] = {b.HdrStream.get(), b.IdxStream.get(), b.TxtStream.get()};
        struct stat64 old[3]{};
        for (int i = 0; i < 3; ++i)
            if (::fstat64(held[i]->Fd(), &old[i]) != 0) return "no status of an open file";
        if (::mount("kv-new", fs.c_str(), "tmpfs", 0, nullptr) != 0)
            return "skip: cannot mount a second tmpfs here";
        ThreeMessages().Write(base); // the same files in the same order
        const char* exts[] = {".jhr", ".jdx", ".jdt"};
        for (int i = 0; i < 3; ++i) {
            struct stat64 now {};
            if (::stat64((base + exts[i]).c_str(), &now) != 0) return "a new file is missing";
            if (now.st_ino != old[i].st_ino)
                return "skip: fresh tmpfs mounts number their files differently here";
            if (now.st_dev == old[i].st_dev) return "both tmpfs mounts have one device";
        }
        return (b.Replaced() ? "replaced, " : "not replaced, ") + DeleteAnswers(b, 1);
    });
    if (!seen) GTEST_SKIP() << "no mount namespace of its own here";
    if (seen->starts_with("skip: ")) GTEST_SKIP() << seen->substr(6);
    EXPECT_EQ(*seen, "replaced, " + BothRefused(TJamRefusal::jrReplaced));
}

} // namespace
