// The File menu's commands (see filecmd.h).
#include "files/filecmd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/report.h"
#include "core/song.h"
#include "core/statusbits.h"
#include "edit/clipboard.h"
#include "files/browser.h"
#include "files/filename.h"
#include "files/filerules.h"
#include "files/songfile.h"
#include "platform/critical.h"
#include "realtime/settings.h"
#include "realtime/transport.h"
#include "screen/dialog.h"
#include "screen/help.h"
#include "screen/message.h"
#include "sysx/sysx.h"

namespace {

// Carries out the File menu: the commands get a path from the browser or a dialog, ask before work
// or a file is lost, and pass the path to the song file code. They share gSongFileName and
// gSongModified. An empty name sends SaveCommand to SaveAsCommand, which sets a name and calls
// SaveCommand again. Merge and extract put the song's own name back when they finish. Auto-save
// runs beside the menu from the caller's clock and leaves the modified mark as it found it.
const FileCommandLink* gLink = nullptr;
// In seconds, on the clock given to AutoSaveCheck; -1 means no time has been noted yet.
int64_t gLastAutoSave = -1;

constexpr const char* kTemplate = "$DEFAULT.WRK";
constexpr const char* kAutoSave = "AUTOSAVE.WRK";
constexpr const char* kReplace = "File with that name already exists -- replace it?";
// The longest entry in characters; the text buffers are one larger for the final zero.
constexpr int kNameWidth = 40;
constexpr int kPathWidth = 63;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void RedrawAll() {
    gStatusDirty |= StatusItems::All;
    if (gLink && gLink->redrawAll) gLink->redrawAll();
}

std::string Trim(const std::string& s) {
    // Strips blanks only, not tabs; text of nothing but blanks has no first position and gives "".
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string CurrentDir() {
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? cwd : "";
}

// The folder as the Path field shows it: under the home folder with "~",
// and a folder too long for the field by its last part after "...".
std::string ShownDir(const std::string& dir) {
    std::string shown = dir;
    const char* home = std::getenv("HOME");
    // A home of "/" or none is not shortened, and the next character must be a slash, so
    // "/home/al" does not claim "/home/alma". The "~" is tried only on a folder that is too long.
    size_t h = home ? std::strlen(home) : 0;
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    if (int(shown.size()) > kPathWidth && h > 1 && shown.compare(0, h, home) == 0 &&
        (shown.size() == h || shown[h] == '/'))
        shown = "~" + shown.substr(h);
#pragma GCC diagnostic pop
    // With "/home/u" as home, a folder of 70 characters becomes 64 with "~", still over 63, so
    // "..." and its last 60 are shown.
    if (int(shown.size()) > kPathWidth) shown = "..." + shown.substr(shown.size() - (kPathWidth - 3));
    return shown;
}

// Loads the file: the busy indicator, the load and what follows it.
bool LoadFile(const std::string& path) {
    PleaseWait(true);
    bool ok = LoadSongFile(path.c_str());
    PleaseWait(false);
    // Without a name, the next Save asks for one instead of writing over the file that failed to
    // load.
    if (!ok) SetSongFileName("");
    RedrawAll();
    // The banks marked Auto go out once the song is in.
    if (ok) SendAutoBanks();
    return ok;
}

// The question before a file is replaced; true = go on.
bool MayReplace(const std::string& path) { return !Exists(path) || AskYesNo(kReplace, 0) == 1; }

// Rename's question for the new base name; false on Escape.
bool AskNewName(std::string* stem) {
    for (;;) {
        char text[kNameWidth + 1];
        // Refilled on each round from *stem, which changes only on success, so a refused entry is
        // replaced by the old name.
        std::snprintf(text, sizeof text, "%s", stem->c_str());
        if (!AskString(text, "Enter new name:", 0, kNameWidth)) return false;
        std::string name = Trim(text);
        if (ValidFileName(name.c_str())) {
            *stem = name;
            return true;
        }
        ReportError("Invalid DOS filename.", "Try again.");
    }
}

// The host's rename, which would replace an existing file without a word:
// here an existing name is refused.
bool RenameNoReplace(const char* from, const char* to) {
    // The kernel checks and renames in one step here, so no file can appear under the new name in
    // between.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // These two errors mean that the kernel or the file system lacks the flag; only then is the
    // plain rename below used. Other errors go to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (Exists(to)) {
        // RenameCommand reports errno, which a successful existence check does not set.
        errno = EEXIST;
        return false;
    }
    return ::rename(from, to) == 0;
}

}  // namespace

void SetFileCommandLink(const FileCommandLink* link) { gLink = link; }

bool SaveChangesGuard() {
    if (!gSongModified) return true;
    HelpPushTopic("SAVING CHANGES");
    int answer = AskYesNoCancel("Work has changed since last saved.  Save it now?", 1);
    HelpPopTopic();
    // Below zero is cancel, 0 goes on without saving, and otherwise the result of the save
    // decides.
    if (answer < 0) return false;
    if (answer == 0) return true;
    return SaveCommand();
}

bool LoadCommand(const char* name) {
    if (!SaveChangesGuard()) return false;
    std::string path;
    if (!name) {
        if (!RunBrowser(&path, "*.WRK", "*.MID")) return false;
    } else if (!name[0]) {
        // A missing template is no error: nothing is reported and the song is not touched.
        if (!Exists(kTemplate)) return false;
        // The template must not become the song's name, or the first Save would write over it.
        SetSongFileName("");
        return LoadFile(kTemplate);
    } else {
        path = FullPath(name);
        // A file that exists without an extension is loaded under that name; otherwise "SONG"
        // becomes "SONG.WRK".
        if (ExtPart(path).empty() && !Exists(path)) path = AddExtension(path, "WRK");
    }
    // Checked before LoadFile, so a path that does not fit leaves both the song and its old name
    // alone.
    if (!SetSongFileName(path.c_str())) {
        ReportError("Cannot open file: File name too long", path.c_str());
        return false;
    }
    return LoadFile(path);
}

bool NewCommand() {
    if (!SaveChangesGuard()) return false;
    SetSongFileName("");
    ClearSongData();
    RedrawAll();
    // The template is loaded over the new song when there is one.
    gSongModified = false;
    // LoadCommand runs the guard again, and with gSongModified cleared it does not ask a second
    // time. The result is ignored, as the empty song stands without a template.
    LoadCommand("");
    return true;
}

bool SaveCommand() {
    // SaveAsCommand comes back here only after it has set a name, so the two do not call each
    // other endlessly.
    if (!gSongFileName[0]) return SaveAsCommand();
    bool midi = IsMidiFileName(gSongFileName);
    if (!midi) PleaseWait(true);
    bool ok = SaveSongFile(gSongFileName, true);
    if (!midi) PleaseWait(false);
    // Forgetting the name makes the next Save ask for another place.
    if (!ok) SetSongFileName("");
    gStatusDirty |= StatusItems::Changed;
    return ok;
}

bool SaveAsCommand() {
    // A copy, so that cancelling the dialog leaves the song's name as it was.
    std::string name = gSongFileName;
    if (!FileNameDialog(&name, nullptr)) return false;
    if (!MayReplace(name)) {
        // Refusing to replace the file leaves the song unnamed, as a failed save does.
        SetSongFileName("");
        return false;
    }
    if (!SetSongFileName(name.c_str())) return false;
    return SaveCommand();
}

bool BuildDialogName(std::string name, std::string dir, const char* ext, std::string* path) {
    name = Trim(name);
    dir = Trim(dir);
    if (!ValidFileName(name.c_str())) {
        ReportError("Invalid DOS filename.", "Try again.");
        return false;
    }
    // An empty Path field means the current folder; FullPath resolves "~" and relative folders.
    std::string folder = dir.empty() ? CurrentDir() : FullPath(dir);
    *path = JoinPath(folder, name);
    // A name typed with its extension (in any case) keeps it as it is.
    if (ExtPart(name).empty()) *path = AddExtension(*path, ext);
    return true;
}

bool FileNameDialog(std::string* name, const char* ext) {
    static constexpr DialogItem kWithKind[] = {
        {3, 2, "Name:", kItemText, 0, kNameWidth, nullptr},
        {5, 2, "Kind:\0Wrenfold (.WRK)\0MIDI File (.MID)\0", kItemRadio, 0, 1, nullptr},
        {10, 2, "Path:", kItemText, 0, kPathWidth, nullptr},
    };
    static constexpr DialogItem kPlain[] = {
        {3, 2, "Name:", kItemText, 0, kNameWidth, nullptr},
        {6, 2, "Path:", kItemText, 0, kPathWidth, nullptr},
    };
    static constexpr Dialog kKindDialog{"File Name", 16, 74, 3, kWithKind};
    static constexpr Dialog kPlainDialog{"File Name", 12, 74, 2, kPlain};

    // The full folder stays behind a Path field that shows it shortened.
    std::string dir = name->empty() ? CurrentDir() : DirPart(FullPath(*name));
    std::string shown = ShownDir(dir);
    char nameText[kNameWidth + 1], pathText[kPathWidth + 1];
    // The name without its extension, which Kind gives back on OK; a name
    // whose stem has a dot of its own is shown whole, so that OK keeps it.
    std::string stem = name->empty() ? "" : StemPart(*name);
    // For "song.v2.WRK" the stem "song.v2" has the extension "v2", so the whole name is shown.
    // Shown alone, "song.v2" would count as having its extension, and ".WRK" would not come back.
    if (!ExtPart(stem).empty()) stem = BasePart(*name);
    std::snprintf(nameText, sizeof nameText, "%s", stem.c_str());
    std::snprintf(pathText, sizeof pathText, "%s", shown.c_str());
    int16_t kind = !name->empty() && IsMidiFileName(name->c_str()) ? 1 : 0;
    for (;;) {
        int r = ext ? DialogRun<kPlainDialog>(nameText, pathText) : DialogRun<kKindDialog>(nameText, &kind, pathText);
        if (r != kDialogOkay) return false;
        std::string typed = Trim(pathText);
        // An untouched field stands for the full folder, since a path shortened with "..." cannot
        // be turned back into one.
        std::string folder = typed == Trim(shown) ? dir : typed;
        // A refused name shows the dialog again with the typed texts still in their buffers; *name
        // is written only on success.
        if (BuildDialogName(nameText, folder, ext ? ext : kind == 1 ? "MID" : "WRK", name)) return true;
    }
}

bool MergeCommand() {
    std::string kept = gSongFileName;
    std::string path;
    if (!RunBrowser(&path, "*.WRK", "*.MID")) return false;
    // A merge that cannot fit is refused before the clipboard is emptied.
    if (!MergeFileFits(path.c_str(), gClipboard)) {
        SetSongFileName(kept.c_str());
        return false;
    }
    ClearClipboard();
    PleaseWait(true);
    bool ok = MergeFileIntoClipboard(path.c_str(), gClipboard);
    PleaseWait(false);
    // Drops whatever part of the file had already reached the clipboard.
    if (!ok) ClearClipboard();
    SetSongFileName(kept.c_str());
    RedrawAll();
    return ok;
}

bool ExtractCommand() {
    std::string kept = gSongFileName;
    std::string path;
    // Cancelling the dialog or refusing the replacement skips the writing but still passes through
    // the restoring of the name below.
    bool ok = FileNameDialog(&path, nullptr) && MayReplace(path);
    if (ok) {
        PleaseWait(true);
        ok = ExtractClipboardFile(path.c_str(), gClipboard, true);
        PleaseWait(false);
    }
    SetSongFileName(kept.c_str());
    return ok;
}

bool DriveCommand() {
    std::vector<HostDrive> drives = HostDrives();
    char text[8] = {DriveOfPath(drives, CurrentDir()), 0};
    for (;;) {
        if (!AskString(text, "Enter new drive letter...", 1, 1)) return false;
        // Fails for an unknown letter and also for a folder that cannot be entered; either way the
        // question comes again.
        if (SelectDrive(drives, text[0])) return true;
        ReportError("Not a valid drive", "Try again");
    }
}

bool RenameCommand() {
    std::string path;
    if (!RunBrowser(&path, "*.*", nullptr)) return false;
    std::string stem = StemPart(path), ext = ExtPart(path);
    if (!AskNewName(&stem)) return false;
    // The extension is kept apart from the question: "A.WRK" renamed to "B" gives "B.WRK", and
    // typing "B.MID" gives "B.MID.WRK".
    std::string to = JoinPath(DirPart(path), ext.empty() ? stem : stem + "." + ext);
    if (!RenameNoReplace(path.c_str(), to.c_str())) {
        ReportFileError("Cannot rename.", path.c_str(), errno);
        return false;
    }
    // Keeps the loaded song tied to its file, so that Save does not create the old name again.
    if (path == gSongFileName) SetSongFileName(to.c_str());
    return true;
}

bool EraseCommand() {
    std::string path;
    if (!RunBrowser(&path, "*.*", nullptr)) return false;
    char question[PATH_MAX + 40];
    std::snprintf(question, sizeof question, "Sure you want to delete %s?", path.c_str());
    if (AskYesNo(question, 0) != 1) return false;
    if (::unlink(path.c_str()) != 0) {
        ReportFileError("Cannot delete file", path.c_str(), errno);
        return false;
    }
    return true;
}

void AutoSaveReset() { gLastAutoSave = -1; }

void AutoSaveCheck(int64_t now) {
    if (gLastAutoSave < 0) {
        gLastAutoSave = now;
        return;
    }
    // The noted time does not move while the song is unchanged, so a change made after a long
    // pause is saved at the next check.
    if (!gSongModified || gSettings.autoSaveMinutes == 0) return;
    // Whole minutes count: with an interval of 5, 299 seconds give 4 and wait, 300 give 5 and
    // save.
    if ((now - gLastAutoSave) / 60 < gSettings.autoSaveMinutes) return;
    AutoSaveNow();
    gLastAutoSave = now;
}

int AutoSaveWaitMs(int64_t nowMs) {
    if (gSettings.autoSaveMinutes == 0) return -1;
    // Lets the first check run at once, which starts the interval.
    if (gLastAutoSave < 0) return 0;
    if (!gSongModified) return -1;
    // Due on the whole second at which (now - last) / 60 reaches the interval.
    int64_t due = (gLastAutoSave + 60 * int64_t(gSettings.autoSaveMinutes)) * 1000;
    // With the last time at 100 s and 5 minutes, due is 400000 ms; at 399500 the wait is 500.
    // Longer waits are held at INT_MAX.
    return due <= nowMs ? 0 : int(std::min<int64_t>(due - nowMs, INT_MAX));
}

bool AutoSaveNow() {
    StatusPrintf("\aAuto-Save in progress....");
    bool modified = gSongModified;
    int err = 0;
    WriteResult r = WriteWorkFile(kAutoSave, nullptr, &err);
    // The auto-save file is only a side copy, so the guard must still ask about the song's unsaved
    // changes.
    gSongModified = modified;
    StatusPrintf("%s", "");
    if (r == kWriteOk) return true;
    // An error code of 0 would give the report no reason, so a general input/output error takes
    // its place.
    ReportFileError("Disabling auto-save", JoinPath(CurrentDir(), kAutoSave).c_str(), err ? err : EIO);
    // An interval of 0 stops AutoSaveCheck, so the same failure is not reported at every interval.
    gSettings.autoSaveMinutes = 0;
    return false;
}

bool DefaultDirectory(const char* dir) {
    // No configured folder counts as success.
    if (!dir || !dir[0]) return true;
    std::string path = FullPath(dir);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (::chdir(path.c_str()) != 0) {
        ReportError("Invalid directory", dir);
        return false;
    }
    return true;
}
