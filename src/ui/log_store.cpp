/*
 * Keeps paragraphs in a list of chunks and finds them by two indexes: byte offsets inside a chunk,
 * and first_, the number of each chunk's first paragraph. New text goes into the last chunk, after
 * reserve() has grown it or opened another. replace() builds the changed stretch in a store of its
 * own, swaps its chunks in and has renumber() mend first_. Between calls there is at least one
 * chunk, and the last one holds the open paragraph; size() and the lookups count on that.
 */
#include "ui/log_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ttr {

namespace {

// Offsets in a chunk are 32-bit, so a chunk, and with it a paragraph, must stay below 4 GiB.
std::uint32_t checked_capacity(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("log paragraph too long");
    return static_cast<std::uint32_t>(bytes);
}

}  // namespace

LogStore::LogStore() { clear(); }

void LogStore::clear() {
    chunks_.clear();
    chunks_.emplace_back();
    chunks_.back().starts.push_back(0);
    first_.assign(1, 0);
}

std::size_t LogStore::size() const { return first_.back() + chunks_.back().starts.size(); }

std::size_t LogStore::bytes() const {
    std::size_t total = 0;
    for (const Chunk& c : chunks_) total += c.used;
    return total;
}

std::size_t LogStore::chunk_of(std::size_t index) const {
    // The first entry above index belongs to the next chunk: with first_ = {0, 3, 7}, index 3
    // stops at the 7, position 2, and gives chunk 1.
    return static_cast<std::size_t>(std::upper_bound(first_.begin(), first_.end(), index) - first_.begin()) - 1;
}

// The index must be below size(); it is not checked here. The view points into the chunk, so it is
// void once an append moves the open paragraph it shows or replace() rebuilds its chunk.
std::string_view LogStore::paragraph(std::size_t index) const {
    const std::size_t c = chunk_of(index);
    const Chunk& chunk = chunks_[c];
    const std::size_t j = index - first_[c];
    const std::uint32_t begin = chunk.starts[j];
    std::uint32_t end = chunk.used;
    if (j + 1 < chunk.starts.size()) {
        end = chunk.starts[j + 1] - 1;
    } else if (c + 1 < chunks_.size()) {
        end = chunk.used - 1;  // its line ending
    }
    return {chunk.data.get() + begin, end - begin};
}

void LogStore::reserve(std::size_t more) {
    Chunk& last = chunks_.back();
    if (last.capacity - last.used >= more) return;
    const std::uint32_t open_start = last.starts.back();
    const std::size_t open_bytes = last.used - open_start;
    if (last.starts.size() == 1) {
        // The open paragraph has the chunk to itself: the chunk grows.
        const std::size_t capacity =
            std::max({std::size_t{kChunkBytes}, open_bytes + more, 2 * std::size_t{last.capacity}});
        std::unique_ptr<char[]> data(new char[capacity]);
        if (last.used) std::memcpy(data.get(), last.data.get(), last.used);
        last.data = std::move(data);
        last.capacity = checked_capacity(capacity);
        return;
    }
    // The open paragraph moves to a new chunk; the full one is sealed.
    Chunk fresh;
    fresh.capacity = checked_capacity(std::max(std::size_t{kChunkBytes}, open_bytes + more));
    fresh.data.reset(new char[fresh.capacity]);
    if (open_bytes) std::memcpy(fresh.data.get(), last.data.get() + open_start, open_bytes);
    fresh.used = static_cast<std::uint32_t>(open_bytes);
    fresh.starts.push_back(0);
    // The sealed chunk keeps the '\n' before the open paragraph. The start goes before first_ is
    // extended: a chunk that begins at 10 and has 4 starts keeps 3, so the new one begins at 13.
    last.used = open_start;
    last.starts.pop_back();
    last.starts.shrink_to_fit();
    first_.push_back(first_.back() + last.starts.size());
    chunks_.push_back(std::move(fresh));
}

void LogStore::append(std::string_view text) {
    if (text.empty()) return;
    reserve(text.size());
    // Taken only after reserve(), which may add a chunk and so move the vector's elements.
    Chunk& last = chunks_.back();
    std::memcpy(last.data.get() + last.used, text.data(), text.size());
    last.used += static_cast<std::uint32_t>(text.size());
}

void LogStore::close_paragraph() {
    reserve(1);
    Chunk& last = chunks_.back();
    last.data[last.used++] = '\n';
    last.starts.push_back(last.used);
}

void LogStore::renumber(std::size_t from_chunk) {
    first_.resize(chunks_.size());
    first_[0] = 0;
    // Chunk 0 is fixed at 0; each later number builds on the chunk before it.
    for (std::size_t c = std::max<std::size_t>(from_chunk, 1); c < chunks_.size(); ++c) {
        first_[c] = first_[c - 1] + chunks_[c - 1].starts.size();
    }
}

void LogStore::replace(std::size_t from, std::size_t to, const std::vector<std::string>& paragraphs) {
    const std::size_t count = size();
    if (from > to || to > count || from >= count) throw std::out_of_range("log paragraphs out of range");
    if (to == count && paragraphs.empty()) throw std::invalid_argument("the open paragraph needs a replacement");

    // The chunks from the one holding `from` to the one holding the last
    // replaced paragraph are rebuilt: their other paragraphs, then the new
    // ones in their place.
    const std::size_t first_chunk = chunk_of(from);
    // With from == to nothing goes and the new paragraphs are put in before from, so its chunk is
    // the one rebuilt.
    const std::size_t last_chunk = chunk_of(to > from ? to - 1 : from);
    const std::size_t begin = first_[first_chunk];
    const std::size_t end = first_[last_chunk] + chunks_[last_chunk].starts.size();
    const bool at_end = last_chunk + 1 == chunks_.size();

    std::size_t total = 0;
    for (std::size_t i = begin; i < from; ++i) total += paragraph(i).size() + 1;
    for (const std::string& p : paragraphs) total += p.size() + 1;
    for (std::size_t i = to; i < end; ++i) total += paragraph(i).size() + 1;

    LogStore piece;
    Chunk& room = piece.chunks_.back();
    // Counts every paragraph with an ending, so the piece stays one chunk. A total beyond 32 bits
    // throws here, while the store is still untouched.
    room.capacity = checked_capacity(std::max<std::size_t>(total, 1));
    room.data.reset(new char[room.capacity]);
    bool any = false;
    const auto add = [&](std::string_view p) {
        if (any) piece.close_paragraph();
        piece.append(p);
        any = true;
    };
    for (std::size_t i = begin; i < from; ++i) add(paragraph(i));
    for (const std::string& p : paragraphs) add(p);
    for (std::size_t i = to; i < end; ++i) add(paragraph(i));

    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first_chunk),
                  chunks_.begin() + static_cast<std::ptrdiff_t>(last_chunk + 1));
    if (any) {
        if (!at_end) {
            // Paragraphs follow: the piece's last one gets its line ending.
            piece.reserve(1);
            Chunk& tail = piece.chunks_.back();
            // Written directly, since close_paragraph() would also open an empty paragraph in the
            // middle of the log.
            tail.data[tail.used++] = '\n';
            tail.starts.shrink_to_fit();
        }
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(first_chunk),
                       std::make_move_iterator(piece.chunks_.begin()), std::make_move_iterator(piece.chunks_.end()));
    }
    renumber(first_chunk);
}

}  // namespace ttr
