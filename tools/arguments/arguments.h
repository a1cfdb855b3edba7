// Reading the command lines of the program's tools: every value is checked
// where it is read, and a value that cannot be used is refused with a text
// (in Portuguese, as the program's other texts) that names the argument,
// says why, and gives what is accepted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

namespace arguments {

// A refused command line; what() is the text to show the user.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arguments and the position being read: next() takes the value of the
// option just read, or refuses when none follows.
class Reader {
public:
    explicit Reader(std::vector<std::string> args) : args_(std::move(args)) {}
    bool done() const { return at_ >= args_.size(); }
    const std::string& option() { return args_[at_++]; }
    const std::string& value(const std::string& option);

private:
    std::vector<std::string> args_;
    std::size_t at_ = 0;
};

// `what` names the value with its verb ("as horas devem"), for the refusal's
// "… ser um número …".
// A whole number within [min, max] (decimal digits, an optional leading minus).
long long whole(const std::string& option, const std::string& text, long long min, long long max,
                const std::string& what);
std::uint64_t unsigned_whole(const std::string& option, const std::string& text, const std::string& what);
// A finite decimal number in (above, max].
double decimal_above(const std::string& option, const std::string& text, double above, double max,
                     const std::string& what);
// A size "LxA" (or "LXA") whose sides lie within [min, max].
cv::Size size(const std::string& option, const std::string& text, cv::Size min, cv::Size max);
// `count` whole numbers separated by commas, each within [min, max].
std::vector<int> whole_list(const std::string& option, const std::string& text, std::size_t count, int min, int max,
                            const std::string& what);
// A file that must exist and be readable; refused with the system's reason.
// `text` is the path as the user gave it.
void readable_file(const std::string& option, const std::string& text, const std::filesystem::path& path);
// A folder that exists or can be made; refused with the system's reason.
void usable_folder(const std::string& option, const std::string& text, const std::filesystem::path& path);

}  // namespace arguments
