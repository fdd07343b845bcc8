// armar_hallazgos volcar <archivo>: the item paths of the benchmark analysis,
// one a line (the input of `sort -f -u` in bench/compare/hallazgos.sh).
// armar_hallazgos carpetas: makes the analysis's empty folders (drive E:).
// armar_hallazgos generar: only builds the analysis in memory.
// armar_hallazgos armar: builds it, then the list-driven steps and the final
// assembly; the split of the time goes to the error output.
// armar_hallazgos json <archivo>: the same run, its findings written as the
// summary writes them (to compare two builds byte for byte).
#include <chrono>
#include <cstdio>
#include <string_view>

#include "../generar_hallazgos.h"
#include "corrida/registros_json.h"
#include "hallazgos/pasos.h"
#include "win/archivos.h"
#include "win/rutas.h"

namespace {

constexpr std::uint64_t AHORA = 1'750'000'000;

double desde(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view orden = argc >= 2 ? argv[1] : "";
  if (orden == "volcar" && argc == 3) {
    auto destino = win::windows_path(argv[2]);
    if (!destino) return 2;
    const auto a = banco::findings_analysis(AHORA);
    std::string texto;
    for (const auto& r : a.rutas()) texto += r + "\n";
    return win::write_file_bytes(*destino, texto) == win::kErrorSuccess ? 0 : 1;
  }
  if (orden == "carpetas" && argc == 2) {
    for (const auto& c : banco::findings_analysis(AHORA).walk.empty_folders)
      if (win::create_directory_all(c) != win::kErrorSuccess) return 1;
    return 0;
  }
  const bool a_json = orden == "json" && argc == 3;
  if (((orden == "generar" || orden == "armar") && argc == 2) || a_json) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto a = banco::findings_analysis(AHORA);
    const double generar = desde(t0);
    if (orden == "generar") return a.rutas().size() == banco::ITEMS ? 0 : 1;
    const auto e = a.input();
    const auto t1 = std::chrono::steady_clock::now();
    hallazgos::Trabajo t;
    t.ahora = AHORA;
    hallazgos::rule_folder_step(e, t);
    hallazgos::rule_file_step(e, t);
    hallazgos::dated_versions_step(e, t);
    hallazgos::space_step(e, t);
    hallazgos::kind_details_step(t);
    const double pasos = desde(t1);
    const auto t2 = std::chrono::steady_clock::now();
    hallazgos::final_assembly(t.hallazgos, t.conservadas, e.pospuestos, e.reglas.ignorar, AHORA);
    hallazgos::translate_findings(t.hallazgos);
    const double ensamble = desde(t2);
    if (a_json) {
      auto destino = win::windows_path(argv[2]);
      if (!destino) return 2;
      corrida::ojson lista = corrida::ojson::array();
      for (const auto& h : t.hallazgos) lista.push_back(corrida::serialize_finding(h));
      return win::write_file_bytes(*destino, corrida::compact_text(lista)) == win::kErrorSuccess ? 0 : 1;
    }
    std::size_t items = 0, pospuestos = 0;
    for (const auto& h : t.hallazgos) items += h.items.size(), pospuestos += h.pospuestos.size();
    std::fprintf(
        stderr,
        "generar %.1f ms, pasos %.1f ms, ensamble %.1f ms; %zu hallazgos, %zu items, %zu pospuestos, %zu conservadas\n",
        generar, pasos, ensamble, t.hallazgos.size(), items, pospuestos, t.conservadas.todas().size());
    return t.hallazgos.empty() ? 1 : 0;
  }
  std::fprintf(stderr, "uso: armar_hallazgos volcar <archivo> | carpetas | generar | armar | json <archivo>\n");
  return 2;
}
