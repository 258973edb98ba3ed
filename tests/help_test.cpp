// The help topic stack.
#include "screen/help.h"

#include <gtest/gtest.h>

#include <string>

#include "support/capture.h"

TEST(HelpTopics, StackPushPopAndDefault) {
    // The topic stack outlives a single test, so each test here empties it before its first check
    // and again at its end.
    HelpClearTopics();
    EXPECT_STREQ(HelpCurrentTopic(), "HELP USING HELP!");
    HelpPopTopic();  // nothing on an empty stack
    EXPECT_EQ(HelpTopicDepth(), 0);
    HelpPushTopic("TRACK VIEW");
    HelpPushTopic("TIME STRINGS");
    EXPECT_STREQ(HelpCurrentTopic(), "TIME STRINGS");
    HelpPopTopic();
    EXPECT_STREQ(HelpCurrentTopic(), "TRACK VIEW");
    HelpPushTopic("A TOPIC OF MORE THAN THIRTY-ONE CHARACTERS");
    // The pushed text has 42 characters; the stack keeps the first 31, which end just after
    // "THIRTY-ONE".
    EXPECT_EQ(std::string(HelpCurrentTopic()), std::string("A TOPIC OF MORE THAN THIRTY-ONE CHARACTERS").substr(0, 31));
    HelpClearTopics();
}

TEST(HelpTopics, EleventhPushIsReportedAndItsPopTakesNothingElse) {
    ReportCapture cap;
    HelpClearTopics();
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 10; ++i) HelpPushTopic(("T" + std::to_string(i)).c_str());
#pragma GCC diagnostic pop
    // T0 to T9 fill the ten places without a report; only the next push is refused.
    EXPECT_TRUE(cap.reports().empty());
    HelpPushTopic("ONE TOO MANY");
    EXPECT_TRUE(cap.saw("INTERNAL|Topic stack full|help"));
    EXPECT_STREQ(HelpCurrentTopic(), "T9");
    // The refused push still counts, 10 + 1 = 11, so a caller's matching pop brings the depth back
    // to 10 and leaves T9 on top.
    EXPECT_EQ(HelpTopicDepth(), 11);
    HelpPopTopic();  // the refused push
    EXPECT_STREQ(HelpCurrentTopic(), "T9");
    HelpPopTopic();
    EXPECT_STREQ(HelpCurrentTopic(), "T8");
    HelpClearTopics();
}
