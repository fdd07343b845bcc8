#include "hallazgos/hallazgo.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace hallazgos {
namespace {

// Largest first, equal sizes in their order. The order is found on small
// keys and the items are then moved in place along its cycles: sorting the
// items themselves moves every record many times and needs a second list of
// them as room.
void largest_first(std::vector<corrida::Item>& items) {
  struct Clave {
    std::uint64_t bytes;
    std::size_t indice;
  };
  std::vector<Clave> orden(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) orden[k] = {items[k].bytes, k};
  std::sort(orden.begin(), orden.end(), [](const Clave& a, const Clave& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.indice < b.indice;
  });
  // Position k takes the item that was at orden[k].indice.
  for (std::size_t k = 0; k < orden.size(); ++k) {
    if (orden[k].indice == k) continue;
    corrida::Item aparte = std::move(items[k]);
    std::size_t j = k;
    while (orden[j].indice != k) {
      const std::size_t de = orden[j].indice;
      items[j] = std::move(items[de]);
      orden[j].indice = j;
      j = de;
    }
    items[j] = std::move(aparte);
    orden[j].indice = j;
  }
}

}  // namespace

escaneo::RuleTexts make_finding_texts(std::string titulo, std::string explicacion, std::string riesgo,
                                      std::string accion) {
  escaneo::RuleTexts t;
  t.titulo = std::move(titulo);
  t.explicacion = std::move(explicacion);
  t.riesgo = std::move(riesgo);
  t.accion = std::move(accion);
  return t;
}

std::string button_label(std::string_view a) {
  if (a == "papelera") return "Mandar a la papelera";
  if (a == "nube") return "Dejar sólo en la nube";
  if (a == "vaciar") return "Vaciar la papelera";
  if (a == "mover" || a == "instalador") return "Mover a otro disco";
  if (a == "config") return "Abrir la limpieza de Windows";
  if (a == "archivar") return "Archivar en otro disco";
  if (a == "ollama") return "Borrar con Ollama";
  if (a == "drivers") return "Borrar los controladores viejos";
  if (a == "comando_contenedor" || a == "comando_linux") return "Ejecutar el comando";
  if (a == "copiar_comando") return "Copiar el comando";
  if (a == "comprimir_video") return "Achicar los videos";
  return "Abrir la carpeta";
}

corrida::Hallazgo make_finding(std::string regla, const escaneo::RuleTexts& t, std::optional<std::string> contexto,
                               const std::optional<std::string>& nota, std::vector<corrida::Item> items) {
  largest_first(items);
  corrida::Hallazgo h;
  h.regla = std::move(regla);
  h.titulo = t.titulo;
  h.explicacion = nota ? t.explicacion + " " + *nota : t.explicacion;
  h.detalle = t.detalle;
  h.grupo = t.grupo;
  h.riesgo = t.riesgo;
  h.accion = t.accion;
  h.boton = button_label(t.accion);
  h.contexto = std::move(contexto);
  for (const auto& i : items) {
    h.bytes += i.bytes;
    h.local += i.local;
  }
  h.items = std::move(items);
  return h;
}

}  // namespace hallazgos
