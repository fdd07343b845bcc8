// Files of one folder saved again and again with the date in their names.
#include <chrono>
#include <set>
#include <unordered_map>
#include <utility>

#include <re2/re2.h>

#include "hallazgos/hallazgo.h"
#include "hallazgos/pasos.h"
#include "hallazgos/minusculas.h"

namespace hallazgos {
namespace {

// Any Unicode decimal digit, as the walk's own date test.
constexpr const char* FECHA = "(19|20)\\p{Nd}{2}[-_.]?(0[1-9]|1[0-2])[-_.]?(0[1-9]|[12]\\p{Nd}|3[01])";

// Takes the separators before the date along with it, so "acta_2024-03-01.docx" becomes
// "acta.docx" and not "acta_.docx". The expression is compiled once, on first use.
const RE2& quitar_fecha() {
  static const RE2 re(std::string("[-_. ]*(?:") + FECHA + ")");
  return re;
}

// Lower case and without the dot, because they are compared with the extension of a lower-cased
// name.
constexpr const char* EXT_MEDIOS[] = {"jpg",  "jpeg", "png", "heic", "heif", "gif",  "webp", "bmp",  "tif",
                                      "tiff", "raw",  "dng", "cr2",  "cr3",  "nef",  "arw",  "mp4",  "mov",
                                      "avi",  "mkv",  "m4v", "3gp",  "wmv",  "webm", "mts",  "m2ts", "mp3",
                                      "m4a",  "aac",  "wav", "flac", "ogg",  "opus", "amr",  "wma"};

std::string_view nombre_de(std::string_view ruta) {
  const auto p = ruta.rfind('\\');
  return p == std::string_view::npos ? ruta : ruta.substr(p + 1);
}

// Needs the lower-cased path, so that spellings of one folder that differ only in case give the
// same group key.
std::string carpeta_de(std::string_view ruta_minusculas) {
  const auto p = ruta_minusculas.rfind('\\');
  return std::string(p == std::string_view::npos ? ruta_minusculas : ruta_minusculas.substr(0, p));
}

// `archivo` points into the walk's own list, which must stay alive and unchanged while the groups
// are in use.
struct Miembro {
  const escaneo::LargeFileEntry* archivo;
  std::string ruta_minusculas;
};
struct Grupo {
  std::string base;
  std::vector<Miembro> miembros;
};

// Year and month in UTC of a time in Unix seconds: 1'704'067'200 gives (2024, 1).
std::pair<int, unsigned> anio_mes(std::uint64_t unix) {
  using namespace std::chrono;
  const year_month_day d{floor<days>(sys_seconds{seconds{static_cast<std::int64_t>(unix)}})};
  return {static_cast<int>(d.year()), static_cast<unsigned>(d.month())};
}

}  // namespace

// Expects a lower-cased name. The "^" covers only the first list, whose words need a separator
// after them: "img_1" matches and "imagen" doesn't. The "-wa" and "_wa" forms, followed by digits,
// match anywhere.
bool media_file_name(std::string_view n) {
  static const RE2 re(
      "^(img|vid|ptt|aud|pxl|dsc|dcim|mvimg|screenshot|captura|signal|whatsapp|wa)[-_ ]|-wa\\d+|_wa\\d+");
  return RE2::PartialMatch(re2::StringPiece(n.data(), n.size()), re);
}

// Removes every date, then trims separators at both ends: "2024-03-01 ventas.csv" gives
// "ventas.csv". The extension stays in the base, so equal names of different types fall in
// different groups. A name that is only a date, such as "20240301.pdf", gives "pdf".
std::string dated_base_name(std::string_view n) {
  std::string s(n);
  RE2::GlobalReplace(&s, quitar_fecha(), "");
  const auto recortable = [](char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; };
  std::size_t a = 0, b = s.size();
  while (a < b && recortable(s[a])) ++a;
  while (b > a && recortable(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Groups the files by folder and base name, drops from each group those whose size is far from the
// newest one's, keeps the two newest and offers the rest as items of a single finding.
void dated_versions_step(const corrida::FindingsInput& e, Trabajo& t) {
  std::unordered_map<std::string, std::size_t> indice;  // folder + "\0" + base
  std::vector<Grupo> grupos;
  for (const auto& c : e.walk.dated_name_files) {
    const std::string nombre = lower_path(nombre_de(c.ruta));
    const auto punto = nombre.rfind('.');
    const std::string ext = punto == std::string::npos ? "" : nombre.substr(punto + 1);
    bool medio = false;
    for (const char* m : EXT_MEDIOS) medio = medio || ext == m;
    if (medio || media_file_name(nombre)) continue;
    std::string ruta_l = lower_path(c.ruta);
    std::string base = dated_base_name(nombre);
    // The "\0" can't occur in a path, so a folder and a base can't run together into another
    // pair's key.
    std::string clave = carpeta_de(ruta_l) + std::string(1, '\0') + base;
    // grupos.size() is the index the new group will have; it holds only because the group is
    // pushed right after a successful insertion.
    auto [it, nuevo] = indice.try_emplace(std::move(clave), grupos.size());
    if (nuevo) grupos.push_back({std::move(base), {}});
    grupos[it->second].miembros.push_back({&c, std::move(ruta_l)});
  }

  std::vector<corrida::Item> items;
  for (auto& g : grupos) {
    std::vector<Miembro> m;
    // A path listed twice, even in another letter case, counts once; otherwise its repeat could
    // take one of the two kept places.
    std::set<std::string> vistas;
    for (auto& x : g.miembros)
      if (vistas.insert(x.ruta_minusculas).second) m.push_back(std::move(x));
    // Newest first, which the kept pair and the period marks below rely on. Files with equal times
    // stay in the walk's order.
    std::stable_sort(m.begin(), m.end(),
                     [](const Miembro& a, const Miembro& b) { return a.archivo->modificado > b.archivo->modificado; });
    // A copy, since erase_if moves the members. No group is empty: each one is made together with
    // its first member.
    const std::uint64_t s0 = m.front().archivo->bytes;
    // Keeps sizes within a ratio of 0.6 to the newest, in either direction: against 100 bytes, 60
    // and 166 stay, 59 and 167 go. The newest always passes its own test, and two empty files
    // count as alike.
    std::erase_if(m, [&](const Miembro& x) {
      const std::uint64_t s = x.archivo->bytes, mayor = std::max(s, s0), menor = std::min(s, s0);
      return !(mayor == 0 || static_cast<double>(menor) >= 0.6 * static_cast<double>(mayor));
    });
    // Two are kept, so fewer than three leave nothing to offer.
    if (m.size() < 3) continue;
    t.conservadas.agregar(m[0].ruta_minusculas);
    t.conservadas.agregar(m[1].ruta_minusculas);
    const std::string nota =
        "Hay " + std::to_string(m.size()) + " versiones de \"" + g.base + "\"; se conservan las 2 más nuevas";
    std::set<std::uint64_t> semanas;
    std::set<std::pair<int, unsigned>> meses;
    std::set<int> anios;
    // Going from newest to oldest, the first file seen in a week, month or year is the newest of
    // that period and gets its bit (1, 2, 4). Weeks are blocks of 604,800 seconds since 1970. With
    // 20, 12 and 5 March and 1 February of one year, the third gets 1 and the fourth 3.
    for (std::size_t i = 0; i < m.size(); ++i) {
      const auto& a = *m[i].archivo;
      const auto [anio, mes] = anio_mes(a.modificado);
      std::uint8_t marcas = 0;
      if (semanas.insert(a.modificado / 604'800).second) marcas |= 1;
      if (meses.insert({anio, mes}).second) marcas |= 2;
      if (anios.insert(anio).second) marcas |= 4;
      // The two kept files are skipped only after marking, because they too use up their periods.
      if (i < 2) continue;
      corrida::Item item;
      item.ruta = a.ruta;
      item.bytes = a.bytes;
      item.local = a.local;
      item.modificado = a.modificado;
      item.nota = nota;
      item.ultima_de = marcas;
      item.clase = 1;
      items.push_back(std::move(item));
    }
  }
  if (items.empty()) return;
  t.hallazgos.push_back(make_finding(
      "versiones",
      make_finding_texts("Copias viejas con fecha en el nombre",
                         "Archivos con el mismo nombre y distintas fechas en la misma carpeta. Pueden ser respaldos "
                         "de un mismo archivo o documentos distintos de cada fecha (como un extracto por mes): abre "
                         "uno viejo antes de sacarlos. En cada grupo se conservan los 2 más nuevos.",
                         "revisar", "papelera"),
      std::nullopt, std::nullopt, std::move(items)));
}

}  // namespace hallazgos
