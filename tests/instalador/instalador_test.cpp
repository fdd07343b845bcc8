#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "comun/archivos_host.h"
#include "hallazgos/entrada.h"
#include "instalador/instalador.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::uint64_t AHORA = 1'800'000'000;
constexpr std::uint64_t DIA = 86'400;

TEST(Instalador, CacheFileNames) {
  const std::pair<const char*, bool> casos[] = {
      {"1A2B3C.MSI", true},
      {"abcdefghij123456.msi", true},
      {"abcdefghij1234567.msi", false},
      {"a_b.msi", false},
      {"a-b.msp", false},
      {".msi", false},
      {"x.msix", false},
      {"x.msp", true},
      {"x.msi.bak", false},
      {"x.tmp.msi", false},
      {"ñ.msi", false},
      {"msi", false},
  };
  for (const auto& [n, si] : casos) EXPECT_EQ(instalador::is_installer_cache_file_name(n), si) << n;
}

TEST(Instalador, CacheFolderFromSystemRoot) {
  const std::pair<std::optional<std::string>, std::string> casos[] = {
      {std::nullopt, "C:\\Windows\\Installer"},
      {"T:\\Win\\", "T:\\Win\\Installer"},
      {"/usr/share", "C:\\Windows\\Installer"},
      {"", "C:\\Windows\\Installer"},
  };
  for (const auto& [valor, carpeta] : casos) {
    win::SetEnvironmentVariableW("SystemRoot", valor);
    EXPECT_EQ(instalador::installer_cache_folder(), carpeta) << valor.value_or("(sin)");
  }
  win::forget_environment_changes_for_test();
}

json sz(const std::string& v) { return {{"tipo", "REG_SZ"}, {"dato", v}}; }
json paquete(const std::string& v) { return {{"valores", {{"LocalPackage", sz(v)}}}}; }

// T:\Windows\Installer on disk and UserData in the registry store.
class Cache : public ::testing::Test {
 protected:
  void SetUp() override {
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
    win::SetEnvironmentVariableW("SystemRoot", t.w("Windows"));
    fs::create_directories(t.h("Windows/Installer/sub"));
    usuario["claves"]["Products"]["claves"] = {
        {"P1", {{"claves", {{"InstallProperties", paquete("C:\\Windows\\Installer\\1a2b3c.msi")}}}}},
        {"P2", {{"claves", {{"InstallProperties", paquete("D:\\otro\\ref2.msi")}}}}},
        {"P3", {{"claves", {{"InstallProperties", paquete("C:\\Windows\\Installer\\gone.msi")}}}}},
        {"P4", json::object()}};  // no InstallProperties: nothing to read
    usuario["claves"]["Patches"]["claves"] = {{"X1", paquete("C:\\Windows\\Installer\\parche.msp")}};
  }
  void guardar(const json& usuarios) {
    json r;
    r["HKEY_LOCAL_MACHINE"]["claves"]["SOFTWARE"]["claves"]["Microsoft"]["claves"]["Windows"]["claves"]
     ["CurrentVersion"]["claves"]["Installer"]["claves"]["UserData"] = usuarios;
    std::ofstream(t.h("registro.json")) << r.dump();
  }
  void archivo(const std::string& nombre, std::uint64_t bytes, std::uint64_t edad) {
    const fs::path p = t.h("Windows/Installer/" + nombre);
    std::ofstream{p};
    fs::resize_file(p, bytes);
    ASSERT_TRUE(prueba::poner_escrito(p.string(), static_cast<std::int64_t>(AHORA - edad)));
  }
  std::vector<std::string> nombres() {
    std::vector<std::string> r;
    for (const auto& o : instalador::find_installer_orphans(AHORA)) r.push_back(o.path.substr(o.path.rfind('\\') + 1));
    std::sort(r.begin(), r.end());
    return r;
  }
  prueba::UnidadDePrueba t;
  json usuario = json::object();
};

TEST_F(Cache, OrphansAreUnreferencedOldTopLevelPackages) {
  guardar({{"claves",
            {{"S-1-5-18", usuario}, {"S-1-5-21-1", {{"claves", {{"Products", {{"claves", json::object()}}}}}}}}}});
  archivo("1A2B3C.MSI", 10, 400 * DIA);  // referenced, any letter case
  archivo("ref2.msi", 10, 400 * DIA);    // the same name in another folder protects it
  archivo("gone.msi", 10, 400 * DIA);
  archivo("parche.msp", 10, 400 * DIA);
  archivo("huerfano1.msi", 1000, 31 * DIA);
  archivo("otro.MSP", 2000, 400 * DIA);
  archivo("nuevo.msi", 10, 29 * DIA);
  archivo("abcdefghij1234567.msi", 10, 400 * DIA);
  archivo("paquete.msix", 10, 400 * DIA);
  archivo("sub/viejo.msi", 10, 400 * DIA);
  EXPECT_EQ(nombres(), (std::vector<std::string>{"huerfano1.msi", "otro.MSP"}));
  const auto o = instalador::find_installer_orphans(AHORA);
  ASSERT_EQ(o.size(), 2u);
  for (const auto& x : o) EXPECT_EQ(x.size, x.path.ends_with("huerfano1.msi") ? 1000u : 2000u);
  EXPECT_TRUE(o[0].path.starts_with(t.w("Windows\\Installer\\")));
}

// Any key that exists but cannot be read leaves the references partial: no orphans at all.
TEST_F(Cache, UnreadableRegistryGivesNoOrphans) {
  archivo("huerfano1.msi", 1000, 400 * DIA);
  struct Caso {
    const char* que;
    std::function<void(json&)> cambio;
  };
  const Caso casos[] = {
      {"sin LocalPackage",
       [](json& u) {
         u = {{"claves", {{"Products", {{"claves", {{"P", json::object()}}}}}}}};
       }},
      {"producto denegado",
       [](json& u) {
         u["claves"]["Products"]["claves"]["P9"] = {{"denegado", true}};
       }},
      {"propiedades denegadas",
       [](json& u) { u["claves"]["Products"]["claves"]["P1"]["claves"]["InstallProperties"]["denegado"] = true; }},
      {"parches denegados", [](json& u) { u["claves"]["Patches"]["denegado"] = true; }},
      {"usuario denegado", [](json& u) { u["denegado"] = true; }},
      {"valor de otro tipo",
       [](json& u) {
         u = {{"claves",
               {{"Products",
                 {{"claves",
                   {{"P",
                     {{"claves",
                       {{"InstallProperties",
                         {{"valores", {{"LocalPackage", {{"tipo", "REG_DWORD"}, {"dato", 7}}}}}}}}}}}}}}}}}};
       }},
  };
  for (const auto& c : casos) {
    json u = usuario;
    c.cambio(u);
    guardar({{"claves", {{"S-1-5-18", u}}}});
    EXPECT_TRUE(nombres().empty()) << c.que;
  }
  guardar({{"denegado", true}, {"claves", {{"S-1-5-18", usuario}}}});
  EXPECT_TRUE(nombres().empty()) << "UserData denegado";
  guardar({{"claves", {{"S-1-5-18", usuario}}}});
  EXPECT_EQ(nombres(), std::vector<std::string>{"huerfano1.msi"});
}

TEST_F(Cache, FindingAtTwoHundredMebibytes) {
  guardar({{"claves", {{"S-1-5-18", usuario}}}});
  archivo("a.msi", 109'715'200, 400 * DIA);
  archivo("b.msp", 99'999'999, 400 * DIA);
  prueba::Entrada e;
  hallazgos::Trabajo tr;
  tr.ahora = AHORA;
  instalador::installer_orphans_step(e.input(), tr);
  EXPECT_TRUE(tr.hallazgos.empty());
  archivo("b.msp", 100'000'000, 400 * DIA);
  instalador::installer_orphans_step(e.input(), tr);
  ASSERT_EQ(tr.hallazgos.size(), 1u);
  const auto& h = tr.hallazgos[0];
  EXPECT_EQ(h.regla, "instalador_huerfano");
  EXPECT_EQ(h.accion, "instalador");
  EXPECT_EQ(h.riesgo, "revisar");
  EXPECT_EQ(h.bytes, 209'715'200u);
  ASSERT_EQ(h.items.size(), 2u);
  EXPECT_EQ(h.items[0].ruta, t.w("Windows\\Installer\\a.msi"));
  EXPECT_EQ(h.items[0].local, 109'715'200u);
}

}  // namespace
