// buscar_sistema modelos: the model finder over the home folder's stores.
// buscar_sistema restos: the leftover step's folder check on every folder of
// LOCALAPPDATA (the walk tree it also reads is built in memory elsewhere).
// buscar_sistema drivers: the driver store listing, each package's INF read
// and its size measured, as the driver step does.
// The stores come from bench/compare/sistema.sh; counts go to the error output.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "corrida/lugares.h"
#include "drivers/drivers.h"
#include "drivers/inf.h"
#include "modelos_ia/modelos.h"
#include "restos/restos.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace {

std::vector<std::string> carpetas(const std::string& carpeta) {
  std::vector<std::string> r;
  auto h = win::FindFirstFileExW(carpeta, win::DatosListado::nombres);
  if (!h) return r;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d))
    if ((d.dwFileAttributes & win::kFileAttributeDirectory) && d.cFileName != "." && d.cFileName != "..")
      r.push_back(carpeta + "\\" + d.cFileName);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view orden = argc == 2 ? argv[1] : "";
  if (orden == "modelos") {
    const auto m = modelos_ia::find_ai_models({}, {"c:"});
    std::size_t grandes = 0;
    for (const auto& e : m) grandes += e.big_files.size();
    std::fprintf(stderr, "%zu modelos, %zu archivos grandes\n", m.size(), grandes);
    return m.empty() ? 1 : 0;
  }
  if (orden == "restos") {
    const auto local = win::GetEnvironmentVariableW("LOCALAPPDATA");
    if (!local) return 2;
    std::size_t protegidas = 0, total = 0;
    for (const auto& c : carpetas(*local)) ++total, protegidas += restos::protected_folder_words(c, 0);
    std::fprintf(stderr, "%zu carpetas, %zu protegidas\n", total, protegidas);
    return total == 0 ? 1 : 0;
  }
  if (orden == "drivers") {
    // As the driver step: each package's INF read and parsed on its own, then
    // the packages measured side by side.
    const auto repo = drivers::system_root_dir() + "\\System32\\DriverStore\\FileRepository";
    const auto lista = carpetas(repo);
    std::vector<drivers::DriverPackage> paquetes(lista.size());
    std::vector<char> con_proveedor(lista.size(), 0);
    tbb::parallel_for(std::size_t{0}, lista.size(), [&](std::size_t i) {
      const auto& c = lista[i];
      paquetes[i].carpeta = c;
      const auto nombre = c.substr(c.find_last_of('\\') + 1);
      const auto texto = win::read_file_bytes(c + "\\" + nombre.substr(0, nombre.find(".inf") + 4));
      if (!texto) return;
      const auto inf = drivers::parse_inf(drivers::decode_inf_text(*texto));
      con_proveedor[i] =
          !drivers::inf_string_value(inf.strings, inf.version.contains("provider") ? inf.version.at("provider") : "")
               .empty();
    });
    drivers::measure_driver_packages(paquetes);
    std::uint64_t bytes = 0;
    for (const auto& p : paquetes) bytes += p.bytes;
    std::fprintf(stderr, "%zu paquetes, %zu con proveedor, %llu bytes\n", paquetes.size(),
                 static_cast<std::size_t>(std::count(con_proveedor.begin(), con_proveedor.end(), 1)),
                 static_cast<unsigned long long>(bytes));
    return paquetes.empty() ? 1 : 0;
  }
  std::fprintf(stderr, "uso: buscar_sistema modelos | restos | drivers\n");
  return 2;
}
