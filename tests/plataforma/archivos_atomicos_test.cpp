#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "plataforma/archivos_atomicos.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

using plataforma::flush_file_to_disk;
using plataforma::write_file_atomically;
using win::pruebas::Operacion;

// Every name in a host folder, sorted, as `ls` gives them.
std::vector<std::string> en_carpeta(const std::string& host) {
  std::vector<std::string> r;
  auto h = win::FindFirstFileExW(host);
  win::WIN32_FIND_DATAW d;
  while (h && h->FindNextFileW(d)) r.push_back(d.cFileName);
  std::sort(r.begin(), r.end());
  return r;
}

mode_t permisos(const std::string& host) {
  struct stat st {};
  EXPECT_EQ(::stat(host.c_str(), &st), 0) << host;
  return st.st_mode & 07777;
}

// The id of a process that has ended (and been reaped).
std::uint32_t pid_terminado() {
  pid_t p = ::fork();
  if (p == 0) ::_exit(0);
  ::waitpid(p, nullptr, 0);
  return static_cast<std::uint32_t>(p);
}

TEST(EscrituraAtomica, EscribeReemplazaYNoDejaTemporal) {
  prueba::UnidadDePrueba t;
  ::mkdir(t.h("datos").c_str(), 0777);
  ASSERT_EQ(write_file_atomically(t.w("DATOS"), "resumen.json", "{\"a\":1}"), win::kErrorSuccess);
  ASSERT_EQ(write_file_atomically(t.w("datos\\"), "resumen.json", "{}"), win::kErrorSuccess);
  EXPECT_EQ(t.leer("datos/resumen.json"), "{}");
  EXPECT_EQ(en_carpeta(t.w("datos")), std::vector<std::string>{"resumen.json"});
}

TEST(EscrituraAtomica, LosArchivosDeDatosSonSoloDelDuenioYLosDelUsuarioDeSuCarpeta) {
  prueba::UnidadDePrueba t;
  const mode_t antes = ::umask(022);
  ASSERT_EQ(win::create_directory_all(t.w("datos\\ultimo"), win::Seguridad::solo_propietario), win::kErrorSuccess);
  ASSERT_EQ(write_file_atomically(t.w("datos\\ultimo"), "arbol.bin", "x"), win::kErrorSuccess);
  ASSERT_EQ(write_file_atomically(t.w(""), "informe.csv", "a;b", win::Seguridad::heredada), win::kErrorSuccess);
  // a data folder an earlier version made for everyone is closed again
  ::mkdir(t.h("viejo").c_str(), 0755);
  ASSERT_EQ(win::create_directory_all(t.w("viejo"), win::Seguridad::solo_propietario), win::kErrorSuccess);
  ::umask(antes);
  EXPECT_EQ(permisos(t.h("datos")), 0700u);
  EXPECT_EQ(permisos(t.h("datos/ultimo")), 0700u);
  EXPECT_EQ(permisos(t.h("datos/ultimo/arbol.bin")), 0600u);
  EXPECT_EQ(permisos(t.h("informe.csv")), 0644u);
  EXPECT_EQ(permisos(t.h("viejo")), 0700u);
}

TEST(TemporalesViejos, ElNombreDiceDeQueProcesoEs) {
  const struct {
    const char* nombre;
    std::optional<std::uint32_t> pid;
  } casos[] = {
      {"ajustes.4242.tmp", 4242},
      {"arbol.bin.4242-0.tmp", 4242},
      {"historial.7-123456789012.tmp", 7},
      {"ajustes.json", std::nullopt},
      {"a.tmp", std::nullopt},
      {".4242.tmp", std::nullopt},
      {"x.4242-.tmp", std::nullopt},
      {"x.-3.tmp", std::nullopt},
      {"x.42a.tmp", std::nullopt},
      {"x.0.tmp", std::nullopt},
      {"x.99999999999.tmp", std::nullopt},
      {"reglas-web.tmp4242", std::nullopt},
      {"x.4242.tmp.json", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(plataforma::temporary_file_owner(c.nombre), c.pid) << c.nombre;
}

TEST(TemporalesViejos, SoloSeQuitanLosDeProcesosQueYaNoCorren) {
  prueba::UnidadDePrueba t;
  const std::string muerto = std::to_string(pid_terminado());
  const std::string vivo = std::to_string(::getppid());
  const std::string yo = std::to_string(::getpid());
  for (const std::string& n : std::vector<std::string>{"ajustes." + muerto + ".tmp", "arbol.bin." + muerto + "-3.tmp",
                                                       "ajustes." + vivo + ".tmp", "resumen.json." + yo + "-0.tmp",
                                                       "notas.tmp", "ajustes.json"})
    t.escribir(n, "x");
  ::mkdir(t.h("sub").c_str(), 0700);
  t.escribir("sub/ajustes." + muerto + ".tmp", "x");
  EXPECT_EQ(plataforma::remove_stale_temporaries(t.w("")), 2u);
  EXPECT_EQ(en_carpeta(t.w("")), (std::vector<std::string>{"ajustes." + vivo + ".tmp", "ajustes.json", "notas.tmp",
                                                           "resumen.json." + yo + "-0.tmp", "sub"}));
  EXPECT_TRUE(win::path_exists(t.w("sub\\ajustes." + muerto + ".tmp")));  // one folder only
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
    // the temporary file goes too: a full disk is not kept full by it
    EXPECT_EQ(en_carpeta(t.raiz()), std::vector<std::string>{"historial.json"}) << static_cast<int>(c.op);
  }
}

// A real full file system (root only: it mounts a 1 MiB tmpfs).
TEST(EscrituraAtomica, EnUnDiscoLlenoNoQuedaNadaNuestro) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  prueba::UnidadDePrueba t;
  ::mkdir(t.h("lleno").c_str(), 0700);
  if (::mount("tmpfs", t.h("lleno").c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "mount: " << errno;
  ASSERT_EQ(write_file_atomically(t.w("lleno"), "resumen.json", "viejo"), win::kErrorSuccess);
  const std::string grande(2u << 20, 'x');
  EXPECT_EQ(write_file_atomically(t.w("lleno"), "arbol.bin", grande), win::kErrorDiskFull);
  EXPECT_EQ(en_carpeta(t.w("lleno")), std::vector<std::string>{"resumen.json"});
  // the room is back: the next write fits
  EXPECT_EQ(write_file_atomically(t.w("lleno"), "arbol.bin", std::string(512u << 10, 'y')), win::kErrorSuccess);
  ::umount(t.h("lleno").c_str());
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

namespace {

// No rename lands on a device, a fifo or a socket (Windows refuses that
// too), and an output the user named is never swapped for a file: a fifo
// nobody reads makes the write fail and stays a fifo, a block device is
// neither written nor replaced.
TEST(EscrituraAtomica, NadaReemplazaUnDispositivoNiUnaTuberia) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(::mkfifo(t.h("tubo").c_str(), 0600), 0);
  ASSERT_EQ(::mknod(t.h("bloques").c_str(), S_IFBLK | 0600, ::makedev(240, 0)), 0) << "mknod needs root";
  for (const char* nombre : {"tubo", "bloques"}) {
    EXPECT_EQ(write_file_atomically(t.w(""), nombre, "x"), win::kErrorAccessDenied) << nombre;
    EXPECT_NE(plataforma::write_named_output(t.w(nombre), "x"), win::kErrorSuccess) << nombre;
    struct stat st {};
    ASSERT_EQ(::lstat(t.h(nombre).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode) || S_ISBLK(st.st_mode)) << nombre;
  }
  EXPECT_EQ(en_carpeta(t.w("")), (std::vector<std::string>{"bloques", "tubo"}));
  // A missing name and a file: written through the temporary as any data file.
  ASSERT_EQ(plataforma::write_named_output(t.w("nuevo.json"), "{}"), win::kErrorSuccess);
  ASSERT_EQ(plataforma::write_named_output(t.w("nuevo.json"), "[]"), win::kErrorSuccess);
  EXPECT_EQ(t.leer("nuevo.json"), "[]");
}

}  // namespace
