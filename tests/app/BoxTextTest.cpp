// The words of the program's message boxes, pinned once. The whole-program
// tests wait for these texts as the code makes them, so a box with wrong
// words would pass them all; this table holds the words themselves.

#include "app/MainProgram.h"
#include "app/MsgInfo.h"
#include "app/MsgPages.h"
#include "jam/JamBase.h"
#include "ui/Dialogs.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(BoxText, EveryFixedBoxSaysItsOwnWords) {
    const struct {
        const char* Made; // how the code made Got
        std::string Got, Want;
    } cases[] = {
        {"UnreadableMsgText(2)", UnreadableMsgText(2), "Msg.No: 2 could not be read!"},
        {"SymlinkText", SymlinkText("/d/msg00001.txt"),
         "msg00001.txt is a symbolic link. Choose another name."},
        {"WriteFailText", WriteFailText("/tmp/quorvex.tmp"), "Could not write /tmp/quorvex.tmp!"},
        {"PartWrittenText", PartWrittenText("/d/msg00001.txt"),
         "/d/msg00001.txt now holds only part of the new text!"},
        {"ReadOnlyBaseText", ReadOnlyBaseText,
         "This base may only be read here: no message can be deleted."},
        {"HelpUnreadableText", HelpUnreadableText, "Help file cannot be read!"},
        {"BaseFileText", BaseFileText, "This file belongs to the open base. Choose another name."},
        {"ReplacedBaseText", ReplacedBaseText,
         "The base was replaced on disk: nothing was deleted."},
        {"StoppedText", StoppedText, "Search stopped: the list holds the hits found so far."},
        {"SmallTerminalText", SmallTerminalText,
         "The screen needs 80 columns and 25 rows: part of it is hidden."},
        {"PurgeLeftText(18)", PurgeLeftText(18),
         "Msg.No: 18 deleted; text that another message claims too was not purged."},
        {"PurgeFailedText(3)", PurgeFailedText(3),
         "Msg.No: 3 deleted, but its text could not be purged!"},
        {"LastReadStoppedText", LastReadStoppedText,
         "Search stopped: the last-read file was not read to its end."},
        {"DeleteRefusalText no message", DeleteRefusalText(5, TJamRefusal::jrNoMessage),
         "Msg.No: 5 could not be deleted!"},
        {"DeleteRefusalText locked", DeleteRefusalText(5, TJamRefusal::jrLocked),
         "Msg.No: 5 could not be deleted!"},
        {"DeleteRefusalText write failed", DeleteRefusalText(5, TJamRefusal::jrWriteFailed),
         "Msg.No: 5 could not be deleted!"},
        {"DeleteRefusalText read-only", DeleteRefusalText(5, TJamRefusal::jrReadOnly),
         "This base may only be read here: no message can be deleted."},
        {"DeleteRefusalText replaced", DeleteRefusalText(5, TJamRefusal::jrReplaced),
         "The base was replaced on disk: nothing was deleted."},
        {"DeleteRefusalText damaged", DeleteRefusalText(2, TJamRefusal::jrDamaged),
         "Msg.No: 2 is damaged: nothing was changed."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Got, c.Want) << c.Made;
}

// What an export says for each way it can fail: a file kept as it was never
// gets the words of one whose old text is gone, and a long name shows its end
// within the box's 76 characters.
TEST(BoxText, AnExportThatFailedSaysWhatBecameOfTheFile) {
    const std::string name = "/d/msg00001.txt";
    const struct {
        int Err;
        std::string Want;
    } cases[] = {
        {ExportRefused, BaseFileText},          {ExportSymlink, SymlinkText(name)},
        {ExportPartial, PartWrittenText(name)}, {EACCES, WriteFailText(name)},
        {ENOSPC, WriteFailText(name)},          {EFBIG, WriteFailText(name)},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportFailText(name, c.Err), c.Want) << c.Err;
    EXPECT_NE(PartWrittenText(name), WriteFailText(name));
    const std::string longName = "/" + std::string(100, 'a') + "/msg00001.txt";
    for (const std::string& text : {WriteFailText(longName), PartWrittenText(longName)}) {
        EXPECT_EQ(text.size(), 76u) << text;
        EXPECT_NE(text.find("aaa/msg00001.txt"), std::string::npos) << text;
    }
}

// After a deletion one box at most: a failed purge may have left any of the
// text, so it is told even when text another message claims was left too.
TEST(BoxText, AFailedPurgeIsToldBeforeTextLeftForAnotherMessage) {
    const struct {
        bool Failed, Shared;
        std::string Want;
    } cases[] = {
        {false, false, ""},
        {false, true, PurgeLeftText(4)},
        {true, false, PurgeFailedText(4)},
        {true, true, PurgeFailedText(4)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeletedText(4, c.Failed, c.Shared), c.Want) << c.Failed << c.Shared;
}

} // namespace
