#include "win/entorno.h"

#include "win/interno.h"

namespace win {

// What both sides share: the record of this process's own changes, which
// children started from here inherit.

std::mutex& interno::environment_changes_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, std::optional<std::string>>& interno::environment_changes() {
  static std::map<std::string, std::optional<std::string>> c;
  return c;
}

std::map<std::string, std::optional<std::string>> environment_overrides() {
  std::lock_guard<std::mutex> g(interno::environment_changes_mutex());
  return interno::environment_changes();
}

}  // namespace win
