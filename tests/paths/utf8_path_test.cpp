// UTF-8 text to file-system paths: a Cyrillic folder and file are made under
// the names the text says (on Windows too, where a path from a plain string
// would be read in the ANSI code page), and read back as the same text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "paths/utf8_path.h"

namespace ttr {
namespace {

namespace fs = std::filesystem;

class Utf8Path : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of this test's own: ctest runs the tests of this fixture
        // as processes side by side, and the seed of two started together is
        // the same.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = fs::temp_directory_path() / ("ttr-utf8-path-" + test + "-" + std::to_string(std::random_device{}()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // The names in `dir` as UTF-8.
    static std::vector<std::string> names(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) out.push_back(path_utf8(entry.path().filename()));
        return out;
    }
    fs::path root;
};

TEST_F(Utf8Path, RoundTripsText) {
    for (const std::string text : {"", "журнал.txt", "Мои данные/ttr_values.csv", "C:/users/Иван Петров/Temp",
                                   "ascii/only.json", "°C ✅ 🧹"}) {
        EXPECT_EQ(path_utf8(utf8_path(text)), text);
    }
}

TEST_F(Utf8Path, MakesFoldersAndFilesUnderTheirCyrillicNames) {
    const std::string folder = path_utf8(root) + "/Мои данные";
    fs::create_directories(utf8_path(folder));
    {
        std::ofstream out(utf8_path(folder + "/журнал.txt"), std::ios::binary);
        out << "25 °C\n";
        ASSERT_TRUE(out.good());
    }
    EXPECT_EQ(names(root), std::vector<std::string>{"Мои данные"});
    EXPECT_EQ(names(utf8_path(folder)), std::vector<std::string>{"журнал.txt"});
    std::ifstream in(utf8_path(folder + "/журнал.txt"), std::ios::binary);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "25 °C");
#ifdef _WIN32
    EXPECT_EQ(utf8_path(folder).filename().native(), std::wstring(L"Мои данные"));
#endif
}

}  // namespace
}  // namespace ttr
