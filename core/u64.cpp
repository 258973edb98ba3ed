// Unsigned 64-bit arithmetic (see u64.h).
#include "core/u64.h"

#include "core/report.h"

namespace {

constexpr const char* kModule = "u64";

// The quotient grows by one when the rounding asks for it.
template <typename T>
T Rounded(T q, T r, T d, int rounding) {
    if (rounding == kRoundUp && r != 0) return q + 1;
    if (rounding == kRoundNearest && r >= d - r) return q + 1;  // 2r >= d without overflow
    return q;
}

}  // namespace

uint16_t U64Div16(U64& a, uint16_t d, bool roundHalfUp) {
    if (d == 0) {
        InternalError("Divide by zero", kModule, __LINE__);
        return 0;
    }
    U64 r = a % d;
    a = Rounded<U64>(a / d, r, d, roundHalfUp ? kRoundNearest : kRoundDown);
    return uint16_t(r);
}

U64 U64Div(U64 a, U64 d, U64* rem, int rounding) {
    if (d == 0) {
        InternalError("Divide by zero", kModule, __LINE__);
        if (rem) *rem = a;
        return ~U64(0);
    }
    U64 r = a % d;
    if (rem) *rem = r;
    return Rounded<U64>(a / d, r, d, rounding);
}

bool U64MulDiv(U64 a, U64 b, U64 d, int rounding, U64* q, U64* rem) {
    __extension__ typedef unsigned __int128 Wide;
    if (d == 0) {
        InternalError("Divide by zero", kModule, __LINE__);
        *q = ~U64(0);
        if (rem) *rem = 0;
        return false;
    }
    Wide p = Wide(a) * b;
    if (!(p >> 64)) {  // the common case: a 64-bit division is several times faster
        U64 r;
        *q = U64Div(U64(p), d, &r, rounding);
        if (rem) *rem = r;
        return true;  // no carry: d = 1 leaves no remainder, and d >= 2 leaves room for one
    }
    if (rem) *rem = U64(p % d);
    Wide w = Rounded<Wide>(p / d, p % d, d, rounding);
    if (w >> 64) {
        *q = ~U64(0);
        return false;
    }
    *q = U64(w);
    return true;
}
