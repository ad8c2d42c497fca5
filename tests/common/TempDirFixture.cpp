/*
 * Test helpers for scratch directories, whole-file reads, writes and in-place patches, settings
 * held for a scope, and code run in a forked child whose result comes back as text. TempDir makes
 * a fresh directory under /tmp and removes it with all its contents when destroyed. FileSizeLimit
 * and FileAccessAsOtherUser change a process setting in their constructor and restore it in their
 * destructor. WithOwnMounts builds on TextOfChild to run its body in a child with its own mount
 * namespace.
 */
#include "tests/common/TempDirFixture.h"

#include "support/FileDesc.h"

#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <stdexcept>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir() {
    char tmpl[] = "/tmp/kv-test-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    FPath = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

std::string TempDir::Put(const std::string& Name, const std::string& Bytes) const {
    const std::string full = *this / Name;
    WriteFileBytes(full, Bytes);
    return full;
}

// A file that cannot be opened reads as an empty string, with no error.
std::string ReadFileBytes(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation replaces any earlier content; a failed open or write throws.
void WriteFileBytes(const std::string& Name, const std::string& Bytes) {
    std::ofstream out(Name, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + Name);
}

// pwrite changes bytes at At without truncating, so the rest of the file stays; a short write
// counts as failure.
void PatchFileBytes(const std::string& Name, int64_t At, const std::string& Bytes) {
    int fd = ::open(Name.c_str(), O_WRONLY);
    bool ok = fd >= 0 &&
              ::pwrite(fd, Bytes.data(), Bytes.size(), At) == static_cast<ssize_t>(Bytes.size());
    if (fd >= 0) ::close(fd);
    if (!ok) throw std::runtime_error("cannot patch " + Name);
}

// lstat, so a dangling symbolic link still counts as existing.
bool PathExists(const std::string& Name) {
    struct stat st;
    return ::lstat(Name.c_str(), &st) == 0;
}

// SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the process;
// Set tells whether the new limit took.
FileSizeLimit::FileSizeLimit(int64_t Limit) : FOldHandler(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    struct rlimit r = FOld;
    r.rlim_cur = static_cast<rlim_t>(Limit);
    Set = ::setrlimit(RLIMIT_FSIZE, &r) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
}

// Only as root: setfsuid changes the user ID used for file permission checks alone, and the
// destructor sets it back to 0.
FileAccessAsOtherUser::FileAccessAsOtherUser() {
    if (::geteuid() == 0) ::setfsuid(65534);
}

FileAccessAsOtherUser::~FileAccessAsOtherUser() {
    if (::geteuid() == 0) ::setfsuid(0);
}

// The child sends Body's text, or the message of a thrown std::exception, through the pipe and
// leaves with _exit; the parent closes its write end first so its read loop sees end of file, then
// reaps the child.
std::string TextOfChild(const std::function<std::string()>& Body) {
    int out[2];
    if (::pipe(out) != 0) return "exception: no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        std::string r;
        try {
            r = Body();
        } catch (const std::exception& e) {
            r = std::string("exception: ") + e.what();
        }
        ::_exit(WriteAll(out[1], r) ? 0 : 1);
    }
    ::close(out[1]);
    std::string r;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return r;
}

// A result equal to the sentinel is reported as nullopt, meaning unshare or the remount failed;
// making / recursively private keeps the child's mounts out of the parent's namespace.
std::optional<std::string> WithOwnMounts(const std::function<std::string()>& Body) {
    static const std::string noNamespace = "\x01no mount namespace";
    std::string r = TextOfChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return noNamespace;
        return Body();
    });
    if (r == noNamespace) return std::nullopt;
    return r;
}
