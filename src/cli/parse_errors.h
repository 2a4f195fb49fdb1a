// CLI11's complaints about the command line, said in Russian: the library
// words them in English, and an operator's terminal speaks one language.
#pragma once

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace ttr::cli {

// The reason, without the "❌ Ошибка" lead: "неизвестная команда «frob»".
// A complaint not known here keeps CLI11's own words after a Russian lead.
std::string russian_parse_error(const CLI::ParseError& error, const CLI::App& app);

}  // namespace ttr::cli
