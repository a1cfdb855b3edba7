// The settings the user edits in the dashboard, kept between runs in
// settings.json beside the executable: the keys of `config::SETTINGS`, in
// that order, one member per line.
#pragma once

namespace core::settings {

// Reads settings.json into the configuration table. A member that is missing,
// unknown or of a JSON type that does not fit its key is ignored: a number
// for a boolean, a boolean for a number, a fraction or a number beyond the
// integers for a whole-number key. A number outside the range its dashboard
// box allows is held to that range, with a "[CONFIG]" line in the log naming
// the key; a text its setting does not accept is ignored with such a line;
// any other value is taken as it stands. Returns false, setting
// nothing, when the file is missing, unreadable, not valid JSON or UTF-8, or
// not an object.
bool load();

// Writes the current values to settings.json, replacing the file atomically so
// a failed save never leaves a cut-off file. Returns false on failure; the
// table is never changed.
bool save();

}  // namespace core::settings
