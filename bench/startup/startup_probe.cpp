// Starts a window program on the X display and reports, in milliseconds from
// the moment before exec:
//   map    its first top-level window mapped (viewable: no window manager on
//          the bench's Xvfb, so the program's map is the map);
//   paint  the first drawing into that window (X DAMAGE);
//   cpu    the program's CPU time (user + system) when it was mapped.
// The program's standard output is dropped. Then it ends the program with
// SIGTERM. One line on stdout:
//   map_ms paint_ms cpu_ms
//
//   startup_probe PROGRAM [ARGS...]     (DISPLAY names the display)
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// utime + stime of a live process, in milliseconds.
double cpu_ms(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int fail(const char* what) {
    std::fprintf(stderr, "startup_probe: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: startup_probe PROGRAM [ARGS...]");
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) return fail("no X display");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);

    const xcb_query_extension_reply_t* damage_ext = xcb_get_extension_data(x, &xcb_damage_id);
    if (!damage_ext || !damage_ext->present) return fail("no DAMAGE extension");
    std::free(xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr));
    xcb_flush(x);

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return fail("fork failed");
    if (pid == 0) {
        // The program's own output would mix with the probe's line.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execvp(argv[1], argv + 1);
        std::perror("exec");
        _exit(127);
    }

    double map = -1, paint = -1, cpu = -1;
    xcb_window_t window = XCB_NONE;
    const int fd = xcb_get_file_descriptor(x);
    while (paint < 0 && ms_since(start) < 30000) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(x), &std::free);
        if (!event) {
            if (xcb_connection_has_error(x)) break;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
            continue;
        }
        const int type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY && window == XCB_NONE) {
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
            if (m->override_redirect) continue;  // a popup, not the window
            map = ms_since(start);
            cpu = cpu_ms(pid);
            window = m->window;
            xcb_damage_create(x, xcb_generate_id(x), window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(x);
        } else if (type == damage_ext->first_event + XCB_DAMAGE_NOTIFY && window != XCB_NONE) {
            paint = ms_since(start);
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    xcb_disconnect(x);
    if (map < 0) return fail("no window was mapped within 30 s");
    std::printf("%.1f %.1f %.1f\n", map, paint, cpu);
    return 0;
}
