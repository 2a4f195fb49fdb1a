// Every paragraph of the message log, packed: UTF-8 bytes in large chunks and
// one 32-bit offset a paragraph. A log line costs its UTF-8 size plus five
// bytes (offset and line ending), against the nearly 900 bytes a line costs
// in a text document; adding a line never moves the ones before it.
//
// The content is a sequence of paragraphs, "\n" between them; the last one
// is open (it has no line ending yet, and is usually empty). A paragraph's
// bytes may contain '\n' too: the store keeps its paragraphs by offset, not
// by scanning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ttr {

class LogStore {
public:
    LogStore();

    // Paragraphs, the open one included: at least one.
    std::size_t size() const;
    // Bytes of the content: paragraphs and the "\n" between them.
    std::size_t bytes() const;
    std::string_view paragraph(std::size_t index) const;

    // Adds to the open paragraph.
    void append(std::string_view text);
    // Ends the open paragraph; an empty one opens after it.
    void close_paragraph();
    // Paragraphs [from, to) become `paragraphs`. When `to` is size(), the
    // last of them is the open one (there must be at least one). Rewrites
    // only the chunks that hold `from` and `to`.
    void replace(std::size_t from, std::size_t to, const std::vector<std::string>& paragraphs);
    // One empty open paragraph; the memory goes.
    void clear();

    // Calls sink(std::string_view) with the content's bytes, in order.
    template <class Sink>
    void for_each_span(Sink&& sink) const {
        for (const Chunk& c : chunks_) {
            if (c.used) sink(std::string_view(c.data.get(), c.used));
        }
    }

    // Room for a paragraph to grow before it moves to a chunk of its own.
    static constexpr std::uint32_t kChunkBytes = 1u << 20;

private:
    // Paragraphs that begin in a chunk end in it; each ends with '\n' but the
    // open one, which is the last chunk's last.
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::uint32_t capacity = 0;
        std::uint32_t used = 0;
        std::vector<std::uint32_t> starts;  // offset of each paragraph
    };

    std::size_t chunk_of(std::size_t index) const;
    // Room for `more` bytes behind the open paragraph, in the last chunk.
    void reserve(std::size_t more);
    void renumber(std::size_t from_chunk);

    std::vector<Chunk> chunks_;
    std::vector<std::size_t> first_;  // index of each chunk's first paragraph
};

}  // namespace ttr
