#pragma once
// `ahorro_pcie`: PCI Express link power saving of the active power scheme,
// read and switched through powercfg.exe.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/comandos.h"
#include "plataforma/programas.h"

namespace comandos {

// Every "0x" number of powercfg's /q answer, in order: the text after the
// first "0x" of a line, trimmed, as hexadecimal (a leading "+" allowed); a
// line where that fails is skipped.
std::vector<std::uint32_t> powercfg_indexes(std::string_view salida);

// Mains and battery indexes: the last two numbers; nothing with fewer than two.
struct IndicesPcie {
  std::uint32_t ac = 0, dc = 0;
};
std::optional<IndicesPcie> pcie_indexes(std::string_view salida);

using EjecutarHerramienta = std::function<std::optional<plataforma::CommandOutput>(plataforma::Comando, std::uint64_t)>;

// Each run of powercfg has this limit; a hung tool is ended.
inline constexpr std::uint64_t kLimitePowercfgSegundos = 15;

// `activar` null only reads. A change is refused in look-only mode; it is
// done only when every run ended with 0 and both indexes read back as asked.
Respuesta ahorro_pcie(std::optional<bool> activar, bool solo_mirar, const EjecutarHerramienta& ejecutar);
Respuesta ahorro_pcie(std::optional<bool> activar, bool solo_mirar);

}  // namespace comandos
