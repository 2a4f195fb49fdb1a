// A program run as a child process with its standard output and error in
// files: ttr-cli as a shell runs it, and the services tests start beside it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ttr::testing {

// A child with its standard output and error in files.
class Child {
public:
    // `program` defaults to ttr-cli.
    explicit Child(const std::vector<std::string>& args, std::string program = TTR_CLI_PATH) {
        const auto dir = std::filesystem::temp_directory_path();
        const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++count_);
        out_path_ = (dir / ("ttr-cli-out-" + tag)).string();
        err_path_ = (dir / ("ttr-cli-err-" + tag)).string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<char*> argv{program.data()};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove(out_path_);
        std::filesystem::remove(err_path_);
    }
    // The exit code, or -1 when the child has not ended within `bound`.
    int wait(std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    pid_t pid() const { return pid_; }
    std::string out() const { return slurp(out_path_); }
    std::string err() const { return slurp(err_path_); }

    static std::string slurp(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static inline int count_ = 0;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string out_path_, err_path_;
};

}  // namespace ttr::testing
