// The song's comments (see comments.h).
#include "files/comments.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/exits.h"
#include "core/song.h"
#include "core/report.h"
#include "files/filemsg.h"
#include "screen/notepad.h"
#include "screen/screen.h"

namespace {

// Holds one text in a heap block, with its length kept beside it in a 16-bit count; block and
// count must change together. A reader calls ResizeComments, fills the memory it returns, then
// calls FinishComments, which settles the final zero byte and the length. SetCommentsText fills a
// new block itself and ends in the same step. ResetComments is the way back whenever no usable
// text remains.
Handle gCommentsBlock = kNoHandle;
uint16_t gCommentsLength = 0;  // bytes, the final zero included

constexpr const char* kModule = "comments";

// The file in dir whose name equals name without regard to case; the exact
// spelling is tried first.
std::string FindNoCase(const std::string& dir, const std::string& name) {
    // Plain joining: dir must be empty or end with a slash.
    std::string exact = dir + name;
    // Only whether it is there: the reader refuses what it cannot read.
    if (::access(exact.c_str(), F_OK) == 0) return exact;
    std::string found;
    if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, name.c_str()) == 0) {
                found = dir + e->d_name;
                break;
            }
        }
        closedir(d);
    }
    return found;
}

}  // namespace

void ResetComments() {
    if (gCommentsBlock != kNoHandle) freeHandle(gCommentsBlock);
    gCommentsBlock = allocHandle(2);
    // The writes below use the block unchecked, so control must not pass this point without one.
    if (gCommentsBlock == kNoHandle) {
        gCommentsLength = 0;
        InternalError("Couldn't reallocate comments", kModule, __LINE__);
        ExitProgram(1);
    }
    char* p = static_cast<char*>(derefHandle(gCommentsBlock));
    p[0] = '\n';
    p[1] = 0;
    gCommentsLength = 2;
}

void FreeComments() {
    if (gCommentsBlock != kNoHandle) freeHandle(gCommentsBlock);
    ForgetComments();
}

void ForgetComments() {
    gCommentsBlock = kNoHandle;
    gCommentsLength = 0;
}

uint16_t CommentsLength() { return gCommentsLength; }

const char* CommentsText() {
    // Stands in when derefHandle gives null; CommentsLength can still be 0 while this text is
    // handed out.
    static const char kEmpty[] = "\n";
    const char* p = static_cast<const char*>(derefHandle(gCommentsBlock));
    return p ? p : kEmpty;
}

char* ResizeComments(uint16_t n) {
    if (n == 0) return nullptr;
    if (gCommentsBlock == kNoHandle) {
        gCommentsBlock = allocHandle(n);
        if (gCommentsBlock == kNoHandle) return nullptr;
    } else if (!resizeHandle(gCommentsBlock, n)) {
        return nullptr;
    }
    // The length covers the whole block before the caller has filled it, so FinishComments takes
    // whatever lies before the first zero byte as text.
    gCommentsLength = n;
    return static_cast<char*>(derefHandle(gCommentsBlock));
}

bool FinishComments() {
    char* p = static_cast<char*>(derefHandle(gCommentsBlock));
    if (!p || gCommentsLength == 0) {
        ResetComments();
        return true;
    }
    const char* zero = static_cast<const char*>(std::memchr(p, 0, gCommentsLength));
    if (zero) {
        // With "ab", a zero and three stray bytes the length is 6, the zero is at 2 and n becomes
        // 3.
        uint16_t n = uint16_t(zero - p + 1);
        // A zero in the first byte leaves no text, and the empty text must be two bytes, not one.
        if (n == 1) {
            ResetComments();
            return true;
        }
        if (n < gCommentsLength) resizeHandle(gCommentsBlock, n);
        gCommentsLength = n;
        return true;
    }
    if (gCommentsLength == 0xFFFF) {
        // No room for the zero byte in a 16-bit length: the last byte gives way.
        p[gCommentsLength - 1] = 0;
        return true;
    }
    uint16_t n = uint16_t(gCommentsLength + 1);
    if (!resizeHandle(gCommentsBlock, n)) return false;
    // The handle is looked up again because p was taken before the resize.
    static_cast<char*>(derefHandle(gCommentsBlock))[n - 1] = 0;
    gCommentsLength = n;
    return true;
}

bool SetCommentsText(const char* text, size_t n) {
    // 0xFFFE bytes and the added zero make 0xFFFF, the most the 16-bit length can hold.
    if (n > 0xFFFE) n = 0xFFFE;
    if (n == 0) {
        ResetComments();
        return true;
    }
    // The old block is freed only after the new one is filled, so a refused allocation leaves the
    // old text in place.
    Handle h = allocHandle(uint32_t(n + 1));
    if (h == kNoHandle) return false;
    char* p = static_cast<char*>(derefHandle(h));
    std::memcpy(p, text, n);
    p[n] = 0;
    if (gCommentsBlock != kNoHandle) freeHandle(gCommentsBlock);
    gCommentsBlock = h;
    gCommentsLength = uint16_t(n + 1);
    // Cuts the copy at a zero byte inside the n bytes, if there is one.
    return FinishComments();
}

void LoadNotFile(const char* workFilePath) {
    std::string path = workFilePath ? workFilePath : "";
    size_t slash = path.rfind('/');
    // The slash stays with the folder: "/a/SONG.WRK" gives "/a/" and, once the extension is cut,
    // "SONG".
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    if (base.empty()) return;
    std::string notPath = FindNoCase(dir, base + ".NOT");
    if (notPath.empty()) return;
    FileStatus("Loading comments from %s.NOT file. . . .", base.c_str());
    uint32_t room = heapLargestFree(false);
    // The cap also keeps room within 16 bits.
    if (room > kCommentsMax) room = kCommentsMax;
    if (gCommentsBlock == kNoHandle) ResetComments();
    if (!resizeHandle(gCommentsBlock, room)) return;  // the comments stay as they are
    uint16_t n = NotepadLoad(gCommentsBlock, room, notPath.c_str());
    if (n) gCommentsLength = n;
    else ResetComments();  // the block no longer holds the old text
}

void CommentsCommand() {
    if (gCommentsBlock == kNoHandle) ResetComments();
    gCommentsLength = Notepad(gCommentsBlock, gCommentsLength, 1, ScreenRows - 5, "Comments");
    MarkSongModified();
}
