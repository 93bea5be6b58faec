// The COM apartment guard: only an initialisation that succeeded is balanced.
#include <gtest/gtest.h>

#include "rtl/ScopedHandle.h"

namespace {

int gInitResult = 0;
int gUninits = 0;
int Initialize() { return gInitResult; }
void Uninitialize() { ++gUninits; }
using Guard = ComApartmentGuard<&Initialize, &Uninitialize>;

TEST(ComApartmentGuard, BalancesOnlyASuccessfulInitialisation) {
    const struct {
        int result;  // what the initialisation reports
        int uninits;
    } cases[] = {
        {0, 1},                                       // S_OK
        {1, 1},                                       // S_FALSE: already initialised, still counted
        {static_cast<int>(0x80010106u), 0},           // RPC_E_CHANGED_MODE
        {static_cast<int>(0x8007000Eu), 0},           // E_OUTOFMEMORY
    };
    for (const auto& c : cases) {
        gInitResult = c.result;
        gUninits = 0;
        {
            const Guard guard;
            EXPECT_EQ(guard.Initialized(), c.uninits == 1);
        }
        EXPECT_EQ(gUninits, c.uninits) << std::hex << c.result;
    }
}

}  // namespace
