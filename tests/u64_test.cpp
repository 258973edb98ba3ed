// Unsigned 64-bit arithmetic: wrapping sums and products, and the three
// roundings of every division.
#include "core/u64.h"

#include <gtest/gtest.h>

#include "support/capture.h"

namespace {

// The largest value, 2^64 - 1. U64Div by zero and an overflowing U64MulDiv are also expected to
// leave it as their quotient.
constexpr U64 kAll = ~U64(0);

// In exact arithmetic a = d × down + rem, up is down plus one when rem is not zero, and nearest is
// down plus one when 2 × rem >= d.
struct DivCase {
    U64 a, d;
    U64 down, nearest, up, rem;
};

// The row marked as passing 64 bits has the remainder 2^64 - 2. Doubled in 64 bits it wraps to
// 2^64 - 4, below the divisor, so a plain 2r >= d test would give 0 where 1 is right.
const DivCase kDivCases[] = {
    {7, 2, 3, 4, 4, 1},           // exactly half: half up
    {5, 3, 1, 2, 2, 2},           // above half
    {4, 3, 1, 1, 2, 1},           // below half
    {6, 3, 2, 2, 2, 0},           // exact
    {0, 9, 0, 0, 0, 0},
    {kAll, 2, kAll / 2, kAll / 2 + 1, kAll / 2 + 1, 1},
    {kAll, kAll, 1, 1, 1, 0},
    {kAll - 1, kAll, 0, 1, 1, kAll - 1},  // 2r passes 64 bits
    {U64(1) << 63, (U64(1) << 63) + 1, 0, 1, 1, U64(1) << 63},
    {1000000007ull * 3 + 1, 3, 1000000007ull, 1000000007ull, 1000000008ull, 1},
};

}  // namespace

TEST(U64, DivisionRoundsAsAsked) {
    for (const DivCase& c : kDivCases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.d);
        // No row has this remainder, so a call that fails to store one is caught.
        U64 r = 12345;
        EXPECT_EQ(U64Div(c.a, c.d, &r, kRoundDown), c.down);
        EXPECT_EQ(r, c.rem);
        EXPECT_EQ(U64Div(c.a, c.d, nullptr, kRoundNearest), c.nearest);
        EXPECT_EQ(U64Div(c.a, c.d, nullptr, kRoundUp), c.up);
        U64 q;
        // Multiplying by 1 leaves the dividend as it is, so the wide path must round exactly as
        // U64Div does.
        EXPECT_TRUE(U64MulDiv(c.a, 1, c.d, kRoundNearest, &q));
        EXPECT_EQ(q, c.nearest);
    }
}

TEST(U64, SixteenBitDivisionInPlace) {
    const struct {
        U64 a;
        uint16_t d;
        U64 down, nearest;
        uint16_t rem;
    } cases[] = {
        {7, 2, 3, 4, 1}, {8, 3, 2, 3, 2}, {7, 3, 2, 2, 1}, {kAll, 0xFFFF, kAll / 0xFFFF, kAll / 0xFFFF, 0},
        {kAll, 2, kAll / 2, kAll / 2 + 1, 1},
    };
    for (const auto& c : cases) {
        // U64Div16 overwrites its dividend with the quotient, so each rounding needs its own copy.
        // The remainder stays that of the rounded-down division: 7 / 2 to nearest gives 4 and
        // still returns 1.
        U64 a = c.a, b = c.a;
        EXPECT_EQ(U64Div16(a, c.d, false), c.rem);
        EXPECT_EQ(a, c.down);
        EXPECT_EQ(U64Div16(b, c.d, true), c.rem);
        EXPECT_EQ(b, c.nearest);
    }
}

TEST(U64, SumsAndProductsWrapModulo2To64) {
    U64 a = kAll;
    U64Add32(a, 2);
    EXPECT_EQ(a, 1u);
    U64Sub32(a, 2);
    EXPECT_EQ(a, kAll);
    // Adding 2^64 - 1 is the same as subtracting 1, and subtracting it below adds the 1 back.
    U64Add(a, kAll);
    EXPECT_EQ(a, kAll - 1);
    U64Sub(a, kAll);
    EXPECT_EQ(a, kAll);

    U64 p = U64(1) << 63;
    U64Mul16(p, 2);
    EXPECT_EQ(p, 0u);
    p = kAll;
    U64Mul32(p, 0xFFFFFFFFu);  // -(2^32 - 1) modulo 2^64
    EXPECT_EQ(p, 0xFFFFFFFF00000001ull);
    p = 0x123456789ull;
    // This product fits in 64 bits, so it checks the carry between words without any wrapping.
    U64Mul16(p, 0xFFFF);
    EXPECT_EQ(p, 0x123456789ull * 0xFFFF);

    EXPECT_EQ(U64Compare(1, 2), -1);
    EXPECT_EQ(U64Compare(kAll, 2), 1);
    EXPECT_EQ(U64Compare(U64(1) << 40, U64(1) << 40), 0);
    EXPECT_EQ(U64Compare(U64(1) << 32, 0xFFFFFFFFu), 1);  // high word decides
}

TEST(U64, WideMultiplyDivideKeepsTheWholeProduct) {
    U64 q, r;
    // 2^40 × 2^40 / 2^20: the product needs 81 bits.
    ASSERT_TRUE(U64MulDiv(U64(1) << 40, U64(1) << 40, U64(1) << 20, kRoundDown, &q, &r));
    EXPECT_EQ(q, U64(1) << 60);
    EXPECT_EQ(r, 0u);
    // (2^64 - 1) × 3000 / 4.8e10, rounded each way.
    ASSERT_TRUE(U64MulDiv(kAll, 3000, 48000000000ull, kRoundDown, &q, &r));
    // The compiler's 128-bit type gives an independent answer; the product needs 76 bits.
    __extension__ unsigned __int128 p = (unsigned __int128)kAll * 3000;
    EXPECT_EQ(q, U64(p / 48000000000ull));
    EXPECT_EQ(r, U64(p % 48000000000ull));
    U64 up;
    ASSERT_TRUE(U64MulDiv(kAll, 3000, 48000000000ull, kRoundUp, &up));
    EXPECT_EQ(up, q + (r != 0));
    // A quotient past 64 bits is refused.
    EXPECT_FALSE(U64MulDiv(U64(1) << 63, 6, 3, kRoundDown, &q));
    // 2^63 × 6 / 3 is 2^64, one past the largest quotient.
    EXPECT_EQ(q, kAll);
}

TEST(U64, DivisionByZeroIsAnInternalError) {
    ReportCapture cap;
    U64 a = 77;
    // The dividend must keep its 77, since there is no quotient to put in its place.
    U64Div16(a, 0, true);
    EXPECT_EQ(a, 77u);
    U64 r;
    EXPECT_EQ(U64Div(5, 0, &r, kRoundDown), kAll);
    U64 q;
    EXPECT_FALSE(U64MulDiv(1, 1, 0, kRoundDown, &q));
    // One report for each of the three calls.
    EXPECT_EQ(cap.reports().size(), 3u);
    EXPECT_TRUE(cap.saw("INTERNAL|Divide by zero|u64"));
}
