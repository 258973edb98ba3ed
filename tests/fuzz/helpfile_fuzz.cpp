// Fuzz target for the help file reader: any bytes as a help file, looked up
// and paged through as the viewer does, and the same bytes as help source.
#include <cstdint>
#include <cstring>
#include <string>

#include "screen/helpfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kHelpMaxFile) size = kHelpMaxFile;  // the viewer refuses larger files
    HelpText f{data, uint32_t(size)};
    static const char* topics[] = {"HELP USING HELP!", "TIME STRINGS", "", "A", "EDIT UNDO 'CUT'"};
    static const int keys[] = {337, 337, 329, 327, 'x', 375, 337, 8, 328, 337, 337, 337};
    for (const char* t : topics) {
        uint32_t off, def;
        if (!HelpLookup(f, t, &off, &def)) continue;
        HelpPosition pos{off, def, 0};
        for (int k : keys) {
            uint32_t start;
            if (HelpFindPage(f, pos.topic, pos.page, &start)) {
                HelpPage p;
                if (HelpReadPage(f, start, &p)) {
                    // Every shown line fits the window and holds no control byte.
                    if (std::strlen(p.title) >= size_t(kHelpLineBytes) || p.count > kHelpPageLines) __builtin_trap();
                    for (int i = 0; i < p.count; ++i) {
                        int shown = 0;
                        for (const char* c = p.lines[i]; *c; ++c) {
                            if (uint8_t(*c) < 0x20) __builtin_trap();
                            if (*c != '|') ++shown;
                        }
                        if (shown > kHelpLineMax) __builtin_trap();
                    }
                }
            }
            HelpMove(f, &pos, k);
        }
    }
    std::string out, err;
    HelpBuild(std::string(reinterpret_cast<const char*>(data), size), &out, &err);
    return 0;
}
