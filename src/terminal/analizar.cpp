/*
 * Runs the terminal's analyze command. cli_analyze reads the arguments, makes each folder absolute
 * and checks it, then has the Entorno run the analysis into a temporary JSON file and reads that
 * back. Its `resumen` value, filtered if only suggestions without risk were asked for, becomes
 * JSON output, the text built by report, or both when the JSON goes to a file. Progress is written
 * to `errores` and results to `salida`. A missing argument or folder returns 2, a failed analysis,
 * read or save returns 1, and success returns 0.
 */
#include <algorithm>

#include "idioma/idioma.h"
#include "plataforma/archivos_atomicos.h"
#include "terminal/formato.h"
#include "terminal/mensajes.h"
#include "terminal/terminal.h"
#include "win/archivos.h"
#include "win/carpeta_actual.h"

namespace terminal {
namespace {

// Compares fixed characters instead of calling std::isspace, so the locale has no say and UTF-8
// bytes above 127 do not count as blanks.
bool blanco(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// As the right-click entry's folder: blanks and quotes around it dropped, a
// bare drive "D:" made its root.
std::string normalize_requested_folder(std::string_view s) {
  while (!s.empty() && blanco(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && blanco(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  // Blanks were dropped before quotes, so blanks just inside the quotes stay part of the path.
  std::string r(s);
  // Windows reads a bare D: as the current folder on that drive, not its root. This also covers
  // "D:\" typed in quotes: under the usual argument rules the backslash escapes the closing quote,
  // D:" arrives, and the loop above leaves D:.
  if (r.size() == 2 && r[1] == ':') r += '\\';
  return r;
}

// A path that cannot be resolved comes back unchanged, which leaves the caller's is_directory
// check to judge it and its message to name it.
std::string absolute(const std::string& ruta) {
  if (ruta.empty()) return ruta;
  auto completa = win::GetFullPathNameW(ruta);
  return completa ? *completa : ruta;
}

std::string join(const std::vector<std::string>& v, std::string_view sep) {
  std::string r;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) r += sep;
    r += v[i];
  }
  return r;
}

// One entry of `hallazgos`, reduced to what the report prints.
struct Sugerencia {
  std::uint64_t local = 0;
  std::string riesgo, titulo;
  std::size_t items = 0;
};

// Builds the whole text in memory and returns it, so the caller writes it in one piece. If
// `hallazgos` is not an array the list stays empty, and the report says there is nothing to
// suggest.
std::string report(const nlohmann::json& resumen, const std::vector<std::string>& rutas) {
  std::vector<Sugerencia> lista;
  if (auto h = member(resumen, "hallazgos"); h && h->is_array())
    for (const auto& e : *h) {
      Sugerencia s;
      s.local = unsigned_of(e, "local");
      s.riesgo = text_of(e, "riesgo");
      s.titulo = text_of(e, "titulo");
      if (auto it = member(e, "items"); it && it->is_array()) s.items = it->size();
      lista.push_back(std::move(s));
    }
  double segundos = 0;
  if (auto s = member(resumen, "segundos"); s && s->is_number()) segundos = s->get<double>();

  std::string r = "Quorvane " + std::string(VERSION) + "\n";
  r += idioma::fill_text_placeholders("Analizado: {rutas}", "Analyzed: {rutas}", {{"rutas", join(rutas, ", ")}}) + "\n";
  r += idioma::fill_text_placeholders("{archivos} archivos y {carpetas} carpetas, {tam} en total, en {segundos} s",
                                      "{archivos} files and {carpetas} folders, {tam} in total, in {segundos} s",
                                      {{"archivos", format_count_terminal(unsigned_of(resumen, "archivos"))},
                                       {"carpetas", format_count_terminal(unsigned_of(resumen, "carpetas"))},
                                       {"tam", format_size_terminal(unsigned_of(resumen, "bytes"))},
                                       {"segundos", format_localized_number(segundos, 1)}}) +
       "\n\n";
  std::uint64_t total = 0;
  for (const auto& s : lista) total += s.local;
  r += idioma::fill_text_placeholders("Se puede liberar: {tam}", "Can be freed: {tam}",
                                      {{"tam", format_size_terminal(total)}}) +
       "\n";
  // Rows come in this fixed order, and a level without suggestions gets no row.
  for (const char* nivel : {"seguro", "revisar", "cuidado"}) {
    std::uint64_t bytes = 0, n = 0;
    for (const auto& s : lista)
      if (s.riesgo == nivel) bytes += s.local, ++n;
    if (n == 0) continue;
    // Padding is applied after translation, so the columns line up whatever the length of the
    // label in the chosen language.
    r += "  " + pad_right(risk_label_text(nivel), 14) + " " + pad_left(format_size_terminal(bytes), 10) + "  " +
         idioma::fill_text_placeholders("({n} sugerencias)", "({n} suggestions)", {{"n", format_count_terminal(n)}}) +
         "\n";
  }
  if (lista.empty()) {
    r += idioma::pick_language_text("No hay nada para sugerir.", "Nothing to suggest.") + "\n";
  } else {
    r += "\n" + idioma::pick_language_text("Las 10 sugerencias más grandes:", "The 10 largest suggestions:") + "\n";
    std::vector<const Sugerencia*> orden;
    for (const auto& s : lista) orden.push_back(&s);
    // Sorts pointers, so the suggestions themselves are not copied; being stable, it keeps the
    // order of the analysis among equal sizes.
    std::stable_sort(orden.begin(), orden.end(), [](auto a, auto b) { return a->local > b->local; });
    for (std::size_t i = 0; i < orden.size() && i < 10; ++i) {
      const Sugerencia& s = *orden[i];
      std::string elementos = s.items == 1 ? idioma::pick_language_text("1 elemento", "1 item")
                                           : idioma::fill_text_placeholders("{n} elementos", "{n} items",
                                                                            {{"n", format_count_terminal(s.items)}});
      // The position is padded to two characters so that 10 lines up with 1 to 9.
      r += "  " + pad_left(std::to_string(i + 1), 2) + ". " + pad_left(format_size_terminal(s.local), 10) + "  " +
           pad_right(risk_label_text(s.riesgo), 14) + " " + s.titulo + " · " + elementos + "\n";
    }
  }
  std::vector<std::string> sin_medir;
  if (auto m = member(resumen, "sin_medir"); m && m->is_array())
    for (const auto& e : *m)
      if (e.is_string()) sin_medir.push_back(e.get<std::string>());
  if (!sin_medir.empty())
    r += "\n" +
         idioma::fill_text_placeholders("El disco respondía muy lento y quedó sin medir entero: {lista}",
                                        "The disk was responding very slowly and this wasn't fully measured: {lista}",
                                        {{"lista", join(sin_medir, ", ")}}) +
         "\n";
  r += "\n" +
       idioma::pick_language_text("Para liberar espacio, abre Quorvane: la terminal sólo mira.",
                                  "To free space, open Quorvane: the terminal only looks.") +
       "\n";
  return r;
}

}  // namespace

// Any value other than the two tested gets the strongest label, so an unknown risk is not shown as
// harmless.
std::string risk_label_text(std::string_view riesgo) {
  if (riesgo == "seguro") return idioma::pick_language_text("Sin riesgo", "No risk");
  if (riesgo == "revisar") return idioma::pick_language_text("Revisa antes", "Review first");
  return idioma::pick_language_text("Cuidado", "Careful");
}

// The same command with the default Entorno; the overload below takes the analysis and both
// outputs from its caller.
int cli_analyze(const std::vector<std::string>& argumentos) { return cli_analyze(argumentos, Entorno::por_defecto()); }

int cli_analyze(const std::vector<std::string>& a, const Entorno& e) {
  // A lone "-" is not an option, which is what lets "--json -" through; a word with a single dash,
  // such as "-x", is taken as a folder.
  auto es_opcion = [](const std::string& s) { return s.size() >= 2 && s.starts_with("--"); };
  bool solo_sin_riesgo = false;
  std::optional<std::string> json;
  std::vector<std::string> carpetas;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--solo-sin-riesgo" || a[i] == "--safe-only") {
      solo_sin_riesgo = true;
    } else if (a[i] == "--json") {
      // "--json --safe-only" is refused here instead of creating a file named after the option.
      if (i + 1 >= a.size() || es_opcion(a[i + 1])) {
        error_message(
            e, idioma::pick_language_text("falta el archivo después de --json (o \"-\" para la salida estándar).",
                                          "missing the file after --json (or \"-\" for standard output)."));
        return 2;
      }
      // Steps over the file name, which the loop would otherwise take for a folder. If --json is
      // repeated, the last file wins.
      json = a[++i];
    } else if (es_opcion(a[i])) {
      return refuse_option(e, a[i]);
    } else {
      carpetas.push_back(a[i]);
    }
  }
  if (carpetas.empty()) {
    error_message(e,
                  idioma::pick_language_text("falta qué analizar: una carpeta o un disco. Mira \"quorvane ayuda\".",
                                             "missing what to analyze: a folder or a drive. See \"quorvane help\"."));
    return 2;
  }
  std::vector<std::string> rutas;
  // All folders are checked before the analysis starts, so one bad path stops the command before
  // any work is done.
  for (const auto& c : carpetas) {
    std::string ruta = absolute(normalize_requested_folder(c));
    if (!win::is_directory(ruta)) {
      error_message(e, idioma::fill_text_placeholders("no existe esa carpeta o disco: {ruta}",
                                                      "that folder or drive doesn't exist: {ruta}", {{"ruta", ruta}}));
      return 2;
    }
    rutas.push_back(std::move(ruta));
  }
  // Written to `errores` so that with "--json -" the standard output holds nothing but the JSON.
  e.errores(idioma::fill_text_placeholders("Analizando {rutas}… (sólo se mira: no se toca nada)",
                                           "Analyzing {rutas}… (only looking: nothing is touched)",
                                           {{"rutas", join(rutas, ", ")}}) +
            "\n");

  const std::string temporal = make_terminal_temp_path();
  if (!e.analisis(rutas, temporal)) {
    win::DeleteFileW(temporal);  // a half-written result must not stay behind
    return 1;
  }
  auto doc = read_temp_json(temporal);
  if (!doc) {
    error_message(e, idioma::pick_language_text("no se pudo leer el resultado del análisis.",
                                                "couldn't read the analysis result."));
    return 1;
  }
  // Stays null when the document has no "resumen"; the filter below then skips it and the JSON
  // output carries the null.
  nlohmann::json resumen = nullptr;
  if (auto r = member(*doc, "resumen")) resumen = std::move(*r);
  if (solo_sin_riesgo && resumen.is_object()) {
    auto h = resumen.find("hallazgos");
    if (h != resumen.end() && h->is_array()) {
      // Only the suggestions are filtered: `archivos`, `carpetas` and `bytes` in the summary still
      // describe the whole analysis.
      nlohmann::json quedan = nlohmann::json::array();
      for (auto& x : *h)
        if (text_of(x, "riesgo") == "seguro") quedan.push_back(std::move(x));
      *h = std::move(quedan);
    }
  }
  if (json) {
    nlohmann::json documento = {{"quorvane", std::string(VERSION)},
                                {"resumen", resumen},
                                {"rutas", rutas},
                                {"solo_sin_riesgo", solo_sin_riesgo}};
    const std::string texto = json_text(documento);
    // The text report is left out in this case, since it would follow the JSON on the same output
    // and make it unreadable to a parser.
    if (*json == "-") {
      e.salida(texto + "\n");
      return 0;
    }
    // A path that cannot be resolved and a write that fails both end as a Windows error code in s,
    // so one message serves both.
    auto destino = win::GetFullPathNameW(*json);
    win::CodigoError s = destino ? plataforma::write_named_output(*destino, texto) : destino.error();
    if (s != win::kErrorSuccess) {
      error_message(e, idioma::fill_text_placeholders("no se pudo guardar {archivo}.", "couldn't save {archivo}.",
                                                      {{"archivo", *json}}) +
                           " " + win::format_os_error(s));
      // Returns before the report, so a failed save leaves `salida` empty.
      return 1;
    }
    e.errores(idioma::fill_text_placeholders("Resumen completo guardado en {archivo}.",
                                             "Full summary saved to {archivo}.", {{"archivo", *json}}) +
              "\n");
  }
  e.salida(report(resumen, rutas));
  return 0;
}

}  // namespace terminal
