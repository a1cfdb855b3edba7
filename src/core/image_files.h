// Image files read and written through the program's own file calls, which
// open wide paths on Windows. OpenCV's imread and imwrite take a narrow file
// name, which Windows reads through the narrow code page: a folder whose name
// that code page cannot spell would not open. The bytes are read and decoded,
// or encoded and written, instead.
//
// The images are PNG, coded by libpng itself rather than OpenCV's image
// codecs: a system's OpenCV may carry codecs for dozens of formats, and
// loading them (geodata and document readers among them) cost each process
// about 38 MB of memory and 70 ms at its start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

namespace core::files {

// The most pixels an image read may hold: twice a frame of the largest
// window the program calibrates (7680 x 4320), far above any template.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 2ull * 7680 * 4320;

// The decoded image, 8 bits a channel: BGR for cv::IMREAD_COLOR, grey for
// cv::IMREAD_GRAYSCALE, its own channels (grey or BGR, with alpha where it
// has it) for cv::IMREAD_UNCHANGED; or an empty Mat when the file is
// missing, unreadable, not a PNG image, or a PNG image declaring more than
// MAX_IMAGE_PIXELS.
cv::Mat read_image(const std::filesystem::path& path, int flags = cv::IMREAD_COLOR);

// The same for a PNG file's bytes.
cv::Mat decode_image(std::string_view bytes, int flags = cv::IMREAD_COLOR);

// Encodes `image` (8 bits a channel: grey, BGR or BGRA) as PNG and puts it
// in place of the file atomically (write_atomic). Returns false for a path
// not ending in ".png", an image of another kind, or a file that cannot be
// written.
bool write_image(const std::filesystem::path& path, const cv::Mat& image);

}  // namespace core::files
