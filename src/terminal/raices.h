#pragma once
// The roots of an analysis from the folders it was given.
#include <string>
#include <vector>

namespace terminal {

// Only existing folders, a folder given twice (case and trailing "\" aside)
// once, and none inside another given folder; the kept ones as typed, in order.
std::vector<std::string> prepare_rule_paths(const std::vector<std::string>& carpetas);

}  // namespace terminal
