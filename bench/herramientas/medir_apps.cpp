// The installed-programs inventory as bench/compare/apps.sh times it:
//   medir_apps carpetas DIR...   the measuring pass of eight workers over the
//                                folders (Windows paths), its deadline lifted;
//                                prints the bytes summed
//   medir_apps lista             the whole `aplicaciones` command; prints how
//                                many records it gave
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apps/inventario.h"
#include "apps/tamanos.h"

int main(int argc, char** argv) {
  const std::string modo = argc > 1 ? argv[1] : "";
  if (modo == "lista") {
    std::printf("%zu\n", apps::aplicaciones().size());
    return 0;
  }
  if (modo != "carpetas" || argc < 3) {
    std::fprintf(stderr, "uso: medir_apps carpetas DIR... | medir_apps lista\n");
    return 2;
  }
  std::vector<apps::FolderSizeJob> trabajos;
  for (int i = 2; i < argc; ++i) trabajos.push_back({argv[i], static_cast<std::uint64_t>(i - 2), true});
  apps::AppLastUse uso;
  apps::SizePass pass;
  pass.jobs = &trabajos;
  pass.uso = &uso;
  pass.deadline = win::Monotono::time_point::max() - std::chrono::hours(24);
  std::vector<std::thread> hilos;
  for (unsigned i = 0; i < apps::kTrabajadores; ++i) hilos.emplace_back([&pass] { apps::measure_app_folders(pass); });
  for (auto& h : hilos) h.join();
  std::uint64_t bytes = 0;
  bool completo = true;
  for (const auto& r : pass.results) {
    bytes += r.walk.bytes;
    completo = completo && r.walk.complete;
  }
  std::printf("%llu%s\n", static_cast<unsigned long long>(bytes), completo ? "" : " (incompleto)");
  return 0;
}
