// Fuzz target for the dump-request file reader: any bytes as WRENFOLD.SXT;
// every entry it keeps is a request from F0 to F7 with low <= high, and
// expanding it for its range stays within the request's length.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sysx/sysxreq.h"

namespace {
int Answer(int kind) { return kind == 0xFD ? 32 : 127; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<DumpRequest> table;
    std::string t1, t2;
    if (!ParseDumpRequests(text, &table, &t1, &t2)) {
        if (t1 != "Syntax error" || t2.empty()) std::abort();
        return 0;
    }
    for (const DumpRequest& d : table) {
        if (d.request.size() < 2 || d.request.front() != 0xF0 || d.request.back() != 0xF7 || d.low > d.high)
            std::abort();
        std::vector<uint8_t> out;
        for (int i = d.low; i <= d.high && i < d.low + 4; ++i)
            if (!ExpandRequest(d.request, i, Answer, &out) || out.size() > d.request.size()) std::abort();
    }
    return 0;
}
