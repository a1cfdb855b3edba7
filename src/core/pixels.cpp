#include "core/pixels.h"

namespace core {

namespace {

constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;  // odd: multiplying is a bijection
constexpr int ROTATION = 31;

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
    std::uint64_t a = 0x243F6A8885A308D3ull, b = 0x13198A2E03707344ull, c = 0xA4093822299F31D0ull,
                  d = 0x082EFA98EC4E6C89ull;
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        a = step(a, word_at(bytes + i));
        b = step(b, word_at(bytes + i + 8));
        c = step(c, word_at(bytes + i + 16));
        d = step(d, word_at(bytes + i + 24));
    }
    for (; i + 8 <= count; i += 8) a = step(a, word_at(bytes + i));
    if (i < count) {
        std::uint64_t last = 0;
        std::memcpy(&last, bytes + i, count - i);
        b = step(b, last);
    }
    std::uint64_t h = mix(a ^ count);
    h = mix(h ^ b);
    h = mix(h ^ c);
    return mix(h ^ d);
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
    constexpr int SWEEP = 16;
    for (int start = 0; start < SWEEP; ++start)
        for (int y = start; y < image.rows; y += SWEEP)
            if (row_hash(image.ptr(y), length) != rows_[static_cast<std::size_t>(y)]) return false;
    return true;
}

}  // namespace core
