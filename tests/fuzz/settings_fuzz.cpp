// settings.json as a user may leave it: any bytes. The loader must take or
// refuse it without a fault; what it takes lies within each setting's range,
// and a save of it loads back to the same table.
#include <cstdio>
#include <variant>
#include <vector>

#include "core/settings.h"
#include "fuzz_support.h"

namespace {

std::vector<config::Value> setting_values() {
    std::vector<config::Value> values;
    for (const auto key : config::FIELDS) values.push_back(*config::get(key));
    return values;
}

bool every_setting_in_range() {
    bool ok = true;
    for (const config::Setting& setting : config::SETTINGS) {
        std::visit(
            [&](const auto& s) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, config::FlagSetting>)
                    ok = ok && s.holds((config::cfg.*s.member).load());
            },
            setting);
    }
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::fresh_start();
    static const std::vector<config::Value> defaults = setting_values();
    fuzz_support::write_file(config::data_path("settings.json"), fuzz_support::as_text(data, size));
    if (!core::settings::load()) {
        FUZZ_CHECK(setting_values() == defaults);  // refused: nothing was set
        return 0;
    }
    FUZZ_CHECK(every_setting_in_range());
    const std::vector<config::Value> loaded = setting_values();
    FUZZ_CHECK(core::settings::save());
    config::reset(fuzz_support::scratch(), fuzz_support::executable_dir());
    FUZZ_CHECK(core::settings::load());
    FUZZ_CHECK(setting_values() == loaded);
    return 0;
}
