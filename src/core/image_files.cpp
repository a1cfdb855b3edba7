#include "core/image_files.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"

namespace core::files {

namespace {

// The size a PNG file's header declares, read big-endian from its IHDR
// chunk; nothing for bytes that are not a PNG file.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_declared_size(std::string_view bytes) {
    constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 24 || bytes.substr(0, 8) != signature || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    const auto big_endian = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return std::pair{big_endian(16), big_endian(20)};
}

}  // namespace

cv::Mat read_image(const std::filesystem::path& path, int flags) {
    const auto bytes = read_all(path);
    if (!bytes) return {};
    // The program's images are all PNG, and only PNG is handed to the
    // decoder: it passes some other formats (Radiance HDR, OpenEXR) through
    // a temporary file, which it keeps open for the rest of the process when
    // the file is damaged. And it allocates the declared size before it
    // reads a row, so a file of a few bytes could ask for gigabytes.
    const auto size = png_declared_size(*bytes);
    if (!size || std::uint64_t{size->first} * size->second > MAX_IMAGE_PIXELS) return {};
    try {
        const cv::Mat raw(1, static_cast<int>(bytes->size()), CV_8UC1, const_cast<char*>(bytes->data()));
        return cv::imdecode(raw, flags);
    } catch (const cv::Exception&) {
        return {};
    }
}

bool write_image(const std::filesystem::path& path, const cv::Mat& image) {
    std::vector<uchar> encoded;
    try {
        if (!cv::imencode(path.extension().string(), image, encoded)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    return write_atomic(path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
}

}  // namespace core::files
