// Cloud files to free, old files on the system disk, empty folders, files
// to compress.
#include <map>
#include <utility>

#include "hallazgos/hallazgo.h"
#include "hallazgos/pasos.h"

namespace hallazgos {
namespace {

constexpr std::uint64_t GIB = 1'073'741'824;
constexpr std::uint64_t LIBRE_MINIMO = 50 * GIB;  // a spare drive is named only above this

// A new item at the end of `items`, made in its place.
corrida::Item& de_archivo(std::vector<corrida::Item>& items, const escaneo::LargeFileEntry& a) {
  // The reference stops being valid once a later append makes the vector grow, so callers fill in
  // extra fields before adding another item.
  corrida::Item& i = items.emplace_back();
  i.ruta = a.ruta;
  i.bytes = a.bytes;
  i.local = a.local;
  i.modificado = a.modificado;
  // Files get class 1 here; the empty folders further down get 2.
  i.clase = 1;
  return i;
}

// One pass keeps the best fixed, non-system drive; because of the >= the later of two equal drives
// wins. With no result, make_finding adds nothing to the explanation.
std::optional<std::string> frase_disco_libre(const std::vector<plataforma::Disco>& discos) {
  const plataforma::Disco* mejor = nullptr;
  for (const auto& d : discos)
    if (!d.es_sistema && d.clase == "fijo" && (!mejor || d.libre >= mejor->libre)) mejor = &d;
  // The limit itself is not enough: exactly 50 GiB free gives no sentence, one byte more does.
  if (!mejor || mejor->libre <= LIBRE_MINIMO) return std::nullopt;
  const std::string nombre = mejor->etiqueta.empty() ? mejor->letra : mejor->letra + " (" + mejor->etiqueta + ")";
  // Whole GiB, rounded down: 119.9 free is shown as 119.
  return "El disco con más espacio libre es " + nombre + ", con " + std::to_string(mejor->libre / GIB) + " GB libres.";
}

}  // namespace

void space_step(const corrida::FindingsInput& e, Trabajo& t) {
  const auto& w = e.walk;
  // Ordered by cloud index, so the findings follow the order of e.nubes whatever order the walk
  // met the files in.
  std::map<std::size_t, std::vector<corrida::Item>> por_nube;
  for (const auto& c : w.cloud_copies_to_free) de_archivo(por_nube[c.cloud_root], c.file);
  for (auto& [n, items] : por_nube) {
    // An index with no entry in e.nubes has no name to show: its files are left out, and the
    // access below stays in range.
    if (n >= e.nubes.size()) continue;
    const auto& raiz = e.nubes[n];
    // Both variants carry the same risk and action, so only the wording differs; the button label
    // depends on the action.
    auto textos =
        raiz.es_onedrive
            ? make_finding_texts("Archivos de OneDrive que no tocas hace más de 6 meses",
                                 "Siguen guardados en la nube y aparecen en la carpeta como siempre; sólo dejan de "
                                 "ocupar espacio en este disco. Cuando abras uno, OneDrive lo vuelve a descargar "
                                 "solo. No incluye los que marcaste como \"Mantener siempre en este dispositivo\".",
                                 "seguro", "nube")
            : make_finding_texts("Archivos en la nube que no tocas hace más de 6 meses",
                                 "Siguen guardados en la nube y aparecen en la carpeta como siempre; sólo dejan de "
                                 "ocupar espacio en este disco. Cuando abras uno, se vuelve a descargar solo. No "
                                 "incluye los que marcaste para tener siempre en este dispositivo.",
                                 "seguro", "nube");
    // One finding per cloud root, with the root's name as context. The items are moved out of the
    // map, which is not read again.
    t.hallazgos.push_back(make_finding("nube_libera", textos, "En " + raiz.nombre, std::nullopt, std::move(items)));
  }

  if (!w.old_system_files.empty()) {
    std::vector<corrida::Item> items;
    items.reserve(w.old_system_files.size());
    for (const auto& a : w.old_system_files) de_archivo(items, a);
    // The drive sentence travels as the note, so the advice to move files ends by naming a target
    // when one qualifies.
    t.hallazgos.push_back(make_finding(
        "viejos_sistema",
        make_finding_texts("Archivos grandes que no tocas hace más de un año, en el disco del sistema",
                           "El disco del sistema es el que más conviene tener con espacio libre: Windows lo usa "
                           "para actualizarse y trabajar. Estos archivos pesan más de 500 MB y hace más de un año "
                           "que no cambian; conviene moverlos a otro disco.",
                           "revisar", "mover"),
        std::nullopt, frase_disco_libre(e.discos), std::move(items)));
  }

  if (!w.empty_folders.empty()) {
    std::vector<corrida::Item> items;
    items.reserve(w.empty_folders.size());
    for (const auto& ruta : w.empty_folders) {
      corrida::Item& i = items.emplace_back();
      i.ruta = ruta;
      i.nota = "vacía";
      i.clase = 2;
      // Sizes keep their default here, so make_finding sorts all folders as equal and they stay in
      // the walk's order.
      i.modificado = folder_time(ruta);
    }
    auto h = make_finding("vacias",
                          make_finding_texts("Carpetas vacías",
                                             "Carpetas que no tienen nada adentro. No ocupan espacio, pero "
                                             "desordenan. Algunos programas las crean y las esperan encontrar: "
                                             "revisa las que estén dentro de carpetas de programas.",
                                             "revisar", "papelera"),
                          std::nullopt, std::nullopt, std::move(items));
    // Replaces the label that button_label gave for "papelera", so it has to come after
    // make_finding.
    h.boton = "Borrar carpetas vacías";
    t.hallazgos.push_back(std::move(h));
  }

  if (!w.compressible_files.empty()) {
    std::vector<corrida::Item> items;
    items.reserve(w.compressible_files.size());
    for (const auto& a : w.compressible_files) {
      corrida::Item& i = de_archivo(items, a);
      // Only the bytes to free are halved: a 600 MB file adds 300 MB to the local sum, yet still
      // sorts and counts as 600 MB in bytes.
      i.local = a.bytes / 2;  // an estimate: each file compresses differently
      i.nota = "Lo que se libera es una estimación: Windows comprime cada archivo distinto";
    }
    t.hallazgos.push_back(make_finding(
        "comprimir",
        make_finding_texts("Comprimir en lugar de borrar",
                           "Son archivos grandes que no se tocan hace más de un año. Windows los puede guardar "
                           "comprimidos: se siguen abriendo igual, sólo que ocupan menos. No se borra nada.",
                           "seguro", "comprimir"),
        std::nullopt, std::nullopt, std::move(items)));
  }
}

}  // namespace hallazgos
