#include "core/image_files.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <png.h>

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

// libpng's format for an 8-bit image of `channels` in OpenCV's order.
std::optional<png_uint_32> png_format_of(int channels) {
    switch (channels) {
        case 1: return PNG_FORMAT_GRAY;
        case 3: return PNG_FORMAT_BGR;
        case 4: return PNG_FORMAT_BGRA;
        default: return std::nullopt;
    }
}

// The decoded image in its own channels (grey or BGR, with alpha where it
// has one), 8 bits each, or an empty Mat. Its size is the one the caller
// checked. A file that declares a gamma far from sRGB's (a gAMA chunk;
// neither the program's files nor common editors' have one) is converted to
// sRGB by libpng.
cv::Mat decode_png(std::string_view bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return {};
    // Sixteen-bit samples are taken as they stand, scaled to eight bits, as
    // eight-bit ones are: libpng would otherwise take them for linear light
    // and re-encode them.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const int channels = (colour ? 3 : 1) + (alpha ? 1 : 0);
    png.format = channels == 2 ? PNG_FORMAT_GA : *png_format_of(channels);
    cv::Mat image;
    try {
        image.create(static_cast<int>(png.height), static_cast<int>(png.width), CV_8UC(channels));
    } catch (const cv::Exception&) {
        png_image_free(&png);
        return {};
    }
    if (!png_image_finish_read(&png, nullptr, image.data, static_cast<png_int_32>(image.step), nullptr)) return {};
    return image;
}

}  // namespace

cv::Mat decode_image(std::string_view bytes, int flags) {
    // The program's images are all PNG, and only PNG is decoded. The
    // declared size is checked first, as the image's memory is taken before
    // a row is read: a file of a few bytes could ask for gigabytes.
    const auto size = png_declared_size(bytes);
    if (!size || std::uint64_t{size->first} * size->second > MAX_IMAGE_PIXELS) return {};
    cv::Mat image = decode_png(bytes);
    if (image.empty() || flags == cv::IMREAD_UNCHANGED) return image;
    // An alpha channel is dropped, not composited: a template's pixels are
    // its colours.
    if (image.channels() == 2) cv::extractChannel(cv::Mat(image), image, 0);
    int code = -1;
    if (flags == cv::IMREAD_GRAYSCALE) {
        if (image.channels() == 3) code = cv::COLOR_BGR2GRAY;
        if (image.channels() == 4) code = cv::COLOR_BGRA2GRAY;
    } else {
        if (image.channels() == 1) code = cv::COLOR_GRAY2BGR;
        if (image.channels() == 4) code = cv::COLOR_BGRA2BGR;
    }
    if (code < 0) return image;
    cv::Mat converted;
    cv::cvtColor(image, converted, code);
    return converted;
}

cv::Mat read_image(const std::filesystem::path& path, int flags) {
    const auto bytes = read_all(path);
    return bytes ? decode_image(*bytes, flags) : cv::Mat();
}

bool write_image(const std::filesystem::path& path, const cv::Mat& image) {
    if (path.extension() != ".png" || image.empty() || image.depth() != CV_8U) return false;
    const auto format = png_format_of(image.channels());
    if (!format) return false;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.cols);
    png.height = static_cast<png_uint_32>(image.rows);
    png.format = *format;
    std::vector<unsigned char> encoded(PNG_IMAGE_PNG_SIZE_MAX(png));
    png_alloc_size_t size = encoded.size();
    const auto row_stride = static_cast<png_int_32>(image.step1());
    if (!png_image_write_to_memory(&png, encoded.data(), &size, 0, image.data, row_stride, nullptr)) return false;
    return write_atomic(path, std::string_view(reinterpret_cast<const char*>(encoded.data()), size));
}

}  // namespace core::files
