// Test support: records every report instead of printing it.
#pragma once

#include <string>
#include <vector>

#include "core/report.h"

// While alive, ReportError/InternalError calls are recorded as
// "ERROR|text1|text2" and "INTERNAL|text|module" (line numbers left out).
class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    const std::vector<std::string>& reports() const;
    void clear();
    bool saw(const std::string& r) const;

private:
    const ReportBackend* previous_;
};

// A fresh small heap for each test, with the moving debug switch on or off.
void FreshHeap(uint32_t paras = 1u << 16, bool debugMove = false);
