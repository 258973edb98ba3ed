// Fuzz target for the macro file reader: any bytes as a macro file, read
// into a table of 64; what was read is written and read again unchanged, and
// every macro's text form converts back to its keys.
#include <cstdint>
#include <cstring>
#include <vector>

#include "macros/macrofile.h"

namespace {
struct Table {
    std::vector<std::pair<int16_t, std::vector<int16_t>>> macros;
};
int16_t* Define(void* c, int16_t hotkey, uint16_t count) {
    Table* t = static_cast<Table*>(c);
    if (t->macros.size() >= 64) return nullptr;
    t->macros.push_back({hotkey, std::vector<int16_t>(count)});
    return t->macros.back().second.data();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Table t;
    if (MacroFileParse(data, size, Define, &t) != MacroFileResult::Ok) return 0;
    std::vector<MacroView> views;
    for (auto& m : t.macros) views.push_back({m.first, uint16_t(m.second.size()), m.second.data()});
    std::vector<uint8_t> bytes;
    MacroFileEncode(views.data(), int(views.size()), &bytes);
    Table again;
    if (MacroFileParse(bytes.data(), bytes.size(), Define, &again) != MacroFileResult::Ok) __builtin_trap();
    if (again.macros != t.macros) __builtin_trap();
    for (auto& m : t.macros) {
        std::vector<char> text(m.second.size() * kKeyNameMax + 64);
        int len = KeysToText(m.second.data(), int(m.second.size()), text.data(), int(text.size()));
        if (len == 0) __builtin_trap();
        std::vector<int16_t> keys(m.second.size() + 1);
        TextToKeysError err;
        int n = TextToKeys(text.data(), len, keys.data(), int(keys.size()), &err);
        // Keys without a name ({?}) are the one loss of the text form.
        bool named = true;
        char name[kKeyNameMax];
        for (int16_t k : m.second)
            if (std::strcmp(KeyName(k, name), "{?}") == 0 || k <= 0) named = false;
        if (named && (n != int(m.second.size()) || !std::equal(m.second.begin(), m.second.end(), keys.begin())))
            __builtin_trap();
    }
    return 0;
}
