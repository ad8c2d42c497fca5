/*
 * Drives the program under test through a tmux server reached by its own socket; each tmux call is
 * a shell command run through popen, its output read back whole and its errors dropped. Start
 * builds one shell line from a TmuxRun, wraps it in setpriv and unshare as asked, and for a
 * recorded run puts it in a script that writes stty and exit-code files into the run's directory.
 * StartShell creates the detached session and remembers its size, which every capture relies on.
 * Captures come back as rows, padded rows or per-cell character-and-colour strings, and the Wait
 * methods poll them. The destructor kills each pane's process group, then the server.
 */
#include "tests/common/TmuxSession.h"

#include "tests/common/TempDirFixture.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Text after the last newline is dropped, and resize pads with empty rows or cuts extra ones, so
// the result always has Height rows: "a\nb\n" with Height 3 gives {"a", "b", ""}.
std::vector<std::string> SplitLines(const std::string& Out, int Height) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    for (std::size_t nl; (nl = Out.find('\n', at)) != std::string::npos; at = nl + 1)
        rows.push_back(Out.substr(at, nl - at));
    rows.resize(static_cast<std::size_t>(Height));
    return rows;
}

// The colours the codes in force give: foreground, background, bold,
// blink and reverse, whatever order and repetitions they came in.
std::string Attr(const std::vector<int>& Sgr) {
    // 39 and 49 are the SGR codes for the default colours, so an empty list gives "/39/49/000".
    // Codes are applied in order, so a later one overrides an earlier one, and codes outside these
    // ranges change nothing.
    int fg = 39, bg = 49, bold = 0, blink = 0, rev = 0;
    for (int c : Sgr) {
        if ((c >= 30 && c <= 39) || (c >= 90 && c <= 97))
            fg = c;
        else if ((c >= 40 && c <= 49) || (c >= 100 && c <= 107))
            bg = c;
        else if (c == 1)
            bold = 1;
        else if (c == 22)
            bold = 0;
        else if (c == 5)
            blink = 1;
        else if (c == 25)
            blink = 0;
        else if (c == 7)
            rev = 1;
        else if (c == 27)
            rev = 0;
    }
    // The three flags are joined without separators: fg 31 with bold and reverse gives
    // "/31/49/101".
    return "/" + std::to_string(fg) + "/" + std::to_string(bg) + "/" + std::to_string(bold) +
           std::to_string(blink) + std::to_string(rev);
}

} // namespace

// A failing popen gives ""; the command's exit status is thrown away.
std::string ShellRun(const std::string& Cmd) {
    std::string out;
    if (FILE* p = ::popen(Cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Each single quote becomes '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& S) {
    std::string q = "'";
    for (char c : S) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool HaveTmux() {
    return ShellRun("command -v tmux 2>/dev/null").find("tmux") != std::string::npos;
}

// Probed once per process; the bind mount lives in a namespace that ends with the sh, so the real
// /tmp is never touched.
bool PrivateTmpWorks() {
    static const bool works =
        std::system("unshare -m sh -c 'mount --bind / /tmp' >/dev/null 2>&1") == 0;
    return works;
}

// The && short-circuits, so a non-root run never calls setpriv; the probe runs true as OtherUid.
bool OtherUserWorks() {
    static const bool works =
        ::geteuid() == 0 && std::system(("setpriv --reuid=" + std::to_string(OtherUid) +
                                         " --regid=" + std::to_string(OtherUid) +
                                         " --clear-groups true >/dev/null 2>&1")
                                            .c_str()) == 0;
    return works;
}

std::string JoinRows(const std::vector<std::string>& Rows) {
    std::string s;
    for (const std::string& r : Rows) s += r + "\n";
    return s;
}

// Rows index 2 to 23 are screen rows 3 to 24; stoi stops at the first non-digit, so "12   " yields
// "12". A row shorter than 70 gets an empty flag part.
std::vector<std::string> ListNumbersAndFlags(const std::vector<std::string>& Rows) {
    std::vector<std::string> out;
    for (std::size_t r = 2; r < 24 && r < Rows.size(); ++r)
        if (Rows[r].size() >= 5 && std::isdigit(static_cast<unsigned char>(Rows[r][0])))
            out.push_back(std::to_string(std::stoi(Rows[r].substr(0, 5))) + " " +
                          (Rows[r].size() > 69 ? Rows[r].substr(69) : ""));
    return out;
}

TmuxSession::TmuxSession(std::string Socket) : FSocket(std::move(Socket)) {}

TmuxSession::~TmuxSession() {
    // The pane's programs ignore the hang-up that kill-server sends, as tmux
    // does: one still busy when a test failed would run on. Each pane leads a
    // process group of its own, which goes first.
    std::istringstream pids(Tmux("list-panes -a -F '#{pane_pid}'"));
    // The pid > 1 check matters because kill(-0) would signal this test's own process group and
    // kill(-1) every process it may signal.
    for (int pid = 0; pids >> pid;)
        if (pid > 1) ::kill(-pid, SIGKILL);
    Tmux("kill-server");
}

std::string TmuxSession::Command(const std::string& Args) const {
    // -f /dev/null keeps any tmux configuration file from changing the session.
    return "tmux -L " + ShellQuote(FSocket) + " -f /dev/null " + Args;
}

std::string TmuxSession::Tmux(const std::string& Args) const {
    return ShellRun(Command(Args) + " 2>/dev/null");
}

namespace {

// A private /tmp hides everything under the real one, a build tree cloned
// there included. Such a program runs from a copy in the run's directory
// (which a test with a private /tmp keeps outside /tmp), with help.ans
// beside it, as the program looks for it beside itself.
std::string ReachableProgram(const TmuxRun& Run) {
    // Any resolving error, or a program outside /tmp, leaves Program unchanged. Errors of
    // create_directories and copy_file land in ec unchecked, and the copy's path is returned
    // anyway.
    std::error_code ec;
    // A relative program is run from Dir.
    const std::string real =
        std::filesystem::weakly_canonical(std::filesystem::path(Run.Dir) / Run.Program, ec)
            .string();
    if (!Run.PrivateTmp || ec || real.rfind("/tmp/", 0) != 0) return Run.Program;
    const std::filesystem::path from(real);
    const std::filesystem::path to = std::filesystem::path(Run.Dir) / ".kv-program";
    std::filesystem::create_directories(to, ec);
    // Never over a copy already there: a session may be running it, and
    // under an emulator (which maps the file instead of executing it) a
    // rewrite would pull the code from under that program.
    const auto over = std::filesystem::copy_options::skip_existing;
    std::filesystem::copy_file(from, to / from.filename(), over, ec);
    if (std::filesystem::exists(from.parent_path() / "help.ans"))
        std::filesystem::copy_file(from.parent_path() / "help.ans", to / "help.ans", over, ec);
    return (to / from.filename()).string();
}

} // namespace

// setpriv wraps the program first and unshare wraps that, so the bind mount is made with the
// caller's rights before the ids change. The whole inner line is quoted as a single argument to sh
// -c.
void TmuxSession::Start(const TmuxRun& Run) {
    FDir = Run.Dir;
    std::string cmd = Run.Emulator + " " + ShellQuote(ReachableProgram(Run)) + " " + Run.Args +
                      (Run.Input.empty() ? "" : " <" + ShellQuote(Run.Input));
    if (Run.Uid >= 0)
        cmd = "setpriv --reuid=" + std::to_string(Run.Uid) + " --regid=" + std::to_string(Run.Uid) +
              " --clear-groups " + cmd;
    if (Run.PrivateTmp)
        cmd = "unshare -m sh -c " +
              ShellQuote("mount --bind " + ShellQuote(Run.Dir + "/tmp") + " /tmp && exec " + cmd);
    std::string script = "cd " + ShellQuote(Run.Dir) + "; ";
    // Old files are removed first so WaitEnded cannot see a previous run's "after". "after" is
    // written through after.tmp and mv, so once it exists it is complete and rc was written before
    // it. The final sleep keeps the pane, and so the last screen, alive.
    if (Run.Record) {
        for (const char* f : {"before", "after", "rc"}) ::unlink((Run.Dir + "/" + f).c_str());
        script += "stty -g >before; " + cmd +
                  "; echo $? >rc; stty -g >after.tmp; mv after.tmp after; exec sleep 100000";
    } else {
        script += "exec " + cmd;
    }
    StartShell(script, Run.Width, Run.Height);
}

// The size is stored before the session exists because Capture, Screen and Cells shape their
// results by it.
void TmuxSession::StartShell(const std::string& ShellCommand, int Width, int Height) {
    FWidth = Width;
    FHeight = Height;
    Tmux("new-session -d -x " + std::to_string(Width) + " -y " + std::to_string(Height) + " " +
         ShellQuote(ShellCommand));
}

std::vector<std::string> TmuxSession::Capture(const std::string& Flags) const {
    return SplitLines(Tmux("capture-pane -p" + Flags), FHeight);
}

std::vector<std::string> TmuxSession::Rows() const {
    return Capture("");
}

// -N keeps trailing blanks; resize pads each row to FWidth with blanks and cuts any longer one.
std::vector<std::string> TmuxSession::Screen() const {
    std::vector<std::string> rows = Capture(" -N");
    for (std::string& r : rows) r.resize(static_cast<std::size_t>(FWidth), ' ');
    return rows;
}

// tmux writes the colours as changes from cell to cell, also across rows, so
// the codes in force carry over from one row to the next.
std::vector<std::string> TmuxSession::Cells() const {
    // -e adds the colour escapes. An empty parameter list means 0 (reset), and at <= size lets a
    // trailing ";" yield one more empty parameter, which atoi reads as 0: "\x1b[1;31m" pushes 1
    // and 31, "\x1b[m" clears all.
    std::vector<std::string> rows = Capture(" -N -e");
    std::vector<int> sgr; // the codes in force, in order
    for (std::string& r : rows) {
        std::string cells;
        int n = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (r[i] == '\x1b' && i + 1 < r.size() && r[i + 1] == '[') {
                std::size_t end = r.find('m', i);
                // An escape with no closing 'm' ends the row's parsing; the rest of that row is
                // dropped.
                if (end == std::string::npos) break;
                std::string params = r.substr(i + 2, end - i - 2);
                i = end;
                if (params.empty()) params = "0";
                for (std::size_t at = 0; at <= params.size();) {
                    std::size_t semi = params.find(';', at);
                    if (semi == std::string::npos) semi = params.size();
                    int code = std::atoi(params.substr(at, semi - at).c_str());
                    if (code == 0)
                        sgr.clear();
                    else
                        sgr.push_back(code);
                    at = semi + 1;
                }
                continue;
            }
            // A UTF-8 continuation byte goes just before the newline that ends the previous cell,
            // so a multibyte character stays one cell and one column.
            if ((static_cast<unsigned char>(r[i]) & 0xC0) == 0x80) {
                cells.insert(cells.size() - 1, 1, r[i]); // UTF-8 continuation
                continue;
            }
            cells += std::string(1, r[i]) + Attr(sgr) + "\n";
            ++n;
        }
        // Padding cells always carry the default colours, whatever codes are in force.
        for (; n < FWidth; ++n) cells += " " + Attr({}) + "\n";
        r = cells;
    }
    return rows;
}

std::string TmuxSession::At(int X, int Y, std::size_t Len) const {
    // Coordinates are 1-based: At(1, 1, 3) is the first three columns of the top row.
    return Screen()[static_cast<std::size_t>(Y - 1)].substr(static_cast<std::size_t>(X - 1), Len);
}

bool TmuxSession::Shows(const std::string& Text) const {
    for (const std::string& r : Screen())
        if (r.find(Text) != std::string::npos) return true;
    return false;
}

bool TmuxSession::WaitUntil(const std::function<bool()>& Cond) const {
    // Polls every 20 ms for up to 60 seconds; the last Cond call after the deadline still counts a
    // condition that came true during the final sleep.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (Cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Cond();
}

bool TmuxSession::WaitFor(const std::string& Text) const {
    return WaitUntil([&] { return Shows(Text); });
}

bool TmuxSession::WaitGone(const std::string& Text) const {
    return WaitUntil([&] { return !Shows(Text); });
}

bool TmuxSession::WaitScreen(const std::vector<std::string>& Want) const {
    return WaitUntil([&] { return Cells() == Want; });
}

void TmuxSession::Type(const std::string& Text) const {
    Tmux("send-keys -l " + ShellQuote(Text));
}

void TmuxSession::Key(const std::string& Name) const {
    Tmux("send-keys " + Name);
}

bool TmuxSession::WaitEnded() const {
    return WaitUntil([&] { return PathExists(FDir + "/after"); });
}

std::string TmuxSession::ExitCode() const {
    return ReadFileBytes(FDir + "/rc");
}

std::string TmuxSession::SttyBefore() const {
    return ReadFileBytes(FDir + "/before");
}

std::string TmuxSession::SttyAfter() const {
    return ReadFileBytes(FDir + "/after");
}

// ASSERT_TRUE in a void helper returns only from the helper; the calling test goes on unless it
// checks for the fatal failure itself.
void ExpectKeysHandled(const TmuxSession& Tm) {
    Tm.Type("*");
    ASSERT_TRUE(Tm.WaitFor("Total Msgs")) << "the header box never opened:\n"
                                          << JoinRows(Tm.Rows());
    Tm.Key("Space");
    ASSERT_TRUE(Tm.WaitGone("Total Msgs")) << "the header box stayed:\n" << JoinRows(Tm.Rows());
}

void QuitAndExpectCleanEnd(const TmuxSession& Tm) {
    Tm.Key("Escape");
    // ADD_FAILURE keeps going, so Enter is still sent and the end checks still run when the
    // question never appeared.
    if (!Tm.WaitFor("Are you sure to exit?"))
        ADD_FAILURE() << "never saw the exit question:\n" << JoinRows(Tm.Rows());
    Tm.Key("Enter");
    ASSERT_TRUE(Tm.WaitEnded()) << "the program did not end:\n" << JoinRows(Tm.Rows());
    // rc holds echo's output, hence the newline.
    EXPECT_EQ(Tm.ExitCode(), "0\n");
    // A non-empty "before" keeps the next equality from passing on two missing files.
    EXPECT_FALSE(Tm.SttyBefore().empty());
    EXPECT_EQ(Tm.SttyAfter(), Tm.SttyBefore());
}
