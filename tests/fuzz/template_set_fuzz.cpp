// A template set whose files hold any bytes (a PNG cut short, of no size,
// 1 x N, declaring a huge size, 16-bit, with alpha, grey, or no image at
// all): the program's image reading, the set's status and every use of the
// set by the vision module (its templates in a search, its digit masks in
// the number reader) must answer without a fault. An image that decodes has
// the channels asked for.
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include "calibrate/calibrate.h"
#include "core/catalogue.h"
#include "core/image_files.h"
#include "core/vision.h"
#include "fuzz_support.h"

namespace {

// A set for a small window, so a search is quick; the template is one that
// the scale fan shrinks and a white-text one that has a second test.
const cv::Size SET_SIZE{320, 180};
constexpr std::string_view TEMPLATE = "attack_button.png";
constexpr std::string_view TEXT_TEMPLATE = "wall_row.png";

void check_channels(const std::filesystem::path& path) {
    for (const auto& [flags, channels] : {std::pair{cv::IMREAD_COLOR, 3}, std::pair{cv::IMREAD_GRAYSCALE, 1}}) {
        const cv::Mat image = core::files::read_image(path, flags);
        if (image.empty()) continue;
        FUZZ_CHECK(image.channels() == channels && image.depth() == CV_8U);
    }
    const cv::Mat unchanged = core::files::read_image(path, cv::IMREAD_UNCHANGED);
    if (!unchanged.empty()) FUZZ_CHECK(unchanged.channels() >= 1 && unchanged.channels() <= 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::fresh_start();
    core::vision::_clear_caches();
    const std::string_view bytes = fuzz_support::as_text(data, size);

    const std::filesystem::path dir = calibrate::set_dir(SET_SIZE);
    for (const std::string_view name : {TEMPLATE, TEXT_TEMPLATE})
        fuzz_support::write_file(dir / std::string(name), bytes);
    for (int d = 0; d <= 9; ++d) fuzz_support::write_file(dir / "digits" / (std::to_string(d) + ".png"), bytes);
    check_channels(dir / std::string(TEMPLATE));

    const calibrate::SetStatus status = calibrate::status(dir);
    FUZZ_CHECK(status.digits.size() == 10);
    FUZZ_CHECK(!calibrate::status_text(status).empty());

    static const cv::Mat frame = [] {
        // Dark noise, which no brightness threshold of the number reader
        // keeps, and three bright shapes of a digit's size for it to read.
        cv::Mat noise(SET_SIZE, CV_8UC3);
        cv::randu(noise, 0, 100);
        for (int i = 0; i < 3; ++i) cv::rectangle(noise, cv::Rect(40 + 16 * i, 60, 10, 16), cv::Scalar::all(250), -1);
        return noise;
    }();
    for (const std::string_view name : {TEMPLATE, TEXT_TEMPLATE}) {
        const core::vision::Template t = core::vision::_template_for(frame, std::string(name));
        if (!t.image.empty()) FUZZ_CHECK(t.image.channels() == 3);
        // The searches with the set's own image (the shipped one in its
        // place is the vision tests' business, and slow here).
        if (!t.from_set) continue;
        if (const auto* entry = core::catalogue::by_name(name)) {
            core::vision::find(frame, *entry);
            core::vision::find_all(frame, *entry);
        }
    }
    const int value = core::vision::read_digits(frame, {0, 0, double(SET_SIZE.width), double(SET_SIZE.height)});
    FUZZ_CHECK(value >= -1);
    return 0;
}

// The decoders' complaints about damaged files are expected by the thousand.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    return 0;
}
