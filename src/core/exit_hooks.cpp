#include "core/exit_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

namespace ttr {
namespace {

struct Hooks {
    std::mutex mutex;  //!< Protects list and next_id
    std::vector<std::pair<int, std::function<void()>>> list;
    int next_id = 1;
};

// Never destroyed: the hooks must outlive every static destructor.
Hooks& hooks() {
    static auto* h = new Hooks;
    return *h;
}

void run_exit_hooks_at_exit() { run_exit_hooks(); }

}  // namespace

int add_exit_hook(std::function<void()> hook) {
    // end_process leaves with _Exit and runs the hooks itself; any other
    // ending through exit() runs them from here. Hooks run once either way.
    static const bool registered = std::atexit(run_exit_hooks_at_exit) == 0;
    (void)registered;
    auto& h = hooks();
    std::lock_guard lock(h.mutex);
    h.list.emplace_back(h.next_id, std::move(hook));
    return h.next_id++;
}

void remove_exit_hook(int id) {
    auto& h = hooks();
    std::lock_guard lock(h.mutex);
    std::erase_if(h.list, [id](const auto& entry) { return entry.first == id; });
}

void run_exit_hooks() {
    auto& h = hooks();
    for (;;) {
        std::function<void()> hook;
        {
            std::lock_guard lock(h.mutex);
            if (h.list.empty()) return;
            hook = std::move(h.list.back().second);
            h.list.pop_back();
        }
        try {
            hook();
        } catch (...) {
            // A hook reports its own failure; the others still run.
        }
    }
}

void end_process(int status) {
    run_exit_hooks();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace ttr
