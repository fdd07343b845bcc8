// The engine against failures: every layer call of each kind failed in turn,
// and the process killed at every call, over a small move between two file
// systems. A source file is never gone without an identical copy, and a
// second run over the pair always finishes with the whole tree in place.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "mudanza/ayuda.h"

#include "mudanza/guardas.h"
#include "mudanza/motor.h"
#include "mudanza/notas.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/errores.h"
#include "win/proceso.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "comun/barrido.h"

namespace {

using ayuda::exists;
using ayuda::q;
using ayuda::shell;

namespace fs = win::pruebas;

const char* const kArchivos[] = {"a.txt", "sub/b.bin", "sub/c.txt", "sub/hondo/d.txt"};

class Fallos : public ::testing::Test {
 protected:
  Fallos() : otra_(ayuda::other_file_system_folder()), u('T', ", \"U\": {\"carpeta\": \"" + otra_ + "\"}") {
    win::set_free_space_for_test([](const std::string&) {
      win::EspacioDisco e;
      e.libre_para_usuario = 1ULL << 50;
      return std::optional<win::EspacioDisco>(e);
    });
    ::mkdir(u.h("antes").c_str(), 0777);
    ::mkdir(u.h("antes/sub").c_str(), 0777);
    ::mkdir(u.h("antes/sub/hondo").c_str(), 0777);
    ::mkdir(u.h("antes/vacía").c_str(), 0777);
    u.escribir("antes/a.txt", "primero");
    u.escribir("antes/sub/b.bin", std::string(300000, 'b') + "fin");
    u.escribir("antes/sub/c.txt", "sólo lectura");
    u.escribir("antes/sub/hondo/d.txt", "");
    ::chmod(u.h("antes/sub/c.txt").c_str(), 0444);
    timeval t[2] = {{1300000000, 0}, {1300000000, 0}};
    for (const char* f : kArchivos) ::utimes(u.h(std::string("antes/") + f).c_str(), t);
  }
  ~Fallos() override {
    fs::limpiar_fallos();
    win::set_free_space_for_test({});
    shell("chmod -R u+w " + q(otra_) + " " + q(u.h()) + " 2>/dev/null; rm -rf " + q(otra_));
  }
  std::string uh(const std::string& r) const { return otra_ + "/" + r; }

  // A fresh source (with its inner junction) and no destination.
  void reset() {
    shell("chmod -R u+w " + q(uh("dst")) + " " + q(u.h("src")) + " 2>/dev/null; rm -rf " + q(uh("dst")) + " " +
          q(u.h("src")) + " && cp -a " + q(u.h("antes")) + " " + q(u.h("src")));
    ASSERT_FALSE(mudanza::make_junction(u.w("src\\atajo"), u.w("src\\sub")));
  }
  mudanza::MoveRequest request() const {
    mudanza::MoveRequest p;
    p.origen = u.w("src");
    p.destino = "U:\\dst";
    p.disco = "U:\\";
    p.mover = true;
    return p;
  }
  std::variant<mudanza::MoveOutcome, std::string> run(bool desde_marcador) {
    auto p = request();
    p.retomar = desde_marcador && mudanza::is_partial_copy_of(p.destino, p.origen);
    std::atomic<bool> parar{false}, pausa{false};
    return mudanza::move_folder_tree(p, parar, pausa, {}, {});
  }

  // Every file whole at the source, or gone from it with an identical copy.
  void expect_nothing_lost() {
    for (const char* f : kArchivos) {
      SCOPED_TRACE(f);
      const std::string antes = u.h(std::string("antes/") + f);
      const std::string fuente = u.h(std::string("src/") + f), copia = uh(std::string("dst/") + f);
      if (exists(fuente)) {
        EXPECT_EQ(shell("cmp " + q(antes) + " " + q(fuente) + " && echo igual"), "igual\n");
      } else {
        EXPECT_EQ(shell("cmp " + q(antes) + " " + q(copia) + " && echo igual"), "igual\n");
      }
    }
  }
  // The second run finishes: the tree whole at the destination, no source.
  void expect_second_run_finishes() {
    fs::limpiar_fallos();
    if (exists(u.h("src"))) {
      auto r = run(true);
      ASSERT_TRUE(std::holds_alternative<mudanza::MoveOutcome>(r)) << std::get<std::string>(r);
      const auto& o = std::get<mudanza::MoveOutcome>(r);
      EXPECT_TRUE(o.fallidos.empty()) << o.fallidos.front();
      EXPECT_TRUE(o.sin_borrar.empty());
    }
    EXPECT_FALSE(exists(u.h("src")));
    EXPECT_EQ(shell("rsync -nai --checksum --no-links -O " + q(u.h("antes/")) + " " + q(uh("dst/")) +
                    " | grep -v '^skipping non-regular file'"),
              "");
    EXPECT_EQ(shell("diff -r " + q(u.h("antes")) + " " + q(uh("dst")) + " -x atajo && echo igual"), "igual\n");
    EXPECT_EQ(shell("readlink " + q(uh("dst/atajo"))), uh("dst/sub") + "/\n");
  }

  std::string otra_;
  prueba::UnidadDePrueba u;
};

TEST_F(Fallos, EveryCallOfEachKindFailedInTurn) {
  const std::pair<fs::Operacion, const char*> tipos[] = {
      {fs::Operacion::abrir, "abrir"},         {fs::Operacion::escribir, "escribir"}, {fs::Operacion::vaciar, "vaciar"},
      {fs::Operacion::renombrar, "renombrar"}, {fs::Operacion::copiar, "copiar"},     {fs::Operacion::borrar, "borrar"},
      {fs::Operacion::leer, "leer"},
  };
  for (const auto& [op, nombre] : tipos) {
    reset();
    fs::limpiar_fallos();
    ASSERT_TRUE(std::holds_alternative<mudanza::MoveOutcome>(run(false)));
    const std::uint64_t total = fs::llamadas(op);
    EXPECT_GT(total, 0u) << nombre;
    for (const std::uint64_t n : prueba::puntos_de_barrido(1, total)) {
      SCOPED_TRACE(testing::Message() << nombre << " call " << n << " of " << total);
      reset();
      fs::limpiar_fallos();
      fs::fallar_en(op, n, win::kErrorDiskFull);
      auto r = run(false);
      fs::limpiar_fallos();
      if (auto* o = std::get_if<mudanza::MoveOutcome>(&r)) {
        // A failed item keeps the whole source; a file left in the delete
        // phase is still there.
        if (o->pausado) {
          EXPECT_FALSE(o->fallidos.empty());
          for (const char* f : kArchivos) EXPECT_TRUE(exists(u.h(std::string("src/") + f))) << f;
        }
        for (const auto& s : o->sin_borrar) EXPECT_TRUE(win::path_exists(s)) << s;
      }
      expect_nothing_lost();
      expect_second_run_finishes();
    }
  }
}

// Run by Fallos.KilledAtEveryCall in a child process.
TEST(FallosHijo, Mover) {
  auto matar = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_MATAR");
  auto origen = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_ORIGEN");
  if (!matar || !origen) GTEST_SKIP() << "only as a child of KilledAtEveryCall";
  mudanza::MoveRequest p;
  p.origen = *origen;
  p.destino = "U:\\dst";
  p.disco = "U:\\";
  p.mover = true;
  std::atomic<bool> parar{false}, pausa{false};
  fs::limpiar_fallos();
  fs::matar_en(std::stoull(*matar));
  mudanza::move_folder_tree(p, parar, pausa, {}, {});
}

TEST_F(Fallos, KilledAtEveryCall) {
  auto exe = win::executable_path();
  ASSERT_TRUE(exe);
  reset();
  fs::limpiar_fallos();
  ASSERT_TRUE(std::holds_alternative<mudanza::MoveOutcome>(run(false)));
  const std::uint64_t total = fs::llamadas_todas();
  ASSERT_GT(total, 10u);
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, total + 1)) {
    SCOPED_TRACE(testing::Message() << "killed at call " << n << " of " << total);
    reset();
    win::InicioProceso inicio;
    inicio.programa = *exe;
    inicio.argumentos = {"--gtest_filter=FallosHijo.Mover"};
    inicio.salida = win::Manejador::nulo;
    inicio.entorno = {{"QUORVANE_UNIDADES", win::GetEnvironmentVariableW("QUORVANE_UNIDADES").value_or("")},
                      {"QUORVANE_PRUEBA_ORIGEN", u.w("src")},
                      {"QUORVANE_PRUEBA_MATAR", std::to_string(n)},
                      {"ASAN_OPTIONS", "detect_leaks=0"}};
    auto proceso = win::Proceso::CreateProcessW(inicio);
    ASSERT_TRUE(proceso);
    proceso->WaitForSingleObject();
    expect_nothing_lost();
    expect_second_run_finishes();
  }
}

}  // namespace
