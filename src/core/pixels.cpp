#include "core/pixels.h"

#include <atomic>

#include "core/parallel.h"

namespace core {

namespace {

constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;  // odd: multiplying is a bijection
constexpr int ROTATION = 31;
// Images from this size on are compared with the helper thread's help.
constexpr std::size_t SPLIT_FROM_BYTES = 4u << 20;

std::uint64_t rotl(std::uint64_t v, int by) { return (v << by) | (v >> (64 - by)); }

std::uint64_t word_at(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// A lane takes a word. The rotation after the product brings its mixed high
// bits down, so that no bit of a word only ever reaches the bits above it
// (without it, two changes to the top bit of two words of one lane cancel).
std::uint64_t step(std::uint64_t lane, std::uint64_t word) { return rotl((lane ^ word) * MULTIPLIER, ROTATION); }

// The finaliser of splitmix64: every bit of the input reaches every bit.
std::uint64_t mix(std::uint64_t v) {
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

}  // namespace

std::uint64_t row_hash(const std::uint8_t* bytes, std::size_t count) {
    // Eight lanes: each step waits for its lane's product, and eight of them
    // keep the multiplier busy (a quarter quicker than four).
    std::uint64_t l0 = 0x243F6A8885A308D3ull, l1 = 0x13198A2E03707344ull, l2 = 0xA4093822299F31D0ull,
                  l3 = 0x082EFA98EC4E6C89ull, l4 = 0x452821E638D01377ull, l5 = 0xBE5466CF34E90C6Cull,
                  l6 = 0xC0AC29B7C97C50DDull, l7 = 0x3F84D5B5B5470917ull;
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        l0 = step(l0, word_at(bytes + i));
        l1 = step(l1, word_at(bytes + i + 8));
        l2 = step(l2, word_at(bytes + i + 16));
        l3 = step(l3, word_at(bytes + i + 24));
        l4 = step(l4, word_at(bytes + i + 32));
        l5 = step(l5, word_at(bytes + i + 40));
        l6 = step(l6, word_at(bytes + i + 48));
        l7 = step(l7, word_at(bytes + i + 56));
    }
    for (; i + 8 <= count; i += 8) l0 = step(l0, word_at(bytes + i));
    if (i < count) {
        std::uint64_t last = 0;
        std::memcpy(&last, bytes + i, count - i);
        l1 = step(l1, last);
    }
    std::uint64_t h = mix(l0 ^ count);
    for (const std::uint64_t lane : {l1, l2, l3, l4, l5, l6, l7}) h = mix(h ^ lane);
    return h;
}

PixelPrint::PixelPrint(const cv::Mat& image) {
    start(image);
    for (int y = 0; y < image.rows; ++y) take_row(image, y);
}

void PixelPrint::start(const cv::Mat& image) {
    size_ = image.size();
    type_ = image.type();
    rows_.resize(static_cast<std::size_t>(image.rows));
}

bool PixelPrint::matches(const cv::Mat& image) const {
    if (empty() || image.size() != size_ || image.type() != type_) return false;
    const std::size_t length = row_bytes(image);
    auto same = [&](int y) { return row_hash(image.ptr(y), length) == rows_[static_cast<std::size_t>(y)]; };
    if (length * static_cast<std::size_t>(image.rows) < SPLIT_FROM_BYTES) return every_row_swept(image.rows, same);
    // A large image (a whole frame of a large window: 25 MB at 3840 x 2160,
    // read again by every search of a capture after its first): the first
    // sweep here, where another image usually fails, then the other rows in
    // two bands, one on each thread, until either finds a row that differs.
    for (int y = 0; y < image.rows; y += ROW_SWEEP)
        if (!same(y)) return false;
    std::atomic<bool> differs{false};
    parallel::run(2, /*split=*/true, [&](int band) {
        const int from = image.rows * band / 2, to = image.rows * (band + 1) / 2;
        for (int y = from; y < to && !differs.load(std::memory_order_relaxed); ++y)
            if (y % ROW_SWEEP != 0 && !same(y)) differs.store(true, std::memory_order_relaxed);
    });
    return !differs.load();
}

}  // namespace core
