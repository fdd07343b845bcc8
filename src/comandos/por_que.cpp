#include "comandos/por_que.h"

#include <nlohmann/json.hpp>

#include "comandos/estado.h"
#include "comandos/resultados.h"
#include "idioma/idioma.h"
#include "lib/ascii.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"

namespace comandos {

namespace {

constexpr std::uint64_t PARA_SIEMPRE = 4102444800ULL;

constexpr const char* NO_EXISTE_ES = "No existe esa ruta en este equipo.";
constexpr const char* NO_EXISTE_EN = "That path doesn't exist on this computer.";
constexpr const char* EXCLUIDA_ES =
    "Está dentro de una carpeta que sacaste del análisis en \"Elegir carpetas\".";
constexpr const char* EXCLUIDA_EN = "It's inside a folder you left out of the analysis in \"Choose folders\".";
constexpr const char* FUERA_ES = "No está dentro de ningún lugar elegido para analizar.";
constexpr const char* FUERA_EN = "It isn't inside any place chosen for analysis.";
constexpr const char* SISTEMA_ES =
    "Es un lugar del sistema o de programas instalados: Quorvane nunca sugiere tocarlo.";
constexpr const char* SISTEMA_EN =
    "It's a system or installed-program location: Quorvane never suggests touching it.";
constexpr const char* APPDATA_ES =
    "Está en AppData, donde cada programa guarda lo suyo: sólo se sugieren las cachés conocidas.";
constexpr const char* APPDATA_EN =
    "It's in AppData, where each program keeps its own data: only known caches are suggested.";
constexpr const char* OCULTO_ES = "Es oculto o de sistema.";
constexpr const char* OCULTO_EN = "It's hidden or a system file.";
constexpr const char* APARECE_ES = "Sí aparece, en \"{titulo}\".";
constexpr const char* APARECE_EN = "It does appear, in \"{titulo}\".";
constexpr const char* SIEMPRE_ES = "Lo marcaste \"No me interesa\" para siempre, en \"{titulo}\".";
constexpr const char* SIEMPRE_EN = "You marked it \"Not interested\" forever, in \"{titulo}\".";
constexpr const char* UN_TIEMPO_ES = "Lo marcaste \"No me interesa\" por un tiempo, en \"{titulo}\".";
constexpr const char* UN_TIEMPO_EN = "You marked it \"Not interested\" for a while, in \"{titulo}\".";
constexpr const char* NINGUNA_ES =
    "No coincide con ninguna regla: no es una caché conocida, no está repetido, no es una copia con fecha "
    "ni es grande y viejo. Mira su tamaño en Explorar.";
constexpr const char* NINGUNA_EN =
    "It doesn't match any rule: it isn't a known cache, a duplicate, a dated copy, or big and old. "
    "Check its size in Explore.";

std::string with_title(const char* es, const char* en, const std::string& titulo) {
  return idioma::fill_text_placeholders(es, en, {{"titulo", titulo}});
}

}  // namespace

std::vector<std::string> explain_path(Estado& estado, std::string_view ruta) {
  const auto ajustes = estado.ajustes.copy();
  if (ruta.empty() || !win::GetFileInformation(ruta, true)) return {idioma::pick_language_text(NO_EXISTE_ES, NO_EXISTE_EN)};

  std::string_view recortada = ruta;
  while (!recortada.empty() && recortada.back() == '\\') recortada.remove_suffix(1);
  const std::string clave = folder_key(ruta);
  const auto dentro = [&](const std::string& carpeta) { return clave.starts_with(folder_key(carpeta)); };

  std::vector<std::string> razones;
  for (const auto& e : ajustes.excluidas) {
    if (dentro(e)) {
      razones.push_back(idioma::pick_language_text(EXCLUIDA_ES, EXCLUIDA_EN));
      break;
    }
  }
  bool elegida = false;
  for (const auto& s : ajustes.seleccion) elegida = elegida || dentro(s);
  if (!elegida) razones.push_back(idioma::pick_language_text(FUERA_ES, FUERA_EN));
  if (plataforma::is_protected_system_path(ruta) || clave.find("\\windows\\") != std::string::npos ||
      clave.find("\\program files") != std::string::npos)
    razones.push_back(idioma::pick_language_text(SISTEMA_ES, SISTEMA_EN));
  if (clave.find("\\appdata\\") != std::string::npos)
    razones.push_back(idioma::pick_language_text(APPDATA_ES, APPDATA_EN));
  if (const auto a = win::GetFileAttributesW(ruta);
      a && *a != win::kInvalidFileAttributes && (*a & (win::kFileAttributeHidden | win::kFileAttributeSystem)))
    razones.push_back(idioma::pick_language_text(OCULTO_ES, OCULTO_EN));

  estado.resumen_actual.con([&](const std::optional<Resumen>& r) {
    if (!r) return;
    for (const auto& h : r->hallazgos) {
      for (const auto& it : h.items) {
        if (lib::ascii_equal_ignore_case(it.ruta, recortada)) {
          razones.push_back(with_title(APARECE_ES, APARECE_EN, h.titulo));
          break;
        }
      }
      for (const auto& it : h.pospuestos) {
        if (lib::ascii_equal_ignore_case(it.ruta, recortada)) {
          const bool siempre = it.hasta && *it.hasta >= PARA_SIEMPRE;
          razones.push_back(siempre ? with_title(SIEMPRE_ES, SIEMPRE_EN, h.titulo)
                                    : with_title(UN_TIEMPO_ES, UN_TIEMPO_EN, h.titulo));
          break;
        }
      }
    }
  });
  if (razones.empty()) razones.push_back(idioma::pick_language_text(NINGUNA_ES, NINGUNA_EN));
  return razones;
}

comandos::Respuesta por_que(Estado& estado, std::string_view ruta) {
  return comandos::Respuesta::exito(nlohmann::ordered_json(explain_path(estado, ruta)));
}

}  // namespace comandos
