// Any bytes as the body of a command call, read as the web shell reads it
// and then against every command's argument schema. What the body reader
// accepts is an object, nested no deeper than the limit, that reads back the
// same once written; what the schema reader accepts holds every key it asks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "roto.h"
#include "lib/comandos.h"

namespace {

std::size_t hondura(const nlohmann::json& v) {
  std::size_t h = 0;
  if (v.is_object() || v.is_array())
    for (const auto& x : v) h = std::max(h, hondura(x));
  return (v.is_object() || v.is_array()) ? h + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string texto(reinterpret_cast<const char*>(datos), largo);
  nlohmann::json args;
  try {
    args = comandos::leer_cuerpo(texto);
  } catch (const comandos::CuerpoDemasiadoHondo&) {
    return 0;
  } catch (const std::exception&) {
    return 0;  // not JSON, or a key given twice: refused with a 400
  }
  if (hondura(args) > comandos::PROFUNDIDAD_ARGUMENTOS) roto("más hondo que el límite");
  if (nlohmann::json::parse(args.dump()) != args) roto("lo leído no se escribe igual");
  for (const auto& c : comandos::tabla()) {
    const auto r = comandos::leer_argumentos(c, args);
    if (const auto* a = std::get_if<comandos::Argumentos>(&r))
      for (const auto& p : c.parametros)
        if (!p.opcional && !a->tiene(p.clave)) roto("aceptado sin un argumento obligatorio");
  }
  return 0;
}
