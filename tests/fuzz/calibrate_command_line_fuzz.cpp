// kelvaro-calibrate's command line, any arguments (NUL-separated in the
// input, which may name the frame files the scratch folder holds): read or
// refused with a reason, never another fault; every step read is one the
// calibration can carry out.
#include "kelvaro_calibrate/command_line.h"

#include "core/catalogue.h"
#include "fuzz_support.h"

namespace {

using namespace calibrate_command_line;

bool usable(const Step& step) {
    if (const auto* box = std::get_if<Box>(&step))
        return core::catalogue::by_name(box->name) && box->box.width >= 1 && box->box.height >= 1 && box->box.x >= 0 &&
               box->box.y >= 0;
    if (const auto* digits = std::get_if<Digits>(&step))
        return digits->value >= 0 && digits->value <= MAX_DIGITS_VALUE && digits->to.x > digits->from.x &&
               digits->to.y > digits->from.y;
    if (const auto* status = std::get_if<Status>(&step))
        return status->size.width >= MIN_SET_SIZE.width && status->size.width <= MAX_SET_SIZE.width &&
               status->size.height >= MIN_SET_SIZE.height && status->size.height <= MAX_SET_SIZE.height;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::fresh_start();
    const fuzz_support::InScratch in_scratch;
    fuzz_support::write_file("frame.png", "not an image");
    const std::vector<std::string> args = fuzz_support::command_line(fuzz_support::as_text(data, size));
    try {
        const Command c = parse(args);
        for (const Step& step : c.steps) FUZZ_CHECK(usable(step));
        if (!c.help && !args.empty()) FUZZ_CHECK(!c.steps.empty() || c.data);
    } catch (const arguments::Refusal& refusal) {
        FUZZ_CHECK(*refusal.what() != '\0');
    }
    return 0;
}
