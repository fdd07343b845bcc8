#include <gtest/gtest.h>

#include "hallazgos/entrada.h"
#include "hallazgos/pasos.h"

namespace {

using prueba::archivo;

constexpr std::uint64_t GIB = 1'073'741'824;

plataforma::Disco disco(std::string letra, std::string etiqueta, std::uint64_t libre, std::string clase = "fijo",
                        bool sistema = false) {
  plataforma::Disco d;
  d.letra = std::move(letra);
  d.etiqueta = std::move(etiqueta);
  d.libre = libre;
  d.clase = std::move(clase);
  d.es_sistema = sistema;
  return d;
}

const corrida::Hallazgo* of(const std::vector<corrida::Hallazgo>& v, const std::string& regla) {
  for (const auto& h : v)
    if (h.regla == regla) return &h;
  return nullptr;
}

TEST(Espacio, TwoCloudRootsTwoFindings) {
  prueba::Entrada e;
  e.nubes = {{"OneDrive - Casa", "C:\\OD", true, false, true, "c:\\od\\"},
             {"Dropbox", "C:\\DB", false, false, true, "c:\\db\\"}};
  e.walk.cloud_copies_to_free = {{archivo("C:\\DB\\a.iso", 30, 1, 30), 1},
                                 {archivo("C:\\OD\\b.iso", 40, 2, 40), 0},
                                 {archivo("C:\\DB\\c.iso", 50, 3, 50), 1}};
  hallazgos::Trabajo t;
  hallazgos::space_step(e.input(), t);
  ASSERT_EQ(t.hallazgos.size(), 2u);
  for (const auto& h : t.hallazgos) {
    EXPECT_EQ(h.regla, "nube_libera");
    EXPECT_EQ(h.riesgo, "seguro");
    EXPECT_EQ(h.boton, "Dejar sólo en la nube");
  }
  const auto& od = t.hallazgos[0].contexto == "En OneDrive - Casa" ? t.hallazgos[0] : t.hallazgos[1];
  const auto& db = &od == &t.hallazgos[0] ? t.hallazgos[1] : t.hallazgos[0];
  EXPECT_EQ(od.titulo, "Archivos de OneDrive que no tocas hace más de 6 meses");
  EXPECT_EQ(db.contexto, "En Dropbox");
  EXPECT_EQ(db.titulo, "Archivos en la nube que no tocas hace más de 6 meses");
  ASSERT_EQ(db.items.size(), 2u);
  EXPECT_EQ(db.items[0].ruta, "C:\\DB\\c.iso");
  EXPECT_EQ(db.local, 80u);
}

TEST(Espacio, SpareDriveSentence) {
  const std::string base =
      "El disco del sistema es el que más conviene tener con espacio libre: Windows lo usa para actualizarse y "
      "trabajar. Estos archivos pesan más de 500 MB y hace más de un año que no cambian; conviene moverlos a otro "
      "disco.";
  struct Caso {
    std::vector<plataforma::Disco> discos;
    std::string cola;
  };
  const Caso casos[] = {
      {{disco("C:", "", 900 * GIB, "fijo", true)}, ""},
      {{disco("D:", "Datos", 50 * GIB)}, ""},
      {{disco("D:", "Datos", 50 * GIB + 1)}, " El disco con más espacio libre es D: (Datos), con 50 GB libres."},
      {{disco("D:", "", 80 * GIB), disco("E:", "Otro", 80 * GIB)},
       " El disco con más espacio libre es E: (Otro), con 80 GB libres."},
      {{disco("D:", "", 70 * GIB), disco("F:", "USB", 900 * GIB, "extraible"), disco("G:", "", 900 * GIB, "nube"),
        disco("C:", "", 900 * GIB, "fijo", true)},
       " El disco con más espacio libre es D:, con 70 GB libres."},
  };
  for (const auto& c : casos) {
    prueba::Entrada e;
    e.discos = c.discos;
    e.walk.old_system_files = {archivo("C:\\big.vhd", 600'000'000, 9, 600'000'000)};
    hallazgos::Trabajo t;
    hallazgos::space_step(e.input(), t);
    ASSERT_EQ(t.hallazgos.size(), 1u);
    EXPECT_EQ(t.hallazgos[0].explicacion, base + c.cola);
    EXPECT_EQ(t.hallazgos[0].accion, "mover");
    EXPECT_EQ(t.hallazgos[0].boton, "Mover a otro disco");
  }
}

TEST(Espacio, CompressAndEmptyFolders) {
  prueba::Entrada e;
  e.walk.compressible_files = {archivo("C:\\d\\dump.sql", 1'000'000'001, 5, 1'000'000'001)};
  e.walk.empty_folders = {"C:\\no\\existe\\vacia"};
  hallazgos::Trabajo t;
  hallazgos::space_step(e.input(), t);
  const auto* c = of(t.hallazgos, "comprimir");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->items[0].bytes, 1'000'000'001u);
  EXPECT_EQ(c->items[0].local, 500'000'000u);
  EXPECT_EQ(c->local, 500'000'000u);
  EXPECT_EQ(c->riesgo, "seguro");
  EXPECT_EQ(c->boton, "Abrir la carpeta");
  EXPECT_EQ(c->items[0].nota, "Lo que se libera es una estimación: Windows comprime cada archivo distinto");
  const auto* v = of(t.hallazgos, "vacias");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->boton, "Borrar carpetas vacías");
  EXPECT_EQ(v->bytes, 0u);
  EXPECT_EQ(v->items[0].nota, "vacía");
  EXPECT_EQ(v->items[0].modificado, 0u);  // unreadable folder

  prueba::Entrada nada;
  hallazgos::Trabajo w;
  hallazgos::space_step(nada.input(), w);
  EXPECT_TRUE(w.hallazgos.empty());
}

}  // namespace
