#include "core/heapmem.h"

#include <gtest/gtest.h>

#include "support/capture.h"

TEST(Heap, Smoke) {
    FreshHeap();
    Handle h = allocHandle(100);
    ASSERT_NE(h, kNoHandle);
    EXPECT_TRUE(heapCheck());
}
