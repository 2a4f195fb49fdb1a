#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ttr
