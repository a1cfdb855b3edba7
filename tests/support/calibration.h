// What the calibration tests share: the simulated game's sample screens
// drawn as in play, and a fixture whose data folder is a temporary one with
// the shipped templates as the calibration set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "core/vision.h"
#include "sim/render.h"
#include "support/resources.h"
#include "support/temp_dir.h"

namespace test_support {

inline const std::vector<sim::SampleScreen>& samples() {
    static const std::vector<sim::SampleScreen> s = sim::sample_screens();
    return s;
}

inline sim::GameState sample(const std::string& name) {
    for (const auto& s : samples())
        if (s.name == name) return s.state;
    ADD_FAILURE() << "no sample screen " << name;
    return {};
}

// `st` drawn with noise and animation on, the Attack! pulse at `pulse`.
inline cv::Mat draw_in_play(sim::GameState st, cv::Size size, std::uint64_t seed, double pulse = 0.0) {
    st.noise = st.animate = true;
    st.pulse = pulse;
    return sim::render(st, size, {true, true, seed});
}

class CalibrationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        config::reset(data.path(), shipped_resources());
        core::vision::_clear_caches();
    }
    void TearDown() override {
        core::vision::_clear_caches();
        config::reset(".", ".");
    }

    TempDir data;
};

}  // namespace test_support
