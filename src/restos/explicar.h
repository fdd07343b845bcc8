#pragma once
// The short note on what a file is, from its path, name, size and the
// installed programs' names alone (no file is opened).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corrida/fotos.h"

namespace restos {

inline constexpr std::uint64_t UMBRAL_BAK_GRANDE = 104'857'600;  // 100 MiB

// The note in the current language, or nothing. `instalados`: display names,
// lower case (list_uninstall_entries).
std::optional<std::string> explain_file(std::string_view ruta, std::uint64_t bytes,
                                        const std::vector<std::string>& instalados);

// The installed names and explain_file, as the run and the findings take them.
corrida::Explicador file_explainer();

}  // namespace restos
