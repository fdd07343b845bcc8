// Short texts, the all-users install test and the machine facts from the registry.
#include <gtest/gtest.h>

#include <fstream>

#include "comandos/equipo.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

TEST(TextoCorto, QuitaControlesCortaYRecorta) {
  struct Caso {
    std::string entrada;
    std::size_t maximo;
    std::string salida;
  } casos[] = {
      {"  abc", 3, "a"},
      {"Ana\tGil", 120, "AnaGil"},
      {"Ana\nGil\x7f\xc2\x9f", 120, "AnaGil"},
      {std::string(200, 'x'), 120, std::string(120, 'x')},
      {"ñandú€😀z", 4, "ñand"},
      {"\xe2\x80\x83 Ana \xc2\xa0", 120, "Ana"},
      {"a\xff", 120, "a\xef\xbf\xbd"},
      {"", 5, ""},
  };
  for (const auto& c : casos) EXPECT_EQ(comandos::clean_short_text(c.entrada, c.maximo), c.salida) << c.entrada;
  EXPECT_EQ(comandos::clean_short_text("😀😀😀", 2), "😀😀");
}

TEST(InstaladoParaTodos, PrefijoDeCadaVariable) {
  prueba::UnidadDePrueba t;
  struct Caso {
    std::optional<std::string> exe, pf, pf64, pf86;
    bool esperado;
  } casos[] = {
      {"C:\\PROGRAM FILES\\Quorvane\\q.exe", "C:\\Program Files", std::nullopt, std::nullopt, true},
      {"C:\\Program Files\\Quorvane\\q.exe", "C:\\Program Files\\\\\\", std::nullopt, std::nullopt, true},
      {"C:\\Quorvane\\q.exe", "C:\\", std::nullopt, std::nullopt, false},
      {"D:\\Program Files Extra\\q.exe", "D:\\Program Files", std::nullopt, std::nullopt, false},
      {"C:\\Program Files (x86)\\Q\\q.exe", "C:\\Program Files", std::nullopt, "C:\\Program Files (x86)", true},
      {"C:\\Program Files (x86)\\Q\\q.exe", "C:\\Program Files", "C:\\Program Files", std::nullopt, false},
      {"E:\\Apps\\q.exe", "C:\\Program Files", "E:\\Apps", std::nullopt, true},
      {std::nullopt, "C:\\Program Files", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : casos) {
    win::SetEnvironmentVariableW("ProgramFiles", c.pf);
    win::SetEnvironmentVariableW("ProgramW6432", c.pf64 ? c.pf64 : std::optional<std::string>("C:\\x"));
    win::SetEnvironmentVariableW("ProgramFiles(x86)", c.pf86 ? c.pf86 : std::optional<std::string>("C:\\y"));
    EXPECT_EQ(comandos::installed_for_all_users(c.exe), c.esperado)
        << c.exe.value_or("-") << " / " << c.pf.value_or("-");
  }
}

TEST(NumeroDeCompilacion, DecimalSinSignoConMasOpcional) {
  const std::pair<std::string, std::optional<std::uint32_t>> casos[] = {
      {"22000", 22000},         {"+22000", 22000},    {"22000a", std::nullopt},    {"", std::nullopt},
      {"+", std::nullopt},      {"-1", std::nullopt}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {" 22000", std::nullopt},
  };
  for (const auto& [texto, n] : casos) EXPECT_EQ(comandos::parse_build_number(texto), n) << texto;
}

TEST(EquipoInfo, SistemaDesdeElRegistro) {
  prueba::UnidadDePrueba t;
  int n = 0;
  // A file of its own for each case, so no read can see an earlier one.
  auto nuevo = [&] {
    const std::string registro = t.h("registro-" + std::to_string(n++) + ".json");
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", registro);
    return registro;
  };
  auto escribir = [&](const std::string& valores) {
    std::ofstream(nuevo()) << R"({"HKEY_LOCAL_MACHINE": {"claves": {"SOFTWARE": {"claves": {"Microsoft": {"claves": )"
                              R"({"Windows NT": {"claves": {"CurrentVersion": {"valores": {)"
                           << valores << "}}}}}}}}}}}";
  };
  const auto sz = [](const std::string& n, const std::string& v) {
    return "\"" + n + "\": {\"tipo\": \"REG_SZ\", \"dato\": \"" + v + "\"}";
  };
  const std::pair<std::string, std::string> casos[] = {
      {sz("ProductName", "Windows 10 Pro") + "," + sz("DisplayVersion", "23H2") + "," + sz("CurrentBuild", "22631"),
       "Windows 11 Pro 23H2"},
      {sz("ProductName", "Windows 10 Pro") + "," + sz("DisplayVersion", "23H2") + "," + sz("CurrentBuild", "19045"),
       "Windows 10 Pro 23H2"},
      {sz("ProductName", "Windows 10 Pro") + "," + sz("CurrentBuild", "+22000"), "Windows 11 Pro"},
      {sz("ProductName", "Windows 10 Pro") + "," + sz("CurrentBuild", "22000a"), "Windows 10 Pro"},
      {sz("ProductName", "Windows 10 Windows 10") + "," + sz("CurrentBuild", "22000"), "Windows 11 Windows 10"},
      {sz("DisplayVersion", "22H2") + R"(, "ProductName": {"tipo": "REG_DWORD", "dato": 7})", "Windows 22H2"},
      {R"("CurrentBuild": {"tipo": "REG_DWORD", "dato": 22000}, )" + sz("ProductName", "Windows 10 Home"),
       "Windows 10 Home"},
  };
  for (const auto& [valores, sistema] : casos) {
    escribir(valores);
    EXPECT_EQ(comandos::machine_info().sistema, sistema) << valores;
  }
  std::ofstream(nuevo()) << R"({"HKEY_LOCAL_MACHINE": {"claves": {}}})";
  EXPECT_EQ(comandos::machine_info().sistema, "Windows");

  win::SetEnvironmentVariableW("COMPUTERNAME", "  PC-ANA\t01  ");
  auto r = comandos::equipo_info();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.valor.dump(), R"({"nombre":"PC-ANA01","sistema":"Windows"})");
}
