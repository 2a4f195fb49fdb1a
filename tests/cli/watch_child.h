// ttr-cli watch --json as a child process: its pass objects, how many so
// far, and Ctrl-C with the summary's part of one output.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace ttr::testing {

// The JSON objects among the lines of `text`, one a line.
inline std::vector<nlohmann::ordered_json> json_lines(const std::string& text) {
    std::vector<nlohmann::ordered_json> list;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '{' && line.back() == '}') list.push_back(nlohmann::ordered_json::parse(line));
    }
    return list;
}

inline int passes_printed(const Child& child) { return static_cast<int>(json_lines(child.out()).size()); }

// Ctrl-C, exit 0 expected, and the summary's `output` object ("mqtt", "influx").
inline nlohmann::ordered_json interrupt(Child& child, const std::string& output) {
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0) << child.err();
    const auto lines = json_lines(child.err());
    return lines.empty() ? nlohmann::ordered_json() : lines.back()["summary"][output];
}

}  // namespace ttr::testing
