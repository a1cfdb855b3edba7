/*
 * Looks up a template's search region and threshold at each call, a configuration key going before
 * the entry's fixed value.
 */
#include "core/catalogue.h"

namespace core::catalogue {

std::optional<config::RegionF> search_region(const Template& t) {
    if (t.search.region_key) return config::cfg.*t.search.region_key;
    return t.search.region;
}

std::optional<double> threshold(const Template& t) {
    if (t.search.threshold_key) return (config::cfg.*t.search.threshold_key).load();
    return t.search.threshold;
}

}  // namespace core::catalogue
