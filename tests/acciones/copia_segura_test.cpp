// The never-overwriting move, on one volume (ext4 of /tmp) and across two
// (a tmpfs folder of /dev/shm mapped as a second drive).
#include "acciones/copia_segura.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "comun/orden.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "comun/barrido.h"

namespace {

namespace fs = win::pruebas;

// Bytes this process has read through read(2) and friends (/proc/self/io).
std::uint64_t bytes_read_by_process() {
  std::ifstream f("/proc/self/io");
  std::string clave;
  std::uint64_t v = 0;
  while (f >> clave >> v)
    if (clave == "rchar:") return v;
  return 0;
}

struct Host {
  static bool exists(const std::string& h) {
    struct stat st;
    return ::lstat(h.c_str(), &st) == 0;
  }
  static std::string read(const std::string& h) {
    std::ifstream f(h, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static std::set<std::string> names(const std::string& carpeta) {
    std::set<std::string> r;
    if (auto h = win::find_first_host(carpeta)) {
      win::WIN32_FIND_DATAW d;
      while (h->FindNextFileW(d)) r.insert(d.cFileName);
    }
    return r;
  }
};

// A second drive, U:, on tmpfs.
class DosUnidades : public ::testing::Test {
 protected:
  DosUnidades() : otra_(crear_otra()), u('T', ", \"U\": {\"carpeta\": \"" + otra_ + "\"}") {}
  ~DosUnidades() override {
    win::pruebas::limpiar_fallos();
    std::string orden = "rm -rf '" + otra_ + "'";
    if (std::system(orden.c_str()) != 0) ADD_FAILURE() << "could not remove " << otra_;
  }
  static std::string crear_otra() {
    char plantilla[] = "/dev/shm/quorvane-prueba-XXXXXX";
    char* d = ::mkdtemp(plantilla);
    return d ? d : "/dev/shm";
  }
  std::string uw(const std::string& resto) const { return "U:\\" + resto; }
  std::string uh(const std::string& resto) const { return otra_ + "/" + resto; }

  std::string otra_;
  prueba::UnidadDePrueba u;
  const std::string datos_ = std::string(3 << 20, 'q') + "fin";
};

TEST_F(DosUnidades, OneVolumeMovesByLinkWithoutReadingAndDropsReadOnly) {
  u.escribir("a.bin", datos_);
  ASSERT_EQ(::chmod(u.h("a.bin").c_str(), 0444), 0);
  struct stat antes;
  ASSERT_EQ(::stat(u.h("a.bin").c_str(), &antes), 0);
  const auto leidos = bytes_read_by_process();
  auto r = acciones::copy_file_safely(u.w("a.bin"), u.w("nueva\\sub\\b.bin"));
  const auto despues_leidos = bytes_read_by_process();
  ASSERT_FALSE(r) << r->texto;
  EXPECT_LT(despues_leidos - leidos, 64u * 1024) << "data was read";
  EXPECT_FALSE(Host::exists(u.h("a.bin")));
  struct stat st;
  ASSERT_EQ(::stat(u.h("nueva/sub/b.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, antes.st_ino);  // the same file, no copy
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(Host::names(u.h("nueva/sub")), std::set<std::string>{"b.bin"});
}

TEST_F(DosUnidades, AnExistingTargetIsRefusedUnchanged) {
  u.escribir("a.bin", "origen");
  u.escribir("ocupado", "del usuario");
  ASSERT_EQ(::symlink(u.h("no_esta").c_str(), u.h("roto").c_str()), 0);
  for (const std::string& destino : {u.w("ocupado"), u.w("roto")}) {
    auto r = acciones::copy_file_safely(u.w("a.bin"), destino);
    ASSERT_TRUE(r) << destino;
    EXPECT_EQ(r->texto, "ya existe un archivo con ese nombre");
    EXPECT_TRUE(r->destino_ocupado);
  }
  EXPECT_EQ(u.leer("a.bin"), "origen");
  EXPECT_EQ(u.leer("ocupado"), "del usuario");
  char objetivo[256] = {};
  ASSERT_GT(::readlink(u.h("roto").c_str(), objetivo, sizeof objetivo - 1), 0);
  EXPECT_EQ(std::string(objetivo), u.h("no_esta"));
}

TEST_F(DosUnidades, AcrossVolumesALeftoverGoesAndOnlyTheTargetStays) {
  u.escribir("a.bin", datos_);
  struct timespec tiempos[2] = {{1600000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, u.h("a.bin").c_str(), tiempos, 0), 0);
  ASSERT_EQ(::mkdir(uh("d").c_str(), 0755), 0);
  std::ofstream(uh("d/b.bin.quorvane-parte")) << "de un intento anterior";
  std::uint64_t ultimo = 0, llamadas = 0;
  auto r = acciones::copy_file_safely(u.w("a.bin"), uw("d\\b.bin"), [&](std::uint64_t total, std::uint64_t hecho) {
    EXPECT_EQ(total, datos_.size());
    EXPECT_GE(hecho, ultimo);
    ultimo = hecho;
    ++llamadas;
    return win::kProgressContinue;
  });
  ASSERT_FALSE(r) << r->texto;
  EXPECT_EQ(ultimo, datos_.size());
  EXPECT_GE(llamadas, 2u);
  EXPECT_FALSE(Host::exists(u.h("a.bin")));
  EXPECT_EQ(Host::read(uh("d/b.bin")), datos_);
  EXPECT_EQ(Host::names(uh("d")), std::set<std::string>{"b.bin"});
  struct stat st;
  ASSERT_EQ(::stat(uh("d/b.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
}

TEST_F(DosUnidades, AReadOnlySourceAcrossVolumesArrivesReadOnlyAndLeavesNoTemporary) {
  u.escribir("a.bin", "solo lectura");
  ASSERT_EQ(::chmod(u.h("a.bin").c_str(), 0444), 0);
  auto r = acciones::copy_file_safely(u.w("a.bin"), uw("b.bin"));
  ASSERT_FALSE(r) << r->texto;
  EXPECT_FALSE(Host::exists(u.h("a.bin")));
  EXPECT_EQ(Host::names(otra_), std::set<std::string>{"b.bin"});
  auto atributos = win::GetFileAttributesW(uw("b.bin"));
  ASSERT_TRUE(atributos);
  EXPECT_TRUE(*atributos & win::kFileAttributeReadonly);
}

TEST_F(DosUnidades, ASourceThatCannotBeDeletedStaysAndTheCopyGoesAgain) {
  // The last delete of a move is the source's.
  u.escribir("c.bin", datos_);
  fs::limpiar_fallos();
  ASSERT_FALSE(acciones::copy_file_safely(u.w("c.bin"), uw("c.bin")));
  const auto borrados = fs::llamadas(fs::Operacion::borrar);
  ::unlink(uh("c.bin").c_str());
  u.escribir("a.bin", datos_);
  fs::limpiar_fallos();
  fs::fallar_en(fs::Operacion::borrar, borrados, win::kErrorSharingViolation);
  auto r = acciones::copy_file_safely(u.w("a.bin"), uw("b.bin"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->codigo, win::kErrorSharingViolation);
  EXPECT_EQ(Host::read(u.h("a.bin")), datos_);
  EXPECT_TRUE(Host::names(otra_).empty());
}

TEST_F(DosUnidades, ACancelledCopyLeavesTheSourceAndNothingAtTheTarget) {
  u.escribir("a.bin", datos_);
  std::atomic<bool> parar{false};
  auto r = acciones::copy_file_safely(
      u.w("a.bin"), uw("b.bin"),
      [&](std::uint64_t, std::uint64_t) {
        parar = true;
        return win::kProgressContinue;
      },
      &parar);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->codigo, win::kErrorRequestAborted);
  EXPECT_EQ(Host::read(u.h("a.bin")), datos_);
  EXPECT_TRUE(Host::names(otra_).empty());
}

TEST_F(DosUnidades, BadPathsFailAndKeepTheFile) {
  u.escribir("a.bin", "x");
  const std::string con_nul = u.w(std::string("b\0c", 3));
  const std::string larga = u.w(std::string(32767, 'n'));
  for (const auto& destino : {con_nul, larga, std::string("Q:\\sin\\unidad")}) {
    auto r = acciones::copy_file_safely(u.w("a.bin"), destino);
    EXPECT_TRUE(r) << destino.size();
    EXPECT_EQ(u.leer("a.bin"), "x");
  }
  EXPECT_TRUE(acciones::copy_file_safely(u.w("no_esta"), u.w("b")));
  EXPECT_EQ(Host::names(u.h()), std::set<std::string>{"a.bin"});
}

// For every hooked layer call of a move, in turn: that call fails, and the
// file is still exactly once in place, with nothing of ours at the target
// but a temporary the failure itself kept from being deleted.
TEST_F(DosUnidades, FaultSweepOverEveryLayerCall) {
  const fs::Operacion ops[] = {fs::Operacion::abrir,     fs::Operacion::escribir, fs::Operacion::vaciar,
                               fs::Operacion::renombrar, fs::Operacion::enlazar,  fs::Operacion::copiar,
                               fs::Operacion::borrar,    fs::Operacion::leer};
  for (bool otra_unidad : {false, true}) {
    const std::string destino = otra_unidad ? uw("d\\b.bin") : u.w("d\\b.bin");
    const std::string destino_h = otra_unidad ? uh("d/b.bin") : u.h("d/b.bin");
    const std::string carpeta_h = otra_unidad ? uh("d") : u.h("d");
    auto preparar = [&] {
      std::string orden = "rm -rf '" + carpeta_h + "'";
      ASSERT_EQ(std::system(orden.c_str()), 0);
      u.escribir("a.bin", datos_);
    };
    for (auto op : ops) {
      preparar();
      fs::limpiar_fallos();
      ASSERT_FALSE(acciones::copy_file_safely(u.w("a.bin"), destino));
      const auto total = fs::llamadas(op);
      for (const std::uint64_t n : prueba::puntos_de_barrido(1, total + 1)) {
        SCOPED_TRACE(testing::Message() << "other drive " << otra_unidad << ", op " << static_cast<int>(op) << ", call "
                                        << n);
        preparar();
        fs::limpiar_fallos();
        fs::fallar_en(op, n, win::kErrorDiskFull);
        auto r = acciones::copy_file_safely(u.w("a.bin"), destino);
        fs::limpiar_fallos();
        const bool en_origen = Host::exists(u.h("a.bin"));
        const bool en_destino = Host::exists(destino_h);
        if (!r) {
          EXPECT_FALSE(en_origen);
          EXPECT_EQ(Host::read(destino_h), datos_);
          EXPECT_EQ(Host::names(carpeta_h), std::set<std::string>{"b.bin"});
        } else {
          EXPECT_TRUE(en_origen) << r->texto;
          EXPECT_FALSE(en_destino) << r->texto;
          EXPECT_EQ(Host::read(u.h("a.bin")), datos_);
          for (const auto& nombre : Host::names(carpeta_h)) EXPECT_EQ(nombre, "b.bin.quorvane-parte");
          // The next try succeeds and clears the leftover.
          ASSERT_FALSE(acciones::copy_file_safely(u.w("a.bin"), destino));
          EXPECT_EQ(Host::names(carpeta_h), std::set<std::string>{"b.bin"});
        }
      }
    }
  }
}

// A write into the source during its copy to another volume: the copy is
// not that file, so the source stays with the new bytes, nothing of the copy
// stays at the target, and the move says why.
TEST_F(DosUnidades, ASourceWrittenDuringItsCopyStaysAndTheMoveFails) {
  const std::string viejo(8 << 20, 'v');
  u.escribir("a.bin", viejo);
  // An old time, so the write's own time always differs from it.
  struct timespec tiempos[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, u.h("a.bin").c_str(), tiempos, 0), 0);
  int veces = 0;
  const win::ProgresoCopia escribir_a_medias = [&](std::uint64_t total, std::uint64_t hecho) -> win::DWORD {
    if (veces++ == 0) {
      EXPECT_LT(hecho, total);
      const int fd = ::open(u.h("a.bin").c_str(), O_WRONLY);
      EXPECT_EQ(::pwrite(fd, "NUEVO", 5, 0), 5);
      ::close(fd);
    }
    return win::kProgressContinue;
  };
  auto r = acciones::copy_file_safely(u.w("a.bin"), uw("d\\b.bin"), escribir_a_medias);
  ASSERT_GT(veces, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->texto, acciones::kOrigenCambiado);
  EXPECT_FALSE(r->destino_ocupado);
  EXPECT_EQ(Host::read(u.h("a.bin")), "NUEVO" + viejo.substr(5));
  EXPECT_EQ(Host::names(uh("d")), std::set<std::string>{});
  // Left alone, the same move goes through with the new bytes.
  ASSERT_FALSE(acciones::copy_file_safely(u.w("a.bin"), uw("d\\b.bin")));
  EXPECT_EQ(Host::read(uh("d/b.bin")), "NUEVO" + viejo.substr(5));
}

// The flush of the folder that holds the new name is the last flush of a
// move on either volume; when it fails the move fails, and the file stays
// whole at the source with no name of ours at the target.
TEST_F(DosUnidades, AFailedFolderFlushFailsTheMoveAndKeepsTheSource) {
  for (bool otra_unidad : {false, true}) {
    SCOPED_TRACE(otra_unidad);
    const std::string destino = otra_unidad ? uw("d\\b.bin") : u.w("d\\b.bin");
    const std::string carpeta_h = otra_unidad ? uh("d") : u.h("d");
    const auto preparar = [&] {
      ASSERT_EQ(std::system(("rm -rf '" + carpeta_h + "'").c_str()), 0);
      u.escribir("a.bin", datos_);
    };
    preparar();
    fs::limpiar_fallos();
    ASSERT_FALSE(acciones::copy_file_safely(u.w("a.bin"), destino));
    const auto vaciados = fs::llamadas(fs::Operacion::vaciar);
    ASSERT_GE(vaciados, otra_unidad ? 2u : 1u);
    preparar();
    fs::limpiar_fallos();
    fs::fallar_en(fs::Operacion::vaciar, vaciados, win::kErrorWriteFault);
    auto r = acciones::copy_file_safely(u.w("a.bin"), destino);
    fs::limpiar_fallos();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->codigo, win::kErrorWriteFault);
    EXPECT_EQ(Host::read(u.h("a.bin")), datos_);
    EXPECT_EQ(Host::names(carpeta_h), std::set<std::string>{});
  }
}

// The copy half alone: the source only read (same inode, one name, same
// bytes by b3sum), the copy a file of its own.
TEST_F(DosUnidades, CopyIntoPlaceLeavesTheSourceAloneOnEitherVolume) {
  for (bool otra_unidad : {false, true}) {
    SCOPED_TRACE(otra_unidad);
    const std::string carpeta = otra_unidad ? uw("d") : u.w("d");
    const std::string carpeta_h = otra_unidad ? uh("d") : u.h("d");
    std::system(("rm -rf '" + carpeta_h + "'").c_str());
    u.escribir("a.bin", datos_);
    ASSERT_EQ(::chmod(u.h("a.bin").c_str(), 0444), 0);
    const std::string b3 = "b3sum --no-names '" + u.h("a.bin") + "'";
    const std::string antes = externo::salida(b3);
    struct stat s0, s1, c;
    ASSERT_EQ(::stat(u.h("a.bin").c_str(), &s0), 0);
    win::Visto v;
    v.clase = win::Clase::archivo;
    auto o = win::open_item_beneath("", u.w("a.bin"), v);
    ASSERT_TRUE(o);
    auto d = win::open_folder_beneath(carpeta, true);
    ASSERT_TRUE(d);
    std::ofstream(carpeta_h + "/b.bin.quorvane-parte") << "de un intento anterior";
    auto r = acciones::copy_file_into_place(*o, *d, "b.bin");
    ASSERT_FALSE(r) << r->texto;
    ASSERT_EQ(::stat(u.h("a.bin").c_str(), &s1), 0);
    EXPECT_EQ(externo::salida(b3), antes);
    EXPECT_EQ(s1.st_ino, s0.st_ino);
    EXPECT_EQ(s1.st_nlink, 1u);  // never a second name of the source
    EXPECT_EQ(s1.st_mode & 0777, 0444u);
    EXPECT_EQ(externo::salida("cmp '" + u.h("a.bin") + "' '" + carpeta_h + "/b.bin' && echo igual"), "igual");
    ASSERT_EQ(::stat((carpeta_h + "/b.bin").c_str(), &c), 0);
    EXPECT_NE(c.st_ino, s0.st_ino);
    EXPECT_EQ(c.st_mode & 0777, 0444u);  // the read-only mark kept
    EXPECT_EQ(Host::names(carpeta_h), std::set<std::string>{"b.bin"});
    // A second time: the name is taken, nothing replaced.
    auto otra = acciones::copy_file_into_place(*o, *d, "b.bin");
    ASSERT_TRUE(otra);
    EXPECT_TRUE(otra->destino_ocupado);
    ::chmod(u.h("a.bin").c_str(), 0644);
    ::unlink(u.h("a.bin").c_str());
  }
}

// What sits at the temporary name and cannot be cleared as a plain file is
// never copied through; a link there keeps pointing where it did, unchanged.
TEST_F(DosUnidades, CopyIntoPlaceNeverCopiesThroughANameItCouldNotClear) {
  u.escribir("a.bin", datos_);
  u.escribir("fuera.txt", "ajeno");
  ASSERT_EQ(::mkdir(uh("d").c_str(), 0755), 0);
  win::Visto v;
  v.clase = win::Clase::archivo;
  auto o = win::open_item_beneath("", u.w("a.bin"), v);
  ASSERT_TRUE(o);
  auto d = win::open_folder_beneath(uw("d"), false);
  ASSERT_TRUE(d);
  ASSERT_EQ(::symlink(u.h("fuera.txt").c_str(), uh("d/b.bin.quorvane-parte").c_str()), 0);
  EXPECT_TRUE(acciones::copy_file_into_place(*o, *d, "b.bin"));
  EXPECT_EQ(Host::read(u.h("fuera.txt")), "ajeno");
  EXPECT_FALSE(Host::exists(uh("d/b.bin")));
  ::unlink(uh("d/b.bin.quorvane-parte").c_str());
  ASSERT_EQ(::mkdir(uh("d/b.bin.quorvane-parte").c_str(), 0755), 0);
  EXPECT_TRUE(acciones::copy_file_into_place(*o, *d, "b.bin"));
  EXPECT_FALSE(Host::exists(uh("d/b.bin")));
  ::rmdir(uh("d/b.bin.quorvane-parte").c_str());
  // A leftover that will not go: nothing copied.
  std::ofstream(uh("d/b.bin.quorvane-parte")) << "resto";
  fs::limpiar_fallos();
  fs::fallar_en(fs::Operacion::borrar, 1, win::kErrorAccessDenied);
  EXPECT_TRUE(acciones::copy_file_into_place(*o, *d, "b.bin"));
  EXPECT_EQ(fs::llamadas(fs::Operacion::copiar), 0u);
  EXPECT_EQ(Host::read(uh("d/b.bin.quorvane-parte")), "resto");
  EXPECT_FALSE(Host::exists(uh("d/b.bin")));
}

// A file system without a no-replace rename: a second name instead, which
// never replaces either.
TEST_F(DosUnidades, CopyIntoPlaceFallsBackToALinkThatNeverReplaces) {
  u.escribir("a.bin", datos_);
  win::Visto v;
  v.clase = win::Clase::archivo;
  auto o = win::open_item_beneath("", u.w("a.bin"), v);
  ASSERT_TRUE(o);
  auto d = win::open_folder_beneath(uw("d"), true);
  ASSERT_TRUE(d);
  fs::limpiar_fallos();
  fs::fallar_en(fs::Operacion::renombrar, 1, win::kErrorInvalidParameter);
  ASSERT_FALSE(acciones::copy_file_into_place(*o, *d, "b.bin"));
  EXPECT_EQ(fs::llamadas(fs::Operacion::enlazar), 1u);
  EXPECT_EQ(Host::read(uh("d/b.bin")), datos_);
  EXPECT_EQ(Host::names(uh("d")), std::set<std::string>{"b.bin"});
  // The fallback refuses a taken name too.
  u.escribir("c.bin", "otro");
  auto c = win::open_item_beneath("", u.w("c.bin"), v);
  ASSERT_TRUE(c);
  fs::limpiar_fallos();
  fs::fallar_en(fs::Operacion::renombrar, 1, win::kErrorInvalidParameter);
  fs::antes_de(fs::Operacion::enlazar, [&] { std::ofstream(uh("d/e.bin")) << "llegó antes"; });
  ASSERT_TRUE(acciones::copy_file_into_place(*c, *d, "e.bin"));
  EXPECT_EQ(Host::read(uh("d/e.bin")), "llegó antes");
  EXPECT_FALSE(Host::exists(uh("d/e.bin.quorvane-parte")));
}

// Run by CopiaSeguraMuerte.KilledAtEveryCall in a child process.
TEST(CopiaSeguraMuerte, Hijo) {
  auto origen = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_ORIGEN");
  auto destino = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_DESTINO");
  auto matar = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_MATAR");
  if (!origen || !destino || !matar) GTEST_SKIP() << "only as a child of KilledAtEveryCall";
  fs::limpiar_fallos();
  fs::matar_en(std::stoull(*matar));
  acciones::copy_file_safely(*origen, *destino);
}

TEST_F(DosUnidades, KilledAtEveryCallOfACopyAcrossVolumes) {
  auto exe = win::executable_path();
  ASSERT_TRUE(exe);
  fs::limpiar_fallos();
  u.escribir("a.bin", datos_);
  ASSERT_FALSE(acciones::copy_file_safely(u.w("a.bin"), uw("b.bin")));
  const auto total = fs::llamadas_todas();
  ASSERT_GT(total, 5u);
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, total)) {
    SCOPED_TRACE(testing::Message() << "killed at call " << n << " of " << total);
    ::unlink(uh("b.bin").c_str());
    u.escribir("a.bin", datos_);
    win::InicioProceso inicio;
    inicio.programa = *exe;
    inicio.argumentos = {"--gtest_filter=CopiaSeguraMuerte.Hijo"};
    inicio.salida = win::Manejador::nulo;
    inicio.entorno = {{"QUORVANE_UNIDADES", win::GetEnvironmentVariableW("QUORVANE_UNIDADES").value_or("")},
                      {"QUORVANE_PRUEBA_ORIGEN", u.w("a.bin")},
                      {"QUORVANE_PRUEBA_DESTINO", uw("b.bin")},
                      {"QUORVANE_PRUEBA_MATAR", std::to_string(n)}};
    auto p = win::Proceso::CreateProcessW(inicio);
    ASSERT_TRUE(p);
    p->WaitForSingleObject();
    const bool en_origen = Host::exists(u.h("a.bin"));
    const bool en_destino = Host::exists(uh("b.bin"));
    // Whole somewhere: at the source, or (killed after placing it) at the target.
    ASSERT_TRUE(en_origen || en_destino);
    if (en_origen) {
      EXPECT_EQ(Host::read(u.h("a.bin")), datos_);
    }
    if (en_destino) {
      EXPECT_EQ(Host::read(uh("b.bin")), datos_);
    }
    if (!en_destino) {
      auto r = acciones::copy_file_safely(u.w("a.bin"), uw("b.bin"));
      ASSERT_FALSE(r) << r->texto;
      EXPECT_EQ(Host::names(otra_), std::set<std::string>{"b.bin"});
    } else {
      EXPECT_EQ(Host::names(otra_), std::set<std::string>{"b.bin"});
    }
  }
}

}  // namespace
