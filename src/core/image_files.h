// Image files read and written through the program's own file calls, which
// open wide paths on Windows. OpenCV's imread and imwrite take a narrow file
// name, which Windows reads through the narrow code page: a folder whose name
// that code page cannot spell would not open. The bytes are read and decoded,
// or encoded and written, instead.
#pragma once

#include <cstdint>
#include <filesystem>

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

namespace core::files {

// The most pixels an image read may hold: twice a frame of the largest
// window the program calibrates (7680 x 4320), far above any template.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 2ull * 7680 * 4320;

// The decoded image (`flags` as imread's), or an empty Mat when the file is
// missing, unreadable, not a PNG image, or a PNG image declaring more than
// MAX_IMAGE_PIXELS.
cv::Mat read_image(const std::filesystem::path& path, int flags = cv::IMREAD_COLOR);

// Encodes `image` in the format of the path's extension (".png") and puts it
// in place of the file atomically (write_atomic). Returns false when it
// cannot be encoded or written.
bool write_image(const std::filesystem::path& path, const cv::Mat& image);

}  // namespace core::files
