// The Recycle Bin calls as bench/compare/trash.sh times them, plus the
// fixtures it needs (made here because a shell loop over a million files
// would take longer than the runs it prepares).
//   papelera_banco enviar CARPETA            every entry of CARPETA, one batch (Windows path)
//   papelera_banco enviar-uno RUTA           one item, e.g. a whole folder (Windows path)
//   papelera_banco listar                    list_trash_entries, prints the count
//   papelera_banco borrar RUTA               delete_for_good of RUTA (Windows path)
//   papelera_banco crear CARPETA N [M]       N empty-ish files spread over M folders (host path)
//   papelera_banco llenar PAPELERA ORIGEN N  a trash of N entries whose former paths are below ORIGEN (host paths)

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win/resultado.h"  // limpieza/papelera.h uses CodigoError without it
#include "limpieza/papelera.h"
#include "win/archivos.h"
#include "win/papelera.h"
#include "win/papelera_envio.h"

namespace {

constexpr std::uint32_t kBandas = win::kFofAllowUndo | win::kFofNoConfirmation | win::kFofSilent | win::kFofNoErrorUi;

int enviar(std::vector<std::string> rutas) {
  win::SHFILEOPSTRUCTW op;
  op.wFunc = win::kFoDelete;
  op.fFlags = kBandas;
  const std::size_t n = rutas.size();
  op.pFrom = std::move(rutas);
  const int r = win::SHFileOperationW(op);
  std::fprintf(stderr, "enviados %zu, código %d\n", n, r);
  return r == 0 ? 0 : 1;
}

int enviar_carpeta(const std::string& carpeta) {
  auto lista = win::FindFirstFileExW(carpeta, win::DatosListado::nombres);
  if (!lista) {
    std::fprintf(stderr, "no se puede listar %s\n", carpeta.c_str());
    return 1;
  }
  std::vector<std::string> rutas;
  win::WIN32_FIND_DATAW d;
  while (lista->FindNextFileW(d)) rutas.push_back(carpeta + "\\" + d.cFileName);
  return enviar(std::move(rutas));
}

// Each file holds its own number, so none is empty and no two are alike.
int crear(const std::filesystem::path& carpeta, unsigned long n, unsigned long m) {
  if (m == 0) m = 1;
  for (unsigned long c = 0; c < m; ++c) std::filesystem::create_directories(carpeta / ("d" + std::to_string(c)));
  for (unsigned long i = 0; i < n; ++i) {
    const auto sub = m == 1 ? carpeta / "d0" : carpeta / ("d" + std::to_string(i % m));
    std::ofstream(sub / ("f" + std::to_string(i) + ".txt")) << i << '\n';
  }
  return 0;
}

int llenar(const std::filesystem::path& papelera, const std::string& origen, unsigned long n) {
  std::filesystem::create_directories(papelera / "files");
  std::filesystem::create_directories(papelera / "info");
  for (unsigned long i = 0; i < n; ++i) {
    const std::string nombre = "e" + std::to_string(i) + ".txt";
    std::ofstream(papelera / "files" / nombre) << i << '\n';
    std::ofstream(papelera / "info" / (nombre + ".trashinfo"))
        << "[Trash Info]\nPath=" << origen << "/" << nombre << "\nDeletionDate=2026-12-01T10:00:00\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "enviar") return enviar_carpeta(a[1]);
  if (a.size() == 2 && a[0] == "enviar-uno") return enviar({a[1]});
  if (a.size() == 1 && a[0] == "listar") {
    const auto e = win::list_trash_entries();
    std::printf("%zu\n", e.size());
    return 0;
  }
  if (a.size() == 2 && a[0] == "borrar") {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> parar{false};
    const auto r = limpieza::delete_for_good(a[1], bytes, parar);
    std::fprintf(stderr, "borrados %llu bytes, código %lu\n", static_cast<unsigned long long>(bytes.load()),
                 static_cast<unsigned long>(r));
    return r == 0 ? 0 : 1;
  }
  if ((a.size() == 3 || a.size() == 4) && a[0] == "crear")
    return crear(a[1], std::stoul(a[2]), a.size() == 4 ? std::stoul(a[3]) : 1);
  if (a.size() == 4 && a[0] == "llenar") return llenar(a[1], a[2], std::stoul(a[3]));
  std::fprintf(stderr,
               "uso: papelera_banco enviar CARPETA | enviar-uno RUTA | listar | borrar RUTA | crear CARPETA N [M] | "
               "llenar PAPELERA ORIGEN N\n");
  return 2;
}
