// The findings' texts in the user's language (the run keeps them in Spanish).
#include <string>

#include "hallazgos/pasos.h"
#include "idioma/idioma.h"
#include "reglas/detalles.h"

namespace hallazgos {
namespace {

// Marks where an explanation stops being a fixed text and starts carrying values of the run. Its
// leading space belongs to the separator, so the part before it is looked up without a trailing
// space, and explicacion() puts one space back when it joins the pieces.
constexpr std::string_view FRASE_DISCO = " El disco con más espacio libre es ";

// Replaces in place and resumes after the inserted text, so a replacement that contains `de` (the
// Spanish texts replace themselves) is not matched again and the loop ends. `de` must not be
// empty.
void reemplazar_todo(std::string& s, std::string_view de, const std::string& por) {
  for (std::size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + por.size())) s.replace(p, de.size(), por);
}

std::string explicacion(const std::string& x) {
  const auto p = x.find(FRASE_DISCO);
  if (p == std::string::npos) return idioma::translate_builtin(x);
  std::string despues = x.substr(p + FRASE_DISCO.size());
  // The tail holds a drive and a number, so no fixed entry could equal the whole text; only its
  // connecting words are swapped. With the English texts, "D:, con 120 GB libres." becomes "D:,
  // with 120 GB free."
  reemplazar_todo(despues, ", con ", idioma::pick_language_text(", con ", ", with "));
  reemplazar_todo(despues, " GB libres.", idioma::pick_language_text(" GB libres.", " GB free."));
  return idioma::translate_builtin(x.substr(0, p)) + " " +
         idioma::pick_language_text("El disco con más espacio libre es", "The disk with the most free space is") + " " +
         despues;
}

// Tries the most exact reading first: a fixed note, then a known prefix, a count, the versions
// note, and last the general lookup. The values inside a note (names, counts) are carried over as
// they are.
std::string nota(const std::string& n) {
  for (const auto& [es, en] : idioma::builtin_english_pairs())
    if (n == es) return idioma::pick_language_text(es, en);
  struct Prefijo {
    std::string_view empieza, es, en;
  };
  static constexpr Prefijo PREFIJOS[] = {
      {"Mismo contenido que ", "Mismo contenido que {x}", "Same content as {x}"},
      {"Mismo nombre y tamaño que ", "Mismo nombre y tamaño que {x}", "Same name and size as {x}"},
      {"Parecida a ", "Parecida a {x}", "Similar to {x}"},
      {"Igual a ", "Igual a {x}", "Same as {x}"},
  };
  for (const auto& p : PREFIJOS)
    if (n.starts_with(p.empieza))
      return idioma::fill_placeholders(idioma::pick_language_text(p.es, p.en), {{"x", n.substr(p.empieza.size())}});
  // The stored count keeps its plural word; one reads in the singular.
  if (n.ends_with(" archivos")) {
    // 9 is the length of " archivos" with its space: "12 archivos" leaves "12", and "1 archivos"
    // leaves "1", which takes the singular text.
    const std::string cuenta = n.substr(0, n.size() - 9);
    return cuenta == "1" ? idioma::fill_text_placeholders("{n} archivo", "{n} file", {{"n", cuenta}})
                         : idioma::fill_text_placeholders("{n} archivos", "{n} files", {{"n", cuenta}});
  }
  if (n.ends_with(" elementos")) {
    // Same cut for " elementos", 10 bytes with its space.
    const std::string cuenta = n.substr(0, n.size() - 10);
    return cuenta == "1" ? idioma::fill_text_placeholders("{n} elemento", "{n} item", {{"n", cuenta}})
                         : idioma::fill_text_placeholders("{n} elementos", "{n} items", {{"n", cuenta}});
  }
  // Takes apart the note that dated_versions_step writes, so the two wordings must change
  // together. `Hay 5 versiones de "acta.docx"; se conservan...` gives cuenta 5 and nombre
  // "acta.docx" with its quotes.
  if (n.starts_with("Hay ")) {
    const std::string resto = n.substr(4);
    const auto v = resto.find(" versiones de ");
    if (v != std::string::npos) {
      const std::string cuenta = resto.substr(0, v);
      // 14 is the length of " versiones de " with both spaces.
      std::string nombre = resto.substr(v + 14);
      // The ending is cut because the text filled in below brings its own.
      if (const auto c = nombre.find("; se conservan"); c != std::string::npos) nombre.resize(c);
      return idioma::fill_text_placeholders("Hay {n} versiones de {nombre}; se conservan las 2 más nuevas",
                                            "{n} versions of {nombre}; the 2 newest are kept",
                                            {{"n", cuenta}, {"nombre", nombre}});
    }
  }
  return idioma::translate(n);
}

// A label such as "Papelera de reciclaje": no root and no separator.
bool es_etiqueta(const std::string& r) { return r.find_first_of("\\/") == std::string::npos; }

// A ruta with a separator is a real path and must stay untouched; only labels go through the
// dictionary.
void traducir_item(corrida::Item& i) {
  if (i.nota) i.nota = nota(*i.nota);
  if (es_etiqueta(i.ruta)) i.ruta = idioma::translate_builtin(i.ruta);
}

// Container findings: their texts are kept with "{motor}" in the
// dictionaries, and one English twin of the detail serves both engines.
constexpr std::string_view DETALLE_CONTENEDOR_EN =
    "What it is: what Docker or Podman say can be freed (\"system df\"): stopped containers, images no container "
    "uses, orphaned volumes and the build cache. What the action does: runs the official commands: \"system prune "
    "-f\" (stopped containers, dangling images and cache), \"image prune -a -f\" (all unused images) and \"volume "
    "prune -f\" (unused volumes), only the ones you tick. Real risk: images download again on their own; volumes "
    "may hold databases or files and can't be recovered. It can't be undone from History.";

// Swaps the engine's name for "{motor}" before the lookup and fills it in afterwards, so "Docker:
// x" and "Podman: x" share the entry "{motor}: x". Only a leading "Docker: " or "Podman: " is
// swapped; other texts are looked up whole.
std::string con_motor(const std::string& texto, std::string_view motor) {
  const std::string prefijo = std::string(motor) + ": ";
  if (!texto.starts_with(prefijo)) return idioma::translate(texto);
  return idioma::fill_placeholders(idioma::translate("{motor}: " + texto.substr(prefijo.size())),
                                   {{"motor", std::string(motor)}});
}

// Any rule but "docker" counts as Podman here, so the caller must filter the rules first.
void traducir_contenedor(corrida::Hallazgo& h) {
  const std::string_view motor = h.regla == "docker" ? "Docker" : "Podman";
  h.titulo = con_motor(h.titulo, motor);
  h.detalle = idioma::translate(h.detalle, DETALLE_CONTENEDOR_EN);
  for (auto& i : h.items) i.ruta = con_motor(i.ruta, motor);
  for (auto& i : h.pospuestos) i.ruta = con_motor(i.ruta, motor);
}

}  // namespace

// Rewrites the list in place. The lookups use the Spanish texts as keys, so the list must still
// hold them when this runs; for Spanish there is nothing to do.
void translate_findings(std::vector<corrida::Hallazgo>& lista) {
  if (idioma::current_language_code() == "es") return;
  for (auto& h : lista) {
    h.titulo = idioma::translate_builtin(h.titulo);
    h.explicacion = explicacion(h.explicacion);
    // The English detail is chosen by the rule's id, and the first entry with that id wins.
    for (const auto& d : reglas::finding_kind_details_en())
      if (h.regla == d.id) {
        h.detalle = idioma::translate(h.detalle, std::string_view(d.detalle_en));
        break;
      }
    h.boton = idioma::translate_builtin(h.boton);
    h.grupo = idioma::translate_builtin(h.grupo);
    // 3 is the length of "En "; what follows it is kept as the value of {nube}.
    if (h.contexto && h.contexto->size() >= 3 && h.contexto->starts_with("En "))
      h.contexto = idioma::fill_text_placeholders("En {nube}", "In {nube}", {{"nube", h.contexto->substr(3)}});
    for (auto& i : h.items) traducir_item(i);
    for (auto& i : h.pospuestos) traducir_item(i);
    if (h.regla == "docker" || h.regla == "podman") traducir_contenedor(h);
  }
}

}  // namespace hallazgos
