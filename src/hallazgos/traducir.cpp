// The findings' texts in the user's language (the run keeps them in Spanish).
#include <string>

#include "hallazgos/pasos.h"
#include "idioma/idioma.h"
#include "reglas/detalles.h"

namespace hallazgos {
namespace {

constexpr std::string_view FRASE_DISCO = " El disco con más espacio libre es ";

void reemplazar_todo(std::string& s, std::string_view de, const std::string& por) {
  for (std::size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + por.size())) s.replace(p, de.size(), por);
}

std::string explicacion(const std::string& x) {
  const auto p = x.find(FRASE_DISCO);
  if (p == std::string::npos) return idioma::translate_builtin(x);
  std::string despues = x.substr(p + FRASE_DISCO.size());
  reemplazar_todo(despues, ", con ", idioma::pick_language_text(", con ", ", with "));
  reemplazar_todo(despues, " GB libres.", idioma::pick_language_text(" GB libres.", " GB free."));
  return idioma::translate_builtin(x.substr(0, p)) + " " +
         idioma::pick_language_text("El disco con más espacio libre es", "The disk with the most free space is") +
         " " + despues;
}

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
      return idioma::fill_placeholders(idioma::pick_language_text(p.es, p.en),
                                       {{"x", n.substr(p.empieza.size())}});
  if (n.ends_with(" archivos"))
    return idioma::fill_text_placeholders("{n} archivos", "{n} files", {{"n", n.substr(0, n.size() - 9)}});
  if (n.ends_with(" elementos"))
    return idioma::fill_text_placeholders("{n} elementos", "{n} items", {{"n", n.substr(0, n.size() - 10)}});
  if (n.starts_with("Hay ")) {
    const std::string resto = n.substr(4);
    const auto v = resto.find(" versiones de ");
    if (v != std::string::npos) {
      const std::string cuenta = resto.substr(0, v);
      std::string nombre = resto.substr(v + 14);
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

void traducir_item(corrida::Item& i) {
  if (i.nota) i.nota = nota(*i.nota);
  if (es_etiqueta(i.ruta)) i.ruta = idioma::translate_builtin(i.ruta);
}

}  // namespace

void translate_findings(std::vector<corrida::Hallazgo>& lista) {
  if (idioma::current_language_code() == "es") return;
  for (auto& h : lista) {
    h.titulo = idioma::translate_builtin(h.titulo);
    h.explicacion = explicacion(h.explicacion);
    for (const auto& d : reglas::finding_kind_details_en())
      if (h.regla == d.id) {
        h.detalle = idioma::translate(h.detalle, std::string_view(d.detalle_en));
        break;
      }
    h.boton = idioma::translate_builtin(h.boton);
    h.grupo = idioma::translate_builtin(h.grupo);
    if (h.contexto && h.contexto->size() >= 3 && h.contexto->starts_with("En "))
      h.contexto = idioma::fill_text_placeholders("En {nube}", "In {nube}", {{"nube", h.contexto->substr(3)}});
    for (auto& i : h.items) traducir_item(i);
    for (auto& i : h.pospuestos) traducir_item(i);
  }
}

}  // namespace hallazgos
