// The shell command (see shellcmd.h).
#include "shell/shellcmd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/report.h"
#include "core/song.h"
#include "files/filecmd.h"
#include "files/filename.h"
#include "files/songfile.h"
#include "platform/terminal.h"
#include "realtime/kernel.h"
#include "screen/message.h"
#include "screen/screen.h"

namespace {

// Runs the user's shell or a batch file on the real terminal and then restores the program's
// screen. DosShellCommand settles all questions first, while refusing still changes nothing on the
// terminal; then it hands the terminal over, writes the optional safety copy, and lets Run start
// the child and wait for it. Afterwards it undoes these steps, calls the link's hooks and offers
// to load the work file again if its time stamp grew.
const ShellLink* gLink = nullptr;

bool IsFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Nanoseconds, so that two saves within one second still differ; 0 stands for an empty name or a
// file that cannot be examined.
long long ModTime(const char* path) {
    struct stat st;
    if (!path[0] || stat(path, &st) != 0) return 0;
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

void Out(const char* s) {
    std::fputs(s, stdout);
    std::fflush(stdout);
}

// The safety copy: refused (false) when the file is already there, which
// is how a shell inside a shell shows.
bool WriteSafetyCopy(const char* path) {
    struct stat st;
    // lstat also sees a symbolic link whose target is gone, so such a name counts as taken.
    if (lstat(path, &st) == 0) return false;
    bool modified = gSongModified;
    bool ok = SaveSongFile(path, false);
    // Writing the copy must not change whether the song counts as modified.
    gSongModified = modified;
    if (ok) chmod(path, 0444);
    return ok;
}

// The shell came back to a terminal the program can go on with: not hung
// up and no ending signal on the way.  Anything else ends the program, and
// the copy must outlive it.
bool GoodReturn() { return TerminalEndingSignal() == 0 && !TerminalHungUp(); }

void RemoveSafetyCopy(const char* path) {
    chmod(path, 0644);
    unlink(path);
}

// Runs argv in a child on the terminal; the exit status, or -1 with errno
// when it could not run.
int Run(const std::vector<std::string>& args, int* err) {
    std::vector<char*> argv;
    // These pointers reach into args, which must stay unchanged until the child has called execvp.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    struct sigaction ign, oldInt, oldQuit;
    std::memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &oldInt);
    sigaction(SIGQUIT, &ign, &oldQuit);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *err = errno;
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        execvp(argv[0], argv.data());
        int e = errno;
        ssize_t w = write(fds[1], &e, sizeof e);
        (void)w;
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    // While the parent held its own write end open, the read below would never see the end of the
    // pipe.
    close(fds[1]);
    int status = -1;
    *err = 0;
    if (pid < 0) {
        *err = errno;
    } else {
        int childErr = 0;
        // A successful exec closes the pipe and the read gives 0 bytes, leaving the error at 0; a
        // failed one delivers the child's errno.
        if (read(fds[0], &childErr, sizeof childErr) == ssize_t(sizeof childErr)) *err = childErr;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(fds[0]);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    // This is the raw wait status: an exit code of 3 comes back as 768.
    return *err ? -1 : status;
}

}  // namespace

// Only the pointer is kept, so the link must outlive its use here.
void SetShellLink(const ShellLink* link) { gLink = link; }

std::string ShellInterpreter() {
    const char* comspec = std::getenv("COMSPEC");
    if (comspec && comspec[0]) return IsFile(comspec) ? comspec : "";
    const char* shell = std::getenv("SHELL");
    // SHELL is not checked; a bad one shows up as the error from Run.
    if (shell && shell[0]) return shell;
    return "/bin/sh";
}

std::vector<std::string> BatchArguments(const char* workFile) {
    if (!workFile || !workFile[0]) return {};
    std::string path = workFile;
    size_t slash = path.find_last_of("/\\:");
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find('.', base);
    std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
    return {stem, stem.substr(base)};
}

int DosShellCommand() {
    std::string shell = ShellInterpreter();
    if (shell.empty()) {
        ReportError("Cannot find COMMAND.COM", "Unable to load command shell");
        return 0;
    }
    std::vector<std::string> args{shell};
    const char* batch = IsFile("ZOVEDOVO.BAT") ? "ZOVEDOVO.BAT" : IsFile("zovedovo.sh") ? "zovedovo.sh" : nullptr;
    if (batch) {
        int answer = AskYesNoCancel("I found a ZOVEDOVO.BAT file.  Run it?", 1);
        if (answer < 0) return 0;
        if (answer == 1) {
            args.push_back(std::string("./") + batch);
            for (const std::string& a : BatchArguments(gSongFileName)) args.push_back(a);
        }
    }
    if (!SaveChangesGuard()) return 0;
    std::string workFile = gSongFileName;
    long long before = ModTime(workFile.c_str());

    RemoveKernel();
    ScreenRedraw();
    TerminalHandOver();
    // The copy is complete (and read-only) before the shell's first lines
    // show; a refusal is said after them.
    const char* copy = gConfig.shrinkFile[0] ? gConfig.shrinkFile : "$SHRINK$.TMP";
    bool haveCopy = gConfig.shrinkForShell && WriteSafetyCopy(copy);
    for (int i = 0; i < 50; ++i) Out("\n");
    Out("Loading MS-DOS secondary command processor...\n");
    Out("Enter 'EXIT' at the DOS prompt to return to Wrenfold\n\n");
    if (gConfig.shrinkForShell) {
        if (!haveCopy)
            Out("ERROR opening shrinkfile.\nFile may already exist -- perhaps because you're already\nin a Wrenfold "
                "shell.\n\a\nCannot shrink for shell.\nLimited memory will be available.\n\n");
    }
    int err = 0;
    int status = Run(args, &err);
    if (status < 0) {
        std::fprintf(stdout, "\n====> ERROR %s\n<Please press a key to continue>\a", std::strerror(err));
        std::fflush(stdout);
        TerminalWaitKey();
    }
    if (!GoodReturn()) {
        // The terminal is lost (or the program is told to end): the copy
        // stays with the song, and the program ends as on a hang-up.
        if (TerminalEndingSignal() == 0) raise(SIGHUP);
        return 1;
    }
    // A good return: the copy is not needed any more.
    if (haveCopy) RemoveSafetyCopy(copy);
    TerminalTakeBack();
    if (gLink && gLink->reconnect) gLink->reconnect();
    ScreenRedraw();
    if (gLink && gLink->redraw) gLink->redraw();
    if (!workFile.empty() && before != 0 && ModTime(workFile.c_str()) > before &&
        AskYesNo("Your work file changed in the shell.  Re-load it?", 0) == 1)
        LoadCommand(workFile.c_str());
    return 1;
}
