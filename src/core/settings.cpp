#include "core/settings.h"

#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "core/files.h"

namespace core::settings {

namespace {

using json = nlohmann::ordered_json;

std::filesystem::path settings_file() { return config::data_path("settings.json"); }

// The table value a JSON member stands for, or nothing when its JSON type
// cannot be a boolean or a number. `config::set` then refuses kinds that do
// not fit the key.
std::optional<config::Value> value_of(const json& member) {
    if (member.is_boolean()) return config::Value{member.get<bool>()};
    if (member.is_number_float()) return config::Value{member.get<double>()};
    if (member.is_number_unsigned()) {
        const auto u = member.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        return config::Value{static_cast<long long>(u)};
    }
    if (member.is_number_integer()) return config::Value{member.get<long long>()};
    return std::nullopt;
}

}  // namespace

bool load() {
    const auto text = core::files::read_all(settings_file());
    if (!text) return false;
    // Without exceptions: a damaged file (invalid UTF-8 included) is discarded.
    const json parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    for (std::string_view key : config::FIELDS) {
        const auto it = parsed.find(key);
        if (it == parsed.end()) continue;
        if (const auto value = value_of(*it)) config::set(key, *value);
    }
    return true;
}

bool save() {
    json object = json::object();
    for (std::string_view key : config::FIELDS) {
        const auto value = config::get(key);
        if (!value) continue;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, long long> ||
                              std::is_same_v<T, double>) {
                    object[std::string(key)] = v;
                }
            },
            *value);
    }
    return core::files::write_atomic(settings_file(), object.dump(2) + "\n");
}

}  // namespace core::settings
