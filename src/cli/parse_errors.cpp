/*
 * Turns a CLI11 parse error into a Russian sentence by matching the library's English text. A
 * missing command is handled first, because its answer lists the commands of the App; other
 * messages go through a table of patterns, each paired with a function that builds the sentence
 * from the captured parts. The match depends on CLI11's exact wording, so a message worded
 * differently falls through to the general line at the end, which quotes it whole.
 */
#include "cli/parse_errors.h"

#include <CLI/CLI.hpp>

#include <regex>
#include <string_view>

namespace ttr::cli {
namespace {

std::string quoted(const std::string& text) { return "«" + text + "»"; }

std::string command_names(const CLI::App& app) {
    std::string names;
    // The filter that accepts everything matters: without one, CLI11 returns only the subcommands
    // that were parsed, and here none was.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!names.empty()) names += ", ";
        names += sub->get_name();
    }
    return names;
}

// CLI11's message for each kind of complaint, and ours.
struct Wording {
    std::regex english;
    std::string (*russian)(const std::smatch&);
};

// Built on the first call and kept, as compiling the expressions is slow. Where a pattern has two
// alternatives, only one of its groups is set, and the function picks it by m[1].matched.
const std::vector<Wording>& wordings() {
    static const std::vector<Wording> table = {
        {std::regex("^The following arguments? (?:was|were) not expected: (.*)$"),
         [](const std::smatch& m) { return "неизвестный или лишний аргумент: " + m[1].str(); }},
        {std::regex("^(\\S+): \\d+ required (.*) missing$"),
         [](const std::smatch& m) { return m[1].str() + ": не указано значение (" + m[2].str() + ")"; }},
        {std::regex("^(?:Expected (?:exactly|at least) \\d+ arguments to (\\S+), got \\d+"
                    "|(\\S+): At (?:least|Most) \\d+ required but received \\d+)$"),
         [](const std::smatch& m) { return (m[1].matched ? m[1] : m[2]).str() + ": не то число значений"; }},
        {std::regex("^Could not convert: (\\S+) = (.*)$"),
         [](const std::smatch& m) { return m[1].str() + ": не удалось прочесть значение " + quoted(m[2].str()); }},
        {std::regex("^(\\S+): (.*) not in \\{(.*)\\}$"),
         [](const std::smatch& m) {
             // "--format: xml not in {text,influx}" gives "--format: недопустимое значение «xml»
             // (можно: text, influx)"; the replacement only adds the space after each comma.
             return m[1].str() + ": недопустимое значение " + quoted(m[2].str()) + " (можно: " +
                    std::regex_replace(m[3].str(), std::regex(","), ", ") + ")";
         }},
        {std::regex("^The value (.*) is not an allowed value for (\\S+)$"),
         [](const std::smatch& m) { return m[2].str() + ": недопустимое значение " + quoted(m[1].str()); }},
        {std::regex("^(\\S+): too many inputs for a flag$|^(\\S+) was given a disallowed flag override$"),
         [](const std::smatch& m) { return (m[1].matched ? m[1] : m[2]).str() + " не принимает значения"; }},
        {std::regex("^(\\S+) requires (\\S+)$"),
         [](const std::smatch& m) { return m[1].str() + " требует " + m[2].str(); }},
        {std::regex("^(\\S+) excludes (\\S+)$"),
         [](const std::smatch& m) { return m[1].str() + " нельзя вместе с " + m[2].str(); }},
        {std::regex("^INI was not able to parse (\\S+)$"),
         [](const std::smatch& m) { return "--config: неизвестный параметр " + m[1].str(); }},
        {std::regex("^(\\S+) is required$"),
         [](const std::smatch& m) { return "не указан обязательный аргумент " + m[1].str(); }},
    };
    return table;
}

}  // namespace

std::string russian_parse_error(const CLI::ParseError& error, const CLI::App& app) {
    // Kept in a named string because the smatch holds iterators into it, which the chosen function
    // still reads.
    const std::string what = error.what();
    if (what == "A subcommand is required") {
        // A word that is no command is left over, unparsed.
        const std::vector<std::string> left = app.remaining();
        // Only the first leftover word is named, since the words after it were probably meant as
        // its arguments.
        const std::string lead = left.empty() ? "не указана команда" : "неизвестная команда " + quoted(left.front());
        return lead + " (команды: " + command_names(app) + ")";
    }
    std::smatch m;
    for (const Wording& w : wordings()) {
        // The whole message must match, and the first entry that does wins, so a broader pattern
        // belongs after a narrower one.
        if (std::regex_match(what, m, w.english)) return w.russian(m);
    }
    return "неверные аргументы (" + what + ")";
}

}  // namespace ttr::cli
