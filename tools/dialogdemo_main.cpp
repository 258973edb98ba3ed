// dialogdemo: a dialog box with every kind of field, the question box and
// help, on the terminal, for trying them by hand and for the end-to-end
// test.  F1 shows help on the field's topic (the help file beside the
// program).  When the dialog is confirmed and "Keep these values?" is
// answered, the values are written one per line to the output file.
//
//   dialogdemo [-o FILE] [-M]      -M  no mouse
#include <cstdio>
#include <cstring>

#include "core/exits.h"
#include "core/heapmem.h"
#include "core/meter.h"
#include "core/song.h"
#include "core/tempo.h"
#include "platform/terminal.h"
#include "screen/controls.h"
#include "screen/dialog.h"
#include "screen/event.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/mouse.h"
#include "screen/screen.h"
#include "ui/fieldlink.h"

namespace {

int16_t gCount = 0;

// F1 opens help wherever a key is read, as the keyboard-macro layer does
// in the sequencer; the wait then goes on.
int16_t ReadKey() {
    for (;;) {
        int16_t k = KeyRead();
        if (k != kKeyF1) return k;
        HelpShow();
    }
}

int ZapButton(int, int) {
    gCount = 9;
    return 3;
}

Button gZap[] = {{"Zap", 0, 17, 50, 1, nullptr, 0, 0, 0}};
constexpr DialogItem kItems[] = {
    {1, 2, "Source\0Internal\0MIDI\0SMPTE\0", kItemRadio, 0, 0, nullptr},
    {7, 2, "Metronome", kItemCheck, 0, 1, nullptr},
    {9, 2, "From:", kItemTime, 0, 0, nullptr},
    {12, 2, "Count:", kItemSigned, -10, 10, nullptr},
    {2, 40, "Key:", kItemPitch, 0, 127, nullptr},
    {5, 40, "Port:", kItemUnsigned, 1, 16, nullptr},
    {7, 40, "(a note)", kItemStatic, 0, 0, nullptr},
    {9, 40, "Name:", kItemText, 0, 10, nullptr},
    {12, 40, "Tempo:", kItemHundredths, 800, 25000, nullptr},
    {15, 2, "Transpose:", kItemOctaves, -48, 48, nullptr},
    {15, 40, "Offset:", kItemHundreds, -1000, 1000, nullptr},
    {0, 0, "", kItemButtons, 1, 0, gZap},
};
constexpr Dialog kEveryField{"Every field", 21, 70, uint16_t(sizeof kItems / sizeof kItems[0]), kItems};

}  // namespace

int main(int argc, char** argv) {
    const char* outName = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            outName = argv[++i];
        else if (std::strcmp(argv[i], "-M") == 0)
            MouseSetWanted(false);
        else {
            std::fprintf(stderr, "usage: dialogdemo [-o FILE] [-M]\n");
            return 2;
        }
    }
    TerminalConfigure(TerminalOptions{});
    if (!initHeap(250, 0xFFFFFFFFu, 0)) {
        std::fprintf(stderr, "Not enough memory\n");
        return 1;
    }
    if (!ResetTempoMap(gTempoMap, false) || !ResetMeterMap(gMeterMap, false)) {
        std::fprintf(stderr, "Not enough memory\n");
        return 1;
    }
    if (!ScreenInit()) {
        std::fprintf(stderr, "dialogdemo: cannot open the screen (is this a terminal?)\n");
        return 1;
    }
    AtExit(ScreenShutdown);
    ErrorWindowInit();
    PleaseWaitInit();
    HelpInit("wf4pro.hlp");
    SetKeyReaderHook(ReadKey);
    WinSetColors(gColorSets[kFrame].normal, gColorSets[kFrame].bg, RootWindow);
    WinClear(RootWindow);
    WinPrintfAt(RootWindow, 0, 2, "dialogdemo - F1 help, Esc cancels");
    ScreenRedraw();
    SetFromThru(gSong.from, 1234);
    SetDialogFieldLink(&kSongFieldLink);

    int16_t source = 0, metronome = 0, key = 60, octaves = 0, hundreds = 0, tempo = 10000;
    uint32_t from = 0;
    uint16_t port = 1;
    char name[11] = "";
    int result = DialogRunWithButtons<kEveryField>(ZapButton, &source, &metronome, &from, &gCount, &key, &port, name, &tempo,
                                      &octaves, &hundreds);
    int keep = result == 13 ? AskYesNo("Keep these values?", 1) : 0;
    if (outName) {
        if (FILE* f = std::fopen(outName, "w")) {
            std::fprintf(f, "result %d\nkeep %d\nsource %d\nmetronome %d\nfrom %u\ncount %d\nkey %d\nport %u\n"
                            "name %s\ntempo %d\ntranspose %d\noffset %d\n",
                         result, keep, source, metronome, from, gCount, key, port, name, tempo, octaves, hundreds);
            std::fclose(f);
        }
    }
    ExitProgram(0);
}
