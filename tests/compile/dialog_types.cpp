// Dialog values checked when the program is compiled: built once with each
// MIXUP case by the test list; case 0 must compile, every other case must
// fail to compile with the message the case names there.
#include "screen/dialog.h"

namespace {

constexpr DialogItem kItems[] = {
    {2, 2, "Enabled", kItemCheck, 0, 1, nullptr},
    {4, 2, "In time:", kItemTime, 0, 0, nullptr},
    {6, 2, "Port:", kItemUnsigned, 1, 16, nullptr},
};
constexpr Dialog kTable = {"", 12, 30, 3, kItems};

}  // namespace

int Run() {
    int16_t enabled = 0;
    uint32_t in = 0;
    uint16_t port = 1;
    int wide = 0;
    (void)enabled, (void)in, (void)port, (void)wide;
#if MIXUP == 0
    return DialogRun<kTable>(&enabled, &in, &port);
#elif MIXUP == 1
    return DialogRun<kTable>(&enabled, &port, &in);  // two values swapped
#elif MIXUP == 2
    return DialogRun<kTable>(&enabled, &in);  // one missing
#elif MIXUP == 3
    return DialogRun(kTable, &enabled, &in, &wide);  // a type no field takes
#elif MIXUP == 4
    return DialogRunWithButtons<kTable>(nullptr, &in, &in, &port);
#endif
}
