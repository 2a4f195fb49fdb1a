// The InfluxDB line protocol read back as InfluxDB reads it, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ttr::testing {

// A line of the line protocol split as InfluxDB splits it: a backslash
// escapes the next character, unescaped spaces part the measurement and
// tags, the fields and the timestamp.
struct Point {
    std::string measurement;
    std::map<std::string, std::string> tags, fields;
    std::string timestamp;
};

inline std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text[++i];
        } else if (text[i] == separator) {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

// Splits on unescaped `separator`, keeping the escapes for the next level.
inline std::vector<std::string> split_raw(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text.substr(i++, 2);
        } else if (text[i] == separator) {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

inline Point parse_point(const std::string& line) {
    const auto sections = split_raw(line, ' ');
    EXPECT_EQ(sections.size(), 3u) << line;
    Point p;
    if (sections.size() != 3) return p;
    const auto series = split_raw(sections[0], ',');
    p.measurement = split(series[0], ',')[0];
    for (std::size_t i = 1; i < series.size(); ++i) {
        const auto kv = split_raw(series[i], '=');
        EXPECT_EQ(kv.size(), 2u) << series[i];
        p.tags[split(kv[0], '=')[0]] = split(kv.back(), '=')[0];
    }
    for (const auto& field : split_raw(sections[1], ',')) {
        const auto kv = split_raw(field, '=');
        EXPECT_EQ(kv.size(), 2u) << field;
        p.fields[split(kv[0], '=')[0]] = kv.back();
    }
    p.timestamp = sections[2];
    return p;
}

}  // namespace ttr::testing
