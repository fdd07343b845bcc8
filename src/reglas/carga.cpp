/*
 * Produces the rule catalogue an analysis works with. load_rules parses the built-in document,
 * lets merge_web_rules choose or combine with the web rules, drops rules for other systems,
 * translates the texts and puts the names in the form used for matching. drop_disabled_rules and
 * build_finding_options then apply one set of switched-off ids, the first to the rules and the
 * second to the built-in kinds. The table of kinds at the end is shared by the options and by the
 * list of aspects, so an id has to mean the same in both.
 */
#include "reglas/carga.h"

#include <algorithm>

#include "idioma/idioma.h"
#include "lib/ajustes.h"
#include "lib/carpeta_datos.h"
#include "reglas/mezcla.h"
#include "reglas/texto.h"
#include "win/entorno.h"

namespace reglas {

Traductor Traductor::espanol() {
  Traductor t;
  t.codigo = "es";
  t.translate = [](const std::string& es, const std::optional<std::string>&) { return es; };
  t.translate_builtin = [](const std::string& es) { return es; };
  t.pick_language_text = [](const std::string& es, const std::string&) { return es; };
  return t;
}

// codigo is copied once, here, while the three functions ask the language engine again on each
// call. A translator kept for long can therefore hold an older code than the language its texts
// come out in.
Traductor Traductor::del_proceso() {
  Traductor t;
  t.codigo = std::string(idioma::current_language_code());
  t.translate = [](const std::string& es, const std::optional<std::string>& en) {
    // Without an English twin the one-argument overload looks the text up by its Spanish form
    // alone.
    return en ? idioma::translate(es, std::string_view(*en)) : idioma::translate(es);
  };
  t.translate_builtin = [](const std::string& es) { return idioma::translate_builtin(es); };
  t.pick_language_text = [](const std::string& es, const std::string& en) {
    return idioma::pick_language_text(es, en);
  };
  return t;
}

// Copies the text between placeholders and replaces each %NAME% in one pass. With TEMP set to
// C:\T, "%TEMP%\x" gives "C:\T\x". One placeholder that cannot be resolved discards the whole
// result, so no caller gets a half-expanded path.
std::optional<std::string> expand_env_placeholders(std::string_view texto) {
  std::string salida;
  std::size_t i = 0;
  while (i < texto.size()) {
    std::size_t a = texto.find('%', i);
    if (a == std::string_view::npos) {
      salida.append(texto.substr(i));
      break;
    }
    std::size_t b = texto.find('%', a + 1);
    // A lone "%" counts as a failure, not as a literal character.
    if (b == std::string_view::npos) return std::nullopt;
    salida.append(texto.substr(i, a - i));
    auto valor = win::GetEnvironmentVariableW(texto.substr(a + 1, b - a - 1));
    if (!valor || valor->empty() || !utf8_valido(*valor)) return std::nullopt;
    // The value is appended as it is and the scan goes on in texto, so a "%" inside a value is not
    // expanded again.
    salida += *valor;
    i = b + 1;
  }
  return salida;
}

// load_rules calls this before it looks at the web rules, so a broken built-in document throws
// even when newer web rules exist.
Reglas parse_built_in_rules() {
  auto r = parse_rules_file(built_in_rules_text());
  if (!r) throw ErrorDeCompilacion("reglas.json inválido: " + r.error);
  return std::move(*r.valor);
}

namespace {

// A rule that names no system applies to all of them.
bool para_windows(const std::optional<std::string>& so) { return !so || *so == "windows"; }

// Replaces each Spanish text with its translation, using the English twin as a second source. The
// twins are cleared last because the calls above read them; grupo has none and goes through
// translate_builtin.
void traducir(RuleTexts& t, const Traductor& idioma) {
  t.titulo = idioma.translate(t.titulo, t.titulo_en);
  t.explicacion = idioma.translate(t.explicacion, t.explicacion_en);
  // An empty detalle means the rule has none, so it is not sent to the translator.
  if (!t.detalle.empty()) t.detalle = idioma.translate(t.detalle, t.detalle_en);
  if (t.nota_nube) t.nota_nube = idioma.translate(*t.nota_nube, t.nota_nube_en);
  t.grupo = idioma.translate_builtin(t.grupo);
  t.titulo_en.reset();
  t.explicacion_en.reset();
  t.detalle_en.reset();
  t.nota_nube_en.reset();
}

void a_minusculas(std::vector<std::string>& lista) {
  for (auto& x : lista) x = minusculas(x);
}

}  // namespace

// The order matters in two places: rules for other systems go before any work is spent on them,
// and prefijo_solo_en is worked out last from the environment of this process. Names are
// lower-cased here once, so whatever is compared with them must be lower-cased the same way.
Reglas load_rules(const std::string& carpeta_datos, const std::vector<std::string>& ignorar, const Traductor& idioma,
                  const WebPublicKey& clave) {
  Reglas r = merge_web_rules(parse_built_in_rules(), carpeta_datos, clave);
  r.ignorar = ignorar;
  std::erase_if(r.archivos, [](const ReglaArchivo& a) { return !para_windows(a.so); });
  std::erase_if(r.ubicaciones, [](const ReglaUbicacion& u) { return !para_windows(u.so); });
  // The catalogue is written in Spanish, so for "es" the texts stay as they are and the English
  // twins remain filled.
  if (idioma.codigo != "es") {
    for (auto& x : r.carpetas) traducir(x.textos, idioma);
    for (auto& x : r.archivos) traducir(x.textos, idioma);
    for (auto& x : r.ubicaciones) traducir(x.textos, idioma);
  }
  for (auto& c : r.carpetas) {
    a_minusculas(c.nombres);
    a_minusculas(c.requiere_hermano);
  }
  for (auto& a : r.archivos) {
    a_minusculas(a.nombres);
    a_minusculas(a.extensiones);
    if (a.carpeta_padre) a.carpeta_padre = minusculas(*a.carpeta_padre);
    // Cleared first, so a value that came with the parsed document cannot survive a failed
    // expansion.
    a.prefijo_solo_en.reset();
    if (a.solo_en) {
      if (auto ruta = expand_env_placeholders(*a.solo_en)) {
        // The closing separator makes the prefix end at a folder boundary: "c:\temp\" does not
        // match "c:\temp2\a.txt". When expansion fails the prefix stays empty while solo_en is
        // still set, which tells this case from a rule with no place limit.
        a.prefijo_solo_en = minusculas(sin_barras_finales(*ruta)) + "\\";
      }
    }
  }
  return r;
}

Reglas load_rules() {
  const std::string carpeta = lib::data_dir();
  return load_rules(carpeta, lib::load_settings_and_policy(carpeta).ignorar, Traductor::del_proceso());
}

// Works on a copy, so the caller's catalogue can be reused with another set of ids. An id that
// matches no rule has no effect, which lets the same set also carry ids of built-in kinds.
Reglas drop_disabled_rules(const Reglas& reglas, const std::set<std::string>& apagados) {
  Reglas r = reglas;
  auto fuera = [&](const auto& regla) { return apagados.count(regla.id) > 0; };
  std::erase_if(r.carpetas, fuera);
  std::erase_if(r.archivos, fuera);
  std::erase_if(r.ubicaciones, fuera);
  return r;
}

FindingOptions build_finding_options(const std::set<std::string>& apagados) {
  FindingOptions o;
  auto on = [&](const char* id) { return apagados.count(id) == 0; };
  // Each row points at its own switch in FindingOptions, so a new row needs no change here. A kind
  // is on unless its id is in the set: an empty set turns on even fotos_parecidas, whose text says
  // it comes switched off, so the caller has to list it.
  for (const auto& k : finding_kind_catalogue()) o.*k.interruptor = on(k.id);
  return o;
}

// The rank is the position in ORDEN once each entry is translated, so grupo must be in the
// language of idioma. With the Spanish translator "Archivos" gives 4, an empty group 8, and a name
// outside the list, such as "Sistema", 9, after all the others.
unsigned group_order(std::string_view grupo, const Traductor& idioma) {
  static const char* const ORDEN[] = {
      "Programación", "IA", "Descargas y temporales", "Navegadores y aplicaciones", "Archivos", "Power BI", "Nube",
      "Windows",      ""};
  for (unsigned i = 0; i < std::size(ORDEN); ++i) {
    if (idioma.translate_builtin(ORDEN[i]) == grupo) return i;
  }
  return 9;
}

// Built on the first call and kept until the program ends, so references to it and the pointers in
// its rows stay valid. Ids are matched as exact text against the switched-off set, so renaming one
// makes a stored id stop working. The row order is also the order of kinds inside a group in the
// list of aspects, and a grupo missing from ORDEN sorts last.
const std::vector<FindingKind>& finding_kind_catalogue() {
  static const std::vector<FindingKind> tabla = {
      {"videos_achicables", "Videos que se pueden achicar", "Archivos", "revisar",
       "Videos de 300 MB o más grabados con mucha más calidad de la que se ve: se recomprimen con la placa de "
       "video y quedan mucho más chicos.",
       &FindingOptions::videos_achicables},
      {"carpetas_frias", "Carpetas que no abres hace más de 2 años", "Archivos", "revisar",
       "Carpetas de 1 GB o más sin ningún cambio hace más de 2 años, para archivarlas en otro disco con un "
       "catálogo para buscar qué hay.",
       &FindingOptions::carpetas_frias},
      {"sistema_linux", "Limpieza guiada de Linux (Snap, Flatpak, paquetes, registro, núcleos)", "Sistema", "revisar",
       "Versiones viejas de Snap y Flatpak, paquetes descargados, registro del sistema y núcleos que ya no se "
       "usan, con el comando de cada herramienta.",
       &FindingOptions::sistema_linux},
      {"contenedores", "Docker y Podman", "Programación", "revisar",
       "Imágenes sin usar, contenedores parados, volúmenes huérfanos y caché de compilación.",
       &FindingOptions::contenedores},
      {"medios_repetidos", "Videos y música repetidos en otro formato", "Archivos", "revisar",
       "La misma canción en MP3 y en FLAC, el mismo video en 1080p y en 720p.", &FindingOptions::medios_repetidos},
      {"modelos_ia", "Modelos de IA guardados en la PC", "IA", "revisar",
       "Ollama, LM Studio, Hugging Face, GPT4All, ComfyUI: cada modelo pesa gigas y muchas veces está bajado "
       "dos veces.",
       &FindingOptions::modelos_ia},
      {"drivers_viejos", "Versiones viejas de controladores", "Windows", "revisar",
       "Paquetes de controladores (sobre todo de video) que ya fueron reemplazados por uno más nuevo.",
       &FindingOptions::drivers_viejos},
      {"restos_programas", "Restos de programas que ya no están", "Navegadores y aplicaciones", "revisar",
       "Carpetas de AppData y ProgramData de programas desinstalados, sin uso hace más de 6 meses.",
       &FindingOptions::restos_programas},
      {"comprimir", "Comprimir en lugar de borrar", "Archivos", "seguro",
       "Archivos grandes y viejos que Windows puede comprimir sin perder nada.", &FindingOptions::comprimir},
      {"fotos_parecidas", "Fotos parecidas (ráfagas, capturas repetidas)", "Archivos", "revisar",
       "Compara las imágenes: tarda más, por eso viene apagado.", &FindingOptions::fotos_parecidas},
      {"hibernacion", "Archivo de hibernación", "Windows", "revisar", "El archivo que guarda la memoria al hibernar.",
       &FindingOptions::hibernacion},
      {"componentes", "Componentes viejos de Windows", "Windows", "seguro",
       "Versiones anteriores de partes de Windows que ya fueron reemplazadas.", &FindingOptions::componentes},
      {"restauracion", "Puntos de restauración y espacio reservado", "Windows", "revisar",
       "Lo que el disco usa pero no se puede leer: copias del sistema y reservas.", &FindingOptions::restauracion},
      {"vacias", "Carpetas vacías", "Archivos", "revisar",
       "Carpetas sin nada adentro; no ocupan espacio pero desordenan.", &FindingOptions::vacias},
      {"versiones", "Copias viejas con fecha en el nombre", "Archivos", "revisar",
       "Archivos guardados varias veces con la fecha en el nombre; se conservan las 2 más nuevas.",
       &FindingOptions::versiones},
      {"repetidos", "Archivos repetidos", "Archivos", "revisar",
       "Archivos de más de 20 MB con exactamente el mismo contenido, aunque tengan otro nombre.",
       &FindingOptions::repetidos},
      {"viejos_sistema", "Archivos grandes y viejos en el disco del sistema", "Archivos", "revisar",
       "Más de 500 MB y sin cambios hace más de un año, para moverlos a otro disco.", &FindingOptions::viejos_sistema},
      {"nube_libera", "Archivos en la nube que no tocas hace más de 6 meses", "Nube", "seguro",
       "OneDrive, Dropbox, iCloud y otras nubes: pueden quedar sólo en la nube y dejar de ocupar este disco.",
       &FindingOptions::nube_libera},
      {"papelera", "Papelera de reciclaje", "Windows", "revisar", "Lo que está en la papelera sigue ocupando espacio.",
       &FindingOptions::papelera},
  };
  return tabla;
}

}  // namespace reglas
