#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plataforma/archivos_atomicos.h"
#include "win/archivos.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

using plataforma::flush_file_to_disk;
using plataforma::write_file_atomically;
using win::pruebas::Operacion;

std::string temporal(const std::string& nombre) { return nombre + "." + std::to_string(::getpid()) + ".tmp"; }

TEST(EscrituraAtomica, EscribeReemplazaYNoDejaTemporal) {
  prueba::UnidadDePrueba t;
  ::mkdir(t.h("datos").c_str(), 0777);
  ASSERT_EQ(write_file_atomically(t.w("DATOS"), "resumen.json", "{\"a\":1}"), win::kErrorSuccess);
  ASSERT_EQ(write_file_atomically(t.w("datos\\"), "resumen.json", "{}"), win::kErrorSuccess);
  EXPECT_EQ(t.leer("datos/resumen.json"), "{}");
  EXPECT_FALSE(win::path_exists(t.w("datos\\" + temporal("resumen.json"))));
}

TEST(EscrituraAtomica, EnUnaCarpetaQueFaltaFallaYNoCreaNada) {
  prueba::UnidadDePrueba t;
  EXPECT_EQ(write_file_atomically(t.w("falta"), "x.json", "{}"), win::kErrorPathNotFound);
  EXPECT_FALSE(win::path_exists(t.w("falta")));
}

TEST(EscrituraAtomica, UnFalloEnCadaPasoDejaElArchivoViejo) {
  struct Caso {
    Operacion op;
    win::DWORD codigo;
  } casos[] = {
      {Operacion::abrir, win::kErrorAccessDenied},
      {Operacion::escribir, win::kErrorDiskFull},
      {Operacion::vaciar, win::kErrorIoDevice},
      {Operacion::renombrar, win::kErrorAccessDenied},
  };
  for (const auto& c : casos) {
    prueba::UnidadDePrueba t;
    t.escribir("historial.json", "viejo");
    win::pruebas::limpiar_fallos();
    win::pruebas::fallar_en(c.op, 1, c.codigo);
    EXPECT_EQ(write_file_atomically(t.raiz(), "historial.json", "nuevo"), c.codigo);
    win::pruebas::limpiar_fallos();
    EXPECT_EQ(t.leer("historial.json"), "viejo") << static_cast<int>(c.op);
  }
}

TEST(VaciarADisco, UnArchivoDeSoloLecturaSigueSiendoloYLosErroresVuelven) {
  prueba::UnidadDePrueba t;
  t.escribir("ro.json", "x");
  t.escribir("rw.json", "x");
  ASSERT_EQ(win::SetFileAttributesW(t.w("ro.json"), win::kFileAttributeReadonly), win::kErrorSuccess);
  EXPECT_EQ(flush_file_to_disk(t.w("ro.json")), win::kErrorSuccess);
  EXPECT_EQ(win::GetFileAttributesW(t.w("ro.json")).valor_o(0) & win::kFileAttributeReadonly,
            win::kFileAttributeReadonly);
  EXPECT_EQ(flush_file_to_disk(t.w("rw.json")), win::kErrorSuccess);
  EXPECT_EQ(win::GetFileAttributesW(t.w("rw.json")).valor_o(0), win::kFileAttributeNormal);
  // a failed flush still puts read-only back
  win::pruebas::fallar_en(Operacion::vaciar, 1, win::kErrorIoDevice);
  EXPECT_EQ(flush_file_to_disk(t.w("ro.json")), win::kErrorIoDevice);
  win::pruebas::limpiar_fallos();
  EXPECT_TRUE(win::GetFileAttributesW(t.w("ro.json")).valor_o(0) & win::kFileAttributeReadonly);
  EXPECT_EQ(flush_file_to_disk(t.w("falta.json")), win::kErrorFileNotFound);
  EXPECT_EQ(t.leer("ro.json"), "x");
}

}  // namespace
