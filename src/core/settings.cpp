#include "core/settings.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "core/files.h"
#include "core/log.h"

namespace core::settings {

namespace {

using json = nlohmann::ordered_json;

std::filesystem::path settings_file() { return config::data_path("settings.json"); }

// The member as a whole number, or nothing when it is not one that a long
// long holds (a fraction, a boolean, a number past the integers' limits).
std::optional<long long> whole_number(const json& member) {
    if (member.is_number_unsigned()) {
        const auto u = member.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (member.is_number_integer()) return member.get<long long>();
    if (member.is_number_float()) {
        // A whole number written as 10.0 is still an integer.
        const double d = member.get<double>();
        constexpr double limit = 9.2e18;
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < limit) return static_cast<long long>(d);
    }
    return std::nullopt;
}

std::optional<double> real_number(const json& member) {
    if (member.is_number()) return member.get<double>();
    return std::nullopt;
}

// A number as the log shows it: whole numbers without an exponent or a
// fractional part.
std::string number_text(double v) {
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 1e15) return fmt::format("{:.0f}", v);
    return fmt::format("{}", v);
}
std::string number_text(long long v) { return fmt::format("{}", v); }

// Sets a setting from its member; a number is held to the setting's range.
template <class T>
void load_one(const config::NumberSetting<T>& s, const json& member) {
    std::optional<T> read;
    if constexpr (std::is_same_v<T, long long>) read = whole_number(member);
    else read = real_number(member);
    if (!read) return;
    T value = *read;
    if (!s.holds(value)) {
        const T held = value < s.lowest ? s.lowest : s.highest;
        stats::log(fmt::format("[CONFIG] {}={} fora do intervalo {}–{}; usando {}", s.key, number_text(value),
                               number_text(s.lowest), number_text(s.highest), number_text(held)));
        value = held;
    }
    (config::cfg.*s.member).store(value);
}

void load_one(const config::FlagSetting& s, const json& member) {
    if (member.is_boolean()) (config::cfg.*s.member).store(member.get<bool>());
}

// A text the setting does not accept keeps the current one, with a line
// naming the key (never the text: an address may hold a secret).
void load_one(const config::TextSetting& s, const json& member) {
    if (!member.is_string()) return;
    std::string text = member.get<std::string>();
    if (!s.holds(text)) {
        stats::log(fmt::format("[CONFIG] {} inválido; mantido o valor atual", s.key));
        return;
    }
    (config::cfg.*s.member).store(std::move(text));
}

}  // namespace

bool load() {
    const auto text = core::files::read_all(settings_file());
    if (!text) return false;
    // Without exceptions: a damaged file (invalid UTF-8 included) is discarded.
    const json parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    for (const config::Setting& setting : config::SETTINGS) {
        const auto it = parsed.find(config::key_of(setting));
        if (it == parsed.end()) continue;
        std::visit([&](const auto& s) { load_one(s, *it); }, setting);
    }
    return true;
}

bool save() {
    json object = json::object();
    for (const config::Setting& setting : config::SETTINGS)
        std::visit([&](const auto& s) { object[std::string(s.key)] = (config::cfg.*s.member).load(); }, setting);
    return core::files::write_atomic(settings_file(), object.dump(2) + "\n");
}

}  // namespace core::settings
