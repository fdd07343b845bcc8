#pragma once
// The steps of the findings run that are built, each callable alone, and
// the run's working state.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corrida/analisis.h"
#include "corrida/tipos.h"
#include "win/reloj.h"

namespace hallazgos {

// Lower-cased paths of the copies some finding keeps. Added to while the
// steps run; sorted once before the final assembly so that "some member
// begins with this folder" is one range lookup.
class CopiasConservadas {
 public:
  void agregar(std::string ruta_minusculas);
  void ordenar();  // before the two lookups below
  bool vacia() const { return copias_.empty(); }
  bool contiene(std::string_view ruta) const;
  bool alguna_empieza_con(std::string_view prefijo) const;
  const std::vector<std::string>& todas() const { return copias_; }

 private:
  std::vector<std::string> copias_;
};

struct Trabajo {
  std::vector<corrida::Hallazgo> hallazgos;
  std::vector<std::string> cubiertas;  // covered folders of the location rules
  CopiasConservadas conservadas;
  std::uint64_t ahora = 0;  // Unix seconds
};

// Location rules (threshold max(bytes_min, 10 MiB)), then folder-rule groups.
void rule_folder_step(const corrida::FindingsInput& e, Trabajo& t);
// File-rule groups outside the covered folders.
void rule_file_step(const corrida::FindingsInput& e, Trabajo& t);
// The one `versiones` finding; adds the two newest copies of each group to
// the kept copies.
void dated_versions_step(const corrida::FindingsInput& e, Trabajo& t);
// Exact duplicates on one drive (with the content-hash cache) and the
// name-and-size twins of cloud-only roots; `inicio` times its trace line.
void exact_duplicates_step(const corrida::FindingsInput& e, Trabajo& t, win::Monotono::time_point inicio);
// The run's step line: "armar: <paso> <seconds since inicio>s".
void trace_phase(win::Monotono::time_point inicio, std::string_view paso);
// nube_libera per cloud root, viejos_sistema, vacias, comprimir.
void space_step(const corrida::FindingsInput& e, Trabajo& t);
// `grupo` and `detalle` of the built-in kinds.
void kind_details_step(Trabajo& t);

// Postponed items, kept copies and repeated paths, ignored folders, the drop
// rule, the order and the ids. `ahora` in Unix seconds.
void final_assembly(std::vector<corrida::Hallazgo>& lista, CopiasConservadas& conservadas,
                    const corrida::Pospuestos& pospuestos, const std::vector<std::string>& ignorar,
                    std::uint64_t ahora);
// The texts in the process language; nothing changes in Spanish.
void translate_findings(std::vector<corrida::Hallazgo>& lista);

// Whether an ignored folder protects `ruta` (the list already trimmed,
// without trailing backslashes, lower case). The wide mode also holds when
// `ruta` is a folder above an ignored one.
bool path_is_ignored(const std::vector<std::string>& lista, bool amplio, std::string_view ruta);

// The later of a folder's creation and last-write times, not following a
// link; 0 when it cannot be read.
std::uint64_t folder_time(std::string_view ruta);

// The base name of a dated file name (lower case): the dates and the
// separators before them removed, then spaces, hyphens, dots and underscores
// trimmed.
std::string dated_base_name(std::string_view nombre_minusculas);
// Whether a lower-cased file name looks like a camera, phone or messenger name.
bool media_file_name(std::string_view nombre_minusculas);

}  // namespace hallazgos
