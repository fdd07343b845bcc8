// Swaps made between the analysis and the action: a folder above an item, the
// analysed root, the item itself, a planted destination. Canary files outside
// every root are checked with b3sum before and after.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "comun/orden.h"
#include "limpieza/capacidad.h"
#include "limpieza/ejecutor.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

namespace fs = std::filesystem;

std::string b3sum(const std::string& host) { return externo::salida("b3sum --no-names '" + host + "'"); }

// A second mapped drive, U:, in a folder of its own.
std::string carpeta_temporal() {
  char plantilla[] = "/tmp/quorvane-u-XXXXXX";
  const char* d = ::mkdtemp(plantilla);
  return d ? d : "";
}

class Alcance : public ::testing::Test {
 protected:
  Alcance() : u_host(carpeta_temporal()), t('T', ", \"U\": {\"carpeta\": \"" + u_host + "\"}") {}
  ~Alcance() override { fs::remove_all(u_host); }
  void SetUp() override {
    t.hogar_privado();
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
    limpieza::forget_recycle_bin_capacities();
    win::pruebas::limpiar_fallos();
  }
  // `host`/`resto` with `datos`, its folders made.
  static void escribir(const std::string& host, const std::string& datos) {
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << datos;
  }
  static corrida::Hallazgo hallazgo(std::vector<corrida::Item> items, std::string accion, std::string regla) {
    corrida::Hallazgo h;
    h.regla = std::move(regla);
    h.titulo = "Prueba";
    h.accion = std::move(accion);
    h.items = std::move(items);
    return h;
  }
  limpieza::ActionOutcome correr(const corrida::Hallazgo& h, bool definitivo,
                                 std::optional<std::string> destino = std::nullopt) {
    std::vector<std::uint64_t> todos;
    for (std::uint64_t i = 0; i < h.items.size(); ++i) todos.push_back(i);
    return limpieza::run_cleanup_actions(h, todos, 7, destino, definitivo, parar, {});
  }
  std::string u(const std::string& resto = "") const { return resto.empty() ? u_host : u_host + "/" + resto; }

  std::atomic<bool> parar{false};
  std::string u_host;
  prueba::UnidadDePrueba t;
};

// The analysis saw <root>\viejo\f.bin; a folder holding an outside file of
// the same name and size is linked in above it before the action.
TEST_F(Alcance, AParentOrTheRootSwappedForALinkRedirectsNothing) {
  struct Caso {
    const char* nombre;
    const char* accion;
    const char* regla;
    bool definitivo;
    bool raiz;     // the analysed root is swapped, else the item's parent
    bool otra;     // the outside folder is on the other drive
    bool carpeta;  // an empty folder (vacias), else a 12-byte file
  };
  const Caso casos[] = {
      {"definitivo_padre", "papelera", "temp_usuario", true, false, false, false},
      {"definitivo_raiz", "papelera", "temp_usuario", true, true, false, false},
      {"papelera_padre", "papelera", "temp_usuario", false, false, false, false},
      {"papelera_raiz_otra_unidad", "papelera", "temp_usuario", false, true, true, false},
      {"vacias_padre", "papelera", "vacias", false, false, false, true},
      {"vacias_raiz", "papelera", "vacias", false, true, true, true},
      {"mover_padre", "mover", "grandes", false, false, false, false},
      {"mover_raiz_otra_unidad", "mover", "grandes", false, true, true, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string raiz = t.h(std::string("raiz_") + c.nombre);
    const std::string fuera = c.otra ? u(std::string("fuera_") + c.nombre) : t.h(std::string("fuera_") + c.nombre);
    if (c.carpeta) {
      fs::create_directories(raiz + "/viejo/f.bin");
      fs::create_directories(fuera + "/viejo/f.bin");
      escribir(fuera + "/testigo", "canario fuera");
    } else {
      escribir(raiz + "/viejo/f.bin", "dentro 12 b.");
      escribir(fuera + "/viejo/f.bin", "canario 12 b");
    }
    const std::string testigo = c.carpeta ? fuera + "/testigo" : fuera + "/viejo/f.bin";
    const std::string antes = b3sum(testigo);
    ASSERT_EQ(antes.size(), 64u);

    corrida::Item item;
    item.ruta = t.w(std::string("raiz_") + c.nombre + "\\viejo\\f.bin");
    item.bytes = item.local = c.carpeta ? 0 : 12;
    item.clase = c.carpeta ? 2 : 1;
    // The swap, after the analysis.
    const std::string cambiado = c.raiz ? raiz : raiz + "/viejo";
    const std::string fuera_cambiado = c.raiz ? fuera : fuera + "/viejo";
    fs::rename(cambiado, cambiado + ".aparte");
    fs::create_directory_symlink(fuera_cambiado, cambiado);

    const auto r = correr(hallazgo({item}, c.accion, c.regla), c.definitivo,
                          std::string(c.accion) == "mover" ? std::optional<std::string>("U:\\") : std::nullopt);
    EXPECT_EQ(r.hechos, 0u);
    EXPECT_EQ(r.fallidos, std::vector<std::string>{item.ruta});
    EXPECT_EQ(b3sum(testigo), antes);
    EXPECT_TRUE(fs::exists(fuera + "/viejo/f.bin"));
    EXPECT_FALSE(fs::exists(u("Quorvane - movido desde T")));
  }
  // Nothing outside went to either drive's bin.
  EXPECT_FALSE(fs::exists(t.h("home/.local/share/Trash/files/f.bin")));
  EXPECT_FALSE(fs::exists(u(".Trash-" + std::to_string(::getuid()) + "/files/f.bin")));
}

TEST_F(Alcance, AnItemReplacedByAFolderIsNotRecycled) {
  escribir(t.h("trabajo/informe.tmp"), std::string(2 << 20, 'x'));
  corrida::Item item;
  item.ruta = t.w("trabajo\\informe.tmp");
  item.bytes = item.local = 2 << 20;
  item.clase = 1;
  fs::remove(t.h("trabajo/informe.tmp"));
  escribir(t.h("trabajo/informe.tmp/importante.txt"), "importante");
  const std::string antes = b3sum(t.h("trabajo/informe.tmp/importante.txt"));
  for (bool definitivo : {false, true}) {
    const auto r = correr(hallazgo({item}, "papelera", "temp_usuario"), definitivo);
    EXPECT_EQ(r.hechos, 0u) << definitivo;
    EXPECT_EQ(b3sum(t.h("trabajo/informe.tmp/importante.txt")), antes) << definitivo;
  }
}

TEST_F(Alcance, AMoveNeverWritesThroughAPlantedDestinationLink) {
  escribir(t.h("datos/grande.bin"), "contenido");
  escribir(u("fuera/canario.txt"), "canario");
  const std::string antes = b3sum(u("fuera/canario.txt"));
  fs::create_directory_symlink(u("fuera"), u("Quorvane - movido desde T"));
  corrida::Item item;
  item.ruta = t.w("datos\\grande.bin");
  item.bytes = item.local = 9;
  item.clase = 1;
  auto r = correr(hallazgo({item}, "mover", "grandes"), false, "U:\\");
  EXPECT_EQ(r.hechos, 0u);
  EXPECT_EQ(t.leer("datos/grande.bin"), "contenido");
  EXPECT_FALSE(fs::exists(u("fuera/datos")));
  EXPECT_EQ(b3sum(u("fuera/canario.txt")), antes);

  // A link planted deeper, where a folder of the moved path goes.
  fs::remove(u("Quorvane - movido desde T"));
  fs::create_directories(u("Quorvane - movido desde T"));
  fs::create_directory_symlink(u("fuera"), u("Quorvane - movido desde T/datos"));
  r = correr(hallazgo({item}, "mover", "grandes"), false, "U:\\");
  EXPECT_EQ(r.hechos, 0u);
  EXPECT_FALSE(fs::exists(u("fuera/grande.bin")));

  // Without the link the same move is done, across the two drives.
  fs::remove(u("Quorvane - movido desde T/datos"));
  r = correr(hallazgo({item}, "mover", "grandes"), false, "U:\\");
  EXPECT_EQ(r.hechos, 1u);
  EXPECT_EQ(b3sum(u("Quorvane - movido desde T/datos/grande.bin")),
            externo::salida("printf contenido | b3sum --no-names"));
  EXPECT_FALSE(fs::exists(t.h("datos/grande.bin")));
}

// A helper swaps the parent folder and a link to the outside in a loop while
// the action runs again and again: the outside is never touched.
TEST_F(Alcance, RaceOfAParentAndALinkWhileTheActionRuns) {
  constexpr int kVeces = 1000;
  fs::create_directories(t.h("raiz/p"));
  for (int i = 0; i < kVeces; ++i) escribir(t.h("fuera/" + std::to_string(i)), "canario " + std::to_string(i % 10));
  const std::string antes = externo::salida("cd '" + t.h("fuera") + "' && b3sum * | sort");
  const int real = ::open(t.h("raiz/p").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(real, 0);
  std::atomic<bool> fin{false};
  // Every 50th run the helper holds still with the real folder in place: that
  // run must go through, so the check that some did does not depend on how
  // a busy machine schedules the two threads.
  std::mutex m;
  std::condition_variable cv;
  bool quieto_pedido = false, quieto = false;
  std::thread cambiador([&] {
    std::error_code ec;
    while (!fin) {
      {
        std::unique_lock<std::mutex> g(m);
        if (quieto_pedido) {
          quieto = true;
          cv.notify_all();
          cv.wait(g, [&] { return !quieto_pedido || fin; });
          quieto = false;
        }
      }
      fs::rename(t.h("raiz/p"), t.h("raiz/p.real"), ec);
      fs::create_directory_symlink(t.h("fuera"), t.h("raiz/p"), ec);
      std::this_thread::yield();
      fs::remove(t.h("raiz/p"), ec);
      fs::rename(t.h("raiz/p.real"), t.h("raiz/p"), ec);
    }
  });
  std::uint64_t hechos = 0, quietos = 0, hechos_quietos = 0;
  for (int i = 0; i < kVeces; ++i) {
    const bool en_calma = i % 50 == 0;
    if (en_calma) {
      std::unique_lock<std::mutex> g(m);
      quieto_pedido = true;
      cv.wait(g, [&] { return quieto; });
    }
    const std::string n = std::to_string(i);
    // No ASSERT while the helper runs: leaving here would end the process.
    const int fd = ::openat(real, n.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::write(fd, "dentro 9", 9) != 9) {
      ADD_FAILURE() << "cannot write " << n;
      if (fd >= 0) ::close(fd);
      break;
    }
    ::close(fd);
    corrida::Item item;
    item.ruta = t.w("raiz\\p\\" + n);
    item.bytes = item.local = 9;
    item.clase = 1;
    const std::uint64_t h = correr(hallazgo({item}, "papelera", "temp_usuario"), i % 2 == 0).hechos;
    hechos += h;
    if (en_calma) {
      ++quietos;
      hechos_quietos += h;
      std::lock_guard<std::mutex> g(m);
      quieto_pedido = false;
      cv.notify_all();
    }
  }
  {
    std::lock_guard<std::mutex> g(m);
    fin = true;
    cv.notify_all();
  }
  cambiador.join();
  ::close(real);
  EXPECT_EQ(externo::salida("cd '" + t.h("fuera") + "' && b3sum * | sort"), antes);
  EXPECT_GT(hechos, 0u);
  EXPECT_EQ(hechos_quietos, quietos) << "a run beside a helper holding still";
}

}  // namespace
