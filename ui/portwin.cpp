// The MIDI Ports window (see portwin.h).  The list comes from the MIDI
// driver through its peer entries only; a driver without them gets a
// message and no window.  The program's port the keys work on is chosen
// with Port (or Left/Right) and said on the message line.
#include "ui/portwin.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/peers.h"
#include "core/report.h"
#include "edit/listwin.h"
#include "realtime/drvload.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/screen.h"

namespace {

constexpr const char* kModule = "ports";
constexpr int kButtonCount = 4;
Button gButtons[kButtonCount] = {
    {"Connect", 0, 0, 0, 0, nullptr, 0, 0, 0},
    {"Disconnect", 0, 0, 0, 0, nullptr, 0, 0, 0},
    {"Port", 0, 0, 0, 0, nullptr, 0, 0, 0},
    {"Exit", 1, 0, 0, 0, nullptr, 0, 0, 0},
};

ListWindow gWin;
// The rows of the list are indexes into this vector. Refilling it must be followed by
// ListWindowShow with the new size, as Refresh does.
std::vector<DriverPeer> gPeers;
// With 2 outputs and 3 inputs, 0 and 1 are the outputs and 2 to 4 the inputs; 3 gives index 1 and
// is shown as "in 2". The value is kept between openings of the window.
int gOwn = 0;   // the program's port: 0.. outs-1 outputs, then the inputs

int Outs() { return DriverOutPorts(); }
int Ins() { return DriverInPorts(); }
bool OwnIsOutput() { return gOwn < Outs(); }
int OwnIndex() { return OwnIsOutput() ? gOwn : gOwn - Outs(); }

// "1,2" for a mask of ports, "-" for none.
std::string MaskText(uint16_t mask) {
    std::string t;
    // Bit 0 is port 1, so mask 5 gives "1,3".
    for (int i = 0; i < 16; ++i)
        if (mask >> i & 1) t += (t.empty() ? "" : ",") + std::to_string(i + 1);
    return t.empty() ? "-" : t;
}

void DrawRows(uint16_t current, uint16_t first, int n, int firstRow, Window* w) {
    for (int k = 0; k < n; ++k) {
        // The sum is made in size_t so that it cannot wrap at 16 bits. Rows past the last port are
        // not drawn.
        size_t i = size_t(first) + size_t(k);
        if (i >= gPeers.size()) break;
        const DriverPeer& p = gPeers[i];
        char text[128];
        // The widths match those of the header in CmdMidiPorts, and a long name is cut at 36
        // characters. A blank column means the port cannot be used in that direction, while "-"
        // means it can but is not connected.
        std::snprintf(text, sizeof text, " %-36.36s %-8s %-8s", p.name.c_str(),
                      p.takesOut ? MaskText(p.outs).c_str() : "", p.feedsIn ? MaskText(p.ins).c_str() : "");
        ListDrawRow(w, firstRow + k, gWin.list.width, text, i == current, false);
    }
}

void SayOwn() { StatusPrintf("Port: %s %d", OwnIsOutput() ? "out" : "in", OwnIndex() + 1); }

void Refresh() {
    DriverListPeers(&gPeers);
    ListWindowShow(&gWin, uint16_t(gPeers.size()), -1);
}

// Works on the port under the list's cursor and the program's port in gOwn. The current row is a
// valid index only when the list is not empty, hence the test first.
void Connect(bool on) {
    if (gPeers.empty()) {
        ScreenBell();
        return;
    }
    const DriverPeer& p = gPeers[gWin.list.current];
    bool output = OwnIsOutput();
    // An output needs a port that takes data, an input one that feeds it. A mismatch is told to
    // the user before the driver is asked.
    if ((output && !p.takesOut) || (!output && !p.feedsIn)) {
        StatusPrintf("%s cannot be connected to %s %d", p.name.c_str(), output ? "out" : "in", OwnIndex() + 1);
        return;
    }
    // A copy, because p points into gPeers and would be lost if the vector were refilled.
    std::string name = p.name;
    if (!DriverConnectPeer(output, OwnIndex(), name.c_str(), on)) {
        StatusPrintf("Could not %s %s", on ? "connect" : "disconnect", name.c_str());
    } else if (!SavePeer(output, OwnIndex(), on ? name.c_str() : "")) {
        // The connection itself has been made or removed at this point; only keeping it for the
        // next start failed.
        StatusPrintf("PORTS.INI could not be written: the change holds until the program ends");
    }
    // Done after a failure as well, so the rows show what the driver reports and not what was
    // asked for.
    Refresh();
}

bool Key(int key) {
    // The limits keep key codes outside ASCII away from toupper, which is defined only for
    // character values and EOF.
    if (key > 0 && key < 128) key = std::toupper(key);
    switch (key) {
    case 0:
    // Neither value is a key to act on, so the window stays open without a bell.
    case -1: return true;
    case 'C': Connect(true); return true;
    case 'D': Connect(false); return true;
    case 'P':
    case kKeyRight: gOwn = (gOwn + 1) % (Outs() + Ins()); SayOwn(); return true;
    // The total is added before the 1 is taken away, so the remainder is never negative: with 5
    // ports, 0 goes to 4.
    case kKeyLeft: gOwn = (gOwn + Outs() + Ins() - 1) % (Outs() + Ins()); SayOwn(); return true;
    case kKeyEnter:
    case kKeyEsc:
    case 'X': return false;
    default: ScreenBell(); return true;
    }
}

}  // namespace

void CmdMidiPorts() {
    if (!DriverListPeers(&gPeers)) {
        StatusPrintf("The MIDI driver cannot list the system's MIDI ports");
        return;
    }
    constexpr int kWidth = 74, kListWidth = 56;
    int listRows = ScreenRows - 10;
    for (int i = 0; i < kButtonCount; ++i) {
        // The buttons stand on rows 3, 5, 7 and 9, to the right of the list.
        gButtons[i].row = uint8_t(3 + i * 2);
        gButtons[i].col = uint8_t(kListWidth + 5);
    }
    char header[96];
    std::snprintf(header, sizeof header, " %-36s %-8s %-8s", "MIDI port", "Out", "In");
    ListWindowShape shape{ScreenRows - 5, kWidth, 2, (ScreenCols - kWidth) / 2, "MIDI PORTS", header, 3, 2,
                          listRows, kListWidth};
    // The kept port may lie beyond the ports of the present driver; the first one is then taken.
    if (gOwn >= Outs() + Ins()) gOwn = 0;
    if (!ListWindowOpen(&gWin, shape, uint16_t(gPeers.size()), 0, DrawRows, gButtons, kButtonCount)) {
        InternalError("Out of window memory", kModule, __LINE__);
        return;
    }
    // Pushed only once the window is open, so the early returns above have no topic to pop.
    HelpPushTopic("SETTINGS MIDI PORTS");
    SayOwn();
    while (Key(ListWindowNextKey(&gWin))) {
    }
    HelpPopTopic();
    ListWindowClose(&gWin);
}
