#include "ui/log_store.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ttr {
namespace {

std::string content_of(const LogStore& store) {
    std::string text;
    store.for_each_span([&text](std::string_view span) { text.append(span); });
    return text;
}

// The same log as a plain list of paragraphs, the last one open.
struct Model {
    std::vector<std::string> paragraphs{""};

    std::string content() const {
        std::string text;
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            if (i) text += '\n';
            text += paragraphs[i];
        }
        return text;
    }
};

void expect_same(const LogStore& store, const Model& model, const char* when) {
    ASSERT_EQ(store.size(), model.paragraphs.size()) << when;
    for (std::size_t i = 0; i < model.paragraphs.size(); ++i) {
        ASSERT_EQ(store.paragraph(i), model.paragraphs[i]) << when << ", paragraph " << i;
    }
    const std::string text = model.content();
    ASSERT_EQ(store.bytes(), text.size()) << when;
    ASSERT_EQ(content_of(store), text) << when;
}

// A line of `size` bytes that names its number, so that a line in the wrong
// place shows which one it is.
std::string line(std::size_t number, std::size_t size) {
    std::string text = "#" + std::to_string(number) + " ";
    text.resize(std::max(size, text.size()), static_cast<char>('a' + number % 26));
    return text;
}

TEST(LogStore, StartsWithOneEmptyOpenParagraph) {
    LogStore store;
    expect_same(store, Model{}, "new");
    store.append("x");
    store.close_paragraph();
    store.clear();
    expect_same(store, Model{}, "cleared");
}

TEST(LogStore, KeepsEveryLineInOrderAcrossChunks) {
    // Lines of polling size, a few much longer than a chunk, an empty one
    // and one with '\n' inside (a line separator), added in pieces as log()
    // adds them: more than five chunks in all.
    LogStore store;
    Model model;
    std::mt19937 random(15);
    for (std::size_t i = 0; store.bytes() < 5 * LogStore::kChunkBytes + 12345; ++i) {
        std::string text = line(i, 40 + random() % 120);
        if (i % 5000 == 777) text = line(i, 2 * LogStore::kChunkBytes + 3);
        if (i % 1000 == 500) text.clear();
        if (i % 1000 == 501) text += "\nsecond row";
        const std::size_t cut = text.size() / 3;
        store.append(std::string_view(text).substr(0, cut));
        store.append(std::string_view(text).substr(cut));
        store.close_paragraph();
        model.paragraphs.back() = text;
        model.paragraphs.emplace_back();
    }
    store.append("open");
    model.paragraphs.back() = "open";
    expect_same(store, model, "filled");
}

TEST(LogStore, ViewsOfEarlierLinesStayValidAsTheLogGrows) {
    LogStore store;
    store.append("first");
    store.close_paragraph();
    const std::string_view first = store.paragraph(0);
    for (std::size_t i = 0; i < 30000; ++i) {
        store.append(line(i, 100));
        store.close_paragraph();
    }
    EXPECT_EQ(first, "first");
    EXPECT_EQ(first.data(), store.paragraph(0).data());
}

TEST(LogStore, ReplaceMatchesTheModelAnywhere) {
    // Random replacements (the window written back) over a log of several
    // chunks: at the end, in the middle, across chunk boundaries, growing,
    // shrinking, removing.
    LogStore store;
    Model model;
    std::size_t number = 0;
    for (; store.bytes() < 3 * LogStore::kChunkBytes; ++number) {
        store.append(line(number, 90));
        store.close_paragraph();
        model.paragraphs.back() = line(number, 90);
        model.paragraphs.emplace_back();
    }
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = model.paragraphs.size();
        std::size_t from = random() % n;
        std::size_t to = std::min(n, from + random() % 15000);
        if (round % 4 == 0) to = n;  // the window at the newest end
        std::vector<std::string> paragraphs(random() % 12000);
        for (auto& p : paragraphs) p = line(number++, random() % 200);
        if (to == n && paragraphs.empty()) paragraphs.emplace_back();
        store.replace(from, to, paragraphs);
        model.paragraphs.erase(model.paragraphs.begin() + static_cast<std::ptrdiff_t>(from),
                               model.paragraphs.begin() + static_cast<std::ptrdiff_t>(to));
        model.paragraphs.insert(model.paragraphs.begin() + static_cast<std::ptrdiff_t>(from), paragraphs.begin(),
                                paragraphs.end());
        expect_same(store, model, ("round " + std::to_string(round)).c_str());
        // Appending goes on behind whatever was replaced.
        store.append("tail");
        store.close_paragraph();
        model.paragraphs.back() += "tail";
        model.paragraphs.emplace_back();
    }
    expect_same(store, model, "after the rounds");
}

TEST(LogStore, ReplaceRefusesWhatWouldLoseTheOpenParagraph) {
    LogStore store;
    store.append("a");
    store.close_paragraph();
    store.append("b");
    EXPECT_THROW(store.replace(1, 2, {}), std::invalid_argument);
    EXPECT_THROW(store.replace(1, 3, {"x"}), std::out_of_range);
    EXPECT_THROW(store.replace(2, 2, {"x"}), std::out_of_range);
    EXPECT_EQ(content_of(store), "a\nb");
    store.replace(0, 1, {});  // a closed paragraph may go
    EXPECT_EQ(content_of(store), "b");
}

}  // namespace
}  // namespace ttr
