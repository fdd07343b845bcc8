#include "comandos/pcie.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "idioma/idioma.h"
#include "salud/reloj_virtual.h"
#include "win/energia.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/registro.h"
#include "comun/temporal.h"

namespace {

using comandos::pcie_indexes;

// powercfg /q's layout: the setting's lines, then the mains and the battery index.
std::string salida(const std::string& ac, const std::string& dc, const std::string& fin = "\n") {
  return "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)" + fin +
         "  Subgroup GUID: 501a4d13-42af-4429-9fd1-a8218c268e20  (PCI Express)" + fin +
         "    Power Setting GUID: ee12f906-d277-404b-b6da-e5fa1a576df5  (Link State Power Management)" + fin +
         "      Possible Setting Index: 000" + fin + "      Possible Setting Friendly Name: Off" + fin +
         "    Current AC Power Setting Index: " + ac + fin + "    Current DC Power Setting Index: " + dc + fin;
}

TEST(AhorroPcie, ReadsTheMainsIndexOfTheAnswer) {
  struct Caso {
    std::string texto;
    std::optional<bool> encendido;  // nullopt: fewer than two numbers
  };
  const Caso casos[] = {
      {salida("0x00000002", "0x00000000"), true},
      {salida("0x00000000", "0x00000002"), false},
      {salida("0x00000001", "0x00000001", "\r\n"), true},
      {salida("0x+2", "0x0"), true},
      {"    Current AC Power Setting Index: 0x00000002\n", std::nullopt},
      {"no numbers here\n", std::nullopt},
      {salida("0xzz", "0x00000002"), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casos) {
    const auto i = pcie_indexes(c.texto);
    EXPECT_EQ(i.has_value(), c.encendido.has_value()) << c.texto;
    if (i && c.encendido) {
      EXPECT_EQ(i->ac != 0, *c.encendido) << c.texto;
    }
  }
  EXPECT_EQ(comandos::powercfg_indexes(salida("0x2", "0x0", "\r\n")), (std::vector<std::uint32_t>{2, 0}));
}

// A stand-in powercfg: keeps the two indexes, answers /q in the tool's layout.
struct Powercfg {
  std::uint32_t ac = 2, dc = 2;
  std::vector<std::vector<std::string>> llamadas;
  std::vector<std::uint64_t> limites;
  bool dc_ignorado = false;
  int falla_en = -1;   // the call that exits with 1
  int cuelga_en = -1;  // the call that never ends (the runner gives up)
  std::optional<plataforma::CommandOutput> operator()(plataforma::Comando c, std::uint64_t limite) {
    const int n = int(llamadas.size());
    llamadas.push_back(c.argumentos);
    limites.push_back(limite);
    if (n == cuelga_en) return std::nullopt;
    if (n == falla_en) return plataforma::CommandOutput{1, "Invalid Parameters"};
    const auto& a = c.argumentos;
    if (a[0] == "/setacvalueindex") ac = std::uint32_t(std::stoul(a[4]));
    if (a[0] == "/setdcvalueindex" && !dc_ignorado) dc = std::uint32_t(std::stoul(a[4]));
    char ac_t[16], dc_t[16];
    std::snprintf(ac_t, sizeof ac_t, "0x%08x", ac);
    std::snprintf(dc_t, sizeof dc_t, "0x%08x", dc);
    return plataforma::CommandOutput{0, a[0] == "/q" ? salida(ac_t, dc_t) : ""};
  }
};

TEST(AhorroPcie, ChangesBothIndexesAndReadsThemBack) {
  idioma::set_language("es");
  Powercfg p;
  const auto r = comandos::ahorro_pcie(false, false, std::ref(p));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor, false);
  ASSERT_EQ(p.llamadas.size(), 4u);
  EXPECT_EQ(p.llamadas[0],
            (std::vector<std::string>{"/setacvalueindex", "SCHEME_CURRENT", "501a4d13-42af-4429-9fd1-a8218c268e20",
                                      "ee12f906-d277-404b-b6da-e5fa1a576df5", "0"}));
  EXPECT_EQ(p.llamadas[1][0], "/setdcvalueindex");
  EXPECT_EQ(p.llamadas[2], (std::vector<std::string>{"/setactive", "SCHEME_CURRENT"}));
  EXPECT_EQ(p.llamadas[3][0], "/q");
  EXPECT_EQ(p.limites, (std::vector<std::uint64_t>(4, comandos::kLimitePowercfgSegundos)));
  EXPECT_EQ((std::pair{p.ac, p.dc}), (std::pair{0u, 0u}));
  const auto on = comandos::ahorro_pcie(true, false, std::ref(p));
  EXPECT_EQ(on.valor, true);
  EXPECT_EQ((std::pair{p.ac, p.dc}), (std::pair{2u, 2u}));
}

TEST(AhorroPcie, AHalfAppliedFailedOrHungChangeIsNotReportedAsDone) {
  idioma::set_language("es");
  const std::string no_aplico = "Windows no aplicó el cambio del ahorro de energía del PCIe.";
  const std::string no_corre = "No se pudo usar powercfg.exe para el ahorro de energía del PCIe.";
  struct Caso {
    const char* nombre;
    Powercfg p;
    std::string error;
    std::size_t llamadas;
  };
  Powercfg ignora;
  ignora.dc_ignorado = true;
  Powercfg falla;
  falla.falla_en = 1;
  Powercfg cuelga;
  cuelga.cuelga_en = 0;
  Caso casos[] = {{"battery index left as it was", ignora, no_aplico, 4},
                  {"battery run exits 1", falla, no_corre, 2},
                  {"mains run hangs", cuelga, no_corre, 1}};
  for (auto& c : casos) {
    const auto r = comandos::ahorro_pcie(false, false, std::ref(c.p));
    EXPECT_FALSE(r.ok) << c.nombre;
    EXPECT_EQ(r.error, c.error) << c.nombre;
    EXPECT_EQ(c.p.llamadas.size(), c.llamadas) << c.nombre;
  }
}

TEST(AhorroPcie, LookOnlyRefusesChangesAndStillReads) {
  idioma::set_language("es");
  Powercfg p;
  const auto r = comandos::ahorro_pcie(false, true, std::ref(p));
  EXPECT_EQ(r.error, "Estás en modo \"sólo mirar\": Quorvane no hace cambios.");
  EXPECT_TRUE(p.llamadas.empty());
  const auto leer = comandos::ahorro_pcie(std::nullopt, true, std::ref(p));
  EXPECT_EQ(leer.valor, true);
  EXPECT_EQ(p.llamadas.size(), 1u);
}

// Against the stand-in powercfg.exe process, its indexes in a registry store
// of the test's own; the store's switches make the tool fail or hang.
TEST(AhorroPcie, DrivesTheStandInPowercfg) {
  idioma::set_language("es");
  const std::string plantilla = ::prueba::carpeta_temporal("quorvane-pcie");
  const std::string carpeta = plantilla;
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", carpeta + "/registro.json");
  const std::string ajuste = std::string(win::kPowerSchemesKey) +
                             "\\381b4222-f694-41f0-9685-ff5bb260df2e\\501a4d13-42af-4429-9fd1-a8218c268e20\\"
                             "ee12f906-d277-404b-b6da-e5fa1a576df5";
  const auto poner = [](const std::string& clave, const std::string& nombre, win::DWORD tipo,
                        const std::string& datos) {
    auto k = win::RegCreateKeyExW(win::kHkeyLocalMachine, clave, win::kKeySetValue);
    ASSERT_TRUE(k.ok());
    ASSERT_EQ(win::RegSetValueExW(*k, nombre, tipo, datos), win::kErrorSuccess);
  };
  const auto indices = [&] {
    auto k = win::RegOpenKeyExW(win::kHkeyLocalMachine, ajuste, win::kKeyQueryValue);
    if (!k) return std::pair<std::string, std::string>{};
    return std::pair{win::RegQueryValueExW(*k, "ACSettingIndex").valor_o({}).datos,
                     win::RegQueryValueExW(*k, "DCSettingIndex").valor_o({}).datos};
  };
  poner(std::string(win::kPowerSchemesKey), "ActivePowerScheme", win::kRegSz,
        win::reg_sz_bytes("381b4222-f694-41f0-9685-ff5bb260df2e"));

  // Balanced as installed: moderate savings on mains.
  auto r = comandos::ahorro_pcie(std::nullopt, false);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor, true);
  r = comandos::ahorro_pcie(false, false);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor, false);
  EXPECT_EQ(indices(), (std::pair{win::reg_dword_bytes(0), win::reg_dword_bytes(0)}));
  r = comandos::ahorro_pcie(true, false);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor, true);
  EXPECT_EQ(indices(), (std::pair{win::reg_dword_bytes(2), win::reg_dword_bytes(2)}));

  const std::string interruptores = "SOFTWARE\\Quorvane\\Herramientas\\powercfg";
  poner(interruptores, "Fallar", win::kRegSz, win::reg_sz_bytes("/setdcvalueindex"));
  r = comandos::ahorro_pcie(false, false);
  EXPECT_EQ(r.error, "No se pudo usar powercfg.exe para el ahorro de energía del PCIe.");
  EXPECT_EQ(indices(), (std::pair{win::reg_dword_bytes(0), win::reg_dword_bytes(2)}));

  poner(interruptores, "Fallar", win::kRegSz, win::reg_sz_bytes(""));
  poner(interruptores, "Colgar", win::kRegSz, win::reg_sz_bytes("/q"));
  {
    // The limit on a clock that moves a second at each reading: met after a
    // moment of real waiting, whatever the machine's load.
    prueba::RelojVirtual reloj(std::chrono::hours(1), std::chrono::seconds(1));
    r = comandos::ahorro_pcie(std::nullopt, false);
    EXPECT_EQ(r.error, "No se pudo usar powercfg.exe para el ahorro de energía del PCIe.");
    // Ended by the 15 s limit, not by the tool.
    EXPECT_GE(reloj.ahora(), std::chrono::seconds(15));
    EXPECT_LT(reloj.ahora(), std::chrono::seconds(20));
  }
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);
  std::filesystem::remove_all(carpeta);
}

// A private HOME with no registry store, as on a machine just installed: the
// active scheme and its setting are Windows' own, so the setting is read.
TEST(AhorroPcie, ReadsItsSettingOnAFreshInstall) {
  const std::string plantilla = ::prueba::carpeta_temporal("quorvane-pcie-casa");
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);
  win::SetEnvironmentVariableW("XDG_CONFIG_HOME", std::nullopt);
  win::SetEnvironmentVariableW("HOME", plantilla);
  const auto r = comandos::ahorro_pcie(std::nullopt, false);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor, true) << "Balanced saves moderately on mains";
  win::forget_environment_changes_for_test();
  std::filesystem::remove_all(plantilla);
}

}  // namespace
