// kelvaro-sim's command line, any arguments (NUL-separated in the input):
// read or refused with a reason, never another fault; what is read lies
// within the ranges the usage states.
#include "kelvaro_sim/command_line.h"

#include "fuzz_support.h"
#include "sim/game.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::fresh_start();
    const fuzz_support::InScratch in_scratch;
    const std::vector<std::string> args = fuzz_support::command_line(fuzz_support::as_text(data, size));
    try {
        const auto c = sim_command_line::parse(args, fuzz_support::scratch() / "kelvaro-sim-data",
                                               fuzz_support::executable_dir());
        if (c.kind == sim_command_line::Command::Kind::run) {
            const auto& o = c.options;
            FUZZ_CHECK(o.hours > 0 && o.hours <= sim_command_line::MAX_HOURS);
            FUZZ_CHECK(o.size.width >= sim::MIN_SIZE.width && o.size.width <= sim::MAX_SIZE.width);
            FUZZ_CHECK(o.size.height >= sim::MIN_SIZE.height && o.size.height <= sim::MAX_SIZE.height);
            FUZZ_CHECK(std::filesystem::is_directory(o.data));
        }
    } catch (const arguments::Refusal& refusal) {
        FUZZ_CHECK(*refusal.what() != '\0');
    }
    return 0;
}
