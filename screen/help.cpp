// Help: the topic stack and the viewer.
#include "screen/help.h"

#include <cstring>

#include "core/report.h"
#include "screen/helpfile.h"

namespace {

const char kDefaultTopic[] = "HELP USING HELP!";

char gTopics[kHelpTopics][kHelpTopicMax + 1];
int gDepth = 0;
int gOverflow = 0;  // pushes beyond the stack, popped first
char gFileName[256] = "wf4pro.hlp";

}  // namespace

void HelpInit(const char* fileName) {
    std::strncpy(gFileName, fileName ? fileName : "", sizeof gFileName - 1);
    gFileName[sizeof gFileName - 1] = 0;
}

const char* HelpFileName() { return gFileName; }

void HelpPushTopic(const char* topic) {
    if (gDepth >= kHelpTopics) {
        ++gOverflow;
        InternalError("Topic stack full", "help", __LINE__);
        return;
    }
    std::strncpy(gTopics[gDepth], topic ? topic : "", kHelpTopicMax);
    gTopics[gDepth][kHelpTopicMax] = 0;
    ++gDepth;
}

void HelpPopTopic() {
    if (gOverflow > 0)
        --gOverflow;
    else if (gDepth > 0)
        --gDepth;
}

const char* HelpCurrentTopic() { return gDepth > 0 ? gTopics[gDepth - 1] : kDefaultTopic; }

int HelpTopicDepth() { return gDepth + gOverflow; }

void HelpClearTopics() {
    gDepth = 0;
    gOverflow = 0;
}
