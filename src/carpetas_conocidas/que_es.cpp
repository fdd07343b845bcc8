/*
 * Answers what a folder is by trying sources in a fixed order, where the first hit ends the
 * search: the catalogue by name and parent, the folder rules by name, then the user's personal
 * folders by path. When none knows it, the answer is built from the path alone, with a likely
 * owner and the nearest enclosing folder the catalogue knows. Both outcomes fill the same nine
 * keys, so a reader need not test whether a key is there. que_es_carpeta gathers the data and
 * answer_folder_question decides.
 */
#include "carpetas_conocidas/que_es.h"

#include "idioma/idioma.h"
#include "plataforma/rutas_protegidas.h"
#include "reglas/rutas.h"
#include "reglas/texto.h"

namespace carpetas_conocidas {
namespace {

using nlohmann::ordered_json;

// Deepest occurrence of the first pattern that occurs with a name after it.
std::optional<std::size_t> posicion_duenio(const std::vector<std::string>& nombres_min) {
  // Order matters: the pattern ending in "programs" must come before plain appdata\local, or
  // "programs" itself would be taken as the owner of what lies inside it.
  static const std::vector<std::vector<std::string>> PATRONES = {
      {"appdata", "local", "programs"}, {"appdata", "local"}, {"appdata", "roaming"},
      {"appdata", "locallow"},          {"programdata"},      {"program files"},
      {"program files (x86)"},
  };
  for (const auto& patron : PATRONES) {
    // An equal length is skipped too, since no name would be left after the pattern to be the
    // owner.
    if (nombres_min.size() <= patron.size()) continue;
    // Starts at the last place that still leaves one name after the pattern. For users, x,
    // appdata, local, programs, foo the first pattern starts the search at index 2, matches there
    // and returns 5, which is foo.
    for (std::size_t inicio = nombres_min.size() - patron.size(); inicio-- > 0;) {
      bool igual = true;
      for (std::size_t j = 0; j < patron.size() && igual; ++j) igual = nombres_min[inicio + j] == patron[j];
      if (igual) return inicio + patron.size();
    }
  }
  return std::nullopt;
}

}  // namespace

ordered_json answer_folder_question(const std::vector<Carpeta>& catalogo,
                                    const std::function<reglas::Reglas()>& cargar_reglas,
                                    const reglas::Traductor& idioma, std::string_view nombre,
                                    std::optional<std::string_view> ruta,
                                    const std::vector<plataforma::UserShellFolder>& personales) {
  ordered_json r;
  std::optional<reglas::PartesRuta> partes;
  std::optional<std::string> padre;
  if (ruta) {
    partes = reglas::partir_ruta(reglas::sin_barras_finales(*ruta));
    // A path with a single name leaves the parent empty, and the catalogue look-up is then made
    // without one.
    if (partes->nombres.size() >= 2) padre = partes->nombres[partes->nombres.size() - 2];
  }
  auto conocida = [&](const std::string& que_es, const std::string& borrar, const std::string& explicacion,
                      bool de_regla) {
    r["conocida"] = true;
    r["que_es"] = que_es;
    r["se_puede_borrar"] = borrar;
    r["explicacion"] = explicacion;
    r["de_regla"] = de_regla;
    r["duenio"] = nullptr;
    r["duenio_ruta"] = nullptr;
    r["pariente"] = nullptr;
    r["pariente_que_es"] = nullptr;
    return r;
  };
  if (const Carpeta* c = find_known_folder(catalogo, nombre, padre)) {
    return conocida(idioma.translate(c->que_es, c->que_es_en), c->se_puede_borrar,
                    idioma.translate(c->explicacion, c->explicacion_en), false);
  }
  // The rules are loaded only once the catalogue has failed, so a catalogue hit never pays for the
  // load.
  const reglas::Reglas catalogo_reglas = cargar_reglas();
  const std::string nombre_min = reglas::minusculas(nombre);
  for (const auto& regla : catalogo_reglas.carpetas) {
    for (const auto& n : regla.nombres) {
      // Just the asked name is lowered here, so a rule's names must already be in lower case to
      // match.
      if (n != nombre_min) continue;
      // A rule gives "si" for the risk "seguro" and "con_cuidado" for any other value; it never
      // gives "no".
      return conocida(regla.textos.titulo, regla.textos.riesgo == "seguro" ? "si" : "con_cuidado",
                      regla.textos.explicacion, true);
    }
  }
  // Downloads, Pictures...: the user's own, known by where Explorer keeps them.
  if (ruta) {
    const std::string clave = plataforma::normalize_slashes(reglas::sin_barras_finales(*ruta));
    for (const auto& p : personales)
      if (plataforma::normalize_slashes(reglas::sin_barras_finales(p.ruta)) == clave)
        return conocida(idioma::fill_placeholders(
                            idioma.translate("Tu carpeta personal de {nombre}", "Your personal {nombre} folder"),
                            {{"nombre", idioma.translate(p.espanol, p.ingles)}}),
                        "no",
                        idioma.translate("Guarda tus propios archivos, y Quorvane nunca la borra ni la mueve entera. "
                                         "Entra con Explorar, mira qué ocupa más y borra lo que ya no quieras.",
                                         "It holds your own files, and Quorvane never deletes or moves it whole. "
                                         "Open it in Explore, see what takes the most and delete what you no "
                                         "longer want."),
                        false);
  }
  r["conocida"] = false;
  r["que_es"] = "";
  r["se_puede_borrar"] = "";
  r["explicacion"] = "";
  r["de_regla"] = false;
  r["duenio"] = nullptr;
  r["duenio_ruta"] = nullptr;
  r["pariente"] = nullptr;
  r["pariente_que_es"] = nullptr;
  // Without a path there is nothing to judge an owner or a relative from, so those keys stay null.
  if (!partes) return r;

  std::vector<std::string> minus;
  for (const auto& n : partes->nombres) minus.push_back(reglas::minusculas(n));
  if (auto pos = posicion_duenio(minus)) {
    // The lowered list keeps the indexes of the original, so the position found there picks the
    // name in its own spelling.
    r["duenio"] = partes->nombres[*pos];
    r["duenio_ruta"] = reglas::juntar_ruta(*partes, *pos + 1);
  }
  // From the parent up; the folder itself was looked at already.
  for (std::size_t nivel = partes->nombres.size(); nivel-- > 1;) {
    // For a, b, c this looks up b with parent a, then a with no parent, and stops at the first
    // hit, so the nearest known folder wins.
    const std::string& final_nivel = partes->nombres[nivel - 1];
    std::optional<std::string> su_padre;
    if (nivel >= 2) su_padre = partes->nombres[nivel - 2];
    if (const Carpeta* c = find_known_folder(catalogo, final_nivel, su_padre)) {
      r["pariente"] = final_nivel;
      r["pariente_que_es"] = idioma.translate(c->que_es, c->que_es_en);
      break;
    }
  }
  return r;
}

ordered_json que_es_carpeta(const ContextoCarpeta& c, std::string_view nombre, std::optional<std::string_view> ruta) {
  const auto catalogo = load_known_folders(c.carpeta_datos);
  // The rules go in as a loader that may not be called, and the shell folders are asked for only
  // when there is a path to compare them with.
  return answer_folder_question(
      catalogo, [&] { return reglas::load_rules(c.carpeta_datos, c.ignorar, c.idioma); }, c.idioma, nombre, ruta,
      ruta ? plataforma::user_shell_folders() : std::vector<plataforma::UserShellFolder>{});
}

}  // namespace carpetas_conocidas
