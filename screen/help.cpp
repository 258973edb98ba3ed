// Help: the topic stack and the viewer.
#include "screen/help.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/report.h"
#include "platform/readfile.h"
#include "platform/keyboard.h"
#include "platform/safefile.h"
#include "screen/event.h"
#include "screen/helpfile.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

// Keeps a stack of topic names and pages through the help file from the topic on top. HelpShow
// reads the file into memory, looks the topic up, then loops: draw a page, wait for a key or
// click, let HelpMove change the position, until it says to leave. The reader works on offsets
// into those bytes, so the string that holds them must stay unchanged while the loop runs. The
// help window is kept hidden between showings and is looked for in the window list before it is
// used again.
const char kDefaultTopic[] = "HELP USING HELP!";

char gTopics[kHelpTopics][kHelpTopicMax + 1];
int gDepth = 0;
int gOverflow = 0;  // pushes beyond the stack, popped first
char gFileName[256] = "wf4pro.hlp";

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file of that name in the directory, the case of the letters aside.
std::string FindInDirectory(const std::string& dir, const char* name) {
    // The exact name is tried first, so the directory is scanned only when that fails. If several
    // names differ only in case, the first one readdir gives is taken.
    std::string exact = dir + "/" + name;
    if (IsFile(exact)) return exact;
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcasecmp(e->d_name, name) == 0 && IsFile(dir + "/" + e->d_name)) {
                found = dir + "/" + e->d_name;
                break;
            }
        closedir(d);
    }
    return found;
}

// The help file: the name as given, else beside the program.
std::string FindHelpFile(const char* name) {
    if (!*name) return "";
    // A name with a slash is a path and is not searched for anywhere else.
    if (std::strchr(name, '/')) return IsFile(name) ? name : "";
    if (IsFile(name)) return name;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    // readlink writes no terminator, which is why the call above left one byte of the buffer free.
    self[n] = 0;
    std::string dir(self);
    // Cuts off the program's own name: "/opt/app/prog" becomes "/opt/app", while "/prog" becomes
    // empty and is searched as "/" below.
    dir.resize(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    return FindInDirectory(dir.empty() ? "/" : dir, name);
}

}  // namespace

// A null name is stored as an empty one, which FindHelpFile never finds, so HelpShow then reports
// the file as missing. strncpy leaves a full buffer without a terminator, hence the line after it.
void HelpInit(const char* fileName) {
    std::strncpy(gFileName, fileName ? fileName : "", sizeof gFileName - 1);
    gFileName[sizeof gFileName - 1] = 0;
}

const char* HelpFileName() { return gFileName; }

void HelpPushTopic(const char* topic) {
    if (gDepth >= kHelpTopics) {
        ++gOverflow;
        InternalError("Topic stack full", "help", __LINE__);
        return;
    }
    std::strncpy(gTopics[gDepth], topic ? topic : "", kHelpTopicMax);
    gTopics[gDepth][kHelpTopicMax] = 0;
    ++gDepth;
}

// Twelve pushes leave a depth of 10 and an overflow of 2: the first two pops only lower the
// overflow, and the third removes a stored topic.
void HelpPopTopic() {
    if (gOverflow > 0)
        --gOverflow;
    else if (gDepth > 0)
        --gDepth;
}

const char* HelpCurrentTopic() { return gDepth > 0 ? gTopics[gDepth - 1] : kDefaultTopic; }

int HelpTopicDepth() { return gDepth + gOverflow; }

void HelpClearTopics() {
    gDepth = 0;
    gOverflow = 0;
}

// ---- the viewer ----

namespace {

Window* gHelpWindow = nullptr;
bool gShowing = false;

// The file's bytes, or false with the report made.
bool ReadHelpFile(std::string* bytes) {
    std::string path = FindHelpFile(gFileName);
    FILE* f = path.empty() ? nullptr : OpenReadStream(path.c_str());
    if (!f) {
        ReportFileError("Cannot access help file", path.empty() ? gFileName : path.c_str(),
                        path.empty() ? ENOENT : errno, false);
        return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        ReportFileError("Cannot access help file", path.c_str(), kSafeFileNotRegular, false);
        return false;
    }
    // Tested before the buffer is sized, so an oversized file costs no memory.
    if (st.st_size > off_t(kHelpMaxFile)) {
        std::fclose(f);
        InternalError("Help file too large", "help", __LINE__);
        return false;
    }
    bytes->resize(size_t(st.st_size));
    // An empty file has no first byte to point at. It passes here with nothing read, and
    // HelpLookup then turns it down for having no index.
    size_t got = bytes->empty() ? 0 : std::fread(&(*bytes)[0], 1, bytes->size(), f);
    std::fclose(f);
    if (got != bytes->size()) {
        ReportFileError("Cannot access help file", path.c_str(), EIO, false);
        return false;
    }
    return true;
}

void DrawPage(Window* w, const HelpPage& page, int number) {
    const ColorSet& c = gColorSets[kHelp];
    WinSetColors(c.normal, c.bg, w);
    WinClear(w);
    WinSetColors(c.hot, c.bg, w);
    WinPrintfAt(w, 1, 2, "%s", page.title);
    // Kept across lines: a highlight opened on one line runs on through the following lines until
    // the next "|".
    bool hot = false;
    // In a window of 22 rows i stops at 18, so the last body line lands on row 20 and the border
    // on row 21 stays free.
    for (int i = 0; i < page.count && 2 + i < WinRows(w) - 1; ++i) {
        WinSetColors(hot ? c.hot : c.normal, c.bg, w);
        WinMoveCursor(w, 2 + i, 2);
        for (const char* p = page.lines[i]; *p; ++p) {
            if (*p == '|') {
                hot = !hot;
                WinSetColors(hot ? c.hot : c.normal, c.bg, w);
            } else if (w->curCol < WinCols(w) - 1) {
                // Text stops before the right border: columns 2 to 76 of 78 hold the 75 characters
                // of kHelpLineMax. Marks past that point still switch the colour, because they are
                // tested first.
                WinPutRaw(w, uint8_t(*p));
            }
        }
    }
    WinSetColors(c.normal, c.bg, w);
    // The frame must come before the page number and the key line, which are written over its top
    // and bottom edges.
    WinBox(w, 'D', 0);
    WinPrintfAt(w, 0, 31, "\271 HELP - Page %d \314", number);
    static const char footer[] = "\271 Exit:<Esc>  Help on help:<Ctrl-Home>  Scan:<PgDn>/<PgUp>/<Home> \314";
    // The terminator is left out of the length: 67 characters in 78 columns start at column 5.
    WinPrintfAt(w, WinRows(w) - 1, (WinCols(w) - int(sizeof footer - 1)) / 2, "%s", footer);
    WinRefresh(w);
}

}  // namespace

bool HelpShowing() { return gShowing; }

void HelpWindowShutdown() {
    if (gHelpWindow && !gShowing) WinDelete(gHelpWindow);
    gHelpWindow = nullptr;
}

void HelpShow() {
    if (gShowing || !RootWindow) return;
    gShowing = true;
    PleaseWait(true);
    std::string bytes;
    bool ok = ReadHelpFile(&bytes);
    HelpText f{reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())};
    HelpPosition pos{0, 0, 0};
    uint32_t start = 0;
    // An unknown topic yields the default's offset, so it is no error. Asking for page 0 as well
    // catches an index that points past the last page before any window is shown.
    if (ok && (!HelpLookup(f, HelpCurrentTopic(), &pos.topic, &pos.defaultTopic) ||
               !HelpFindPage(f, pos.topic, 0, &start))) {
        ReportError("Helpfile not readable", gFileName);
        ok = false;
    }
    // The window lives as long as the screen; a new screen needs a new one.
    bool alive = false;
    for (Window* w = WindowList(); w && !alive; w = w->nextTop) alive = w == gHelpWindow;
    if (!alive) gHelpWindow = nullptr;
    if (ok && !gHelpWindow) {
        gHelpWindow = WinCreate(22, 78, 0, (ScreenCols - 78) / 2);
        if (gHelpWindow) gHelpWindow->flags = uint8_t((gHelpWindow->flags & ~kWinScroll) | kWinHidden);
        if (!gHelpWindow) {
            InternalError(gMessages[kMsgNoWindowMemory], "help", __LINE__);
            ok = false;
        }
    }
    if (!ok) {
        PleaseWait(false);
        gShowing = false;
        return;
    }
    CursorPush();
    CursorHide();
    gHelpWindow->flags &= uint8_t(~kWinHidden);
    WinToFront(gHelpWindow);
    PleaseWait(false);
    // Saves the caller's mask. Both ways out of the loop reach the matching pop and the wheel's
    // old setting.
    EventMaskPush();
    EventMaskSet(kEventKey | kEventLeftDown);
    // The help window shows whole pages: a notch of the wheel turns one.
    WheelKeys wheel = KeyboardSetWheel(kWheelPages);
    for (;;) {
        HelpPage page;
        if (!HelpFindPage(f, pos.topic, pos.page, &start) || !HelpReadPage(f, start, &page)) break;
        DrawPage(gHelpWindow, page, pos.page + 1);
        int key = EventWait();
        if (key == -1) {
            // A click turns the page once the button is up again.
            EventMaskSet(kEventLeftUp);
            // Only the release ends this wait; with the press still in the mask, a held button
            // would turn page after page. key stays -1, which HelpMove takes as going on.
            EventWait();
            EventMaskSet(kEventKey | kEventLeftDown);
        }
        if (!HelpMove(f, &pos, key)) break;
    }
    KeyboardSetWheel(wheel);
    EventMaskPop();
    // Hidden before the redraw, so that the screen is rebuilt without it while the window itself
    // is kept for the next showing.
    gHelpWindow->flags |= kWinHidden;
    ScreenRedraw();
    CursorShow();
    CursorPop();
    gShowing = false;
}
