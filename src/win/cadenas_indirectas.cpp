#include "win/cadenas_indirectas.h"

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "win/entorno.h"
#include "win/proceso.h"

namespace win {

HRESULT SHLoadIndirectString(std::string_view fuente, char16_t* salida, std::size_t tam) {
  if (!salida || tam == 0) return kEInvalidArg;
  salida[0] = u'\0';
  auto archivo = host_variable("QUORVANE_CADENAS_INDIRECTAS");
  if (!archivo || archivo->empty()) return interno::indirect_string_from_system(fuente, salida, tam);
  std::ifstream f(*archivo, std::ios::binary);
  if (!f) return kEFail;
  std::ostringstream s;
  s << f.rdbuf();
  const auto tabla = nlohmann::json::parse(s.str(), nullptr, false);
  if (!tabla.is_object()) return kEFail;
  const auto it = tabla.find(std::string(fuente));
  if (it == tabla.end() || !it->is_string()) return kEFail;
  const std::u16string texto = MultiByteToWideChar(it->get<std::string>());
  const std::size_t n = std::min(texto.size(), tam - 1);
  for (std::size_t i = 0; i < n; ++i) salida[i] = texto[i];
  salida[n] = u'\0';
  return kSOk;
}

}  // namespace win
