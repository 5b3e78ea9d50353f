// JSON as every answer and event carries it: objects keep the key order in
// which a record lists its fields; doubles are written in the shortest form
// that reads back to the same value, a whole value keeping ".0"; a value that
// is not finite is written as null; counts and ids are plain integers.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>

namespace lorvane {

using Json = nlohmann::ordered_json;

// Compact JSON text of `value`. Never throws: bytes that are not valid UTF-8
// become U+FFFD; the error is for what cannot be encoded at all (memory).
[[nodiscard]] std::expected<std::string, std::string> encode_json(const Json& value) noexcept;

// An optional field: its value, or null when absent.
template <typename T> Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

} // namespace lorvane
