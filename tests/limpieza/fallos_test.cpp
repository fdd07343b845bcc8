// Every layer call of a move failed in turn, and the process killed at each
// of them, on one file system and across two: the user's file is never lost
// or left half-copied, nothing already there is overwritten, and the entry
// matches the disk.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "limpieza/ejecutor.h"
#include "win/papelera.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

namespace fs = std::filesystem;
using win::pruebas::Operacion;

constexpr Operacion kOperaciones[] = {Operacion::abrir,   Operacion::escribir, Operacion::vaciar, Operacion::renombrar,
                                      Operacion::enlazar, Operacion::copiar,   Operacion::borrar, Operacion::leer};

std::string leer(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class Barrido : public ::testing::TestWithParam<const char*> {
 protected:
  Barrido() : e_(crear(GetParam())), t('T', ",\"E\": {\"carpeta\": \"" + e_ + "\"}") {}
  ~Barrido() override {
    win::pruebas::limpiar_fallos();
    fs::remove_all(e_);
  }
  static std::string crear(const std::string& base) {
    std::string plantilla = base + "/quorvane-prueba-e-XXXXXX";
    return ::mkdtemp(plantilla.data()) ? plantilla : base;
  }
  const std::string datos = std::string(200'000, 'd') + "fin";
  std::string carpeta() const { return e_ + "/Quorvane - movido desde T/a"; }

  void preparar() {
    fs::remove_all(e_ + "/Quorvane - movido desde T");
    fs::create_directories(carpeta());
    std::ofstream(carpeta() + "/f.bin") << "ocupado";  // the first name is taken
    fs::create_directories(t.h("a"));
    t.escribir("a/f.bin", datos);
  }
  limpieza::ActionOutcome mover() {
    corrida::Hallazgo h;
    h.accion = "mover";
    corrida::Item i;
    i.ruta = t.w("a\\f.bin");
    i.bytes = i.local = datos.size();
    h.items = {i};
    std::atomic<bool> parar{false};
    return limpieza::run_cleanup_actions(h, {0}, 1, std::string("E:"), false, parar, {});
  }
  // The file is in exactly one place, whole; the occupant is untouched.
  void comprobar(const std::optional<limpieza::ActionOutcome>& r, const std::string& donde) {
    const bool origen = fs::exists(t.h("a/f.bin")), destino = fs::exists(carpeta() + "/f (2).bin");
    EXPECT_NE(origen, destino) << donde;
    EXPECT_EQ(leer(origen ? t.h("a/f.bin") : carpeta() + "/f (2).bin"), datos) << donde;
    EXPECT_EQ(leer(carpeta() + "/f.bin"), "ocupado") << donde;
    if (r) {
      EXPECT_EQ(r->hechos == 1, destino) << donde;
    }
  }

  std::string e_;
  prueba::UnidadDePrueba t;
};

TEST_P(Barrido, EachFailedCallLeavesTheFileOnceAndTheEntryTrue) {
  for (Operacion op : kOperaciones) {
    preparar();
    win::pruebas::limpiar_fallos();
    mover();
    const std::uint64_t n = win::pruebas::llamadas(op);
    for (std::uint64_t i = 1; i <= n; ++i) {
      preparar();
      win::pruebas::limpiar_fallos();
      win::pruebas::fallar_en(op, i, win::kErrorDiskFull);
      const auto r = mover();
      win::pruebas::limpiar_fallos();
      comprobar(r, "op " + std::to_string(static_cast<int>(op)) + " call " + std::to_string(i));
    }
  }
}

TEST_P(Barrido, KilledAtEachCallLeavesTheFileOnce) {
  preparar();
  win::pruebas::limpiar_fallos();
  mover();
  const std::uint64_t n = win::pruebas::llamadas_todas();
  ASSERT_GT(n, 0u);
  for (std::uint64_t i = 1; i <= n; ++i) {
    preparar();
    win::pruebas::limpiar_fallos();
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      win::pruebas::matar_en(i);
      mover();
      ::_exit(0);
    }
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    // Killed between the new name and the removal of the old one, the file
    // is found under both: as one file with two names on one file system,
    // as two whole equal copies across two. It is never lost nor half there.
    const std::string donde = "killed at call " + std::to_string(i);
    const std::string a = t.h("a/f.bin"), b = carpeta() + "/f (2).bin";
    if (fs::exists(a) && fs::exists(b)) {
      if (GetParam() == std::string("/tmp")) {
        EXPECT_TRUE(fs::equivalent(a, b)) << donde;
      }
      EXPECT_EQ(leer(a), datos) << donde;
      EXPECT_EQ(leer(b), datos) << donde;
      EXPECT_EQ(leer(carpeta() + "/f.bin"), "ocupado") << donde;
    } else {
      comprobar(std::nullopt, donde);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mover, Barrido, ::testing::Values("/tmp", "/dev/shm"),
                         [](const auto& info) { return std::string(info.index == 0 ? "UnSistema" : "DosSistemas"); });

TEST(VaciarConFallo, RecordsTheDriveThatWasEmptiedAndFailsTheLabel) {
  char plantilla[] = "/tmp/quorvane-prueba-d-XXXXXX";
  ASSERT_NE(::mkdtemp(plantilla), nullptr);
  const std::string d = plantilla;
  prueba::UnidadDePrueba t('T', ",\"D\": {\"carpeta\": \"" + d + "\"}");
  t.hogar_privado();
  const std::string papelera = t.h("home/.local/share/Trash");
  fs::create_directories(papelera + "/files");
  fs::create_directories(papelera + "/info");
  for (const auto& [nombre, original, tam] :
       {std::tuple{"d.bin", d + "/d.bin", 300}, std::tuple{"t.bin", t.h("t.bin"), 40}}) {
    std::ofstream(papelera + "/files/" + nombre) << std::string(tam, 'x');
    std::ofstream(papelera + "/info/" + std::string(nombre) + ".trashinfo")
        << "[Trash Info]\nPath=" << original << "\nDeletionDate=2026-01-02T03:04:05\n";
  }
  corrida::Hallazgo h;
  h.accion = "vaciar";
  corrida::Item i;
  i.unidades = {"D:", "T:"};
  h.items = {i};
  std::atomic<bool> parar{false};
  win::pruebas::limpiar_fallos();
  win::pruebas::fallar_en(Operacion::borrar, 1, win::kErrorAccessDenied);
  const auto r = limpieza::run_cleanup_actions(h, {0}, 1, std::nullopt, false, parar, {});
  win::pruebas::limpiar_fallos();
  ASSERT_TRUE(r.accion);
  EXPECT_EQ(r.accion->items[0], (lib::ItemAccion{"Papelera de reciclaje", 40, "T:\\", std::nullopt}));
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{"Papelera de reciclaje"}));
  EXPECT_TRUE(fs::exists(papelera + "/files/d.bin"));
  EXPECT_FALSE(fs::exists(papelera + "/files/t.bin"));
  fs::remove_all(d);
}

}  // namespace
