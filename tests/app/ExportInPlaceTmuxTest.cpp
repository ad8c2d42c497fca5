// An export written where it lies, in the real program under a file-size
// limit: the unprivileged user 65534, run under `prlimit --fsize`, exports a
// message longer than the limit over root's longer file of mode 666, in a
// directory that user may not write. The box says the file could not be
// written, and the file is as it was: the same file, root's, byte for byte.
#include "tests/common/JamFixture.h"
#include "tests/common/ProgramTmux.h"
#include "tests/common/TempDirFixture.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

#ifndef QUORVEX_EMULATOR
#define QUORVEX_EMULATOR ""
#endif

class ExportInPlaceTmux : public ProgramTmux, public TempDir {};

TEST_F(ExportInPlaceTmux, ExportPastTheSizeLimitLeavesALongerFileAsItWas) {
    if (!OtherUserWorks()) GTEST_SKIP() << "cannot run a program as another user here";
    ASSERT_EQ(::chmod(Path().c_str(), 0755), 0);
    std::string text; // 200,000 bytes once exported, each line ended by LF
    for (int i = 0; i < 2500; ++i) text += std::string(79, static_cast<char>('a' + i % 26)) + "\r";
    JamFixture fix;
    fix.AddSimple("Joe", "All", "A long text", text);
    fix.Write(Path() + "/base");
    const std::string shut = Path() + "/shut";
    ASSERT_EQ(::mkdir(shut.c_str(), 0755), 0);
    const std::string f = shut + "/msg.txt";
    const std::string old(300000, 'o');
    WriteFileBytes(f, old);
    ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
    struct stat was {};
    ASSERT_EQ(::stat(f.c_str(), &was), 0);

    // The program as installed, where that user reaches it: the build tree
    // may lie in a directory only root may enter.
    std::filesystem::copy_file(QUORVEX_PATH, Path() + "/quorvex");
    ASSERT_EQ(::chmod((Path() + "/quorvex").c_str(), 0755), 0);

    TmuxRun run;
    run.Dir = Path();
    run.Program = Path() + "/quorvex";
    run.Emulator = std::string("prlimit --fsize=65536 ") + QUORVEX_EMULATOR;
    run.Args = ShellQuote(Path() + "/base");
    run.Uid = OtherUid;
    Start(run);
    WaitText("A long text");
    if (HasFailure()) return;
    Tm->Type("e");
    WaitText(" Save Filename ");
    Tm->Key("Tab Tab C-y");
    Tm->Type(f);
    Tm->Key("Enter");
    WaitText("File Exists. Overwrite?");
    Tm->Key("Enter");
    WaitText("Could not write ");
    EXPECT_TRUE(Tm->Shows("msg.txt!")) << ScreenText();
    Tm->Key("Enter");
    EXPECT_TRUE(Tm->WaitGone("Could not write ")) << ScreenText();

    struct stat now {};
    ASSERT_EQ(::stat(f.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_uid, 0u);
    EXPECT_EQ(now.st_mode, was.st_mode);
    EXPECT_TRUE(ReadFileBytes(f) == old) << "now " << now.st_size << " bytes";
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(shut))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"msg.txt"});
    QuitAndExpectCleanEnd();
}

} // namespace
