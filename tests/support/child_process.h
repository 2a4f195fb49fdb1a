// A program that a test runs, with its standard output and error captured.
//
// Started with posix_spawn, not QProcess: Qt starts a child with
// clone(CLONE_VM | CLONE_VFORK) and runs the child's first steps in the
// parent's memory through ThreadSanitizer's interceptors, which then work on
// the parent thread's own TSan state. From then on TSan no longer sees that
// thread take a mutex, and every later exchange of it with another thread
// under a mutex is reported as a race (in a whole-program run, the
// simulator's fault rules after an ending test). glibc's posix_spawn runs
// its child without passing through the interceptors.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace ttr::testing {

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> args;
        // Variables to set, or (no value) to remove, over this process's.
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::string working_directory;  // empty: this process's
    };

    ChildProcess(const std::string& program, Options options) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        out_fd_ = out[0];
        err_fd_ = err[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (!options.working_directory.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
        }
        std::vector<std::string> args = std::move(options.args);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment(options.env);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        if (rc != 0) pid_ = -1;
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_fd_);
        ::close(err_fd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0 || ended_; }
    void signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }

    // Collects output until `done(standard output so far)` holds or the
    // time-out passes; whether it held.
    bool read_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done(out_)) {
            const auto left = end - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return false;
            if (!read_some(std::chrono::ceil<std::chrono::milliseconds>(left))) return done(out_);
        }
        return true;
    }

    // Waits for the end, collecting all output; false (and the child killed)
    // when it did not end within the time-out.
    bool wait(std::chrono::milliseconds timeout) {
        if (pid_ <= 0) return ended_;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (read_some(std::chrono::ceil<std::chrono::milliseconds>(
            std::max(end - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())))) {
        }
        // Both pipes closed: the child has ended or closed them; give it the
        // rest of the time to exit.
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                ended_ = true;
                normal_exit_ = WIFEXITED(status);
                code_ = normal_exit_ ? WEXITSTATUS(status) : -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return false;
            }
            ::usleep(10000);
        }
    }

    bool exited_normally() const { return normal_exit_; }  // not killed by a signal
    int exit_code() const { return code_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    static std::vector<std::string> environment(
        const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool changed = false;
            for (const auto& [key, value] : changes) changed = changed || key == name;
            if (!changed) env.push_back(entry);
        }
        for (const auto& [key, value] : changes) {
            if (value) env.push_back(key + "=" + *value);
        }
        return env;
    }

    // Reads what either pipe has within the time-out; false once both are
    // closed or nothing came.
    bool read_some(std::chrono::milliseconds timeout) {
        pollfd fds[2] = {{out_open_ ? out_fd_ : -1, POLLIN, 0}, {err_open_ ? err_fd_ : -1, POLLIN, 0}};
        if (!out_open_ && !err_open_) return false;
        const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
        if (ready <= 0) return false;
        take(fds[0], out_fd_, out_, out_open_);
        take(fds[1], err_fd_, err_, err_open_);
        return true;
    }
    static void take(const pollfd& p, int fd, std::string& into, bool& open) {
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else {
            open = false;
        }
    }

    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    bool out_open_ = true, err_open_ = true;
    bool ended_ = false;
    bool normal_exit_ = false;
    int code_ = -1;
    std::string out_, err_;
};

}  // namespace ttr::testing
