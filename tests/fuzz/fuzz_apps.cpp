// Any bytes through the installed-programs readers: the uninstall command
// line parser (1) or the compatibility assistant's launch list (2). The
// parser names a program, trimmed, or an msiexec product code in upper case;
// every launch-list sighting has a trimmed path and a time of 1980 to 2100.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "roto.h"
#include "apps/desinstalar.h"
#include "apps/texto.h"
#include "apps/ultimo_uso.h"
#include "win/entorno.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // References the parser expands; nothing else is set.
  win::SetEnvironmentVariableW("ProgramFiles", "C:\\Program Files");
  win::SetEnvironmentVariableW("SystemRoot", "C:\\Windows");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view b(reinterpret_cast<const char*>(datos), largo);
#if QUORVANE_LECTOR == 1
  if (const auto c = apps::parse_uninstall_command(b)) {
    if (c->tipo == apps::UninstallCommand::Tipo::msi) {
      const auto& p = c->product_code;
      if (p.size() != 38 || p.front() != '{' || p.back() != '}') roto("código de producto mal formado");
      for (char x : p)
        if (x >= 'a' && x <= 'z') roto("código de producto en minúsculas");
    } else {
      if (c->program.empty()) roto("programa vacío");
      if (apps::trim_white_space(c->program) != c->program) roto("programa sin recortar");
      if (apps::trim_white_space(c->arguments) != c->arguments) roto("argumentos sin recortar");
    }
  }
#else
  constexpr std::int64_t kDesde = 315532800;           // 1980-01-01
  constexpr std::int64_t kHasta = 4133980800 + 86400;  // 2101-01-01, a leap second's room
  for (const auto& [ruta, cuando] : apps::parse_launch_list(b)) {
    if (cuando < kDesde || cuando >= kHasta) roto("hora fuera de 1980 a 2100");
    if (apps::trim_white_space(ruta) != ruta) roto("ruta sin recortar");
  }
#endif
  return 0;
}
