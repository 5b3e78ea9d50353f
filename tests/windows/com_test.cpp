// The COM apartment owner on threads of each kind: usable inside its scope,
// and the thread left in exactly the state it had before (its own apartment
// kept, nothing of ours left to balance).
#include "common/win32/com.hpp"

#include <gtest/gtest.h>
#include <objbase.h>

#include <optional>
#include <thread>

namespace lorvane::win32 {
namespace {

struct Case {
    const char* name;
    std::optional<DWORD> before; // the thread's apartment before, if any
    DWORD asked;
    HRESULT result;
};

TEST(ComApartment, UsesTheThreadsApartmentAndLeavesItAsItWas) {
    const Case cases[] = {
        {"none, asks multithreaded", std::nullopt, COINIT_MULTITHREADED, S_OK},
        {"none, asks single-threaded", std::nullopt, COINIT_APARTMENTTHREADED, S_OK},
        {"single-threaded, asks the same", COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, S_FALSE},
        {"single-threaded, asks multithreaded", COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
        {"multithreaded, asks single-threaded", COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT result = E_FAIL;
        bool usable = false;
        std::optional<HRESULT> still_in_before; // entering the earlier kind again after the scope
        HRESULT none_left = E_FAIL;             // entering any kind once the earlier one is left
        std::thread([&] {
            if (c.before) {
                ASSERT_EQ(CoInitializeEx(nullptr, *c.before), S_OK);
            }
            {
                const ComApartment apartment(c.asked);
                result = apartment.result();
                usable = apartment.usable();
            }
            if (c.before) {
                still_in_before = CoInitializeEx(nullptr, *c.before);
                if (SUCCEEDED(*still_in_before)) {
                    CoUninitialize();
                }
                CoUninitialize();
            }
            none_left = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (SUCCEEDED(none_left)) {
                CoUninitialize();
            }
        }).join();
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(usable);
        if (c.before) {
            EXPECT_EQ(still_in_before, S_FALSE) << "the thread's own apartment was left";
        }
        EXPECT_EQ(none_left, S_OK) << "an initialisation was not balanced";
    }
}

} // namespace
} // namespace lorvane::win32
