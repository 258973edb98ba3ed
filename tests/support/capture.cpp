/*
 * Swaps in a report backend that turns each report into one line of text, so that a test can look
 * for it later. The lines sit in a list at file level, shared by all captures: a new capture
 * empties it, and the end of a capture leaves it as it is.
 */
#include "support/capture.h"

#include <algorithm>

#include "core/heapmem.h"

namespace {

std::vector<std::string> gReports;

void OnError(const char* a, const char* b) { gReports.push_back(std::string("ERROR|") + a + "|" + b); }
void OnFatal(const char* a, const char* b) { gReports.push_back(std::string("FATAL|") + a + "|" + b); }
void OnInternal(const char* t, const char* m, int) { gReports.push_back(std::string("INTERNAL|") + t + "|" + m); }

const ReportBackend kCapture = {OnError, OnFatal, OnInternal};

}  // namespace

ReportCapture::ReportCapture() : previous_(SetReportBackend(&kCapture)) { gReports.clear(); }
ReportCapture::~ReportCapture() { SetReportBackend(previous_); }
const std::vector<std::string>& ReportCapture::reports() const { return gReports; }
void ReportCapture::clear() { gReports.clear(); }
bool ReportCapture::saw(const std::string& r) const {
    return std::find(gReports.begin(), gReports.end(), r) != gReports.end();
}

void FreshHeap(uint32_t paras, bool debugMove) {
    // Off first, so that a setting left by an earlier test does not act while the heap is set up.
    heapSetDebugMove(false);
    initHeap(1, paras, 0);
    heapSetDebugMove(debugMove);
}
