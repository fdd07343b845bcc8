// The folder move engine on a generated tree, from ext4 (/tmp, drive T:) to
// a second file system (tmpfs of /dev/shm, drive U:), checked by rsync, find,
// readlink, cmp and diff.
#include "mudanza/motor.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "mudanza/ayuda.h"

#include "mudanza/guardas.h"
#include "mudanza/notas.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

using ayuda::exists;
using ayuda::q;
using ayuda::shell;

namespace fs = win::pruebas;
using mudanza::MoveOutcome;
using mudanza::MoveRequest;

class Motor : public ::testing::Test {
 protected:
  Motor() : otra_(ayuda::other_file_system_folder()), u('T', ", \"U\": {\"carpeta\": \"" + otra_ + "\"}") {
    win::set_free_space_for_test([](const std::string&) {
      win::EspacioDisco e;
      e.libre_para_usuario = 1ULL << 50;
      return std::optional<win::EspacioDisco>(e);
    });
  }
  ~Motor() override {
    fs::limpiar_fallos();
    fs::al_leer({});
    fs::registrar_lecturas(false);
    win::set_free_space_for_test({});
    shell("chmod -R u+w " + q(otra_) + " " + q(u.h()) + " 2>/dev/null; rm -rf " + q(otra_));
  }
  std::string uw(const std::string& r) const { return "U:\\" + r; }
  std::string uh(const std::string& r) const { return otra_ + "/" + r; }

  void file(const std::string& rel, std::size_t tam, long mtime) {
    std::string datos(tam, '\0');
    for (std::size_t i = 0; i < tam; ++i) datos[i] = static_cast<char>((i * 131 + rel.size()) & 0xFF);
    u.escribir("src/" + rel, datos);
    timeval t[2] = {{mtime, 0}, {mtime, 250000}};
    ::utimes(u.h("src/" + rel).c_str(), t);
  }
  // Blanks and non-ASCII names, 0 B to `grande`, a read-only file, an empty
  // folder, an inner junction and an outer one (with a sentinel behind it).
  void make_tree(std::size_t grande = 2 << 20) {
    for (const char* d : {"src", "src/sub", "src/sub/ñandú", "src/vacío", "src/otra carpeta", "fuera"})
      ::mkdir(u.h(d).c_str(), 0777);
    file("cero.bin", 0, 1000000000);
    file("uno con espacios.txt", 1, 1100000000);
    file("sub/año nuevo.txt", 65536, 1200000000);
    file("sub/ñandú/ü ö.bin", 1 << 20, 1300000000);
    ::chmod(u.h("src/sub/ñandú/ü ö.bin").c_str(), 0444);
    file("otra carpeta/grande.bin", grande, 1400000000);
    file("sub/z.txt", 7, 1500000000);
    u.escribir("fuera/centinela.txt", "no me borres");
    ASSERT_FALSE(mudanza::make_junction(u.w("src\\enlace interno"), u.w("src\\sub\\ñandú")));
    ASSERT_FALSE(mudanza::make_junction(u.w("src\\enlace externo"), u.w("fuera")));
  }
  static constexpr std::uint64_t kArchivos = 6;

  MoveRequest request(bool mover) const {
    MoveRequest p;
    p.origen = u.w("src");
    p.destino = uw("dst");
    p.disco = "U:\\";
    p.mover = mover;
    return p;
  }
  std::variant<MoveOutcome, std::string> run(const MoveRequest& p) {
    fases_.clear();
    return mudanza::move_folder_tree(p, parar_, pausa_, {}, [&](lib::MoveDetail d) { fases_.push_back(d); });
  }
  MoveOutcome outcome(const MoveRequest& p) {
    auto r = run(p);
    if (auto* texto = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << "refused: " << *texto;
      return {};
    }
    return std::get<MoveOutcome>(r);
  }

  // The independent checks: rsync by content (links left out), find's
  // sizes and times, and no leftovers.
  void expect_same_tree(const std::string& a, const std::string& b) {
    // --no-links names each link it passes over; nothing else may appear.
    EXPECT_EQ(shell("rsync -nai --checksum --no-links -O " + q(a + "/") + " " + q(b + "/") +
                    " | grep -v '^skipping non-regular file'"),
              "");
    const auto listing = [](const std::string& d) {
      return shell("cd " + q(d) + " && find . -type f -printf '%P %s %T@\\n' | sort");
    };
    EXPECT_EQ(listing(a), listing(b));
    EXPECT_EQ(shell("find " + q(b) + " -name '*.quorvane-parte' -o -name 'Quorvane - copia a medias.txt'"), "");
  }

  std::string otra_;
  prueba::UnidadDePrueba u;
  std::atomic<bool> parar_{false}, pausa_{false};
  std::vector<lib::MoveDetail> fases_;
};

TEST_F(Motor, CopyToAnotherFileSystemIsWholeWithItsJunctions) {
  make_tree(64 << 20);
  const MoveOutcome r = outcome(request(false));
  EXPECT_TRUE(r.fallidos.empty());
  EXPECT_FALSE(r.cancelado || r.pausado);
  EXPECT_EQ(r.archivos, kArchivos);
  EXPECT_EQ(r.bytes, 0u + 1 + 65536 + (1 << 20) + (64 << 20) + 7);
  EXPECT_EQ(r.destino, uw("dst"));
  expect_same_tree(u.h("src"), uh("dst"));
  EXPECT_TRUE(exists(uh("dst/vacío")));
  EXPECT_EQ(shell("readlink " + q(uh("dst/enlace interno"))), uh("dst/sub/ñandú") + "/\n");
  EXPECT_EQ(shell("readlink " + q(uh("dst/enlace externo"))), u.h("fuera") + "/\n");
  EXPECT_EQ(shell("stat -c %a " + q(uh("dst/sub/ñandú/ü ö.bin"))), "444\n");
  ASSERT_EQ(fases_.size(), 2u);
  EXPECT_EQ(fases_[0].fase, "contando");
  EXPECT_EQ(fases_[1].fase, "copiando");
  EXPECT_EQ(fases_[1].origen, u.w("src"));
  EXPECT_TRUE(exists(u.h("src/cero.bin")));
}

// Relative links judged by the place they name once ".." is applied: one
// that leaves the source keeps its target, one that comes back in is
// rebased, and no folder is made outside the copied tree.
TEST_F(Motor, RelativeLinksAreJudgedByThePlaceTheyName) {
  make_tree();
  struct Caso {
    const char* lugar;
    const char* texto;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"src/sub/sale", "../../fuera", u.h("fuera")},
      {"src/sub/sale y vuelve", "../../src/otra carpeta", uh("dst/otra carpeta")},
      {"src/sub/dentro", "ñandú/../../vacío", uh("dst/vacío")},
  };
  for (const auto& c : casos) ASSERT_EQ(::symlink(c.texto, u.h(c.lugar).c_str()), 0) << c.lugar;
  const MoveOutcome r = outcome(request(false));
  EXPECT_TRUE(r.fallidos.empty());
  for (const auto& c : casos) {
    const std::string en = uh("dst/" + std::string(c.lugar).substr(4));
    EXPECT_EQ(shell("readlink -m " + q(en)), shell("readlink -m " + q(c.esperado))) << c.lugar;
  }
  // Nothing beside the copy on the destination drive.
  EXPECT_EQ(shell("ls -A " + q(otra_)), "dst\n");
  EXPECT_EQ(u.leer("fuera/centinela.txt"), "no me borres");
}

TEST_F(Motor, MoveLeavesNoSourceAndKeepsTheRootWhenAsked) {
  make_tree();
  shell("cp -a " + q(u.h("src")) + " " + q(u.h("antes")));
  auto p = request(true);
  p.conservar_raiz = true;
  const MoveOutcome r = outcome(p);
  EXPECT_TRUE(r.fallidos.empty());
  EXPECT_TRUE(r.sin_borrar.empty());
  EXPECT_EQ(r.archivos, kArchivos);
  expect_same_tree(u.h("antes"), uh("dst"));
  EXPECT_EQ(shell("ls -A " + q(u.h("src"))), "");
  EXPECT_EQ(u.leer("fuera/centinela.txt"), "no me borres");
  EXPECT_EQ(fases_.back().fase, "borrando");
  // Without conservar_raiz the root goes too.
  shell("rm -rf " + q(uh("dst")) + " && cp -a " + q(u.h("antes/.")) + " " + q(u.h("src")));
  p.conservar_raiz = false;
  EXPECT_TRUE(outcome(p).fallidos.empty());
  EXPECT_FALSE(exists(u.h("src")));
  EXPECT_EQ(u.leer("fuera/centinela.txt"), "no me borres");
}

TEST_F(Motor, PauseAtTheThirdFileThenResumeReadsOnlyTheRest) {
  make_tree();
  int leidos = 0;
  fs::registrar_lecturas(true);
  fs::al_leer([&](const fs::Lectura&) {
    if (++leidos == 3) {
      pausa_.store(true);
      parar_.store(true, std::memory_order_release);
    }
  });
  const MoveOutcome r = outcome(request(true));
  const auto primeras = fs::lecturas();
  fs::registrar_lecturas(false);
  EXPECT_TRUE(r.cancelado && r.pausado);
  EXPECT_EQ(r.archivos, 3u);
  EXPECT_TRUE(mudanza::is_partial_copy_of(uw("dst"), u.w("src")));
  ASSERT_EQ(primeras.size(), 3u);
  EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f | wc -l"), "6\n");  // nothing deleted

  fs::al_leer({});
  parar_ = false;
  pausa_ = false;
  auto p = request(true);
  p.retomar = mudanza::is_partial_copy_of(uw("dst"), u.w("src"));
  fs::registrar_lecturas(true);
  const MoveOutcome s = outcome(p);
  EXPECT_TRUE(s.fallidos.empty());
  EXPECT_EQ(s.archivos, kArchivos);
  ASSERT_GE(fases_.size(), 2u);
  EXPECT_EQ(fases_[1].archivos_retomados, 3u);
  std::uint64_t retomados = 0;
  for (const auto& l : primeras) retomados += l.pedidos;
  EXPECT_EQ(fases_[1].bytes_retomados, retomados);
  const auto segundas = fs::lecturas();
  EXPECT_EQ(segundas.size(), kArchivos - 3);
  for (const auto& l : segundas)
    for (const auto& a : primeras) EXPECT_NE(l.ruta_host, a.ruta_host);
  EXPECT_FALSE(exists(u.h("src")));
  EXPECT_FALSE(exists(uh("dst/Quorvane - copia a medias.txt")));
}

TEST_F(Motor, CancelRemovesWhatThisRunMadeAndNeverEntersAJunction) {
  make_tree();
  // Stopped during the last file: the junctions are made, then undone.
  int leidos = 0;
  fs::registrar_lecturas(true);
  fs::al_leer([&](const fs::Lectura&) {
    if (++leidos == static_cast<int>(kArchivos)) parar_.store(true, std::memory_order_release);
  });
  MoveOutcome r = outcome(request(true));
  EXPECT_TRUE(r.cancelado);
  EXPECT_FALSE(r.pausado);
  EXPECT_EQ(r.archivos, 0u);
  EXPECT_FALSE(exists(uh("dst")));
  EXPECT_EQ(u.leer("fuera/centinela.txt"), "no me borres");
  EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f | wc -l"), "6\n");

  // A destination that had content keeps it, and the run's new empty folders.
  ::mkdir(uh("dst").c_str(), 0777);
  std::ofstream(uh("dst/ajeno.txt")) << "de otro";
  leidos = 0;
  parar_ = false;
  r = outcome(request(true));
  EXPECT_TRUE(r.cancelado);
  EXPECT_EQ(shell("cd " + q(uh("dst")) + " && find . -type f -o -type l | sort"), "./ajeno.txt\n");
  EXPECT_TRUE(exists(uh("dst/sub/ñandú")));
  EXPECT_EQ(u.leer("fuera/centinela.txt"), "no me borres");
}

TEST_F(Motor, NestedPairsAreRefusedAndNothingIsMade) {
  make_tree();
  const std::string anidadas = "El destino queda dentro de lo que se mueve (o al revés): no se hizo nada.";
  const std::pair<std::string, std::string> pares[] = {
      {u.w("src"), u.w("src")},
      {u.w("src"), u.w("SRC\\")},
      {u.w("src"), u.w("src\\sub\\nuevo\\más")},
      {u.w("src\\sub"), u.w("src")},
      {u.w("src"), "\\\\?\\" + u.w("src\\x")},
  };
  for (const auto& [origen, destino] : pares) {
    auto p = request(true);
    p.origen = origen;
    p.destino = destino;
    auto r = run(p);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << origen << " -> " << destino;
    EXPECT_EQ(std::get<std::string>(r), anidadas);
  }
  EXPECT_FALSE(exists(u.h("src/sub/nuevo")));
  EXPECT_FALSE(exists(u.h("src/x")));
  EXPECT_TRUE(fases_.empty());
}

TEST_F(Motor, SpaceFiguresAndOtherRefusals) {
  ::mkdir(u.h("src").c_str(), 0777);
  u.escribir("src/hueco.bin", "");
  ASSERT_EQ(::truncate(u.h("src/hueco.bin").c_str(), 1073741824LL), 0);  // sparse: 1 GiB listed
  std::uint64_t libre = 1073741824ULL + 268435455ULL;
  win::set_free_space_for_test([&](const std::string&) {
    win::EspacioDisco e;
    e.libre_para_usuario = libre;
    return std::optional<win::EspacioDisco>(e);
  });
  auto r = run(request(false));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "No entra: hacen falta 2 GB y el disco U:\\ tiene 1 GB libres.");
  EXPECT_FALSE(exists(uh("dst")));
  // One byte more is enough; stopped before the first file, the fresh
  // destination goes again.
  libre += 1;
  parar_ = true;
  r = run(request(false));
  ASSERT_TRUE(std::holds_alternative<MoveOutcome>(r));
  EXPECT_TRUE(std::get<MoveOutcome>(r).cancelado);
  EXPECT_FALSE(exists(uh("dst")));
  parar_ = false;
  // A destination behind a link cannot be looked into: refused, not taken for empty.
  ::mkdir(uh("real").c_str(), 0777);
  ASSERT_EQ(::symlink(uh("real").c_str(), uh("dst").c_str()), 0);
  r = run(request(false));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_TRUE(std::get<std::string>(r).starts_with("No se pudo leer " + uw("dst") + ": "));
  EXPECT_EQ(shell("ls -A " + q(uh("real"))), "");
  // A missing source is an outcome naming it.
  auto p = request(false);
  p.origen = u.w("no existe");
  r = run(p);
  ASSERT_TRUE(std::holds_alternative<MoveOutcome>(r));
  EXPECT_EQ(std::get<MoveOutcome>(r).fallidos, std::vector<std::string>{u.w("no existe")});
  EXPECT_EQ(std::get<MoveOutcome>(r).archivos, 0u);
}

// Run by Motor.AnUnreadableSubfolderCopiesNothing as an unprivileged child
// (root reads every folder): one line per failure, then the files copied.
TEST(MotorHijo, Ilegible) {
  auto origen = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_ILEGIBLE");
  if (!origen) GTEST_SKIP() << "only as a child of the unreadable-folder tests";
  mudanza::MoveRequest p;
  p.origen = *origen;
  p.destino = "U:\\dst";
  p.disco = "U:\\";
  p.mover = !win::GetEnvironmentVariableW("QUORVANE_PRUEBA_COPIAR");
  std::atomic<bool> parar{false}, pausa{false};
  auto r = mudanza::move_folder_tree(p, parar, pausa, {}, {});
  if (auto* rechazo = std::get_if<std::string>(&r)) {
    std::printf("RECHAZO %s\n", rechazo->c_str());
    return;
  }
  const auto& o = std::get<MoveOutcome>(r);
  for (const auto& f : o.fallidos) std::printf("FALLIDO %s\n", f.c_str());
  std::printf("ARCHIVOS %llu\n", static_cast<unsigned long long>(o.archivos));
}

class MotorIlegible : public Motor {
 protected:
  // The engine run by the child above, as nobody when the test is root (who
  // would read anything); nullopt when nobody cannot reach the test program.
  std::optional<std::string> run_as_nobody(const std::string& mas = "") {
    for (const std::string& d : {u.h(), u.h("src"), otra_}) ::chmod(d.c_str(), 0777);
    char exe[4096] = {};
    EXPECT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string como = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string salida =
        shell(como + "env QUORVANE_UNIDADES=" + q(win::GetEnvironmentVariableW("QUORVANE_UNIDADES").value_or("")) +
              " QUORVANE_PRUEBA_ILEGIBLE=" + q(u.w("src")) + " " + mas + " ASAN_OPTIONS=detect_leaks=0 " + q(exe) +
              " --gtest_filter=MotorHijo.Ilegible 2>&1");
    // A checkout under a folder only its owner may enter keeps nobody from the test program.
    if (!como.empty() && salida.find("[ RUN") == std::string::npos &&
        salida.find("Permission denied") != std::string::npos)
      return std::nullopt;
    EXPECT_NE(salida.find("[  PASSED  ] 1 test"), std::string::npos) << salida;
    return salida;
  }
};

TEST_F(MotorIlegible, AnUnreadableSubfolderCopiesNothing) {
  make_tree();
  ASSERT_EQ(::chmod(u.h("src/sub/ñandú").c_str(), 0), 0);
  const auto salida = run_as_nobody();
  ::chmod(u.h("src/sub/ñandú").c_str(), 0755);
  if (!salida) GTEST_SKIP() << "nobody cannot reach the test program";
  EXPECT_NE(salida->find("FALLIDO " + u.w("src\\sub\\ñandú") + "\n"), std::string::npos) << *salida;
  EXPECT_EQ(salida->find("FALLIDO "), salida->rfind("FALLIDO ")) << *salida;  // that folder alone
  EXPECT_NE(salida->find("ARCHIVOS 0\n"), std::string::npos) << *salida;
  EXPECT_FALSE(exists(uh("dst")));
  EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f | wc -l"), std::to_string(kArchivos) + "\n");
}

// A destination that is there but cannot be listed is never taken for an
// empty one (a cancel would remove it whole): the run is refused untouched.
TEST_F(MotorIlegible, AnExistingDestinationThatCannotBeListedIsRefused) {
  make_tree();
  ASSERT_EQ(::mkdir(uh("dst").c_str(), 0777), 0);
  std::ofstream(uh("dst/ajeno.txt")) << "de otro";
  ASSERT_EQ(::chmod(uh("dst").c_str(), 0333), 0);  // enter and write, not list
  const auto salida = run_as_nobody("QUORVANE_PRUEBA_COPIAR=1");
  ::chmod(uh("dst").c_str(), 0777);
  if (!salida) GTEST_SKIP() << "nobody cannot reach the test program";
  EXPECT_NE(salida->find("RECHAZO No se pudo leer U:\\dst: "), std::string::npos) << *salida;
  EXPECT_EQ(shell("cd " + q(uh("dst")) + " && find . | sort"), ".\n./ajeno.txt\n");
  EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f | wc -l"), std::to_string(kArchivos) + "\n");
}

TEST_F(Motor, AStrangersLookalikeFailsAnIdenticalFileCounts) {
  make_tree();
  ::mkdir(uh("dst").c_str(), 0777);
  ::mkdir(uh("dst/sub").c_str(), 0777);
  // Same size and time as sub/z.txt, other bytes.
  std::ofstream(uh("dst/sub/z.txt")) << "OTRO!!!";
  timeval t[2] = {{1500000000, 0}, {1500000000, 250000}};
  ::utimes(uh("dst/sub/z.txt").c_str(), t);
  MoveOutcome r = outcome(request(true));
  EXPECT_EQ(r.fallidos, std::vector<std::string>{u.w("src\\sub\\z.txt")});
  EXPECT_TRUE(r.pausado);
  EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f | wc -l"), "6\n");
  EXPECT_EQ(shell("cat " + q(uh("dst/sub/z.txt"))), "OTRO!!!");
  // The same bytes count as copied, and the move finishes.
  shell("cp -p " + q(u.h("src/sub/z.txt")) + " " + q(uh("dst/sub/z.txt")));
  shell("rm -rf " + q(uh("dst/otra carpeta")) + " " + q(uh("dst/cero.bin")));
  r = outcome(request(true));
  EXPECT_TRUE(r.fallidos.empty());
  EXPECT_FALSE(exists(u.h("src")));
}

TEST_F(Motor, ASymbolicLinkToAFileKeepsTheMoveFromFinishing) {
  make_tree();
  ASSERT_EQ(::symlink(u.h("src/cero.bin").c_str(), u.h("src/atajo").c_str()), 0);
  const MoveOutcome r = outcome(request(true));
  EXPECT_EQ(r.fallidos, std::vector<std::string>{u.w("src\\atajo")});
  EXPECT_TRUE(r.pausado);
  EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f | wc -l"), "6\n");
  EXPECT_TRUE(mudanza::is_partial_copy_of(uw("dst"), u.w("src")));
}

TEST_F(Motor, SourcesEditedBeforeTheirCopyFailAfterItStay) {
  make_tree();
  int leidos = 0;
  fs::registrar_lecturas(true);
  fs::al_leer([&](const fs::Lectura&) {
    ++leidos;
    // First read: a later file (z.txt) changes before its copy.
    if (leidos == 1) std::ofstream(u.h("src/sub/z.txt"), std::ios::app) << "más";
  });
  MoveOutcome r = outcome(request(true));
  EXPECT_EQ(r.fallidos, std::vector<std::string>{u.w("src\\sub\\z.txt")});
  EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f | wc -l"), "6\n");
  // Resumed: an already copied file edited before the delete phase stays.
  fs::al_leer({});
  auto p = request(true);
  p.retomar = mudanza::is_partial_copy_of(uw("dst"), u.w("src"));
  ASSERT_TRUE(p.retomar);
  fs::al_leer([&](const fs::Lectura&) { std::ofstream(u.h("src/cero.bin"), std::ios::app) << "x"; });
  r = outcome(p);
  EXPECT_TRUE(r.fallidos.empty());
  EXPECT_EQ(r.sin_borrar, std::vector<std::string>{u.w("src\\cero.bin")});
  EXPECT_EQ(u.leer("src/cero.bin"), "x");
  EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f"), u.h("src/cero.bin") + "\n");
}

}  // namespace

namespace {

TEST_F(Motor, OneRenameOnTheSameVolumeCountsEverything) {
  make_tree();
  auto p = request(true);
  p.destino = u.w("nueva\\casa");
  p.renombrar = true;
  std::vector<lib::ActionProgress> avances;
  auto r = mudanza::move_folder_tree(p, parar_, pausa_, [&](lib::ActionProgress a) { avances.push_back(a); }, {});
  ASSERT_TRUE(std::holds_alternative<MoveOutcome>(r));
  const auto& o = std::get<MoveOutcome>(r);
  EXPECT_EQ(o.archivos, kArchivos);
  EXPECT_EQ(o.bytes, 0u + 1 + 65536 + (1 << 20) + (2 << 20) + 7);
  EXPECT_FALSE(exists(u.h("src")));
  EXPECT_EQ(u.leer("nueva/casa/sub/z.txt").size(), 7u);
  ASSERT_EQ(avances.size(), 1u);
  EXPECT_EQ(avances[0].hechos, kArchivos);
  EXPECT_EQ(avances[0].total, kArchivos);
}

TEST_F(Motor, CloudOnlyFilesAreLeftOutOfACopyAndStopAMove) {
  make_tree();
  const std::string nube = u.w("src\\sub\\año nuevo.txt");
  auto a = win::GetFileAttributesW(nube);
  ASSERT_TRUE(a);
  ASSERT_EQ(win::SetFileAttributesW(nube, *a | win::kFileAttributeRecallOnDataAccess), win::kErrorSuccess);
  auto p = request(false);
  p.revisar_nube = true;
  const MoveOutcome o = outcome(p);
  EXPECT_EQ(o.en_la_nube, 65536u);
  EXPECT_EQ(o.archivos, kArchivos - 1);
  EXPECT_FALSE(exists(uh("dst/sub/año nuevo.txt")));
  EXPECT_TRUE(exists(uh("dst/sub/z.txt")));
  shell("rm -rf " + q(uh("dst")));
  p.mover = true;
  auto r = run(p);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), mudanza::kSoloEnLaNube);
  EXPECT_FALSE(exists(uh("dst")));
}

// A source changed while it is copied (grown, or replaced by a lookalike
// of the same size and time) is not taken for copied: it fails, stays, and
// its copy takes no final name.
TEST_F(Motor, ASourceChangedDuringItsCopyFailsAndStays) {
  struct Caso {
    const char* nombre;
    std::function<void(const std::string&)> cambiar;
  };
  const std::vector<Caso> casos = {
      {"grown", [](const std::string& h) { std::ofstream(h, std::ios::app) << "NUEVO"; }},
      {"replaced",
       [](const std::string& h) {
         shell("cp -p " + q(h) + " " + q(h + ".otro") + " && printf NUEVO | dd of=" + q(h + ".otro") +
               " conv=notrunc status=none && touch -r " + q(h) + " " + q(h + ".otro") + " && mv " + q(h + ".otro") +
               " " + q(h));
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    shell("rm -rf " + q(u.h("src")) + " " + q(u.h("fuera")) + " " + q(uh("dst")));
    make_tree();
    const std::string fuente = u.h("src/otra carpeta/grande.bin");
    bool hecho = false;
    fs::registrar_lecturas(true);
    fs::al_leer([&](const fs::Lectura& l) {
      if (!hecho && l.ruta_host == fuente) {
        hecho = true;
        c.cambiar(fuente);
      }
    });
    const MoveOutcome r = outcome(request(true));
    fs::al_leer({});
    fs::registrar_lecturas(false);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(r.fallidos, std::vector<std::string>{u.w("src\\otra carpeta\\grande.bin")});
    // The changed source is what stays.
    EXPECT_EQ(shell((c.nombre == std::string("grown") ? "tail" : "head") + std::string(" -c 5 ") + q(fuente)), "NUEVO");
    EXPECT_FALSE(exists(uh("dst/otra carpeta/grande.bin")));
    EXPECT_EQ(shell("find " + q(uh("dst")) + " -name '*.quorvane-parte'"), "");
    EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f | wc -l"), std::to_string(kArchivos) + "\n");
  }
}

// A copy cut short after the copy phase keeps its original from the delete phase.
TEST_F(Motor, ACopyCutShortBeforeTheDeletePhaseKeepsItsOriginal) {
  make_tree();
  const std::string antes = u.leer("src/sub/z.txt");
  const auto r = mudanza::move_folder_tree(request(true), parar_, pausa_, {}, [&](lib::MoveDetail d) {
    if (d.fase == "borrando") {
      ASSERT_EQ(::truncate(uh("dst/sub/z.txt").c_str(), 3), 0);
    }
  });
  ASSERT_TRUE(std::holds_alternative<MoveOutcome>(r));
  EXPECT_EQ(std::get<MoveOutcome>(r).sin_borrar, std::vector<std::string>{u.w("src\\sub\\z.txt")});
  EXPECT_EQ(u.leer("src/sub/z.txt"), antes);
  EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f"), u.h("src/sub/z.txt") + "\n");
}

// Copies whose flush failed never take their final names, whether they were
// flushed one by one (a few) or by one flush of the file system (more).
TEST_F(Motor, AFailedFlushGivesNoFinalName) {
  for (const int extra : {0, 12}) {
    SCOPED_TRACE(testing::Message() << extra << " more files");
    shell("rm -rf " + q(u.h("src")) + " " + q(u.h("fuera")) + " " + q(uh("dst")));
    make_tree();
    for (int i = 0; i < extra; ++i) file("sub/m" + std::to_string(i), 10, 1600000000);
    fs::limpiar_fallos();
    fs::fallar_en(fs::Operacion::vaciar, 1, win::kErrorIoDevice, true);
    const MoveOutcome r = outcome(request(true));
    fs::limpiar_fallos();
    EXPECT_EQ(r.fallidos.size(), kArchivos + extra);
    EXPECT_EQ(r.archivos, 0u);
    EXPECT_EQ(shell("find " + q(uh("dst")) + " -type f ! -name 'Quorvane - copia a medias.txt'"), "");
    EXPECT_EQ(shell("find " + q(u.h("src")) + " -type f | wc -l"), std::to_string(kArchivos + extra) + "\n");
  }
}

// A file system that cannot be flushed whole (on Windows a volume's flush
// needs an administrator): a copy of many files and folders still ends whole.
TEST_F(Motor, AFileSystemThatCannotBeFlushedWholeStillEndsTheCopy) {
  make_tree();
  for (int i = 0; i < 12; ++i) {
    ::mkdir(u.h("src/d" + std::to_string(i)).c_str(), 0777);
    file("d" + std::to_string(i) + "/f", 10, 1600000000);
  }
  win::fail_file_system_flush_for_test(win::kErrorAccessDenied);
  const MoveOutcome r = outcome(request(false));
  win::fail_file_system_flush_for_test(0);
  EXPECT_TRUE(r.fallidos.empty());
  EXPECT_EQ(r.archivos, kArchivos + 12);
  EXPECT_FALSE(exists(uh("dst/Quorvane - copia a medias.txt")));
  expect_same_tree(u.h("src"), uh("dst"));
}

// The folders' names that do not reach the disk (the last folder flush
// fails) leave the copy unfinished in both modes: the marker stays, no
// original goes, and a copy is not called whole; the next run ends it.
TEST_F(Motor, AFailedFolderFlushLeavesTheCopyUnfinished) {
  for (const bool mover : {false, true}) {
    SCOPED_TRACE(mover ? "move" : "copy");
    const auto fresh = [&] {
      shell("rm -rf " + q(u.h("src")) + " " + q(u.h("fuera")) + " " + q(u.h("antes")) + " " + q(uh("dst")));
      make_tree();
      shell("cp -a " + q(u.h("src")) + " " + q(u.h("antes")));
    };
    fresh();
    fs::limpiar_fallos();
    outcome(request(mover));
    const std::uint64_t vaciados = fs::llamadas(fs::Operacion::vaciar);
    fresh();
    fs::limpiar_fallos();
    fs::fallar_en(fs::Operacion::vaciar, vaciados, win::kErrorIoDevice);
    const MoveOutcome r = outcome(request(mover));
    fs::limpiar_fallos();
    EXPECT_EQ((mover ? r.sin_borrar : r.fallidos).size(), kArchivos);
    EXPECT_TRUE(mover ? r.fallidos.empty() : r.sin_borrar.empty());
    // The copies took their names (it was a folder's flush that failed), the marker stayed.
    EXPECT_EQ(shell("find " + q(uh("dst")) + " -type f ! -name 'Quorvane - copia a medias.txt' | wc -l"),
              std::to_string(kArchivos) + "\n");
    EXPECT_TRUE(exists(uh("dst/Quorvane - copia a medias.txt")));
    EXPECT_EQ(shell("diff -r " + q(u.h("antes")) + " " + q(u.h("src")) + " && echo igual"), "igual\n");
    auto p = request(mover);
    p.retomar = true;
    const MoveOutcome otra = outcome(p);
    EXPECT_TRUE(otra.fallidos.empty());
    EXPECT_TRUE(otra.sin_borrar.empty());
    expect_same_tree(u.h("antes"), uh("dst"));
    EXPECT_EQ(exists(u.h("src")), !mover);
  }
}

}  // namespace
