// historial_salud generar <carpeta>: writes a salud.json of 50 serials with
// 200 snapshots each.
// historial_salud actualizar <carpeta>: one history update on it (locks,
// read, compare, append, trim, rewrite), as a disk check does.
// historial_salud ocho <carpeta>: eight salud_disco answers at once for
// disks 0..7 (each runs its own event query), the wall time in ms on stdout.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/carpeta_datos.h"
#include "salud/historial_salud.h"
#include "salud/salud_disco.h"
#include "win/rutas.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: historial_salud generar|actualizar|ocho <carpeta>\n");
    return 2;
  }
  const std::string_view orden = argv[1];
  auto carpeta = win::windows_path(argv[2]);
  if (!carpeta) {
    std::fprintf(stderr, "carpeta fuera de las unidades: %s\n", argv[2]);
    return 2;
  }
  if (orden == "generar") {
    std::vector<salud::FotoSalud> fotos;
    for (int i = 0; i < 200; ++i)
      for (int s = 0; s < 50; ++s) {
        salud::FotoSalud f;
        f.fecha = 1700000000u + std::uint64_t(i) * 21600;
        f.serie = "SERIE-" + std::to_string(s);
        f.modelo = "Modelo de prueba " + std::to_string(s % 5);
        f.reasignados = std::uint64_t(i / 40);
        f.salud_pct = std::uint8_t(100 - i / 20);
        f.desgaste = std::uint32_t(i / 10);
        f.escritos = 1000000000000ull + std::uint64_t(i) * 5000000000ull;
        fotos.push_back(std::move(f));
      }
    std::FILE* f = std::fopen((std::string(argv[2]) + "/salud.json").c_str(), "wb");
    if (!f) return 1;
    const std::string texto = salud::format_health_snapshots(fotos);
    const bool ok = std::fwrite(texto.data(), 1, texto.size(), f) == texto.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
  }
  if (orden == "actualizar") {
    salud::HealthReport r;
    r.serie = "SERIE-7";
    r.modelo = "Modelo de prueba 2";
    r.sectores_reasignados = 9;  // a rise: the update always appends
    r.salud_pct = 80;
    const auto c = salud::update_health_history(*carpeta, r);
    return c.anterior && !c.empeoro.empty() ? 0 : 1;
  }
  if (orden == "ocho") {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> hilos;
    int fallos[8] = {};
    for (std::uint32_t n = 0; n < 8; ++n)
      hilos.emplace_back([&, n] { fallos[n] = std::holds_alternative<std::string>(salud::disk_health(*carpeta, n)); });
    for (auto& h : hilos) h.join();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    int malos = 0;
    for (int x : fallos) malos += x;
    std::printf("%lld ms, %d fallidos\n", static_cast<long long>(ms), malos);
    return malos ? 1 : 0;
  }
  return 2;
}
