// What the stand-in disk tool may overwrite, and the disk facts the secure
// erase relies on: UniqueId follows the backing, the system folder ignores
// the user's SystemRoot.
#include "win/pruebas.h"
#include "win/respaldo_borrable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "comun/temporal.h"

#include "win/discos_fisicos.h"
#include "win/entorno.h"
#include "win/rutas.h"

namespace {

namespace fs = std::filesystem;

TEST(RespaldoBorrable, SoloImagenesDeUnaListaExplicitaQueNadieUsa) {
  win::HechosRespaldo imagen;
  imagen.existe = imagen.archivo_regular = imagen.en_lista_explicita = true;
  win::HechosRespaldo lazo;
  lazo.existe = lazo.dispositivo_de_bloque = lazo.lazo = lazo.lazo_sobre_archivo = lazo.en_lista_explicita = true;
  struct Caso {
    const char* nombre;
    win::HechosRespaldo h;
    bool vale;
  } casos[] = {
      {"imagen", imagen, true},
      {"lazo sobre una imagen", lazo, true},
      {"no existe", {}, false},
      {"disco real",
       [&] {
         auto h = lazo;
         h.lazo = h.lazo_sobre_archivo = false;
         return h;
       }(),
       false},
      {"lazo sobre un disco",
       [&] {
         auto h = lazo;
         h.lazo_sobre_archivo = false;
         return h;
       }(),
       false},
      {"lista por omisión",
       [&] {
         auto h = imagen;
         h.en_lista_explicita = false;
         return h;
       }(),
       false},
      {"lazo montado",
       [&] {
         auto h = lazo;
         h.montado = true;
         return h;
       }(),
       false},
      {"imagen con un lazo montado encima",
       [&] {
         auto h = imagen;
         h.montado = true;
         return h;
       }(),
       false},
      {"con titulares",
       [&] {
         auto h = lazo;
         h.con_titulares = true;
         return h;
       }(),
       false},
      {"ni archivo ni bloque",
       [] {
         win::HechosRespaldo h;
         h.existe = h.en_lista_explicita = true;
         return h;
       }(),
       false},
  };
  for (const auto& c : casos) EXPECT_EQ(win::backing_refusal(c.h).empty(), c.vale) << c.nombre;
}

class DiscosDePrueba : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = prueba::carpeta_temporal("quorvane-respaldo");
    for (const char* n : {"a.img", "b.img"}) {
      std::ofstream(fs::path(r(n)), std::ios::binary);
      fs::resize_file(fs::path(r(n)), 1 << 20);
    }
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    fs::remove_all(fs::path(c_));
  }
  void lista(const std::string& json) {
    std::ofstream(fs::path(r("discos.json"))) << json;
    win::SetEnvironmentVariableW("QUORVANE_DISCOS", r("discos.json"));
  }
  // A host path in the folder, and the same as JSON text.
  std::string r(const std::string& n) const { return (fs::path(c_) / n).string(); }
  std::string j(const std::string& n) const { return nlohmann::json(r(n)).dump(); }
  std::string c_;
};

TEST_F(DiscosDePrueba, ElUniqueIdSigueAlRespaldo) {
  lista(R"([{"numero": 5, "respaldo": )" + j("a.img") + R"(}, {"numero": 6, "respaldo": )" + j("b.img") + "}]");
  const auto a = win::find_physical_disk(5)->id_unico, b = win::find_physical_disk(6)->id_unico;
  EXPECT_FALSE(a.empty());
  EXPECT_NE(a, b);
  lista(R"([{"numero": 6, "respaldo": )" + j("a.img") + R"(}, {"numero": 5, "respaldo": )" + j("b.img") +
        R"(, "id_unico": "", "windows": true}])");
  EXPECT_EQ(win::find_physical_disk(6)->id_unico, a);
  EXPECT_EQ(win::find_physical_disk(5)->id_unico, "");
  EXPECT_TRUE(win::find_physical_disk(5)->windows);
  EXPECT_FALSE(win::find_physical_disk(6)->windows);
}

TEST_F(DiscosDePrueba, HechosDeUnaImagen) {
  lista(R"([{"numero": 5, "respaldo": )" + j("a.img") + "}]");
  auto h = win::backing_facts(5, r("a.img"));
  EXPECT_TRUE(h.existe && h.archivo_regular && h.en_lista_explicita);
  EXPECT_FALSE(h.montado || h.con_titulares);
  EXPECT_FALSE(win::backing_facts(6, r("a.img")).en_lista_explicita);  // another number
  EXPECT_FALSE(win::backing_facts(5, r("b.img")).en_lista_explicita);
  win::SetEnvironmentVariableW("QUORVANE_DISCOS", std::nullopt);
  EXPECT_FALSE(win::backing_facts(5, r("a.img")).en_lista_explicita);
}

#ifndef _WIN32
// The stand-in tools' folder (Windows has its own System32).
TEST(CarpetaDelSistema, NoLaCambiaLaVariableDelUsuario) {
  const std::string antes = win::GetSystemDirectoryW();
  ASSERT_TRUE(win::host_path(antes + "\\diskpart.exe"));
  EXPECT_TRUE(fs::exists(*win::host_path(antes + "\\diskpart.exe")));
  EXPECT_TRUE(antes.ends_with("\\System32"));
  win::SetEnvironmentVariableW("SystemRoot", "C:\\tmp\\otro");
  EXPECT_EQ(win::GetSystemDirectoryW(), antes);
  win::forget_environment_changes_for_test();
}
#endif

}  // namespace
