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
  ASSERT_EQ(write_file_atomically(t.w("DATOS"), "resumen.json", "{\"a\":1}"), win::ERROR_SUCCESS);
  ASSERT_EQ(write_file_atomically(t.w("datos\\"), "resumen.json", "{}"), win::ERROR_SUCCESS);
  EXPECT_EQ(t.leer("datos/resumen.json"), "{}");
  EXPECT_FALSE(win::path_exists(t.w("datos\\" + temporal("resumen.json"))));
}

TEST(EscrituraAtomica, EnUnaCarpetaQueFaltaFallaYNoCreaNada) {
  prueba::UnidadDePrueba t;
  EXPECT_EQ(write_file_atomically(t.w("falta"), "x.json", "{}"), win::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(win::path_exists(t.w("falta")));
}

TEST(EscrituraAtomica, UnFalloEnCadaPasoDejaElArchivoViejo) {
  struct Caso {
    Operacion op;
    win::DWORD codigo;
  } casos[] = {
      {Operacion::abrir, win::ERROR_ACCESS_DENIED},
      {Operacion::escribir, win::ERROR_DISK_FULL},
      {Operacion::vaciar, win::ERROR_IO_DEVICE},
      {Operacion::renombrar, win::ERROR_ACCESS_DENIED},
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
  ASSERT_EQ(win::SetFileAttributesW(t.w("ro.json"), win::FILE_ATTRIBUTE_READONLY), win::ERROR_SUCCESS);
  EXPECT_EQ(flush_file_to_disk(t.w("ro.json")), win::ERROR_SUCCESS);
  EXPECT_EQ(win::GetFileAttributesW(t.w("ro.json")).valor_o(0) & win::FILE_ATTRIBUTE_READONLY,
            win::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(flush_file_to_disk(t.w("rw.json")), win::ERROR_SUCCESS);
  EXPECT_EQ(win::GetFileAttributesW(t.w("rw.json")).valor_o(0), win::FILE_ATTRIBUTE_NORMAL);
  // a failed flush still puts read-only back
  win::pruebas::fallar_en(Operacion::vaciar, 1, win::ERROR_IO_DEVICE);
  EXPECT_EQ(flush_file_to_disk(t.w("ro.json")), win::ERROR_IO_DEVICE);
  win::pruebas::limpiar_fallos();
  EXPECT_TRUE(win::GetFileAttributesW(t.w("ro.json")).valor_o(0) & win::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(flush_file_to_disk(t.w("falta.json")), win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(t.leer("ro.json"), "x");
}

}  // namespace
