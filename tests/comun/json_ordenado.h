// The commands answer `nlohmann::ordered_json` and the tests write their
// expectations as `nlohmann::json`. C++20's reversed operators make that
// comparison ambiguous for clang; GCC takes the left side's own ==, which
// compares in the answer's order. This says so for both.
#pragma once
#include <concepts>
#include <nlohmann/json.hpp>

namespace nlohmann {
// A template, so that only a `json` itself matches, never a value that converts to one.
template <std::same_as<json> J>
bool operator==(const ordered_json& a, const J& b) {
  return a == ordered_json(b);
}
}  // namespace nlohmann
