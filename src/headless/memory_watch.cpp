/*
 * Splits the process's peak memory into spans and takes the images tagged as the game's off the
 * program's share. The tag is a per-thread depth that Scope raises; allocate checks it, marks the
 * block as its own and adds its size to a shared atomic total, which deallocate lowers. Each
 * reading takes the kernel's peak, resets it, then samples that total under a mutex. Images
 * created before Installed is in place are not counted.
 */
#include "headless/memory_watch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace headless {
namespace {

// A depth rather than a flag, so a nested Scope that ends leaves the outer one in force.
thread_local int game_depth = 0;

// A figure of the process's status as the kernel gives it ("VmHWM", its
// peak resident memory since the last reset, or "VmRSS", the resident
// memory now), in kilobytes; negative where it cannot be read.
double status_kb(std::string_view field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    double kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        const std::string_view text(line);
        // The colon must follow the name at once, so a longer field with the same beginning is
        // passed over. From "VmRSS:   2048 kB" strtod skips the blanks and stops at the unit,
        // giving 2048.
        if (text.size() > field.size() && text.substr(0, field.size()) == field && text[field.size()] == ':')
            kb = std::strtod(line + field.size() + 1, nullptr);
    }
    std::fclose(status);
    return kb;
}

double high_water_kb() { return status_kb("VmHWM"); }

// Starts the next span: the peak becomes the resident memory now.
bool reset_high_water() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs) return false;
    const bool written = std::fputs("5", refs) >= 0;
    // The write is buffered, so the kernel's refusal may only show when fclose flushes it. Closing
    // comes first in the test so that a failed fputs does not leak the file.
    return std::fclose(refs) == 0 && written;
}

}  // namespace

double resident_mb() { return std::max(status_kb("VmRSS"), 0.0) / 1024.0; }

GameImages& GameImages::instance() {
    static GameImages& counter = *new GameImages;
    return counter;
}

GameImages::Scope::Scope() { ++game_depth; }
GameImages::Scope::~Scope() { --game_depth; }

GameImages::Installed::Installed() : previous_(cv::Mat::getDefaultAllocator()) {
    cv::Mat::setDefaultAllocator(&instance());
}
GameImages::Installed::~Installed() { cv::Mat::setDefaultAllocator(previous_); }

cv::UMatData* GameImages::allocate(int dims, const int* sizes, int type, void* data, std::size_t* step,
                                   cv::AccessFlag flags, cv::UMatUsageFlags usage) const {
    // Goes to the standard allocator directly: while installed, the default one is this object,
    // and using it would recurse.
    cv::UMatData* u = cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    // Only the game's own memory comes back here to be freed; the rest goes
    // straight to OpenCV's allocator.
    if (u && !data && game_depth > 0) {
        u->currAllocator = this;
        live_ += u->size;
    }
    return u;
}

bool GameImages::allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const {
    return cv::Mat::getStdAllocator()->allocate(data, flags, usage);
}

void GameImages::deallocate(cv::UMatData* data) const {
    if (!data) return;
    // Tests the block's owner, not game_depth, so an image freed on another thread or after its
    // Scope ended still leaves the total.
    if (data->currAllocator == this) {
        live_ -= data->size;
        data->currAllocator = cv::Mat::getStdAllocator();
    }
    cv::Mat::getStdAllocator()->deallocate(data);
}

MemoryWatch::MemoryWatch() {
    const double kb = high_water_kb();
    works_ = kb >= 0 && reset_high_water();
    process_peak_kb_ = std::max(kb, 0.0);
}

void MemoryWatch::read(bool program_span) {
    if (!works_) return;
    std::lock_guard lock(mutex_);
    const double kb = high_water_kb();
    reset_high_water();
    const std::size_t game = GameImages::instance().live_bytes();
    game_peak_bytes_ = std::max(game_peak_bytes_, game);
    process_peak_kb_ = std::max(process_peak_kb_, kb);
    // With a peak of 512000 kB and 104857600 bytes of game images, 512000 - 102400 = 409600 kB
    // count for the program, 400 MB.
    if (program_span) program_peak_kb_ = std::max(program_peak_kb_, kb - static_cast<double>(game) / 1024.0);
}

void MemoryWatch::at_drawing_start() { read(true); }
void MemoryWatch::at_drawing_end() { read(false); }
void MemoryWatch::start_program() { read(false); }
void MemoryWatch::finish() { read(true); }

double MemoryWatch::process_peak_mb() const {
    std::lock_guard lock(mutex_);
    return process_peak_kb_ / 1024.0;
}
double MemoryWatch::program_peak_mb() const {
    std::lock_guard lock(mutex_);
    return program_peak_kb_ / 1024.0;
}
double MemoryWatch::game_images_peak_mb() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(game_peak_bytes_) / (1024.0 * 1024.0);
}

}  // namespace headless
