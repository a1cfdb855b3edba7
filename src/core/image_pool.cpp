#include "core/image_pool.h"

namespace core {
namespace {

// Held by the pool alone: no handle outside it can copy the image, so the
// count can only be 1 or fall to it.
bool free_to_reuse(const cv::Mat& image) { return image.u && image.u->refcount == 1; }

}  // namespace

cv::Mat ImagePool::take(cv::Size size, int type) {
    std::lock_guard lock(mutex_);
    for (const cv::Mat& image : images_)
        if (image.size() == size && image.type() == type && free_to_reuse(image)) return image;
    cv::Mat made(size, type);
    for (cv::Mat& image : images_) {
        if (free_to_reuse(image)) {
            image = made;
            return made;
        }
    }
    if (images_.size() < most_) images_.push_back(made);
    return made;
}

std::size_t ImagePool::kept() const {
    std::lock_guard lock(mutex_);
    return images_.size();
}

}  // namespace core
