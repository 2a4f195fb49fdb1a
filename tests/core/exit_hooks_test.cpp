#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/exit_hooks.h"

namespace ttr {
namespace {

TEST(ExitHooks, RunOnceLatestFirstAndRemovedOnesNot) {
    std::vector<std::string> ran;
    add_exit_hook([&] { ran.push_back("first"); });
    const int removed = add_exit_hook([&] { ran.push_back("removed"); });
    add_exit_hook([&] {
        ran.push_back("failing");
        throw std::runtime_error("hook failure");
    });
    add_exit_hook([&] { ran.push_back("last"); });
    remove_exit_hook(removed);

    run_exit_hooks();
    run_exit_hooks();

    EXPECT_EQ(ran, (std::vector<std::string>{"last", "failing", "first"}));
}

// Qt leaves through the C library's exit() when the display goes away; the
// hooks run then too, and once only, whoever else ran them before.
TEST(ExitHooksDeathTest, RunOnCExitOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the test program runs Qt's threads
    const auto leave_through_exit = [](bool run_first) {
        add_exit_hook([] { std::fputs("[hook]", stderr); });
        if (run_first) run_exit_hooks();
        std::exit(3);
    };
    // "[hook]" as the last line, not "[hook][hook]"; Qt may warn before it.
    const char* const once = "(^|\n)\\[hook\\]$";
    EXPECT_EXIT(leave_through_exit(false), ::testing::ExitedWithCode(3), once);
    EXPECT_EXIT(leave_through_exit(true), ::testing::ExitedWithCode(3), once);
}

}  // namespace
}  // namespace ttr
