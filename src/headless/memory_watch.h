// What the run's memory is the program's. The simulated game lives in the
// program's process here, while on the player's PC it is another program:
// its images (frames, the battlefield's layers, the noise it draws with)
// are counted apart, and the program's memory is the process's resident
// memory less them.
//
// GameImages, while installed as OpenCV's allocator, counts every image
// allocated on a thread inside a GameImages::Scope until it is freed.
// MemoryWatch reads the process's peak resident memory since its last
// reading (the kernel's high-water mark, reset at each reading) at the
// bounds of every drawing of a frame. Between two drawings the game's
// images only shrink (a frame handed over is freed once copied), so the
// peak less what they hold at the span's end is at least the program's own
// peak in it; while a frame is drawn the program waits for it, and that
// span counts for the process alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include <opencv2/core/mat.hpp>

namespace headless {

// The process's resident memory now, as the kernel reports it; 0 where it
// cannot be read.
double resident_mb();

class GameImages final : public cv::MatAllocator {
public:
    // The one counter, never destroyed: it outlives every image it counted.
    static GameImages& instance();

    // While alive, images allocated on this thread are the game's.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // OpenCV's allocator is the counter while this guard lives.
    class Installed {
    public:
        Installed();
        ~Installed();
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;

    private:
        cv::MatAllocator* previous_;
    };

    std::size_t live_bytes() const { return live_.load(); }

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, std::size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override;
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override;
    void deallocate(cv::UMatData* data) const override;

private:
    GameImages() = default;
    mutable std::atomic<std::size_t> live_{0};
};

class MemoryWatch {
public:
    // False where the kernel gives no resettable peak (then only the
    // process's peak over the whole run is known, from getrusage).
    MemoryWatch();
    bool works() const { return works_; }

    // A reading at a bound of a span: the span that ends counts for the
    // program unless a frame was being drawn in it.
    void at_drawing_start();
    void at_drawing_end();
    // The reading that starts the program's first span: what came before
    // (the game built, the templates cut) counts for the process alone.
    void start_program();
    // The last reading.
    void finish();

    double process_peak_mb() const;
    double program_peak_mb() const;
    double game_images_peak_mb() const;

private:
    void read(bool program_span);

    bool works_ = false;
    mutable std::mutex mutex_;
    double process_peak_kb_ = 0;
    double program_peak_kb_ = 0;
    std::size_t game_peak_bytes_ = 0;
};

}  // namespace headless
