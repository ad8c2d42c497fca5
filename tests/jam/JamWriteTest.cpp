// Deleting, creating, adding and last-read updates, checked byte by byte.

#include "jam/JamBase.h"
#include "tests/common/JamFixture.h"

#include <csignal>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The tests patch expected file bytes with Le32 at a header's start plus one of these offsets; for
// a message header at offset at, its Attribute is bytes at+52 to at+55 and its TxtLen bytes at+64
// to at+67.
constexpr std::size_t TxtLenAt = 64;    // offset of TxtLen in a message header
constexpr std::size_t AttributeAt = 52; // offset of Attribute
constexpr std::size_t ModCounterAt = 8; // offsets in the base header
constexpr std::size_t ActiveMsgsAt = 12;

struct WriteTest : JamBaseTest {
    void OpenFixture(const JamFixture& F) { ASSERT_TRUE(WriteAndOpen(F)); }
    // Three messages; the second is already deleted.
    JamFixture ThreeMessages() {
        // Two active messages out of three, because the second is already deleted; a fresh
        // deletion of a live message is expected to take ModCounter 7 to 8 and ActiveMsgs 2 to 1.
        JamFixture f(BaseHdrFields{.ModCounter = 7, .ActiveMsgs = 2});
        f.AddSimple("a", "b", "one", "first text\r");
        // MSG_LOCAL is set beside MSG_DELETED so a later test can check that deleting again keeps
        // the other bits.
        f.AddSimple("c", "d", "two", "second\r", MSG_DELETED | MSG_LOCAL);
        f.AddSimple("e", "f", "three", "third text here\r");
        return f;
    }
};

// Without a purge, only three header fields change: the Attribute becomes MSG_DELETED, TxtLen
// becomes 0, and the base header gets ModCounter 8 and ActiveMsgs 1. The index and text files stay
// byte for byte as written, and BaseChanged stays false, so the object's own write does not count
// as a change by someone else.
TEST_F(WriteTest, DeleteWithoutPurgeMarksTheHeaderOnly) {
    JamFixture f = ThreeMessages();
    OpenFixture(f);
    ASSERT_TRUE(B.ReadHeader(3));
    // The file offset of message 3's header is taken before deleting, so its fields can be found
    // in the raw bytes.
    int32_t at = B.CurHdrOffset;
    ASSERT_TRUE(B.DeleteMsg(3, false));

    BaseFiles now = ReadBaseFiles(Base);
    std::string want = f.Hdr;
    want.replace(at + AttributeAt, 4, Le32(MSG_DELETED));
    want.replace(at + TxtLenAt, 4, Le32(0));
    want.replace(ModCounterAt, 4, Le32(8));
    want.replace(ActiveMsgsAt, 4, Le32(1));
    EXPECT_EQ(now.Hdr, want);
    EXPECT_EQ(now.Idx, f.Idx);
    EXPECT_EQ(now.Txt, f.Txt);
    EXPECT_EQ(B.TotalMsgs, 3);
    EXPECT_EQ(B.BaseHdr.ModCounter, 8);
    EXPECT_EQ(B.BaseHdr.ActiveMsgs, 1);
    EXPECT_FALSE(B.BaseChanged());
    // With TxtLen now 0, reading the deleted message gives no text lines at all.
    ASSERT_TRUE(B.ReadMessage(3));
    EXPECT_TRUE(B.IsDeleted());
    EXPECT_EQ(B.MsgText.Count(), 0);
}

TEST_F(WriteTest, DeleteWithPurgeFillsTheTextOnly) {
    JamFixture f = ThreeMessages();
    OpenFixture(f);
    ASSERT_TRUE(B.DeleteMsg(1, true));
    std::string want = f.Txt;
    // "first text\r" is 11 bytes at text offset 0. A purge overwrites exactly those bytes with the
    // fill byte, and the other messages' text is left alone.
    want.replace(0, 11, std::string(11, '\x51'));
    EXPECT_EQ(ReadFileBytes(Base + ".jdt"), want);
}

// The message header is written before the purge: when that write fails (a
// file-size limit the header file passes and the text file does not), the
// deletion writes nothing else and undoes what the write got done, so every
// file stays as it was and the message stays live with its text.
TEST_F(WriteTest, AHeaderWriteThatFailsLeavesEveryFileAsItWas) {
    // Where the limit falls: before the header, after its Attribute, inside
    // its TxtLen.
    for (int32_t into : {0, 56, 66}) {
        // The limit falls at the header offset plus 0 (nothing can be written), plus 56 (52 + 4,
        // the whole Attribute fits), or plus 66 (two of TxtLen's four bytes at 64 fit).
        SCOPED_TRACE(into);
        JamFixture f = ThreeMessages();
        OpenFixture(f);
        ASSERT_TRUE(B.ReadHeader(3));
        const BaseFiles before = ReadBaseFiles(Base);
        bool deleted = true;
        {
            // The inner block limits the file-size limit object's lifetime to the DeleteMsg call
            // alone, before the files are read back.
            const FileSizeLimit limit(B.CurHdrOffset + into);
            ASSERT_TRUE(limit.Set);
            deleted = B.DeleteMsg(3, true);
        }
        EXPECT_FALSE(deleted);
        EXPECT_EQ(B.Refusal, TJamRefusal::jrWriteFailed);
        // Every byte of all the base files must match the snapshot taken before the deletion.
        EXPECT_EQ(ReadBaseFiles(Base), before);
        ASSERT_TRUE(B.ReadMessage(3));
        EXPECT_FALSE(B.IsDeleted());
        EXPECT_EQ(B.MsgText.Count(), 1);
    }
}

// A purge write that fails once the header says "deleted" (here the text file
// is held open for reading only) leaves the message deleted: the deletion is
// made, and PurgeFailed says that its text may still be there. The next
// deletion starts with PurgeFailed clear.
TEST_F(WriteTest, APurgeThatFailsLeavesTheMessageDeletedAndSaysSo) {
    JamFixture f = ThreeMessages();
    OpenFixture(f);
    // A read-only stream is swapped in for the text file, so purge writes fail while header writes
    // still succeed; the swap keeps the real stream in readOnly so it can be put back at the
    // second swap.
    auto readOnly = std::make_unique<TFileStream>();
    ASSERT_TRUE(readOnly->Open(Base + ".jdt", fmOpenRead));
    std::swap(B.TxtStream, readOnly);
    ASSERT_TRUE(B.DeleteMsg(1, true));
    EXPECT_EQ(B.Refusal, TJamRefusal::jrNone);
    EXPECT_TRUE(B.PurgeFailed);
    EXPECT_EQ(ReadFileBytes(Base + ".jdt"), f.Txt);
    ASSERT_TRUE(B.ReadHeader(1));
    EXPECT_TRUE(B.IsDeleted());
    // The header part of the deletion holds even though the purge failed: TxtLen is 0, ActiveMsgs
    // went from 2 to 1, and ModCounter went from 7 to 8.
    EXPECT_EQ(B.MsgHdr.TxtLen, 0);
    EXPECT_EQ(B.BaseHdr.ActiveMsgs, 1);
    EXPECT_EQ(B.BaseHdr.ModCounter, 8);

    std::swap(B.TxtStream, readOnly);
    ASSERT_TRUE(B.DeleteMsg(3, true));
    EXPECT_FALSE(B.PurgeFailed);
    // With the real stream back, message 3's text, "third text here\r" (16 bytes), is purged. It
    // starts at 11 + 7 = 18, after "first text\r" and "second\r".
    EXPECT_EQ(ReadFileBytes(Base + ".jdt").substr(18), std::string(16, '\x51'));
}

// A signal that would end the program arrives while a purge writes (a child
// that turns the SIGXFSZ of a write past its file-size limit into SIGTERM):
// the process ends by it only once the deletion is whole, its base header
// (ActiveMsgs, ModCounter) written too, so other programs see the change.
TEST_F(WriteTest, ASignalDuringADeletionEndsTheProcessOnlyOnceItIsWhole) {
    JamFixture f(BaseHdrFields{.ModCounter = 7, .ActiveMsgs = 2});
    // A 256 KiB text makes the purge run well past the 64 KiB limit set in the child process.
    const std::string text(256 * 1024, 't');
    f.AddSimple("a", "b", "long", text);
    f.AddSimple("c", "d", "short", "short text\r");
    OpenFixture(f);
    constexpr int64_t limit = 64 * 1024;
    // The header file must stay under the limit so that only the text purge hits it.
    ASSERT_LT(f.Hdr.size(), std::size_t(limit));
    const pid_t pid = ::fork();
    if (pid == 0) {
        // In the child, SIGXFSZ from a write past the limit raises SIGTERM instead, and SIGTERM
        // gets its default action, which ends the process.
        struct sigaction act {};
        act.sa_handler = [](int) { ::raise(SIGTERM); };
        ::sigaction(SIGXFSZ, &act, nullptr);
        ::signal(SIGTERM, SIG_DFL);
        struct rlimit r {};
        ::getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = limit;
        // Exit code 3 marks a limit that could not be set; the parent then fails on WIFSIGNALED
        // and prints that code.
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(3);
        B.DeleteMsg(1, true);
        ::_exit(0); // never reached: the signal ends the process first
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const BaseFiles now = ReadBaseFiles(Base);
    EXPECT_EQ(GetLe32(now.Hdr, ModCounterAt), 8);
    EXPECT_EQ(GetLe32(now.Hdr, ActiveMsgsAt), 1);
    // The first message's header directly follows the base header, at JamHdrSize.
    EXPECT_EQ(GetLe32(now.Hdr, JamHdrSize + AttributeAt), int32_t(MSG_DELETED));
    EXPECT_EQ(GetLe32(now.Hdr, JamHdrSize + TxtLenAt), 0);
    // Only the first 64 KiB of text could be overwritten with the fill byte; the bytes past the
    // limit keep their old contents.
    EXPECT_EQ(now.Txt, std::string(limit, '\x51') + f.Txt.substr(limit));
}

// Message 2 is already deleted, so ActiveMsgs stays at 2, yet ModCounter still goes from 7 to 8.
TEST_F(WriteTest, DeletingADeletedMessageStillRaisesModCounter) {
    OpenFixture(ThreeMessages());
    ASSERT_TRUE(B.DeleteMsg(2, false));
    EXPECT_EQ(B.BaseHdr.ActiveMsgs, 2);
    EXPECT_EQ(B.BaseHdr.ModCounter, 8);
    ASSERT_TRUE(B.ReadHeader(2));
    EXPECT_EQ(B.MsgHdr.Attribute, MSG_DELETED | MSG_LOCAL); // other bits stay
}

TEST_F(WriteTest, DeleteOfNoMessageChangesNoFile) {
    JamFixture f = ThreeMessages();
    FixMsg none;
    none.HdrOffset = -1;
    f.Add(none);
    OpenFixture(f);
    BaseFiles before = ReadBaseFiles(Base);
    // Cases 0 and -5 are below the range and 5 is past TotalMsgs. Case 4 has an index entry whose
    // header offset is -1.
    for (int32_t n : {0, -5, 5, 4}) {
        EXPECT_FALSE(B.DeleteMsg(n, true)) << n;
        EXPECT_EQ(ReadBaseFiles(Base), before) << n;
    }
}

TEST_F(WriteTest, WriteBaseHdrRaisesTheCounterAndBaseChangedSeesIt) {
    OpenFixture(ThreeMessages());
    EXPECT_FALSE(B.BaseChanged());
    // IncModCounter changes only the in-memory counter, which is enough for BaseChanged to report
    // true.
    B.IncModCounter();
    EXPECT_TRUE(B.BaseChanged());
    EXPECT_EQ(GetLe32(ReadFileBytes(Base + ".jhr"), ModCounterAt), 7); // memory only
    ASSERT_TRUE(B.WriteBaseHdr());
    // WriteBaseHdr raises the counter once more, from 8 to 9, before writing. BaseChanged stays
    // true until ReadBaseHdr takes 9 as the last seen counter.
    EXPECT_EQ(GetLe32(ReadFileBytes(Base + ".jhr"), ModCounterAt), 9);
    EXPECT_TRUE(B.BaseChanged());
    ASSERT_TRUE(B.ReadBaseHdr());
    EXPECT_FALSE(B.BaseChanged());
    EXPECT_EQ(B.LastModCounter, 9);
}

TEST_F(WriteTest, CreateBaseMakesAnEmptyBase) {
    // A directory path given with or without a trailing slash must both put the files at Dir/name.
    for (std::string dir : {Dir.Path(), Dir.Path() + "/"}) {
        std::string name = dir.back() == '/' ? "slash" : "plain";
        ASSERT_EQ(TJamBase::CreateBase(dir, name), JamOk);
        std::string base = Dir / name;
        std::string hdr = ReadFileBytes(base + ".jhr");
        // The base header is 1024 bytes: signature, DateCreated, ModCounter, ActiveMsgs,
        // PasswordCRC -1 at 16, BaseMsgNum 1 at 20, then 1000 zero bytes (24 + 1000).
        ASSERT_EQ(hdr.size(), 1024u);
        EXPECT_EQ(hdr.substr(0, 4), std::string("JAM\0", 4));
        EXPECT_NE(GetLe32(hdr, 4), 0); // DateCreated: now
        EXPECT_EQ(GetLe32(hdr, ModCounterAt), 0);
        EXPECT_EQ(GetLe32(hdr, ActiveMsgsAt), 0);
        EXPECT_EQ(GetLe32(hdr, 16), -1);
        EXPECT_EQ(GetLe32(hdr, 20), 1);
        EXPECT_EQ(hdr.substr(24), std::string(1000, '\0'));
        for (const char* ext : {".jdx", ".jdt", ".jlr"}) {
            EXPECT_TRUE(PathExists(base + ext)) << ext;
            EXPECT_EQ(ReadFileBytes(base + ext), "") << ext;
        }
        TJamBase b;
        b.BasePath = base;
        ASSERT_TRUE(b.Open());
        EXPECT_EQ(b.TotalMsgs, 0);
        EXPECT_EQ(b.BaseHdr.ActiveMsgs, 0);
        EXPECT_EQ(b.BaseHdr.BaseMsgNum, 1);
        EXPECT_EQ(b.BaseHdr.PasswordCRC, -1);
    }
}

TEST_F(WriteTest, CreateBaseNeverReplacesAnExistingBase) {
    OpenFixture(ThreeMessages());
    WriteFileBytes(Base + ".jlr", LastBytes(1, 2, 3, 4));
    BaseFiles before = ReadBaseFiles(Base);
    // An existing base, including a non-empty last-read file, makes CreateBase return JamErrExists
    // without touching any file.
    EXPECT_EQ(TJamBase::CreateBase(Dir.Path(), "base"), JamErrExists);
    EXPECT_EQ(ReadBaseFiles(Base), before);
}

TEST_F(WriteTest, CreateBaseReportsTheFileItCouldNotMake) {
    EXPECT_EQ(TJamBase::CreateBase(Dir / "missing", "x"), JamErrHdrCreate);
    EXPECT_FALSE(PathExists(Dir / "missing"));
    // A directory in the way of a file makes its creation fail.
    struct Case {
        const char* Ext;
        int16_t Code;
    };
    // c.Ext + 1 skips the dot, so each case uses its own base name, for example "bjdx". A
    // directory already standing at that file's path makes its creation fail with the listed code.
    for (Case c : {Case{".jdx", -98}, Case{".jdt", -97}, Case{".jlr", -96}}) {
        std::string name = std::string("b") + (c.Ext + 1);
        ASSERT_EQ(::mkdir((Dir / name + c.Ext).c_str(), 0755), 0);
        EXPECT_EQ(TJamBase::CreateBase(Dir.Path(), name), c.Code) << c.Ext;
        // Files made before the failing one are left on disk, not removed.
        EXPECT_EQ(ReadFileBytes(Dir / name + ".jhr").size(), 1024u); // earlier files stay
    }
}

// Each AddTest starts from a freshly created, empty base that is already open.
struct AddTest : WriteTest {
    std::string TextFile = Dir / "text.txt";
    void SetUp() override {
        ASSERT_EQ(TJamBase::CreateBase(Dir.Path(), "base"), JamOk);
        B.BasePath = Base;
        ASSERT_TRUE(B.Open());
    }
};

TEST_F(AddTest, RefusedArgumentsWriteNothing) {
    WriteFileBytes(TextFile, "text");
    BaseFiles before = ReadBaseFiles(Base);
    RecEchoMailAddr none{};
    // A text file that cannot be read, or that is a directory, gives -1. An empty sender,
    // recipient or subject gives -2. No file is written in any of these cases.
    EXPECT_EQ(B.AddMessage("a", "b", "c", none, none, Dir / "nofile"), -1);
    EXPECT_EQ(B.AddMessage("a", "b", "c", none, none, Dir.Path()), -1); // a directory
    EXPECT_EQ(B.AddMessage("", "b", "c", none, none, TextFile), -2);
    EXPECT_EQ(B.AddMessage("a", "", "c", none, none, TextFile), -2);
    EXPECT_EQ(B.AddMessage("a", "b", "", none, none, TextFile), -2);
    EXPECT_EQ(ReadBaseFiles(Base), before);
}

TEST_F(AddTest, AddedMessageIsLaidOutByteForByte) {
    // Pre-seeding the text file with "old" makes the new text start at offset 3. The appended CR
    // makes TxtLen 11 for the 10 given bytes.
    WriteFileBytes(Base + ".jdt", "old"); // the new text goes after what is there
    WriteFileBytes(TextFile, "0123456789");
    std::string hdrBefore = ReadFileBytes(Base + ".jhr");
    RecEchoMailAddr orig{2, 5, 100, 7}, dest{1, 2, 3, 0};
    ASSERT_EQ(B.AddMessage("Sender", "Recipient", "Subject", orig, dest, TextFile), JamOk);

    BaseFiles now = ReadBaseFiles(Base);
    EXPECT_EQ(now.Txt, std::string("old0123456789\r"));
    // Subfields come in the order origin, destination, sender, recipient, subject. A point of 0 is
    // left out of the address, so {1,2,3,0} becomes "1:2/3".
    std::string subs = SubBytes(OADDRESS, "2:5/100.7") + SubBytes(DADDRESS, "1:2/3") +
                       SubBytes(SENDERNAME, "Sender") + SubBytes(RECEIVERNAME, "Recipient") +
                       SubBytes(SUBJECT, "Subject");
    // The file holds the 1024-byte base header, a 76-byte message header, and then the subfields.
    ASSERT_EQ(now.Hdr.size(), 1024 + 76 + subs.size());
    // The two dates hold the time of writing, so they are taken back from the file rather than
    // predicted.
    MsgHdrFields want{.SubfieldLen = static_cast<int32_t>(subs.size()),
                      .DateWritten = GetLe32(now.Hdr, 1024 + 36),
                      .DateProcessed = GetLe32(now.Hdr, 1024 + 44),
                      .MessageNumber = 1,
                      .Attribute = MSG_TYPELOCAL,
                      .TxtOffset = 3,
                      .TxtLen = 11};
    EXPECT_NE(want.DateWritten, 0);
    EXPECT_EQ(now.Hdr.substr(1024), MsgHdrBytes(want) + subs);
    // The 8-byte index entry holds the CRC of the recipient's name and the header offset, 1024.
    EXPECT_EQ(now.Idx, IdxBytes(static_cast<int32_t>(StrCrc32("Recipient")), 1024));
    std::string base = hdrBefore;
    base.replace(ModCounterAt, 4, Le32(1));
    base.replace(ActiveMsgsAt, 4, Le32(1));
    EXPECT_EQ(now.Hdr.substr(0, 1024), base);
    EXPECT_EQ(B.TotalMsgs, 1);
    EXPECT_EQ(B.BaseHdr.ActiveMsgs, 1);
    EXPECT_FALSE(B.BaseChanged());
}

TEST_F(AddTest, UnsetAddressesWriteOnlyTheThreeNames) {
    WriteFileBytes(TextFile, "line one\nline two\n");
    RecEchoMailAddr none{};
    std::string from(120, 'f');
    ASSERT_EQ(B.AddMessage(from, "To", "Subj", none, none, TextFile), JamOk);
    std::string hdr = ReadFileBytes(Base + ".jhr");
    // The value is three 8-byte subfield headers (24), plus the sender cut to 100 bytes, plus "To"
    // and "Subj". Reading the sender back cuts it further, to 65.
    EXPECT_EQ(GetLe32(hdr, 1024 + 8), 24 + 100 + 2 + 4); // names cut to 100 when written
    ASSERT_TRUE(B.ReadMessage(B.TotalMsgs));
    EXPECT_EQ(B.MsgFrom, std::string(65, 'f'));
    EXPECT_EQ(B.MsgTo, "To");
    EXPECT_EQ(B.MsgSubj, "Subj");
    // The text gets a CR appended and holds no other CR, so the whole text, both LFs included,
    // comes back as one line.
    ASSERT_EQ(B.MsgText.Count(), 1); // line feeds stay inside the one line
    EXPECT_EQ(B.MsgText.Get(0), "line one\nline two\n");
}

TEST_F(AddTest, RoundTripReadsBackEveryField) {
    struct Msg {
        std::string From, To, Subj, Text;
        RecEchoMailAddr Orig, Dest;
    };
    std::vector<Msg> msgs;
    for (int i = 0; i < 25; ++i) {
        std::string text;
        for (int l = 0; l < i % 5; ++l)
            text += "line " + std::to_string(l) + " of " + std::to_string(i) + "\r";
        msgs.push_back({"From " + std::to_string(i), "To \x8e" + std::to_string(i),
                        "Subject " + std::string(i * 3, 's'), text,
                        RecEchoMailAddr{uint16_t(i % 3), 5, uint16_t(i), 0}, RecEchoMailAddr{}});
    }
    for (const Msg& m : msgs) {
        WriteFileBytes(TextFile, m.Text);
        ASSERT_EQ(B.AddMessage(m.From, m.To, m.Subj, m.Orig, m.Dest, TextFile), JamOk);
    }
    EXPECT_EQ(B.DeleteMsg(4, true), true);

    TJamBase r;
    r.BasePath = Base;
    ASSERT_TRUE(r.Open());
    ASSERT_EQ(r.TotalMsgs, 25);
    EXPECT_EQ(r.BaseHdr.ActiveMsgs, 24);
    // ModCounter is 26 because each of the 25 adds and the one deletion raised it once from 0.
    EXPECT_EQ(r.BaseHdr.ModCounter, 26);
    std::string idx = ReadFileBytes(Base + ".jdx");
    for (int32_t n = 1; n <= r.TotalMsgs; ++n) {
        const Msg& m = msgs[n - 1];
        SCOPED_TRACE(n);
        ASSERT_TRUE(r.ReadMessage(n));
        EXPECT_EQ(r.MsgFrom, m.From);
        EXPECT_EQ(r.MsgTo, m.To);
        EXPECT_EQ(r.MsgSubj, m.Subj.substr(0, 100));
        EXPECT_EQ(r.MsgHdr.MessageNumber, n);
        EXPECT_EQ(r.MsgHdr.Revision, 1);
        EXPECT_EQ(r.IsDeleted(), n == 4);
        EXPECT_EQ(r.MsgHdr.Attribute & ~MSG_DELETED, MSG_TYPELOCAL);
        // Index records are 8 bytes each: the recipient CRC comes first, then the header offset.
        EXPECT_EQ(GetLe32(idx, (n - 1) * 8), static_cast<int32_t>(StrCrc32(m.To)));
        EXPECT_EQ(GetLe32(idx, (n - 1) * 8 + 4), r.CurHdrOffset);
        std::string back;
        // Each line is rejoined with a CR. Adding appended one CR to the text, so an empty text
        // reads back as "\r", while the purged message 4 has no lines.
        for (const std::string& line : r.MsgText) back += line + "\r";
        EXPECT_EQ(back, n == 4 ? "" : m.Text + "\r");
    }
}

// The last-read file is overwritten with two records, and the base is not opened.
struct LastReadTest : WriteTest {
    std::string Lr = Base + ".jlr";
    void SetUp() override {
        ASSERT_EQ(TJamBase::CreateBase(Dir.Path(), "base"), JamOk);
        WriteFileBytes(Lr, LastBytes(111, 1, 10, 11) + LastBytes(222, 2, 20, 22));
        B.BasePath = Base; // the last-read operations need no open base
    }
};

TEST_F(LastReadTest, SetLastReadUpdatesOrAppends) {
    ASSERT_TRUE(B.SetLastRead(2, 50));
    // Updating a known user sets both read numbers to 50 and keeps the CRC 222. An unknown user is
    // appended with its user number in the CRC field as well.
    EXPECT_EQ(ReadFileBytes(Lr), LastBytes(111, 1, 10, 11) + LastBytes(222, 2, 50, 50));
    ASSERT_TRUE(B.SetLastRead(7, 70));
    EXPECT_EQ(ReadFileBytes(Lr),
              LastBytes(111, 1, 10, 11) + LastBytes(222, 2, 50, 50) + LastBytes(7, 7, 70, 70));
    EXPECT_EQ(B.HighReadById(7), 70);
    EXPECT_EQ(B.HighReadByCrc(222), 50);
}

TEST_F(LastReadTest, ClearLastReadFreesTheRecordAndKeepsItsNumbers) {
    // Clearing user 1 sets both keys to -1 and keeps 10 and 11. Clearing user 9, who has no
    // record, changes nothing.
    B.ClearLastRead(1);
    EXPECT_EQ(ReadFileBytes(Lr), LastBytes(-1, -1, 10, 11) + LastBytes(222, 2, 20, 22));
    B.ClearLastRead(9);
    EXPECT_EQ(ReadFileBytes(Lr), LastBytes(-1, -1, 10, 11) + LastBytes(222, 2, 20, 22));
    EXPECT_EQ(B.HighReadById(1), -1);
}

// Updates never take a freed record for the user's: user -1 would match it by
// number, and a record written for user -1 would itself read as freed.
TEST_F(LastReadTest, FreedRecordIsNeitherUpdatedNorCleared) {
    const std::string freed = LastBytes(-1, -1, 10, 11) + LastBytes(222, 2, 20, 22);
    WriteFileBytes(Lr, freed);
    // User -1 is refused rather than matched to the freed record, and the file stays as it was.
    EXPECT_FALSE(B.SetLastRead(-1, 50));
    B.ClearLastRead(-1);
    EXPECT_EQ(ReadFileBytes(Lr), freed);
    ASSERT_TRUE(B.SetLastRead(5, 60)); // a new user is appended
    EXPECT_EQ(ReadFileBytes(Lr), freed + LastBytes(5, 5, 60, 60));
}

TEST_F(LastReadTest, LastReadWorksAlsoWithTheBaseOpen) {
    ASSERT_TRUE(B.Open());
    ASSERT_TRUE(B.SetLastRead(1, 99));
    B.ClearLastRead(2);
    EXPECT_EQ(ReadFileBytes(Lr), LastBytes(111, 1, 99, 99) + LastBytes(-1, -1, 20, 22));
}

TEST_F(LastReadTest, MissingLastReadFile) {
    std::remove(Lr.c_str());
    // Without a last-read file, SetLastRead fails and does not create one, and both lookups give
    // -1.
    EXPECT_FALSE(B.SetLastRead(1, 1));
    B.ClearLastRead(1);
    EXPECT_FALSE(PathExists(Lr));
    EXPECT_EQ(B.HighReadById(1), -1);
    EXPECT_EQ(B.HighReadByCrc(111), -1);
}

} // namespace
