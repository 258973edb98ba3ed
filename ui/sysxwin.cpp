// The librarian window: a list of the 64 banks (number, name, length,
// Auto) and a column of buttons for Send, Send All, Receive, Edit, Name,
// Load, Save, Auto and Exit.  The bank under the cursor is remembered
// between openings; every change marks the song modified and redraws the
// list.  A bank changes only as a whole (see sysx/sysx.h): Edit shows it as
// hexadecimal text in the notepad, and a text that does not parse goes back
// to the notepad with the bank as it was.
#include "ui/sysxwin.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/heapmem.h"
#include "core/report.h"
#include "core/song.h"
#include "edit/listwin.h"
#include "files/browser.h"
#include "realtime/kernel.h"
#include "screen/dialog.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/notepad.h"
#include "screen/screen.h"
#include "sysx/sysx.h"
#include "sysx/sysxreq.h"

namespace {

constexpr const char* kModule = "sysx";
constexpr const char* kDiscard = "Discard bank's current contents?";

constexpr int kButtonCount = 9;
// Rows and columns stay zero here; SysxLibrarianWindow fills them in at each opening, because the
// spacing depends on the screen height.
Button gButtons[kButtonCount] = {
    {"Send", 0, 0, 0, 0, nullptr, 0, 0, 0},    {"Send All", 5, 0, 0, 0, nullptr, 0, 0, 0},
    {"Receive", 0, 0, 0, 0, nullptr, 0, 0, 0}, {"Edit", 0, 0, 0, 0, nullptr, 0, 0, 0},
    {"Name", 0, 0, 0, 0, nullptr, 0, 0, 0},    {"Load", 1, 0, 0, 0, nullptr, 0, 0, 0},
    {"Save", 2, 0, 0, 0, nullptr, 0, 0, 0},    {"Auto", 0, 0, 0, 0, nullptr, 0, 0, 0},
    {"Exit", 1, 0, 0, 0, nullptr, 0, 0, 0},
};

ListWindow gWin;
int gCursorBank = 0;

// The list calls this to paint n rows from bank "first" on, starting at window row firstRow. The
// column widths must match those of the header built in SysxLibrarianWindow.
void DrawRows(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    for (int k = 0; k < n; ++k) {
        int i = first + k;
        // Stops at the last bank when the list has more rows than there are banks left.
        if (i >= kSysxBanks) break;
        const SysxBank& b = gBanks[i];
        char text[64];
        std::snprintf(text, sizeof text, " %2d) %-*s %5u %-4s", i, kBankNameMax,
                      b.name ? b.name : "-------------------------", unsigned(b.length),
                      (b.flags & kBankAuto) ? "YES" : "no");
        ListDrawRow(w, firstRow + k, gWin.list.width, text, i == current, false);
    }
}

// The commands below act on the list's current bank, read anew at each call.
int Bank() { return gWin.list.current; }

void Changed() {
    MarkSongModified();
    PickListRedraw(&gWin.list);
}

// An empty bank has nothing to lose, so the question is skipped; otherwise only an answer of 1
// lets the command go on.
bool MayDiscard() { return gBanks[Bank()].length == 0 || AskYesNo(kDiscard, 1) == 1; }

void Receive() {
    if (!MayDiscard()) return;
    // The buffer takes the largest free block, up to kBankReceiveMax. Below 100 bytes no
    // allocation is tried: 60 free bytes lead straight to the memory error.
    uint32_t size = heapLargestFree(true);
    if (size > kBankReceiveMax) size = kBankReceiveMax;
    Handle h = size >= 100 ? allocHandle(size) : kNoHandle;
    if (h == kNoHandle) {
        ReportError(gMessages[kMsgNoMemory], "");
        return;
    }
    // The block stays locked until SetBankBytes has finished with the raw pointer. Nothing between
    // here and the unlock returns early, so the handle is freed on each outcome.
    uint8_t* buffer = static_cast<uint8_t*>(lockHandle(h));
    KernelReadErrors(true);
    uint32_t count = 0;
    bool ok = ReceiveDump(buffer, &count, size);
    // Keep stores the bytes and Nothing leaves the bank untouched; the other verdicts report an
    // error and empty the bank, so its earlier contents don't survive a broken dump.
    ReceiveVerdict v = JudgeReceived(ok, buffer, count, size);
    if (v == ReceiveVerdict::Keep) {
        if (SetBankBytes(Bank(), buffer, count))
            Changed();
        else
            ReportError(gMessages[kMsgNoMemory], "");
    } else if (v != ReceiveVerdict::Nothing) {
        ReportError(v == ReceiveVerdict::Overflow ? "Buffer overflowed" : "A complete SysX message was not received",
                    "Discarding received data");
        SetBankBytes(Bank(), nullptr, 0);
        Changed();
    }
    unlockHandle(h);
    freeHandle(h);
}

// The bank's bytes as hexadecimal text, edited in the notepad; the bank takes
// the bytes of the edited text only when the user keeps it and it parses.
void Edit() {
    const uint8_t* bytes = BankBytes(Bank());
    // A bank without bytes is passed with length 0, so the null pointer is never paired with a
    // stale length.
    std::string text = BankHexText(bytes, bytes ? gBanks[Bank()].length : 0);
    uint32_t room = std::min(heapLargestFree(true), kBankReceiveMax);
    // The extra 1 is for the text's terminator.
    if (room <= 9 || text.size() + 1 > room) {
        ReportError(gMessages[kMsgNoMemory], "");
        return;
    }
    std::vector<uint8_t> out;
    // The text lives outside the loop, so Cancel or a parse error returns to the notepad with the
    // user's edits intact. Leaving the notepad with a false result, or answering No, returns
    // without touching the bank.
    for (;;) {
        if (!NotepadEditText(&text, 1, ScreenRows - 5, "System Exclusive Edit")) return;
        int keep = AskYesNoCancel("Keep editing changes?", 1);
        if (keep == 0) return;
        if (keep == -1) continue;
        // Parsing goes into a separate vector, so a text that fails halfway has changed nothing in
        // the bank.
        HexTextResult r = ParseHexText(text.c_str(), room, &out);
        if (r == HexTextResult::Ok) break;
        if (r == HexTextResult::TooLong) {
            ReportError(gMessages[kMsgNoMemory], "Pre-editing buffer contents were kept");
            return;
        }
        if (r == HexTextResult::BadNumber)
            ReportError("You entered a bad number I couldn't convert!", "Press a key to return to notepad and fix it.");
        else
            ReportError(r == HexTextResult::NoF0 ? "The first byte is not 'f0'!" : "The last byte is not 'f7'!",
                        "Press a key to return to notepad and add it.");
    }
    if (!SetBankBytes(Bank(), out.data(), out.size())) {
        ReportError(gMessages[kMsgNoMemory], "Pre-editing buffer contents were kept");
        return;
    }
    Changed();
}

void Name() {
    char text[kBankNameMax + 1];
    // An unnamed bank starts from an empty field, not from the dashes that the list shows. The
    // minimum length of 0 lets an empty name be entered.
    std::snprintf(text, sizeof text, "%s", gBanks[Bank()].name ? gBanks[Bank()].name : "");
    if (!AskString(text, "Name:", 0, kBankNameMax)) return;
    SetBankName(Bank(), text);
    Changed();
}

void Load() {
    if (!MayDiscard()) return;
    std::string path;
    // Cancelling the browser leaves the bank as it was, even after the discard question was
    // answered with yes.
    if (!RunBrowser(&path, "*.*", nullptr)) return;
    LoadBankFile(Bank(), path.c_str());
    Changed();
}

void Save() {
    // An empty bank has nothing to write, so no file name is asked for.
    if (gBanks[Bank()].length == 0) {
        ScreenBell();
        return;
    }
    char name[64] = "TEMP.SYX";
    if (!AskString(name, "File:", 1, 63)) return;
    struct stat st;
    // A zero result from stat means that the name exists already, so replacing it has to be
    // confirmed.
    if (stat(name, &st) == 0) {
        ScreenBell();
        if (AskYesNo("File with that name already exists -- replace it?", 1) != 1) return;
    }
    SaveBankFile(Bank(), name);
}

void Erase() {
    if (AskYesNo("Erase this bank?", 1) != 1) return;
    // First and last bank are the same, which limits the range to the bank under the cursor.
    ClearBanks(Bank(), Bank());
    Changed();
}

// False when the window closes.
bool Key(int key) {
    // Only codes below 256 are folded to upper case; larger special keys must reach the switch
    // unchanged.
    if (key > 0 && key < 256) key = std::toupper(key);
    switch (key) {
    case 0:
    // Neither value is a command, so the window stays open without a bell.
    case -1: return true;
    case 'S':
        if (gBanks[Bank()].length == 0)
            ScreenBell();
        else
            SendBank(Bank(), true, true);
        return true;
    case 'L':
        // Goes through the banks in ascending order and skips the empty ones.
        for (int i = 0; i < kSysxBanks; ++i)
            if (gBanks[i].length > 0) SendBank(i, true, true);
        return true;
    case 'R': Receive(); return true;
    case 'E': Edit(); return true;
    case 'N': Name(); return true;
    case 'O': Load(); return true;
    case 'V': Save(); return true;
    case 'A':
        gBanks[Bank()].flags ^= kBankAuto;
        Changed();
        return true;
    case kKeyDel: Erase(); return true;
    case kKeyEnter:
    case kKeyEsc:
    case 'X': return false;
    default: ScreenBell(); return true;
    }
}

}  // namespace

void SysxLibrarianWindow() {
    constexpr int kWidth = 62, kListWidth = 44;
    int listRows = ScreenRows - 10;
    // Nine buttons need 18 rows to stand two apart. A 25-row screen leaves 15 list rows and gives
    // spacing 1; a 50-row screen leaves 40 and gives 2.
    int spacing = listRows >= 2 * kButtonCount ? 2 : 1;
    for (int i = 0; i < kButtonCount; ++i) {
        gButtons[i].row = uint8_t(3 + i * spacing);
        gButtons[i].col = uint8_t(kListWidth + 6);
    }
    char header[64];
    std::snprintf(header, sizeof header, " %3s %-*s %5s %-4s", "Num", kBankNameMax, "Name", "Bytes", "Auto");
    ListWindowShape shape{ScreenRows - 5, kWidth, 2, (ScreenCols - kWidth) / 2, "SYSTEM EXCLUSIVE LIBRARIAN",
                          header, 3, 2, listRows, kListWidth};
    // Fails before the help topic is pushed, so there is nothing to pop on this path.
    if (!ListWindowOpen(&gWin, shape, kSysxBanks, uint16_t(gCursorBank), DrawRows, gButtons, kButtonCount)) {
        InternalError("Out of window memory", kModule, __LINE__);
        return;
    }
    HelpPushTopic("VIEW SYSTEM EXCLUSIVE");
    while (Key(ListWindowNextKey(&gWin))) {
        gCursorBank = Bank();
    }
    // The loop body doesn't run for the key that closes the window, so the bank is stored once
    // more, before the list is closed.
    gCursorBank = Bank();
    HelpPopTopic();
    ListWindowClose(&gWin);
}
