// The start screen's drive and cloud lists and the folder picker's levels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fixtures/carpeta_temporal.h"
#include "comandos/inicio.h"
#include "comandos/estado.h"
#include "corrida/libre.h"
#include "escaneo/nube.h"
#include "win/registro.h"
#include "win/unidad_de_prueba.h"
#include "comun/archivos_host.h"

TEST(Subcarpetas, SoloCarpetasRealesOrdenadas) {
  prueba::UnidadDePrueba t;
  for (const char* c :
       {"System Volume Information", "$RECYCLE.BIN", "b", "A", "c", "grande", "oculta", "chica/hija", "destino"})
    win::create_directory_all(t.w(c));
  t.escribir("archivo.txt", "x");
  ::prueba::enlace_simbolico(t.h("destino").c_str(), t.h("enlace").c_str());
  win::SetFileAttributesW(t.w("oculta"), win::kFileAttributeHidden);
  const bool con_atributos = win::GetFileAttributesW(t.w("oculta")).valor_o(0) & win::kFileAttributeHidden;
  const std::map<std::string, std::uint64_t> tamanos = {{"grande", 500}, {"oculta", 900}, {"chica", 10},
                                                        {"b", 10},       {"a", 10},       {"destino", 0}};
  auto lista = comandos::list_subfolders(t.raiz(), [&](std::string_view r) {
    EXPECT_EQ(r, t.raiz());
    return std::optional(tamanos);
  });
  std::vector<std::string> nombres;
  for (const auto& s : lista) nombres.push_back(s.nombre);
  // Hidden last however large; equal sizes by lower-cased name; no size counts as 0.
  std::vector<std::string> esperado = {"grande", "A", "b", "chica", "c", "destino"};
  if (con_atributos) esperado.push_back("oculta");
  else esperado.insert(esperado.begin(), "oculta");
  EXPECT_EQ(nombres, esperado);
  for (const auto& s : lista) {
    EXPECT_EQ(s.ruta, t.w(s.nombre));
    EXPECT_EQ(s.tiene_hijas, s.nombre == "chica") << s.nombre;
    EXPECT_EQ(s.tam.has_value(), s.nombre != "c") << s.nombre;
  }
  EXPECT_TRUE(comandos::list_subfolders(t.w("no-existe"), {}).empty());
  EXPECT_TRUE(comandos::list_subfolders(t.w("archivo.txt"), {}).empty());
}

TEST(Subcarpetas, SinResultadoTamanoNulo) {
  prueba::UnidadDePrueba t;
  win::create_directory_all(t.w("x"));
  comandos::Estado e(t.w("datos"));
  auto r = comandos::subcarpetas(e, t.raiz());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.valor.dump(), R"([{"nombre":"x","ruta":")" + std::string("T:\\\\x") +
                                R"(","tam":null,"oculta":false,"tiene_hijas":false}])");
}

TEST(Inicio, DiscosConMuestraYNubes) {
  prueba::UnidadDePrueba t;
  t.hogar_privado();
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));  // a registry store of its own
  escaneo::forget_cloud_roots();
  win::create_directory_all(t.w("OneDrive"));
  win::create_directory_all(t.w("Box"));
  win::SetEnvironmentVariableW("OneDrive", t.w("OneDrive"));
  for (const char* v : {"OneDriveConsumer", "OneDriveCommercial", "APPDATA", "LOCALAPPDATA"})
    win::SetEnvironmentVariableW(v, std::nullopt);
  auto k = win::RegCreateKeyExW(
      win::kHkeyLocalMachine,
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager\\Box!S-1\\UserSyncRoots",
      win::kKeyAllAccess);
  ASSERT_TRUE(k.ok());
  ASSERT_EQ(win::RegSetValueExW(*k, "a", win::kRegSz, win::reg_sz_bytes(t.w("Box"))), win::kErrorSuccess);
  const std::string datos = t.w("datos");
  win::create_directory_all(datos);
  comandos::Estado e(datos);
  auto r = comandos::inicio(e);
  escaneo::forget_cloud_roots();
  ASSERT_TRUE(r.ok);

  // T: is the test's folder: its size is the host file system's.
  const auto espacio = std::filesystem::space(t.h());
  const nlohmann::ordered_json* disco_t = nullptr;
  for (const auto& d : r.valor["discos"])
    if (d["letra"] == "T:") disco_t = &d;
  ASSERT_NE(disco_t, nullptr) << r.valor.dump();
  EXPECT_EQ((*disco_t)["total"], espacio.capacity);
  // The sample of the run went to the data folder with the same list.
  const auto muestras = corrida::read_free_space_history(datos);
  ASSERT_EQ(muestras.size(), 1u);
  bool con_t = false;
  for (const auto& [letra, total, libre] : muestras[0].discos)
    con_t = con_t || (letra == "T:" && total == espacio.capacity);
  EXPECT_TRUE(con_t);
  EXPECT_EQ(muestras[0].discos.size(), r.valor["discos"].size());
  EXPECT_EQ(r.valor["nubes"].dump(), R"([{"ruta":"T:\\Box","nombre":"Box","tipo":"otra"},)"
                                     R"({"ruta":"T:\\OneDrive","nombre":"OneDrive","tipo":"onedrive"}])");
}
