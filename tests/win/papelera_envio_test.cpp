#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "win/papelera.h"
#include "win/papelera_envio.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "comun/barrido.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kFlags = win::kFofAllowUndo | win::kFofNoConfirmation | win::kFofSilent | win::kFofNoErrorUi;

int enviar(const std::vector<std::string>& rutas, bool* abortado = nullptr) {
  win::SHFILEOPSTRUCTW op;
  op.pFrom = rutas;
  op.fFlags = kFlags;
  const int r = win::SHFileOperationW(op);
  if (abortado) *abortado = op.fAnyOperationsAborted;
  return r;
}

std::string leer(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Drive T: with the home (and so the home trash) inside it.
class EnvioPapelera : public ::testing::Test {
 protected:
  void SetUp() override {
    t.hogar_privado();
    win::pruebas::limpiar_fallos();
  }
  void TearDown() override { win::pruebas::limpiar_fallos(); }
  std::string casa() const { return t.h("home/.local/share/Trash"); }
  // Info files of the home trash read as text: name -> content.
  std::map<std::string, std::string> infos() const {
    std::map<std::string, std::string> r;
    if (!fs::exists(casa() + "/info")) return r;
    for (const auto& e : fs::directory_iterator(casa() + "/info")) r[e.path().filename().string()] = leer(e.path());
    return r;
  }
  prueba::UnidadDePrueba t;
};

TEST_F(EnvioPapelera, ItemsLandInTheHomeTrashWithTheirPathEscaped) {
  struct Caso {
    std::string nombre, path_esperado;
  };
  // Escapes written by hand from the freedesktop trash format (RFC 2396 escaping).
  const std::vector<Caso> casos = {
      {"a b.txt", "a%20b.txt"},
      {"100%.txt", "100%25.txt"},
      {"\xC3\xB1"
       "and\xC3\xBA.txt",
       "%C3%B1and%C3%BA.txt"},
      {"l\xC3\xADnea\nnueva", "l%C3%ADnea%0Anueva"},
      {"carpeta", "carpeta"},
  };
  fs::create_directories(t.h("docs/carpeta/sub"));
  t.escribir("docs/carpeta/sub/x", "12345");
  for (const auto& c : casos)
    if (c.nombre != "carpeta") t.escribir("docs/" + c.nombre, "datos de " + c.nombre);
  const std::int64_t antes = std::time(nullptr);
  for (const auto& c : casos) EXPECT_EQ(enviar({t.w("docs\\" + c.nombre)}), 0) << c.nombre;
  const std::int64_t despues = std::time(nullptr);

  const auto info = infos();
  ASSERT_EQ(info.size(), casos.size());
  const auto entradas = win::list_trash_entries();
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.h("docs/" + c.nombre))));
    ASSERT_TRUE(info.count(c.nombre + ".trashinfo"));
    const std::string& texto = info.at(c.nombre + ".trashinfo");
    EXPECT_TRUE(texto.starts_with("[Trash Info]\nPath=" + t.h("docs/") + c.path_esperado + "\nDeletionDate="));
    const std::string dentro = c.nombre == "carpeta" ? "carpeta/sub/x" : c.nombre;
    EXPECT_EQ(leer(casa() + "/files/" + dentro), c.nombre == "carpeta" ? "12345" : "datos de " + c.nombre);
    int vistas = 0;
    for (const auto& e : entradas) {
      if (e.original != t.w("docs\\" + c.nombre)) continue;
      ++vistas;
      EXPECT_EQ(e.unidad, 'T');
      EXPECT_GE(e.fecha, antes);
      EXPECT_LE(e.fecha, despues);
    }
    EXPECT_EQ(vistas, 1);
  }
  struct stat st {};
  ASSERT_EQ(::stat((casa() + "/info").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(EnvioPapelera, TheSameNameTwiceKeepsBoth) {
  for (const char* datos : {"primero", "segundo"}) {
    t.escribir("a.txt", datos);
    ASSERT_EQ(enviar({t.w("a.txt")}), 0);
  }
  EXPECT_EQ(leer(casa() + "/files/a.txt"), "primero");
  EXPECT_EQ(leer(casa() + "/files/a.txt.2"), "segundo");
  EXPECT_EQ(infos().size(), 2u);
  EXPECT_TRUE(infos().at("a.txt.2.trashinfo").starts_with("[Trash Info]\nPath=" + t.h("a.txt") + "\n"));
}

TEST_F(EnvioPapelera, AListStopsAtTheFirstItemThatCannotGo) {
  t.escribir("a", "a");
  t.escribir("c", "c");
  bool abortado = false;
  EXPECT_EQ(enviar({t.w("a"), t.w("b"), t.w("c")}, &abortado), static_cast<int>(win::kErrorFileNotFound));
  EXPECT_TRUE(abortado);
  EXPECT_EQ(leer(casa() + "/files/a"), "a");
  EXPECT_EQ(t.leer("c"), "c");
  EXPECT_EQ(infos().size(), 1u);
}

TEST_F(EnvioPapelera, RefusedCallsMoveNothing) {
  t.escribir("a", "a");
  win::SHFILEOPSTRUCTW op;
  op.pFrom = {t.w("a")};
  op.fFlags = win::kFofNoConfirmation;  // no undo asked: that would be deleting for good
  EXPECT_EQ(win::SHFileOperationW(op), static_cast<int>(win::kErrorInvalidParameter));
  op.fFlags = kFlags;
  op.wFunc = 0x1;  // FO_MOVE
  EXPECT_EQ(win::SHFileOperationW(op), static_cast<int>(win::kErrorInvalidParameter));
  EXPECT_EQ(t.leer("a"), "a");
  // The drive itself holds the trash; a path on no drive; the trash itself.
  EXPECT_NE(enviar({t.raiz()}), 0);
  EXPECT_NE(enviar({"\\\\servidor\\recurso\\a"}), 0);
  ASSERT_EQ(enviar({t.w("a")}), 0);
  EXPECT_NE(enviar({t.w("home\\.local\\share\\Trash\\files\\a")}), 0);
  EXPECT_NE(enviar({t.w("home\\.local\\share\\Trash")}), 0);
  EXPECT_EQ(leer(casa() + "/files/a"), "a");
  EXPECT_EQ(infos().size(), 1u);
}

// A helper flips the items' folder between itself and a link to an outside
// folder with files of the same names while they are sent, many times: the
// outside files never move, and the trash gets only the items' own files.
TEST_F(EnvioPapelera, RacedParentFlipsNeverSendTheOutside) {
  const std::vector<std::string> nombres = {"f1", "f2", "f3", "f4"};
  fs::create_directories(t.h("fuera/a"));
  int enviados = 0;
  for (const auto& n : nombres) t.escribir("fuera/a/" + n, "fuera " + n);
  for (const auto vuelta : prueba::puntos_de_barrido(1, 200)) {
    fs::remove_all(t.h("docs"));
    fs::create_directories(t.h("docs/a"));
    std::vector<std::string> rutas;
    for (const auto& n : nombres) {
      t.escribir("docs/a/" + n, "dentro " + n);
      rutas.push_back(t.w("docs\\a\\" + n));
    }
    std::atomic<bool> parar{false};
    std::thread cambiador([&] {
      std::error_code ec;
      const auto c = t.h("docs/a");
      while (!parar) {
        fs::rename(c, c + ".real", ec);
        fs::create_directory_symlink(t.h("fuera/a"), c, ec);
        fs::remove(c, ec);
        fs::rename(c + ".real", c, ec);
      }
    });
    for (const auto& r : rutas) enviados += enviar({r}) == 0;
    parar = true;
    cambiador.join();
    for (const auto& n : nombres) ASSERT_EQ(t.leer("fuera/a/" + n), "fuera " + n) << vuelta;
    if (fs::exists(casa() + "/files"))
      for (const auto& e : fs::directory_iterator(casa() + "/files"))
        ASSERT_TRUE(leer(e.path()).starts_with("dentro ")) << vuelta << " " << e.path();
  }
  EXPECT_GT(enviados, 0);
}

// trash-cli reads what we sent: the former paths as it shows them, and it
// puts each one back where it was.
TEST_F(EnvioPapelera, TrashCliListsAndRestoresWhatWasSent) {
  const std::vector<std::string> nombres = {"con espacio.txt", "100%.txt",
                                            "\xC3\xB1"
                                            "and\xC3\xBA.txt"};
  std::vector<std::string> rutas;
  for (const auto& n : nombres) {
    t.escribir(n, "datos " + n);
    rutas.push_back(t.w(n));
  }
  ASSERT_EQ(enviar(rutas), 0);
  const std::string env = "env HOME='" + t.h("home") + "' XDG_DATA_HOME='" + t.h("home/.local/share") + "' ";
  std::string listado;
  if (FILE* p = ::popen((env + "trash-list 2>&1").c_str(), "r")) {
    char b[4096];
    while (std::size_t n = std::fread(b, 1, sizeof b, p)) listado.append(b, n);
    ASSERT_EQ(::pclose(p), 0) << listado;
  }
  for (const auto& n : nombres) {
    EXPECT_NE(listado.find(" " + t.h(n) + "\n"), std::string::npos) << n << "\n" << listado;
    EXPECT_FALSE(fs::exists(t.h(n)));
    ASSERT_EQ(std::system((env + "sh -c \"echo 0 | trash-restore '" + t.h(n) + "'\" >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(t.leer(n), "datos " + n);
  }
  EXPECT_TRUE(infos().empty());
}

std::vector<win::EntradaPapelera> entradas_de(const std::vector<std::string>& rutas) {
  std::vector<win::EntradaPapelera> r;
  const auto todas = win::list_trash_entries();
  for (const auto& ruta : rutas)
    for (const auto& e : todas)
      if (e.original == ruta) r.push_back(e);
  return r;
}

// Items trash-cli put there come back through the layer, each where it was.
TEST_F(EnvioPapelera, RestoresWhatTrashPutSent) {
  fs::create_directories(t.h("docs/sub"));
  const std::vector<std::string> nombres = {"docs/a b.txt", "docs/100%", "docs/\xC3\xB1u", "docs/sub"};
  t.escribir("docs/sub/x", "x");
  for (const auto& n : nombres)
    if (n != "docs/sub") t.escribir(n, n);
  const std::string env = "env HOME='" + t.h("home") + "' XDG_DATA_HOME='" + t.h("home/.local/share") + "' ";
  for (const auto& n : nombres) ASSERT_EQ(std::system((env + "trash-put '" + t.h(n) + "'").c_str()), 0) << n;
  std::vector<std::string> rutas;
  for (const auto& n : nombres) {
    std::string w = n;
    std::replace(w.begin(), w.end(), '/', '\\');
    rutas.push_back(t.w(w));
  }
  const auto e = entradas_de(rutas);
  ASSERT_EQ(e.size(), nombres.size());
  EXPECT_EQ(win::restore_from_recycle_bin(e), win::kErrorSuccess);
  for (const auto& n : nombres) {
    if (n != "docs/sub") {
      EXPECT_EQ(t.leer(n), n);
    }
  }
  EXPECT_EQ(t.leer("docs/sub/x"), "x");
  EXPECT_TRUE(infos().empty());
  EXPECT_TRUE(win::list_trash_entries().empty());
}

TEST_F(EnvioPapelera, RestoreChecksBeforeMovingAndStopsAtTheFirstFailure) {
  struct Caso {
    const char* que;
    std::function<void(std::vector<win::EntradaPapelera>&)> preparar;
    win::CodigoError codigo;
    int devueltos;  // entries back in place, in order
  };
  const std::vector<Caso> casos = {
      {"a former path exists again", [&](auto&) { t.escribir("d/b", "nuevo"); }, win::kErrorAlreadyExists, 0},
      {"one former path twice", [](auto& e) { e.push_back(e[0]); }, win::kErrorInvalidParameter, 0},
      {"a former folder is gone", [&](auto&) { fs::remove_all(t.h("d")); }, win::kErrorPathNotFound, 0},
      {"the bin was emptied", [&](auto&) { fs::remove_all(casa() + "/files"); }, win::kErrorFileNotFound, 0},
      {"the second left the bin", [&](auto& e) { fs::remove_all(e[1].papelera + "/files/" + e[1].nombre); },
       win::kErrorFileNotFound, 1},
      {"its name now holds another item",
       [&](auto& e) { std::ofstream(casa() + "/info/" + e[2].nombre + ".trashinfo") << "[Trash Info]\nPath=/otro\n"; },
       win::kErrorFileNotFound, 2},
      {"an entry on no drive", [](auto& e) { e[2].original.clear(); }, win::kErrorPathNotFound, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    fs::remove_all(t.h("d"));
    fs::remove_all(casa());
    fs::create_directories(t.h("d"));
    std::vector<std::string> rutas;
    for (const char* n : {"a", "b", "c"}) {
      t.escribir(std::string("d/") + n, n);
      rutas.push_back(t.w(std::string("d\\") + n));
    }
    ASSERT_EQ(enviar(rutas), 0);
    auto e = entradas_de(rutas);
    ASSERT_EQ(e.size(), 3u);
    c.preparar(e);
    EXPECT_EQ(win::restore_from_recycle_bin(e), c.codigo);
    for (int i = 0; i < 3; ++i) {
      const std::string n(1, static_cast<char>('a' + i));
      if (i < c.devueltos) {
        EXPECT_EQ(t.leer("d/" + n), n) << n;
      }
      // Not restored: still where the bin keeps it, unless the case took it away.
      const bool en_papelera = fs::exists(fs::symlink_status(casa() + "/files/" + n));
      if (i >= c.devueltos) {
        EXPECT_TRUE(en_papelera || c.codigo == win::kErrorFileNotFound) << n;
      }
      EXPECT_FALSE(i < c.devueltos && en_papelera) << n;
    }
    if (c.codigo == win::kErrorAlreadyExists) {
      EXPECT_EQ(t.leer("d/b"), "nuevo");
    }
  }
}

// An item goes back beneath its former folder reached without links: that
// folder, or one above it, swapped for a link to another folder since the
// send refuses, and the other folder's files are untouched (b3sum).
TEST_F(EnvioPapelera, RestoreRefusesAFormerFolderSwappedForALink) {
  fs::create_directories(t.h("fuera"));
  t.escribir("fuera/canario.txt", "no tocar");
  const auto fuera = [&] {
    std::string r;
    for (const auto& e : fs::recursive_directory_iterator(t.h("fuera"))) r += e.path().string() + "\n";
    FILE* p = ::popen(("cd '" + t.h("fuera") + "' && b3sum canario.txt").c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) r += buf;
    if (p) ::pclose(p);
    return r;
  };
  const std::string antes = fuera();
  for (const char* cambiada : {"x/d", "x"}) {
    SCOPED_TRACE(cambiada);
    fs::remove_all(t.h("x"));
    fs::remove_all(t.h("aparte"));
    fs::remove_all(casa());
    fs::create_directories(t.h("x/d"));
    t.escribir("x/d/a", "el de la papelera");
    const std::vector<std::string> rutas = {t.w("x\\d\\a")};
    ASSERT_EQ(enviar(rutas), 0);
    const auto e = entradas_de(rutas);
    ASSERT_EQ(e.size(), 1u);
    // The folder moved aside and a link to "fuera" (or to a copy of "x"
    // whose "d" is one) in its place.
    fs::rename(t.h(cambiada), t.h("aparte"));
    if (std::string(cambiada) == "x") {
      fs::create_directories(t.h("x2"));
      fs::create_directory_symlink(t.h("fuera"), t.h("x2/d"));
      fs::create_directory_symlink(t.h("x2"), t.h("x"));
    } else {
      fs::create_directory_symlink(t.h("fuera"), t.h(cambiada));
    }
    EXPECT_EQ(win::restore_from_recycle_bin(e), win::kErrorStoppedOnSymlink);
    EXPECT_EQ(fuera(), antes);
    EXPECT_TRUE(fs::exists(fs::symlink_status(e[0].papelera + "/files/" + e[0].nombre)));
    // With the folder back in its place it comes back.
    fs::remove(t.h(cambiada));
    fs::remove_all(t.h("x2"));
    fs::rename(t.h("aparte"), t.h(cambiada));
    EXPECT_EQ(win::restore_from_recycle_bin(e), win::kErrorSuccess);
    EXPECT_EQ(t.leer("x/d/a"), "el de la papelera");
  }
}

// A drive on another file system (the tmpfs of /dev/shm) uses the trash at
// that file system's top, with Path= relative to it, never a copy home.
TEST(EnvioPapeleraOtroSistema, GoesToTheTrashAtTheMountTop) {
  struct stat shm {
  }, raiz{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat("/", &raiz) != 0 || shm.st_dev == raiz.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system";
  char plantilla[] = "/dev/shm/quorvane-envio-XXXXXX";
  ASSERT_NE(::mkdtemp(plantilla), nullptr);
  const std::string u = plantilla;
  const std::string carpeta = u.substr(std::string("/dev/shm/").size());
  prueba::UnidadDePrueba t('T', ", \"U\": {\"carpeta\": \"" + u + "\"}");
  t.hogar_privado();
  std::ofstream(u + "/b c.txt") << "otro";
  ASSERT_EQ(enviar({"U:\\b c.txt"}), 0);
  const std::string papelera = "/dev/shm/.Trash-" + std::to_string(::getuid());
  std::string nombre;
  for (const auto& e : win::list_trash_entries())
    if (e.original == "U:\\b c.txt") nombre = e.nombre;
  ASSERT_FALSE(nombre.empty());
  EXPECT_EQ(leer(papelera + "/files/" + nombre), "otro");
  EXPECT_TRUE(leer(papelera + "/info/" + nombre + ".trashinfo")
                  .starts_with("[Trash Info]\nPath=" + carpeta + "/b%20c.txt\nDeletionDate="));
  EXPECT_FALSE(fs::exists(t.h("home/.local/share/Trash/files/b c.txt")));
  fs::remove(papelera + "/files/" + nombre);
  fs::remove(papelera + "/info/" + nombre + ".trashinfo");
  fs::remove_all(u);
}

// After a failure or a crash at any step, each item is either where it was
// or in the trash with an info file naming it: never lost, never both.
class EnvioPapeleraFallos : public EnvioPapelera {
 public:
  static constexpr int kTodos = 3;

 protected:
  std::vector<std::string> preparar() {
    fs::remove_all(casa());
    std::vector<std::string> r;
    for (const char* n : {"uno", "dos", "tres"}) {
      t.escribir(n, n);
      r.push_back(t.w(n));
    }
    return r;
  }
  // Items found in the trash (former path -> content), checked against their info files.
  int comprobar() {
    int enviados = 0;
    for (const char* n : {"uno", "dos", "tres"}) {
      SCOPED_TRACE(n);
      const bool en_sitio = fs::exists(t.h(n));
      int en_papelera = 0;
      for (const auto& e : win::list_trash_entries())
        if (e.original == t.w(n)) {
          ++en_papelera;
          EXPECT_EQ(leer(e.papelera + "/files/" + e.nombre), n);
          EXPECT_GT(e.fecha, 0);
        }
      EXPECT_EQ(en_sitio + en_papelera, 1);
      if (en_sitio) {
        EXPECT_EQ(t.leer(n), n);
      }
      enviados += en_papelera;
    }
    return enviados;
  }
};

TEST_F(EnvioPapeleraFallos, EveryLayerCallFailedInTurn) {
  using win::pruebas::Operacion;
  // Each item's info file is opened and written, then one flush for all, then the renames.
  struct Caso {
    Operacion op;
    std::uint64_t n;
    int enviados;  // the items before the failure went
  } casos[] = {{Operacion::abrir, 1, 0},     {Operacion::abrir, 2, 1},     {Operacion::abrir, 3, 2},
               {Operacion::escribir, 1, 0},  {Operacion::escribir, 3, 2},  {Operacion::vaciar, 1, 0},
               {Operacion::renombrar, 1, 0}, {Operacion::renombrar, 2, 1}, {Operacion::renombrar, 3, 2}};
  for (const auto& c : casos) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.op) << " #" << c.n);
    const auto rutas = preparar();
    win::pruebas::limpiar_fallos();
    win::pruebas::fallar_en(c.op, c.n, win::kErrorDiskFull);
    EXPECT_EQ(enviar(rutas), static_cast<int>(win::kErrorDiskFull));
    win::pruebas::limpiar_fallos();
    EXPECT_EQ(comprobar(), c.enviados);
    EXPECT_EQ(infos().size(), static_cast<std::size_t>(c.enviados));  // no info file left behind
  }
}

// Many items take one flush of the file system instead of one per file.
TEST_F(EnvioPapeleraFallos, AFailedFlushOfManySendsNone) {
  std::vector<std::string> rutas;
  for (int k = 0; k < 12; ++k) {
    t.escribir("m" + std::to_string(k), "m");
    rutas.push_back(t.w("m" + std::to_string(k)));
  }
  win::pruebas::limpiar_fallos();
  win::pruebas::fallar_en(win::pruebas::Operacion::vaciar, 1, win::kErrorIoDevice);
  EXPECT_EQ(enviar(rutas), static_cast<int>(win::kErrorIoDevice));
  win::pruebas::limpiar_fallos();
  EXPECT_TRUE(infos().empty());
  for (int k = 0; k < 12; ++k) EXPECT_EQ(t.leer("m" + std::to_string(k)), "m");
  EXPECT_EQ(enviar(rutas), 0);
  EXPECT_EQ(infos().size(), 12u);
  for (int k = 0; k < 12; ++k) EXPECT_FALSE(fs::exists(t.h("m" + std::to_string(k))));
}

TEST_F(EnvioPapeleraFallos, ANameTakenBeforeTheRenameIsChosenAgain) {
  const auto rutas = preparar();
  win::pruebas::limpiar_fallos();
  // The rename finds its name taken (another program's send got there first).
  win::pruebas::fallar_en(win::pruebas::Operacion::renombrar, 2, win::kErrorAlreadyExists);
  EXPECT_EQ(enviar(rutas), 0);
  win::pruebas::limpiar_fallos();
  EXPECT_EQ(comprobar(), kTodos);
  EXPECT_EQ(infos().size(), 3u);
}

TEST_F(EnvioPapeleraFallos, KilledAtEveryLayerCall) {
  const auto rutas = preparar();
  win::pruebas::limpiar_fallos();
  ASSERT_EQ(enviar(rutas), 0);
  const std::uint64_t llamadas = win::pruebas::llamadas_todas();
  ASSERT_EQ(llamadas, 10u);  // open and write for each of three, one flush, three renames
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, llamadas)) {
    SCOPED_TRACE(n);
    const auto r = preparar();
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      win::pruebas::limpiar_fallos();
      win::pruebas::matar_en(n);
      enviar(r);
      ::_exit(0);
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    ASSERT_TRUE(WIFSIGNALED(estado));
    EXPECT_EQ(WTERMSIG(estado), SIGKILL);
    EXPECT_EQ(comprobar(), n <= 8 ? 0 : static_cast<int>(n - 8));
  }
}

// Restore failed or killed at each call: each item back or still in the bin.
TEST_F(EnvioPapeleraFallos, RestoreFailedOrKilledAtEveryLayerCall) {
  using win::pruebas::Operacion;
  auto rutas = preparar();
  ASSERT_EQ(enviar(rutas), 0);
  win::pruebas::limpiar_fallos();
  ASSERT_EQ(win::restore_from_recycle_bin(entradas_de(rutas)), win::kErrorSuccess);
  const std::uint64_t llamadas = win::pruebas::llamadas_todas();
  ASSERT_EQ(llamadas, 6u);  // rename and info removal for each of three
  for (std::uint64_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    rutas = preparar();
    ASSERT_EQ(enviar(rutas), 0);
    win::pruebas::limpiar_fallos();
    win::pruebas::fallar_en(Operacion::renombrar, n, win::kErrorAccessDenied);
    EXPECT_EQ(win::restore_from_recycle_bin(entradas_de(rutas)), win::kErrorAccessDenied);
    win::pruebas::limpiar_fallos();
    EXPECT_EQ(comprobar(), kTodos - static_cast<int>(n - 1));
  }
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, llamadas)) {
    SCOPED_TRACE(n);
    rutas = preparar();
    ASSERT_EQ(enviar(rutas), 0);
    const auto e = entradas_de(rutas);
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      win::pruebas::limpiar_fallos();
      win::pruebas::matar_en(n);
      win::restore_from_recycle_bin(e);
      ::_exit(0);
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    ASSERT_TRUE(WIFSIGNALED(estado));
    EXPECT_EQ(comprobar(), kTodos - static_cast<int>(n / 2));
  }
}

}  // namespace
