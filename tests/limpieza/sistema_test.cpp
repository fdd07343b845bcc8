// Hibernation, component store, driver packages and the Installer cache,
// through the stand-in tools elevated by the stand-in PowerShell, judged by
// the fixture tree and the tool log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "limpieza/ejecutor.h"
#include "limpieza/sistema_pasos.h"
#include "comun/archivos_host.h"
#include "comun/temporal.h"
#include "maquina.h"
#include "win/unidad_de_prueba.h"
#include "win/unidades.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

corrida::Hallazgo hallazgo(std::string accion, std::string regla, std::vector<std::string> rutas = {}) {
  corrida::Hallazgo h;
  h.regla = std::move(regla);
  h.titulo = "Título";
  h.local = 7000;
  h.accion = std::move(accion);
  for (auto& r : rutas) {
    corrida::Item i;
    i.ruta = std::move(r);
    i.local = 100;
    h.items.push_back(std::move(i));
  }
  return h;
}

limpieza::ActionOutcome correr(const corrida::Hallazgo& h) {
  std::vector<std::uint64_t> todos;
  for (std::uint64_t i = 0; i < h.items.size(); ++i) todos.push_back(i);
  std::atomic<bool> parar{false};
  return limpieza::run_cleanup_actions(h, todos, 1, std::nullopt, false, parar, {});
}

class Sistema : public ::testing::Test {
 protected:
  prueba::UnidadDePrueba t;
  prueba::Maquina m{t};
};

TEST_F(Sistema, HibernationCountsOffOnlyWhenTheFileIsGone) {
  struct Caso {
    const char* nombre;
    std::string respuestas;
    const char* consentimiento;
    bool hecho;
  } casos[] = {
      {"real", "[]", "", true},
      {"powercfg lies", R"([{"herramienta": "powercfg.exe", "codigo": 0}])", "", false},
      {"powercfg fails", R"([{"herramienta": "powercfg.exe", "codigo": 1}])", "", false},
      {"consent refused", "[]", "rechazar", false},
  };
  for (const auto& c : casos) {
    t.escribir("hiberfil.sys", "h");
    m.respuestas(c.respuestas);
    win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", c.consentimiento);
    auto r = correr(hallazgo("sistema", "hibernacion"));
    EXPECT_EQ(r.hechos, c.hecho ? 1u : 0u) << c.nombre;
    EXPECT_EQ(fs::exists(t.h("hiberfil.sys")), !c.hecho) << c.nombre;
    if (c.hecho) {
      EXPECT_EQ(r.accion->items[0], (lib::ItemAccion{"Título", 7000, std::nullopt, std::nullopt}));
      EXPECT_TRUE(r.accion->se_puede_deshacer);
    } else {
      EXPECT_EQ(r.fallidos, (std::vector<std::string>{"Título"})) << c.nombre;
    }
  }
}

TEST_F(Sistema, ComponentStoreAndUnknownRules) {
  auto r = correr(hallazgo("sistema", "componentes"));
  ASSERT_EQ(r.hechos, 1u);
  EXPECT_FALSE(r.accion->se_puede_deshacer);
  EXPECT_EQ(m.llamadas().back(), (std::pair<std::string, std::vector<std::string>>{
                                     "dism.exe", {"/Online", "/Cleanup-Image", "/StartComponentCleanup"}}));
  fs::remove(t.h("herramientas.log"));
  r = correr(hallazgo("sistema", "Hibernacion"));
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{"Título"}));
  EXPECT_TRUE(m.llamadas().empty());  // no consent prompt at all
}

std::string utf16le(const std::string& s) {
  std::string r = "\xFF\xFE";
  for (char c : s) r += std::string{c, '\0'};
  return r;
}

class Drivers : public Sistema {
 protected:
  void SetUp() override { en_uso({}); }
  void en_uso(const std::vector<std::string>& infs) {
    json dispositivos = json::object();
    int n = 0;
    for (const auto& i : infs) {
      char nombre[16];
      std::snprintf(nombre, sizeof nombre, "%04d", n++);
      dispositivos[nombre] = {{"valores", {{"InfPath", {{"tipo", "REG_SZ"}, {"dato", i}}}}}};
    }
    json r;
    r["HKEY_LOCAL_MACHINE"]["claves"]["SYSTEM"]["claves"]["CurrentControlSet"]["claves"]["Control"]["claves"]["Class"]
     ["claves"] = {{"{4d36e968}", {{"claves", dispositivos}}}};
    m.registro(r);
  }
  // A gpu.inf package published as `oem`, dated `anio`.
  std::string paquete(const std::string& carpeta, const std::string& oem, int anio) {
    const std::string texto = "[Version]\r\nProvider=Acme\r\nClass=Display\r\nDriverVer=01/01/" + std::to_string(anio) +
                              ",1.0\r\n; " + carpeta + "\r\n";
    const std::string dir = t.h("Windows/System32/DriverStore/FileRepository/" + carpeta);
    fs::create_directories(dir);
    std::ofstream(dir + "/gpu.inf", std::ios::binary) << utf16le(texto);
    std::ofstream(t.h("Windows/INF/" + oem), std::ios::binary) << utf16le(texto);
    return t.w("Windows\\System32\\DriverStore\\FileRepository\\" + carpeta);
  }
  std::vector<std::string> tres() {
    paquete("gpu.inf_nuevo", "oem1.inf", 2024);
    return {paquete("gpu.inf_viejo", "oem2.inf", 2022), paquete("gpu.inf_mas_viejo", "oem13.inf", 2020)};
  }
};

TEST_F(Drivers, TwoPackagesInOneChainBothGo) {
  auto r = correr(hallazgo("drivers", "drivers_viejos", tres()));
  ASSERT_EQ(r.hechos, 2u) << ::testing::PrintToString(m.llamadas());
  EXPECT_FALSE(r.accion->se_puede_deshacer);
  EXPECT_FALSE(fs::exists(t.h("Windows/INF/oem2.inf")));
  EXPECT_FALSE(fs::exists(t.h("Windows/INF/oem13.inf")));
  EXPECT_TRUE(fs::exists(t.h("Windows/INF/oem1.inf")));
  EXPECT_FALSE(fs::exists(t.h("Windows/System32/DriverStore/FileRepository/gpu.inf_viejo")));
  EXPECT_EQ(m.herramientas_llamadas(),
            (std::vector<std::string>{"powershell.exe", "cmd.exe", "pnputil.exe", "pnputil.exe"}));
}

TEST_F(Drivers, OneBackInUseStaysAndFails) {
  const auto rutas = tres();
  en_uso({"OEM13.inf"});
  auto r = correr(hallazgo("drivers", "drivers_viejos", rutas));
  ASSERT_EQ(r.hechos, 1u);
  EXPECT_EQ(r.accion->items[0].ruta, rutas[0]);
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{rutas[1]}));
  EXPECT_TRUE(fs::exists(t.h("Windows/INF/oem13.inf")));
}

TEST_F(Drivers, RefusedConsentOrOddNamesRemoveNothing) {
  const auto rutas = tres();
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", "rechazar");
  auto r = correr(hallazgo("drivers", "drivers_viejos", rutas));
  EXPECT_EQ(r.hechos, 0u);
  EXPECT_FALSE(r.accion);
  EXPECT_EQ(r.fallidos, rutas);
  EXPECT_TRUE(fs::exists(t.h("Windows/INF/oem2.inf")));
  // A published name the scan takes but that is no oem name of 1 to 6 digits gets no piece.
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", "");
  fs::remove(t.h("herramientas.log"));
  paquete("gpu.inf_raro", "oem1234567.inf", 2019);
  r = correr(
      hallazgo("drivers", "drivers_viejos", {t.w("Windows\\System32\\DriverStore\\FileRepository\\gpu.inf_raro")}));
  EXPECT_EQ(r.hechos, 0u);
  EXPECT_TRUE(m.llamadas().empty());
}

class Instalador : public Sistema {
 protected:
  void SetUp() override {
    e_ = prueba::carpeta_temporal("quorvane-prueba-e");
    unidades("fijo");
    // One product holds another package: the cache is readable and the rest are orphans.
    json producto;
    producto["claves"]["InstallProperties"]["valores"]["LocalPackage"] = {
        {"tipo", "REG_SZ"}, {"dato", "C:\\Windows\\Installer\\usado.msi"}};
    json r;
    r["HKEY_LOCAL_MACHINE"]["claves"]["SOFTWARE"]["claves"]["Microsoft"]["claves"]["Windows"]["claves"]
     ["CurrentVersion"]["claves"]["Installer"]["claves"]["UserData"]["claves"]["S-1-5-18"]["claves"]["Products"]
     ["claves"]["P1"] = producto;
    m.registro(r);
  }
  void TearDown() override { fs::remove_all(e_); }
  void unidades(const std::string& tipo_e) {
    std::ofstream(t.h("unidades.json")) << json{
        {"C", {{"carpeta", std::filesystem::path(e_).root_path().string()}, {"tipo", "red"}}},
        {"T", {{"carpeta", t.h()}, {"tipo", "fijo"}}},
        {"E",
         {{"carpeta", e_}, {"tipo", tipo_e}}}}.dump();
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", t.h("unidades.json"));
    win::reload_drive_map();
  }
  std::string viejo(const std::string& nombre) {
    const std::string p = t.h("Windows/Installer/" + nombre);
    std::ofstream(p) << nombre;
    EXPECT_TRUE(prueba::poner_escrito(p, 1'000'000'000));
    return t.w("Windows\\Installer\\" + nombre);
  }
  std::string e_;
};

TEST_F(Instalador, MovesOrphansToTheSpareFixedDrive) {
  const auto a = viejo("1a2b.msi"), b = viejo("parche9.MSP"), c = viejo("con espacio.msi");
  std::ofstream(e_ + "/ya.msi");
  const auto ocupado = viejo("ocupado.msi");
  fs::create_directories(e_ + "/Quorvane - Instalador de Windows");
  std::ofstream(e_ + "/Quorvane - Instalador de Windows/ocupado.msi") << "otro";
  auto r =
      correr(hallazgo("instalador", "instalador_huerfano", {a, c, b, ocupado, t.w("Windows\\Installer\\falta.msi")}));
  ASSERT_EQ(r.hechos, 2u) << ::testing::PrintToString(m.llamadas());
  EXPECT_EQ(r.accion->items[0],
            (lib::ItemAccion{a, 100, "E:\\Quorvane - Instalador de Windows\\1a2b.msi", std::nullopt}));
  EXPECT_EQ(r.accion->items[1].ruta, b);
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{c, ocupado, t.w("Windows\\Installer\\falta.msi")}));
  EXPECT_TRUE(fs::exists(e_ + "/Quorvane - Instalador de Windows/1a2b.msi"));
  EXPECT_FALSE(fs::exists(t.h("Windows/Installer/1a2b.msi")));
  EXPECT_TRUE(fs::exists(t.h("Windows/Installer/con espacio.msi")));
  // The name robocopy skipped: both copies kept as they were.
  std::ifstream f(e_ + "/Quorvane - Instalador de Windows/ocupado.msi");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "otro");
  EXPECT_TRUE(fs::exists(t.h("Windows/Installer/ocupado.msi")));
}

TEST_F(Instalador, NoSpareFixedDriveAsksNothing) {
  unidades("extraible");
  const auto a = viejo("1a2b.msi");
  auto r = correr(hallazgo("instalador", "instalador_huerfano", {a}));
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{a}));
  EXPECT_TRUE(m.llamadas().empty());
}

TEST_F(Instalador, OneCommandTakesAtMost300Names) {
  std::vector<std::string> rutas;
  for (int i = 0; i < 350; ++i) rutas.push_back(viejo("p" + std::to_string(i) + ".msi"));
  auto r = correr(hallazgo("instalador", "instalador_huerfano", rutas));
  EXPECT_EQ(r.hechos, 300u);
  ASSERT_EQ(r.fallidos.size(), 50u);
  EXPECT_EQ(r.fallidos.front(), rutas[300]);
  std::size_t en_e = 0;
  for ([[maybe_unused]] const auto& x : fs::directory_iterator(e_ + "/Quorvane - Instalador de Windows")) ++en_e;
  EXPECT_EQ(en_e, 300u);
  EXPECT_EQ(m.herramientas_llamadas(), (std::vector<std::string>{"powershell.exe", "cmd.exe", "robocopy.exe"}));
}

TEST(LineaDeComandos, OnlyPlainDriveRootedPathsGoIntoAnElevatedLine) {
  for (const char* bien : {"C:\\Windows\\Installer", "E:\\Quorvane - Instalador de Windows", "d:\\a (1)\\ñ"})
    EXPECT_TRUE(limpieza::safe_for_command_line(bien)) << bien;
  for (const char* mal : {"\\\\srv\\x", "C:", "C:x", "C:\\a\"b", "C:\\100%", "C:\\a^b", "C:\\a!b", "C:\\a&b", "C:\\a|b",
                          "C:\\a<b", "C:\\a>b", "C:\\a\rb", "C:\\a\nb", "C:\\a\tb"})
    EXPECT_FALSE(limpieza::safe_for_command_line(mal)) << mal;
  EXPECT_TRUE(limpieza::robocopy_move_elevated("C:\\a&calc", "E:\\b", {"x.msi"}).empty());
}

}  // namespace
