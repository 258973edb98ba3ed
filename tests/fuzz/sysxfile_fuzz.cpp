// Fuzz target for the sysx file reader and the hexadecimal edit text: any
// bytes as a .syx file; what it keeps starts with F0, ends with F7, and
// comes back through the edit text unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sysx/sysx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes;
    SysxFileResult r = ParseSysxFile(data, size, &bytes);
    if (r == SysxFileResult::Ok || r == SysxFileResult::TrimmedZeros) {
        if (bytes.size() < 2 || bytes.front() != 0xF0 || bytes.back() != 0xF7 || bytes.size() > kBankFileMax) std::abort();
        std::string text = BankHexText(bytes.data(), bytes.size());
        std::vector<uint8_t> back;
        if (ParseHexText(text.c_str(), kBankFileMax, &back) != HexTextResult::Ok || back != bytes) std::abort();
    } else if (!bytes.empty()) {
        std::abort();
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> parsed;
    ParseHexText(text.c_str(), 64, &parsed);
    if (parsed.size() > 64) std::abort();
    return 0;
}
