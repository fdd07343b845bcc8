// Taking over the earlier product's data, task and right-click entries, in
// temporary folders with the stand-in schtasks.exe and the registry store.
#include <gtest/gtest.h>

#include <thread>

#include "app/migracion.h"
#include "app/registro_app.h"
#include "mundo.h"

using namespace app;
namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

const V BORRAR_ANTERIOR = {"/Delete", "/TN", "Vantrel - análisis programado", "/F"};

struct Migracion : prueba::Mundo {
  fs::path anterior() const { return raiz / "appdata" / "com.vantrel.app"; }
  void SetUp() override {
    prueba::Mundo::SetUp();
    for (const char* c :
         {"Software\\Classes\\Directory\\shell\\Vantrel\\command", "Software\\Classes\\Drive\\shell\\Vantrel"})
      ASSERT_TRUE(win::RegCreateKeyExW(win::kHkeyCurrentUser, c, win::kKeyAllAccess));
    respuestas({{{"herramienta", "schtasks.exe"}, {"contiene", {"/Create"}}, {"codigo", 0}}});
  }
  bool claves_anteriores() const {
    for (const auto& [k, v] : registro())
      if (k.find("Vantrel") != std::string::npos) return true;
    return !!win::RegOpenKeyExW(win::kHkeyCurrentUser, "Software\\Classes\\Drive\\shell\\Vantrel", win::kKeyRead);
  }
  bool marca() const { return fs::exists(datos_host() / "migrado-desde-vantrel"); }
};

}  // namespace

TEST_F(Migracion, ConMarcaOPortableNoPasaNada) {
  escribir(datos_host() / "migrado-desde-vantrel", "");
  escribir(anterior() / "ajustes.json", R"({"programado": "diario"})");
  migrate_earlier_install(datos());
  EXPECT_TRUE(llamadas().empty());
  EXPECT_TRUE(claves_anteriores());
  EXPECT_FALSE(fs::exists(datos_host() / "ajustes.json"));

  fs::remove(datos_host() / "migrado-desde-vantrel");
  migrate_earlier_install(datos(), /*portable=*/true);
  EXPECT_TRUE(llamadas().empty());
  EXPECT_TRUE(claves_anteriores());
  EXPECT_FALSE(marca());
}

TEST_F(Migracion, SinDatosAnterioresIgualBorraLoViejoYDejaLaMarca) {
  migrate_earlier_install(datos());
  EXPECT_EQ(llamadas(), std::vector<V>{BORRAR_ANTERIOR});  // defaults: no task, no entry
  EXPECT_FALSE(claves_anteriores());
  EXPECT_TRUE(registro().empty());
  EXPECT_TRUE(marca());
}

TEST_F(Migracion, CopiaLosDatosYRehaceTareaYClicDerechoEnEspanol) {
  idioma::set_language("en");  // the process language is not set yet at this point
  escribir(anterior() / "ajustes.json", R"({"programado": "diario", "hora": "08:15", "clic_derecho": true})");
  escribir(anterior() / "historial.json", "[]");
  escribir(anterior() / "fotos" / "disco-0.json", "[1]");
  idioma::set_language("es");
  migrate_earlier_install(datos());
  EXPECT_EQ(leer(datos_host() / "fotos" / "disco-0.json"), "[1]");
  EXPECT_EQ(leer(datos_host() / "historial.json"), "[]");
  auto ll = llamadas();
  ASSERT_EQ(ll.size(), 2u);
  EXPECT_EQ(ll[0], BORRAR_ANTERIOR);
  EXPECT_EQ(V(ll[1].begin(), ll[1].begin() + 3), (V{"/Create", "/TN", "Quorvane - análisis programado"}));
  EXPECT_FALSE(claves_anteriores());
  EXPECT_EQ(registro()["Software\\Classes\\Directory\\shell\\Quorvane|"], "Analizar con Quorvane");
  EXPECT_TRUE(marca());
  // Once marked, a later start does nothing more.
  migrate_earlier_install(datos());
  EXPECT_EQ(llamadas().size(), 2u);
}

TEST_F(Migracion, NoCopiaSobreDatosNuevos) {
  for (const char* ya : {"ajustes.json", "analisis.json"}) {
    fs::remove_all(datos_host());
    escribir(anterior() / "otro.json", "viejo");
    escribir(datos_host() / ya, "{}");
    migrate_earlier_install(datos());
    EXPECT_FALSE(fs::exists(datos_host() / "otro.json")) << ya;
    EXPECT_TRUE(marca());
  }
}

TEST_F(Migracion, UnEnlaceAUnaCarpetaDetieneLaCopiaPeroNoLaMigracion) {
  escribir(anterior() / "a.json", "a");
  fs::create_directories(raiz / "fuera");
  fs::create_directory_symlink(raiz / "fuera", anterior() / "enlace");
  EXPECT_NE(copy_folder_tree(win_de(anterior()), win_de(raiz / "copia")), win::kErrorSuccess);
  migrate_earlier_install(datos());
  EXPECT_EQ(llamadas().size(), 1u);
  EXPECT_FALSE(claves_anteriores());
  EXPECT_TRUE(marca());
}

TEST_F(Migracion, DosArranquesALaVezMigranUnaSolaVez) {
  escribir(anterior() / "ajustes.json", R"({"programado": "semanal"})");
  std::thread a([&] { migrate_earlier_install(datos()); });
  std::thread b([&] { migrate_earlier_install(datos()); });
  a.join();
  b.join();
  EXPECT_EQ(llamadas().size(), 2u);  // one delete of the earlier task, one new task
  EXPECT_TRUE(marca());
}
