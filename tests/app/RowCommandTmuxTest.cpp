// Row commands in the real program, driven in tmux, on bases that crashes
// and other users left behind. A deletion must change only the message it is
// for and say whenever it did less than asked: a text that starts inside
// another message's text, a purge that a file-size limit stops half-way, a
// message area where another user planted a link to a file of the reader's
// own. A header that the file holds only part of is no message to show or
// save, and "L" on a last-read file of many gigabytes stops on Esc.

#include "app/MainProgram.h"
#include "app/MsgInfo.h"
#include "jam/JamBase.h"
#include "tests/common/JamFixture.h"
#include "tests/common/ProgramTmux.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

#ifndef QUORVEX_EMULATOR
#define QUORVEX_EMULATOR ""
#endif

// About 60 bytes that name their message, so a purge into the wrong text
// shows at once.
std::string TextOf(int K) {
    std::string text = "text of message " + std::to_string(K) + " ";
    while (text.size() < 59) text += '.';
    return text + "\r";
}

// Offsets of the fields a test changes in a message header.
constexpr std::size_t TxtOffsetAt = 60;
constexpr std::size_t TxtLenAt = 64;

class RowCommandTmux : public ProgramTmux {
protected:
    // Messages 1..Count, "Subject k" from "From k"; At[k] is the offset of
    // message k's header.
    JamFixture MakeBase(int Count) {
        JamFixture f(BaseHdrFields{.ActiveMsgs = Count});
        At.assign(1, 0);
        for (int k = 1; k <= Count; ++k)
            At.push_back(f.AddSimple("From " + std::to_string(k), "All",
                                     "Subject " + std::to_string(k), TextOf(k)));
        return f;
    }

    void StartOn(const std::string& Base, const std::string& Limit = "") {
        TmuxRun run;
        run.Dir = Dir.Path();
        run.Program = QUORVEX_PATH;
        run.Emulator =
            (Limit.empty() ? "" : "prlimit --fsize=" + Limit + " ") + std::string(QUORVEX_EMULATOR);
        run.Args = ShellQuote(Base);
        Start(run);
        WaitText("ESC/Quit # H/Help |");
    }

    // "D" on the highlighted row, asked about MsgNo, answered YES and, for
    // the purge, Purge.
    void Delete(int MsgNo, bool Purge) {
        Tm->Type("D");
        WaitText("Delete Msg.No: " + std::to_string(MsgNo) + ". Are you sure?");
        Tm->Type("y");
        WaitText("Purge text?");
        Tm->Type(Purge ? "y" : "n");
    }

    // Waits for the box Text and closes it.
    void CloseBox(const std::string& Text) {
        WaitText(Text);
        Tm->Key("Enter");
        if (!Tm->WaitGone(Text)) ADD_FAILURE() << "the box stayed:\n" << ScreenText();
    }

    // Waits until the list holds exactly the messages Numbers.
    void WaitList(const std::vector<int>& Numbers) {
        auto numbers = [&] {
            std::vector<int> n;
            for (const std::string& row : ListNumbersAndFlags(Tm->Rows()))
                n.push_back(std::stoi(row));
            return n;
        };
        if (!Tm->WaitUntil([&] { return numbers() == Numbers; }))
            ADD_FAILURE() << "never saw the list rows expected:\n" << ScreenText();
    }

    void Search(const std::string& Text) {
        Tm->Type("F");
        WaitText("Enter String");
        Tm->Type(Text);
        Tm->Key("Enter");
        WaitText("Make RegEx Search?");
        Tm->Type("n");
    }

    TempDir Dir;
    std::vector<int32_t> At;
};

// Message 8's text offset points 10 bytes into message 7's text, as a crash
// or another program left it. In search mode, where message 8 is the first
// row of the list, "D" with purge leaves all of message 7's text as it was,
// fills only the bytes no other message claims, and the box names message 8.
// The next deletion, a whole purge, shows no such box.
TEST_F(RowCommandTmux, APurgeNeverWritesAnotherMessagesTextAndItsBoxNamesTheRowsMessage) {
    JamFixture f = MakeBase(10);
    const int32_t start7 = GetLe32(f.Hdr, std::size_t(At[7]) + TxtOffsetAt);
    const int32_t start8 = start7 + 10;
    const int32_t len8 = GetLe32(f.Hdr, std::size_t(At[8]) + TxtLenAt);
    f.Hdr.replace(std::size_t(At[8]) + TxtOffsetAt, 4, Le32(uint32_t(start8)));
    const std::string base = Dir / "base";
    f.Write(base);
    StartOn(base);

    WaitList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Search("Subject 8");
    WaitList({8});
    Delete(8, true);
    CloseBox(PurgeLeftText(8));
    if (HasFailure()) return;
    ExpectKeysHandled(*Tm);
    // Message 7's text stands; of message 8's claim only what lies past it
    // (its own old place, which no header claims now) is filled.
    const std::size_t end7 = std::size_t(start7) + TextOf(7).size();
    std::string txt = f.Txt;
    txt.replace(end7, std::size_t(start8 + len8) - end7, std::size_t(start8 + len8) - end7, 'Q');
    EXPECT_EQ(ReadFileBytes(base + ".jdt"), txt);

    Search("Subject 9");
    WaitList({9});
    Delete(9, true);
    ExpectKeysHandled(*Tm); // no box: the whole text was purged
    const std::size_t start9 = std::size_t(GetLe32(f.Hdr, std::size_t(At[9]) + TxtOffsetAt));
    txt.replace(start9, TextOf(9).size(), TextOf(9).size(), 'Q');
    EXPECT_EQ(ReadFileBytes(base + ".jdt"), txt);
    QuitAndExpectCleanEnd();
}

// Under a file-size limit (ulimit -f) the writes of a deletion past the
// limit fail. When that is the message header, nothing is written at all;
// when it is the purge, the message is deleted, its text not filled, and a
// box says so: never a live message over a text that was overwritten.
TEST_F(RowCommandTmux, ADeletionPastTheFileSizeLimitEndsDeletedOrAsItWasAndSaysSo) {
    constexpr int Limit = 16384;
    // Writes F at Name, starts on it under the limit and purges its last
    // message Last, whose subject is Subject; Box must say how that went.
    // Returns the files as they were before.
    auto purgeLast = [&](const JamFixture& F, const std::string& Name, int Last,
                         const std::string& Subject, const std::string& Box) {
        const std::string base = Dir / Name;
        F.Write(base);
        const BaseFiles before = ReadBaseFiles(base);
        StartOn(base, std::to_string(Limit));
        WaitText(Subject);
        Tm->Key("End");
        Delete(Last, true);
        CloseBox(Box);
        if (!HasFailure()) ExpectKeysHandled(*Tm);
        return before;
    };
    // The header file past the limit, the text file short of it.
    {
        JamFixture f = MakeBase(200);
        ASSERT_GT(f.Hdr.size(), std::size_t(Limit));
        ASSERT_LT(f.Txt.size(), std::size_t(Limit));
        const BaseFiles before = purgeLast(f, "longhdr", 200, "Subject 200",
                                           DeleteRefusalText(200, TJamRefusal::jrWriteFailed));
        if (HasFailure()) return;
        EXPECT_EQ(ReadBaseFiles(Dir / "longhdr"), before);
        QuitAndExpectCleanEnd();
    }
    // The text file past the limit, the header file short of it.
    {
        JamFixture f(BaseHdrFields{.ActiveMsgs = 3});
        f.AddSimple("First", "All", "Near", "the first words\r");
        f.AddSimple("Last", "All", "Past the limit", std::string(std::size_t(Limit), 'x') + "\r");
        f.AddSimple("Final", "All", "Far out", "the last words\r");
        ASSERT_LT(f.Hdr.size(), std::size_t(Limit));
        const BaseFiles before = purgeLast(f, "longtxt", 3, "Far out", PurgeFailedText(3));
        if (HasFailure()) return;
        TJamBase b;
        b.BasePath = Dir / "longtxt";
        ASSERT_TRUE(b.Open());
        ASSERT_TRUE(b.ReadHeader(3));
        EXPECT_TRUE(b.IsDeleted());
        EXPECT_EQ(b.MsgHdr.TxtLen, 0);
        EXPECT_EQ(b.BaseHdr.ActiveMsgs, 2);
        EXPECT_EQ(ReadFileBytes(Dir / "longtxt.jdt"), before.Txt);
        QuitAndExpectCleanEnd();
    }
}

// A message area every user may write (mode 777, not sticky). Another user
// (65533) made a base whose text file is a link of theirs to a file of the
// reader's (65534) own, with a header that claims all of it. The reader
// sees the base, but "D" says it cannot delete there, and the file stays.
// The same when that user renames new files over the names of the base the
// reader has open: the next page fill takes them, read-only.
TEST_F(RowCommandTmux, NoChangeGoesThroughAnotherUsersLink) {
    if (!OtherUserWorks()) GTEST_SKIP() << "cannot run a program as another user here";
    constexpr uid_t Planter = OtherUid - 1;
    char tmpl[] = "/var/tmp/kv-link-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string area = tmpl;
    struct TRemove {
        std::string Path;
        ~TRemove() {
            std::error_code ec;
            fs::remove_all(Path, ec);
        }
    } remove{area};
    ASSERT_EQ(::chmod(area.c_str(), 0777), 0);
    // The program as installed: root's, readable by all.
    fs::copy_file(QUORVEX_PATH, area + "/quorvex");
    ASSERT_EQ(::chmod((area + "/quorvex").c_str(), 0755), 0);

    const std::string notes = area + "/notes.txt";
    const std::string precious(300, 'n');
    WriteFileBytes(notes, precious);
    ASSERT_EQ(::chown(notes.c_str(), OtherUid, OtherUid), 0);
    ASSERT_EQ(::chmod(notes.c_str(), 0600), 0);

    // Planted: a base of one message claiming the whole of notes.txt.
    auto plant = [&](const std::string& Base, const std::string& Subject) {
        JamFixture f(BaseHdrFields{.ActiveMsgs = 1});
        FixMsg m;
        m.Subfields = SubBytes(SENDERNAME, "Planter") + SubBytes(RECEIVERNAME, "All") +
                      SubBytes(SUBJECT, Subject);
        m.AutoText = false;
        m.Hdr.TxtOffset = 0;
        m.Hdr.TxtLen = int32_t(precious.size());
        f.Add(m);
        WriteFileBytes(Base + ".jhr", f.Hdr);
        WriteFileBytes(Base + ".jdx", f.Idx);
        ASSERT_EQ(::symlink(notes.c_str(), (Base + ".jdt").c_str()), 0);
        for (const char* ext : {".jhr", ".jdx"}) {
            ASSERT_EQ(::chown((Base + ext).c_str(), Planter, Planter), 0);
            ASSERT_EQ(::chmod((Base + ext).c_str(), 0666), 0);
        }
        ASSERT_EQ(::lchown((Base + ".jdt").c_str(), Planter, Planter), 0);
    };

    TmuxRun run;
    run.Dir = area;
    run.Program = "./quorvex";
    run.Emulator = QUORVEX_EMULATOR;
    run.Uid = OtherUid;
    auto refused = [&](const std::string& Subject) {
        WaitText(Subject);
        Tm->Type("D");
        CloseBox(ReadOnlyBaseText);
        if (HasFailure()) return;
        EXPECT_FALSE(Tm->Shows("Are you sure?"));
        EXPECT_EQ(ReadFileBytes(notes), precious);
    };

    plant(area + "/trap", "Planted base");
    run.Args = "./trap";
    Start(run);
    refused("Planted base");
    if (HasFailure()) return;
    QuitAndExpectCleanEnd();

    // A sound base of the reader's own, open; then the names are taken over.
    JamFixture own = MakeBase(2);
    own.Write(area + "/echo");
    for (const char* ext : {".jhr", ".jdx", ".jdt"})
        ASSERT_EQ(::chown((area + "/echo" + ext).c_str(), OtherUid, OtherUid), 0);
    run.Args = "./echo";
    Start(run);
    WaitText("Subject 2");
    plant(area + "/new", "Taken over");
    for (const char* ext : {".jhr", ".jdx", ".jdt"})
        ASSERT_EQ(::rename((area + "/new" + ext).c_str(), (area + "/echo" + ext).c_str()), 0);
    Tm->Type("<");
    refused("Taken over");
    QuitAndExpectCleanEnd();
}

// Another program cut the header file 40 (or 62) bytes into the last
// message's 76-byte header while the list showed it. Every row command on it
// says it can no longer be read and does nothing more: "E" leaves the file
// it was to replace as it was.
TEST_F(RowCommandTmux, AHeaderTheFileHoldsOnlyPartOfIsNoMessage) {
    for (const std::size_t held : {40u, 62u}) {
        SCOPED_TRACE(held);
        JamFixture f = MakeBase(3);
        At.push_back(f.AddSimple("Ann", "All", "Blocks",
                                 "begin 644 x\rM86)C\rend\r-----BEGIN PGP MESSAGE-----\rabc\r"
                                 "-----END PGP MESSAGE-----\r"));
        const std::string base = Dir / ("torn" + std::to_string(held));
        f.Write(base);
        const std::string old = Dir.Put("msg00004.txt", std::string(1050, 'o'));
        StartOn(base);
        WaitList({1, 2, 3, 4});
        Tm->Key("End");
        WaitText("Ann            All            UP"); // flags from the whole header
        ASSERT_EQ(::truncate((base + ".jhr").c_str(), off_t(At[4]) + off_t(held)), 0);
        WaitPastJamBufferAge();
        for (const char* command : {"Enter", "m", "l", "u", "p"}) {
            SCOPED_TRACE(command);
            if (command == std::string("Enter"))
                Tm->Key(command);
            else
                Tm->Type(command);
            CloseBox(UnreadableMsgText(4));
            if (HasFailure()) return;
        }
        Tm->Type("e");
        WaitText(" Save Filename ");
        Tm->Key("Tab Tab Enter");
        CloseBox("File Exists. Overwrite?");
        CloseBox(UnreadableMsgText(4));
        ExpectKeysHandled(*Tm);
        EXPECT_EQ(ReadFileBytes(old), std::string(1050, 'o'));
        QuitAndExpectCleanEnd();
        if (HasFailure()) return;
    }
}

// Another user left a sparse last-read file of a terabyte in the area. "L"
// walks it only until Esc: the box says the search stopped, and the program
// goes on at once.
TEST_F(RowCommandTmux, LastReadOfAHugeFileStopsOnEsc) {
    JamFixture f = MakeBase(3);
    const std::string base = Dir / "base";
    f.Write(base);
    WriteFileBytes(base + ".jlr", "");
    if (::truncate((base + ".jlr").c_str(), off_t(1) << 40) != 0)
        GTEST_SKIP() << "no sparse file of a terabyte here";
    StartOn(base);
    WaitList({1, 2, 3});
    Tm->Type("L");
    Tm->Key("Escape");
    CloseBox(LastReadStoppedText);
    ExpectKeysHandled(*Tm);
    QuitAndExpectCleanEnd();
}

} // namespace
