// Unsigned 64-bit arithmetic for the tempo conversions.
//
// A U64 is four 16-bit words, low word first: on this little-endian host
// exactly a uint64_t, which is how the tempo map stores its elapsed times.
// The operations are the small fixed set the tempo arithmetic needs; sums and
// products wrap modulo 2^64 like the machine words they stand for.  Where a
// product can pass 64 bits (a far-off position times a frame rate), the
// conversions use the wide multiply-divide at the end, which keeps the whole
// product.
#pragma once

#include <cstdint>

using U64 = uint64_t;

// Rounding of a division: -1 truncates, 0 rounds half up (the quotient
// grows by one when twice the remainder is not below the divisor), +1
// rounds up (the quotient grows by one when a remainder is left).
constexpr int kRoundDown = -1;
constexpr int kRoundNearest = 0;
constexpr int kRoundUp = 1;

inline void U64Add32(U64& a, uint32_t v) { a += v; }
inline void U64Add(U64& a, U64 v) { a += v; }
inline void U64Sub32(U64& a, uint32_t v) { a -= v; }
inline void U64Sub(U64& a, U64 v) { a -= v; }
inline int U64Compare(U64 a, U64 b) { return a < b ? -1 : a > b ? 1 : 0; }
inline void U64Mul16(U64& a, uint16_t f) { a *= f; }
inline void U64Mul32(U64& a, uint32_t f) { a *= f; }

// Divides a in place by d; returns the remainder of the truncating division.
// roundHalfUp adds one to the quotient when 2 × remainder >= d.  A zero
// divisor is an internal error that leaves a unchanged.
uint16_t U64Div16(U64& a, uint16_t d, bool roundHalfUp);

// q = a / d rounded as asked (kRoundDown, kRoundNearest, kRoundUp);
// *rem (when given) gets the remainder of the truncating division.
U64 U64Div(U64 a, U64 d, U64* rem, int rounding);

// a × b / d with the product kept whole (128 bits), rounded as asked;
// *rem (when given) gets the remainder of the truncating division.  Returns
// false, and *q = all ones, when the quotient does not fit 64 bits.
bool U64MulDiv(U64 a, U64 b, U64 d, int rounding, U64* q, U64* rem = nullptr);
