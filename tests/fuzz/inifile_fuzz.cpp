// Fuzz target for the configuration reader: any bytes either fail the read
// cleanly or give a table that writes out and reads back as the same table,
// and applying it gives settings within their ranges.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/inifile.h"

namespace {

IniEntry gFirst[kIniEntries];
IniEntry gSecond[kIniEntries];

void Check(bool ok) {
    if (!ok) std::abort();
}

bool Terminated(const char* s, size_t size) { return std::memchr(s, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    if (!IniReadText(text, size, gFirst, kIniEntries)) {
        Check(IniCount() == 0);
        IniWrite(nullptr);
        return 0;
    }
    int count = IniCount();
    Check(count >= 0 && count <= kIniEntries);
    for (int i = 0; i < count; ++i) {
        Check(Terminated(gFirst[i].section, kIniSectionSize));
        Check(Terminated(gFirst[i].key, kIniKeySize));
        Check(Terminated(gFirst[i].value, kIniValueSize));
    }
    char value[kIniValueSize];
    IniGetString("WRENFOLD", "WorkFiles", "", value, sizeof value);
    IniGetInt("PRO", "Timebase", 120);
    Config cfg;
    ConfigDefaults(&cfg);
    ApplyConfigKeys(&cfg);
    Check(cfg.timebase >= 48 && cfg.timebase <= 480);
    Check(cfg.thru.channel >= -1 && cfg.thru.channel <= 15);
    Check(cfg.thru.port >= 0 && cfg.thru.port <= 127);
    Check(cfg.thru.keyPlus >= -127 && cfg.thru.velPlus >= -127);
    Check(cfg.thru.localOnPort >= -1 && cfg.thru.localOnPort <= 127);
    Check(cfg.screenLines == 0 || cfg.screenLines == 25 || cfg.screenLines == 43 || cfg.screenLines == 50);
    Check(std::strlen(cfg.workFiles) <= size_t(kWorkFilesMax));
    Check(cfg.zolMaxToks >= 1 && cfg.zolMaxEvalStack >= 1);

    // Written and read again, the table is the same.
    std::string written = IniFormat();
    IniWrite(nullptr);
    Check(IniReadText(written.data(), written.size(), gSecond, kIniEntries));
    Check(IniCount() == count);
    for (int i = 0; i < count; ++i) {
        Check(std::strcmp(gFirst[i].section, gSecond[i].section) == 0);
        Check(std::strcmp(gFirst[i].key, gSecond[i].key) == 0);
        Check(std::strcmp(gFirst[i].value, gSecond[i].value) == 0);
    }

    // A set key is found again, or the table was full and nothing changed.
    if (IniSet("wrenfold", "PullDown", "1 2 3")) {
        Check(IniGetString("WRENFOLD", "pulldown", "", value, sizeof value) == 5);
    } else {
        Check(IniCount() == kIniEntries);
    }
    IniWrite(nullptr);
    return 0;
}
