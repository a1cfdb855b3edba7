// The command line of kelvaro-calibrate, read and checked before any frame
// is cut: the steps in the order given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <opencv2/core/types.hpp>

#include "arguments/arguments.h"

namespace calibrate_command_line {

struct Frame {  // a PNG frame of the game
    std::filesystem::path file;
};
struct Capture {};  // a capture of the game's window
struct Box {        // a template cut by hand from the latest frame
    std::string name;
    cv::Rect box;
};
struct Digits {  // the digit masks from a number of the latest frame
    long long value = 0;
    cv::Point from, to;  // the number's corners, frame pixels
};
struct Status {  // the status of one size's set
    cv::Size size;
};
using Step = std::variant<Frame, Capture, Box, Digits, Status>;

struct Command {
    bool help = false;
    std::optional<std::filesystem::path> data;  // the data folder, when given
    std::vector<Step> steps;
};

// The sizes a set may be asked for (--status) and the largest coordinate
// of a box.
inline const cv::Size MIN_SET_SIZE{200, 200};
inline const cv::Size MAX_SET_SIZE{7680, 4320};
// The largest number read on screen (the loot counters stay below).
inline constexpr long long MAX_DIGITS_VALUE = 999'999'999'999;

// Reads `args` (without the program's name). Throws arguments::Refusal with
// the reason for a command line that cannot be used: a value out of range,
// an unknown template name, --box or --digits before any frame, a frame
// file that cannot be opened, a data folder that cannot be made.
Command parse(const std::vector<std::string>& args);

std::string usage();

}  // namespace calibrate_command_line
