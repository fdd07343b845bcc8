// `tam_papelera` through the dispatcher with the real bodies, over a trash
// that gio fills, and the reading of one query's answer.
#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <string>

#include "comandos/cuerpos.h"
#include "comandos/escritorio.h"
#include "comandos/estado.h"
#include "comandos/papelera.h"
#include "lib/comandos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidades.h"
#include "comandos/sin_escritorio.h"
#include "comun/orden.h"
#include "comun/temporal.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using prueba::SinEscritorio;

std::string salida(const std::string& orden) { return externo::salida_entera(orden); }

// D: mapped to a folder of the test, the home (and its trash) inside it.
class TamPapelera : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string plantilla = ::prueba::carpeta_temporal("qv-papelera");
    raiz = plantilla;
    for (const char* c : {"d", "home", "fuera", "datos"}) fs::create_directories(raiz / c);
    std::ofstream(raiz / "unidades.json") << "{\"D\": {\"carpeta\": \"" << (raiz / "d").string() << "\"}}";
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", (raiz / "unidades.json").string());
    win::SetEnvironmentVariableW("HOME", (raiz / "home").string());
    win::SetEnvironmentVariableW("XDG_DATA_HOME", (raiz / "home/.local/share").string());
    win::reload_drive_map();
    comandos::plug_command_bodies(d, e, esc);
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    win::reload_drive_map();
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }
  json tam() {
    auto p = std::make_shared<std::promise<comandos::Respuesta>>();
    auto f = p->get_future();
    comandos::Llamada ll{"tam_papelera", json::object(),
                         comandos::Respondedor([p](comandos::Respuesta r) { p->set_value(std::move(r)); })};
    EXPECT_TRUE(d.dispatch_command(ll));
    auto r = f.get();
    EXPECT_TRUE(r.ok) << r.error;
    return r.valor;
  }
  void tirar(const fs::path& p, std::uintmax_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream{p};
    fs::resize_file(p, bytes);
    const std::string env =
        "HOME='" + (raiz / "home").string() + "' XDG_DATA_HOME='" + (raiz / "home/.local/share").string() + "'";
    ASSERT_EQ(std::system(("env " + env + " gio trash '" + p.string() + "'").c_str()), 0) << p;
  }
  fs::path raiz;
  comandos::Estado e{"C:\\"};
  SinEscritorio esc;
  comandos::Despachador d{2};
};

TEST_F(TamPapelera, EmptyThenThreeFilesOfOneMebibyte) {
  EXPECT_EQ(tam().dump(), "[0,0]");
  tirar(raiz / "d/Fotos/a.jpg", 524'288);
  tirar(raiz / "d/Fotos/b.jpg", 393'216);
  tirar(raiz / "d/c.txt", 131'072);
  // A file from outside every drive is in no drive's bin.
  tirar(raiz / "fuera/x.bin", 4096);
  const std::string files = (raiz / "home/.local/share/Trash/files").string();
  ASSERT_EQ(salida("du -sbc '" + files + "'/* | tail -1 | cut -f1"), "1052672\n");  // with x.bin
  EXPECT_EQ(tam().dump(), "[1048576,3]");
}

TEST(TamPapeleraRespuesta, FailedQueryAndValuesBelowOne) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Caso {
    win::HRESULT estado;
    std::int64_t bytes, cuenta;
    std::uint64_t esperado_bytes, esperado_cuenta;
  } casos[] = {
      {win::kSOk, 1'048'576, 3, 1'048'576, 3},
      {win::kSOk, 0, 0, 0, 0},
      {win::kSOk, -1, -5, 0, 0},
      {win::kSOk, kMin, 2, 0, 2},
      {win::kSOk, kMax, 1, 9'223'372'036'854'775'807ull, 1},
      {1, 10, 1, 10, 1},  // S_FALSE still succeeds
      {win::kEInvalidArg, 1'048'576, 3, 0, 0},
      {static_cast<win::HRESULT>(0x80004005u), 7, 7, 0, 0},  // E_FAIL
  };
  for (const auto& c : casos) {
    win::SHQUERYRBINFO info;
    info.i64Size = c.bytes;
    info.i64NumItems = c.cuenta;
    EXPECT_EQ(comandos::recycle_bin_totals(c.estado, info), std::make_pair(c.esperado_bytes, c.esperado_cuenta))
        << c.estado << " " << c.bytes << " " << c.cuenta;
  }
}

}  // namespace
