// The archive kind: each folder through the archive, its progress folded
// into the run's, protected and changed items refused, a warning that is not
// a failed item.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "comun/orden.h"
#include "limpieza/ejecutor.h"
#include "win/archivos.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

std::string q(const std::string& h) { return "'" + h + "'"; }

corrida::Item folder(const std::string& ruta, std::uint64_t bytes, std::uint64_t local) {
  corrida::Item i;
  i.ruta = ruta;
  i.bytes = bytes;
  i.local = local;
  i.clase = 2;
  return i;
}

TEST(Archivar, FoldsTheEngineIntoTheRunAndRefusesWhatChanged) {
  char p[] = "/dev/shm/quorvane-archivar-XXXXXX";
  const std::string otra = ::mkdtemp(p);
  prueba::UnidadDePrueba t('T', ", \"U\": {\"carpeta\": \"" + otra + "\"}");
  win::set_free_space_for_test([](const std::string&) {
    win::EspacioDisco e;
    e.total = e.libre_para_usuario = e.libre = 1ULL << 40;
    return std::optional<win::EspacioDisco>(e);
  });
  ::mkdir(t.h("viejo").c_str(), 0777);
  for (int i = 0; i < 40; ++i) t.escribir("viejo/f" + std::to_string(i), std::string(1000, 'x'));
  ::mkdir(t.h("otro").c_str(), 0777);
  t.escribir("otro/g", "g");
  t.escribir("archivo", "no es carpeta");

  corrida::Hallazgo h;
  h.accion = "archivar";
  h.titulo = "Carpetas frías";
  // The first was seen smaller than it is now (its cap is 500 bytes); the
  // second became a file; the third is fine.
  h.items = {folder(t.w("viejo"), 300, 500), folder(t.w("archivo"), 1, 1), folder(t.w("otro"), 1, 1)};
  h.items[1].clase = 2;
  std::vector<limpieza::ActionProgress> avances;
  std::atomic<bool> parar{false};
  const auto datos = t.w("datos");
  auto r = limpieza::run_cleanup_actions(
      h, {0, 1, 2}, 1, std::string("U:"), false, parar, [&](limpieza::ActionProgress a) { avances.push_back(a); },
      datos);
  win::set_free_space_for_test({});
  EXPECT_EQ(r.hechos, 2u);
  EXPECT_EQ(r.fallidos, std::vector<std::string>{t.w("archivo")});
  ASSERT_TRUE(r.accion);
  ASSERT_EQ(r.accion->items.size(), 2u);
  EXPECT_EQ(r.accion->items[0].destino, "U:\\Quorvane - Archivo\\T\\viejo");
  EXPECT_EQ(r.accion->items[0].bytes, 40000u);
  EXPECT_EQ(r.accion->tipo, "archivar");
  EXPECT_EQ(externo::salida("ls " + q(otra + "/Quorvane - Archivo/T/viejo") + " | wc -l"), "40");
  ASSERT_FALSE(avances.empty());
  std::uint64_t antes = 0;
  for (const auto& a : avances) {
    EXPECT_LE(a.hechos, 3u);
    EXPECT_EQ(a.total, 3u);
    EXPECT_EQ(a.bytes_total, 502u);
    if (a.hechos == 0) {
      EXPECT_LE(a.bytes, 500u);
    }
    if (a.hechos == 2) {
      EXPECT_LE(a.bytes, 40000u + 1);
    }
    antes = a.bytes;
  }
  (void)antes;
  EXPECT_EQ(avances.back().hechos, 3u);
  externo::salida("rm -rf " + q(otra));
}

}  // namespace
