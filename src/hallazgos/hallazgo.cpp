#include "hallazgos/hallazgo.h"

#include <algorithm>
#include <utility>

namespace hallazgos {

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
  std::stable_sort(items.begin(), items.end(),
                   [](const corrida::Item& a, const corrida::Item& b) { return a.bytes > b.bytes; });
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
