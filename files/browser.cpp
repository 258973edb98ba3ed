// The file browser (see browser.h).
#include "files/browser.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/report.h"
#include "files/binfile.h"
#include "files/filerules.h"
#include "files/workfile.h"
#include "platform/critical.h"
#include "platform/readfile.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/picklist.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

// Comment mode (off at start) and the position kept from the last browse.
bool gBrowserCommentMode = false;
int gBrowserPosition = 0;

// The order of the list: display names as unsigned bytes (std::string
// compares through char_traits<char>, which compares as unsigned char).
void SortList(std::vector<BrowserEntry>* list) {
    // Folder names carry a leading blank, which sorts before letters and digits and so puts
    // folders ahead of such files. Capitals come before small letters: "B" before "a".
    std::sort(list->begin(), list->end(), [](const BrowserEntry& a, const BrowserEntry& b) { return a.name < b.name; });
}

// The blank put before a folder's name is its only mark: KindOf tests for it, while Enter and
// NextByLetter step over it.
BrowserEntry EntryOf(const char* name, const struct stat& st, bool folder) {
    BrowserEntry e;
    e.name = folder ? std::string(" ") + name : std::string(name);
    // Sizes that do not fit 32 bits show as the largest value instead of wrapping to a small one.
    e.size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(st.st_size);
    PackDosTime(st.st_mtime, &e.time, &e.date);
    return e;
}

// One search of the folder: the subfolders (pattern null) or the files
// matching the pattern.
bool Search(DIR* d, const char* pattern, std::vector<BrowserEntry>* list) {
    // The same open folder is searched up to three times, so each search has to start over.
    rewinddir(d);
    int fd = dirfd(d);
    errno = 0;
    while (struct dirent* de = readdir(d)) {
        const char* n = de->d_name;
        bool dots = std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0;
        // Names starting with a dot are left out, except "." and ".." in the folder search, where
        // ".." is the way up.
        if (n[0] == '.' && !(dots && !pattern)) continue;
        if (pattern && !MatchesPattern(n, pattern)) continue;
        // The entry's type, where the folder gives it, spares a stat.
        if (de->d_type != DT_UNKNOWN && de->d_type != DT_LNK && (de->d_type == DT_DIR) != !pattern) continue;
        struct stat st;
        if (fstatat(fd, n, &st, 0) != 0) continue;  // a dangling link or a vanished file
        // fstatat follows links here, so a link to a folder is listed as a folder. Devices, pipes
        // and sockets fail both tests below.
        bool folder = S_ISDIR(st.st_mode);
        if (pattern ? S_ISREG(st.st_mode) : folder) list->push_back(EntryOf(n, st, folder));
        errno = 0;
    }
    return errno == 0;
}

// The printf width pads a short name but does not shorten a long one, so columns need this cut. It
// counts bytes.
std::string Cut(const std::string& s, int width) { return int(s.size()) > width ? s.substr(0, size_t(width)) : s; }

}  // namespace

EntryKind KindOf(const BrowserEntry& e) {
    // Must be tested first: the names of drive rows begin with blanks too and would pass for
    // folders.
    if (e.drive) return EntryKind::Drive;
    return !e.name.empty() && e.name[0] == ' ' ? EntryKind::Folder : EntryKind::File;
}

// Packs local time into two 16-bit words, with seconds halved to fit five bits. 14:30:10 gives (14
// << 11) | (30 << 5) | 5 = 29637; 2024-03-15 gives (44 << 9) | (3 << 5) | 15 = 22639. Times before
// 1980 become midnight of 1980-01-01.
void PackDosTime(long long seconds, uint16_t* time, uint16_t* date) {
    std::time_t t = std::time_t(seconds);
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        *time = 0;
        *date = uint16_t((1 << 5) | 1);  // 1980-01-01
        return;
    }
    // The year has seven bits, so anything after 2107 is held there.
    int year = tm.tm_year - 80 > 127 ? 127 : tm.tm_year - 80;
    *time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    *date = uint16_t((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

bool BuildBrowserList(const char* dir, const char* first, const char* second, const std::vector<HostDrive>& drives,
                      std::vector<BrowserEntry>* list, int* err) {
    list->clear();
    DIR* d = opendir(dir);
    if (!d) {
        *err = errno;
        return false;
    }
    const char* searches[] = {nullptr, first, second};
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        // A null pattern means folders to Search, so a missing second pattern must end the loop or
        // the folders would be listed twice.
        if (i == 2 && !second) break;
        ok = Search(d, searches[i], list);
        SortList(list);
    }
    if (!ok) *err = errno;
    // Closed only after errno has been saved, since closedir may change it.
    closedir(d);
    if (!ok) {
        list->clear();
        return false;
    }
    // Added after the last sort, so drives stay at the end in the order given. Letter C with path
    // /mnt/c gives "  [-C-] /mnt/c"; the letter '/' shows no path.
    for (const HostDrive& h : drives) {
        BrowserEntry e;
        char text[16];
        std::snprintf(text, sizeof text, "  [-%c-]", h.letter);
        e.name = text;
        if (h.letter != '/') e.name += " " + h.path;
        e.drive = h.letter;
        list->push_back(e);
    }
    return true;
}

// Opens each file of the list in turn, which is why callers put it off until comment mode needs
// it. dir must be the folder the list was built from.
void BuildPreviews(const char* dir, std::vector<BrowserEntry>* list) {
    for (BrowserEntry& e : *list) {
        if (KindOf(e) != EntryKind::File) continue;
        int fd = OpenReadFile(JoinPath(dir, e.name).c_str());
        if (fd < 0) {
            e.preview = "<Not a workfile>";
            continue;
        }
        InFile in;
        // The reader only borrows the descriptor, so it is closed here once the preview has been
        // read.
        in.OpenFd(fd);
        char text[31];
        PreviewResult r = ReadCommentPreview(in, text);
        ::close(fd);
        // An empty text is no comment either.
        if (r == kPreviewText && !text[0]) r = kPreviewNoComments;
        e.preview = r == kPreviewText ? text : r == kPreviewNoComments ? "<No comments>" : "<Not a workfile>";
    }
}

// Between 12 and 36 bytes, following the longest file name. At 36 a comment row takes 36 + 1 + 30
// = 67 columns, which fits the 70 of the pick list.
int BrowserNameWidth(const std::vector<BrowserEntry>& list) {
    size_t w = 12;
    for (const BrowserEntry& e : list)
        if (KindOf(e) == EntryKind::File) w = std::max(w, e.name.size());
    return int(std::min<size_t>(w, 36));
}

std::string FormatBrowserRow(const BrowserEntry& e, bool commentMode, int nameWidth) {
    char row[256];
    switch (KindOf(e)) {
    case EntryKind::Drive: return e.name.substr(2);
    case EntryKind::Folder:
        std::snprintf(row, sizeof row, "%-*s %-7s ", nameWidth + 2, Cut(e.name, nameWidth + 2).c_str(), "<DIR>");
        return row;
    case EntryKind::File: break;
    }
    std::string name = Cut(e.name, nameWidth);
    if (commentMode) {
        std::snprintf(row, sizeof row, "%-*s %s", nameWidth, name.c_str(), e.preview.c_str());
        return row;
    }
    // Undoes PackDosTime: 29637 gives hour 14 and minute 30, shown as " 2:30p". Hour 0 shows as 12
    // with an 'a', hour 12 as 12 with a 'p'.
    unsigned hour = e.time >> 11, minute = (e.time >> 5) & 63;
    unsigned month = (e.date >> 5) & 15, day = e.date & 31, year = (e.date >> 9) + 1980;
    unsigned h12 = hour % 12 == 0 ? 12 : hour % 12;
    // Two digits of the year: 2024 shows as 24, not as 124.
    std::snprintf(row, sizeof row, "%-*s %7lu %2u-%02u-%02u %2u:%02u%c", nameWidth, name.c_str(),
                  static_cast<unsigned long>(e.size), month, day, year % 100, h12, minute, hour < 12 ? 'a' : 'p');
    return row;
}

// Searches from the row after current, then from the top up to current itself, so repeating a
// letter goes round the matches. With a1, b1, a2 and current 0, 'a' gives 2, then 0. Without a
// match, or with an empty list, current comes back.
int NextByLetter(const std::vector<BrowserEntry>& list, int current, int ch) {
    int want = std::toupper(ch);
    int n = int(list.size());
    auto starts = [&](int i) {
        const std::string& s = list[size_t(i)].name;
        size_t at = KindOf(list[size_t(i)]) == EntryKind::Folder ? 1 : 0;
        return at < s.size() && std::toupper(static_cast<unsigned char>(s[at])) == want;
    };
    for (int i = current + 1; i < n; ++i)
        if (starts(i)) return i;
    for (int i = 0; i <= current && i < n; ++i)
        if (starts(i)) return i;
    return current;
}

// ---- the browser on the screen ----

namespace {

// State of one open browser, held on RunBrowser's stack. The list, previewsBuilt and nameWidth
// belong together and are renewed by Fill; first must be a pattern, while second may be null.
struct Browser {
    std::vector<BrowserEntry> list;
    std::vector<HostDrive> drives;
    std::string dir;
    bool previewsBuilt = false;
    int nameWidth = 12;
    Window* frame = nullptr;
    PickList pick{};
    const char* first;
    const char* second;
};

// DrawRows gets no pointer to its browser and finds it here.
Browser* gShown = nullptr;

void DrawRows(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    const ColorSet& c = gColorSets[kDialog];
    for (int i = 0; i < n; ++i) {
        size_t item = size_t(first + i);
        bool hi = item == current;
        WinSetColors(hi ? c.bg : c.normal, hi ? c.normal : c.bg, w);
        WinMoveCursor(w, firstRow + i, 0);
        // Rows past the end of the list are cleared too, so nothing of a longer list stays on the
        // screen.
        WinClearToEol(w);
        if (item < gShown->list.size()) {
            std::string row = FormatBrowserRow(gShown->list[item], gBrowserCommentMode, gShown->nameWidth);
            WinPrintfAt(w, firstRow + i, 1, "%.*s", WinCols(w) - 1, row.c_str());
        }
    }
    WinSetColors(c.normal, c.bg, w);
}

void DrawTitle(Browser* b) {
    const ColorSet& c = gColorSets[kDialog];
    WinSetColors(c.hot, c.bg, b->frame);
    std::string d = b->dir;
    // The end of a long path tells more than its start: three dots and the last 61 bytes make 64.
    // Shorter paths are padded to 64 below, which wipes the previous title.
    if (d.size() > 64) d = "..." + d.substr(d.size() - 61);
    WinPrintfAt(b->frame, 0, 2, "%-*s", 64, d.c_str());
    WinSetColors(c.normal, c.bg, b->frame);
    // The list below refreshes only its own window.
    WinRefresh(b->frame);
}

bool CurrentDir(std::string* dir) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return false;
    *dir = cwd;
    return true;
}

// Builds the list of the current folder; reports and gives false when it
// cannot be read.
bool Fill(Browser* b) {
    int err = 0;
    if (!CurrentDir(&b->dir) || !BuildBrowserList(b->dir.c_str(), b->first, b->second, b->drives, &b->list, &err)) {
        // err is still 0 when CurrentDir failed; the reason is then in errno.
        if (!err) err = errno;
        ReportError(HostErrorText(err, false), b->dir.c_str());
        CriticalErrorClear();
        return false;
    }
    // The new entries have no previews yet, even if the old list had them.
    b->previewsBuilt = false;
    if (gBrowserCommentMode) {
        BuildPreviews(b->dir.c_str(), &b->list);
        b->previewsBuilt = true;
    }
    b->nameWidth = BrowserNameWidth(b->list);
    return true;
}

// Enter on a folder or a drive: go there and show its list from the top;
// a place whose list cannot be read is left again.
void Enter(Browser* b, const BrowserEntry& e) {
    // Kept before Fill overwrites b->dir with the new folder.
    std::string back = b->dir;
    // Changes the folder of the whole process, and RunBrowser does not change it back, not even on
    // cancel.
    bool moved = e.drive ? SelectDrive(b->drives, e.drive) : ::chdir(e.name.c_str() + 1) == 0;
    if (!moved) {
        ReportError(HostErrorText(errno, false), e.drive ? e.name.c_str() + 2 : e.name.c_str() + 1);
        CriticalErrorClear();
        return;
    }
    if (!Fill(b)) {
        // When the old folder cannot be shown either, the list stays empty; Loop then ignores
        // Enter on it.
        if (::chdir(back.c_str()) != 0 || !Fill(b)) b->list.clear();
    }
    DrawTitle(b);
    PickListSetCount(uint16_t(std::min<size_t>(b->list.size(), 65535)), &b->pick);
    PickListSetCurrent(0, &b->pick);
    PickListRedraw(&b->pick);
}

// "N": a typed path; true with the result when that file exists.
bool TypedPath(std::string* path) {
    char text[80] = "";
    if (!AskString(text, "File:", 0, 64)) return false;
    std::string p = FullPath(text);
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0) {
        ReportError("File does not exist", text);
        return false;
    }
    *path = p;
    return true;
}

// The loop; 1 chosen, 0 cancelled.
int Loop(Browser* b, std::string* path) {
    for (;;) {
        int key = EventWait();
        if (key == -1) {
            // -1 stands for an event that is not a key; the pick list handles it, and a double
            // click goes on as Enter.
            if (PickListKey(-1, &b->pick) != kPickDoubleClick) continue;
            key = kKeyEnter;
        } else if (PickListKey(key, &b->pick)) {
            continue;
        }
        size_t cur = b->pick.current;
        if (key == kKeyEsc) return 0;
        if (key == kKeyEnter) {
            // True for an empty list, which has no row to choose.
            if (cur >= b->list.size()) continue;
            // A copy, because Enter rebuilds b->list while it still uses the entry.
            const BrowserEntry e = b->list[cur];
            if (KindOf(e) == EntryKind::File) {
                *path = JoinPath(b->dir, e.name);
                return 1;
            }
            Enter(b, e);
        } else if (key == 'c' || key == 'C') {
            gBrowserCommentMode = !gBrowserCommentMode;
            // Previews are read once for each list; switching the mode off and on again uses them
            // as they are.
            if (gBrowserCommentMode && !b->previewsBuilt) {
                PleaseWait(true);
                BuildPreviews(b->dir.c_str(), &b->list);
                PleaseWait(false);
                b->previewsBuilt = true;
            }
            PickListRedraw(&b->pick);
        } else if (key == 'n' || key == 'N') {
            if (TypedPath(path)) return 1;
        } else if (key > 0 && key < 256 && std::isalnum(key)) {
            PickListSetCurrent(uint16_t(NextByLetter(b->list, int(cur), key)), &b->pick);
        } else {
            ScreenBell();
        }
    }
}

}  // namespace

void SetBrowserCommentMode(bool on) { gBrowserCommentMode = on; }

bool RunBrowser(std::string* path, const char* first, const char* second) {
    Browser b;
    b.first = first;
    b.second = second;
    b.drives = HostDrives();
    // Done before any window exists, so a failure here leaves nothing to undo.
    if (!Fill(&b)) return false;
    int rows = ScreenRows - 7;
    // On a screen of 25 by 80: 18 rows, a frame 20 high, top 2 and left 4.
    int top = (ScreenRows - rows - 2) / 2, left = (ScreenCols - 72) / 2;
    b.frame = WinCreate(rows + 2, 72, top, left);
    if (!b.frame) {
        ReportError(gMessages[kMsgNoWindowMemory], gMessages[kMsgNoMemory]);
        return false;
    }
    const ColorSet& c = gColorSets[kDialog];
    b.frame->flags &= uint8_t(~kWinScroll);
    WinSetColors(c.normal, c.bg, b.frame);
    WinClear(b.frame);
    b.pick.rows = uint8_t(rows);
    b.pick.width = 70;
    b.pick.draw = DrawRows;
    Browser* outer = gShown;
    // Set before PickListCreate, which receives DrawRows. The outer pointer is put back at the
    // end, as b is gone after the return.
    gShown = &b;
    int count = int(std::min<size_t>(b.list.size(), 65535));
    // The kept position may lie past a shorter list: 40 with 10 entries becomes 9. An empty list
    // gives -1, raised to 0 below.
    int start = gBrowserPosition < count ? gBrowserPosition : count - 1;
    if (start < 0) start = 0;
    int result = 0;
    if (PickListCreate(1, 1, c.normal, uint16_t(count), uint16_t(start), c.bg, b.frame, &b.pick)) {
        DrawTitle(&b);
        // Its keys are the same whichever command opened it.
        HelpPushTopic("FILE BROWSER");
        EventMaskPush();
        EventMaskSet(kEventKey | kEventLeftDown);
        result = Loop(&b, path);
        EventMaskPop();
        HelpPopTopic();
        // Read before the pick list is deleted, and kept after a cancel as well as a choice.
        gBrowserPosition = b.pick.current;
        PickListDelete(&b.pick);
    } else {
        ReportError(gMessages[kMsgNoWindowMemory], gMessages[kMsgNoMemory]);
    }
    gShown = outer;
    WinDelete(b.frame);
    ScreenRedraw();
    return result == 1;
}
