#include "core/image_files.h"

#include <vector>

#include "core/files.h"

namespace core::files {

cv::Mat read_image(const std::filesystem::path& path, int flags) {
    const auto bytes = read_all(path);
    if (!bytes || bytes->empty()) return {};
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
