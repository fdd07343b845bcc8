#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "restos/instalados.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

namespace {

TEST(Instalados, MatchKeyKeepsLettersAndDigitsOfAnyScript) {
  const std::pair<std::string, std::string> casos[] = {
      {"Foo Bar Studio", "foobarstudio"},
      {"NVIDIA Corporation", "nvidiacorporation"},
      {"gtk-3.0", "gtk30"},
      {"Über_Tool (x64)", "übertoolx64"},
      {"Программа 2", "программа2"},
      {"名前١٢", "名前١٢"},  // Han letters and Arabic-Indic digits
      {"{1F2-AB}", "1f2ab"},
      {"...", ""},
  };
  for (const auto& [nombre, clave] : casos) EXPECT_EQ(restos::match_key(nombre), clave) << nombre;
}

TEST(Instalados, CapitalizeFirstUsesTheFullMapping) {
  const std::pair<std::string, std::string> casos[] = {
      {"", ""}, {"chrome", "Chrome"}, {"éclair", "Éclair"}, {"ßtraße", "SStraße"}, {"1abc", "1abc"}, {"Ya", "Ya"}};
  for (const auto& [texto, esperado] : casos) EXPECT_EQ(restos::capitalize_first(texto), esperado) << texto;
}

TEST(Instalados, FolderNameFromRegistryValues) {
  const std::pair<std::string, std::string> casos[] = {
      {"  \"C:\\Program Files\\Foo\\foo.exe\",0  ", "Foo"},
      {"C:\\Program Files\\Bar\\", "Bar"},
      {"C:\\Apps\\Baz", "Baz"},
      {"C:\\Apps\\.hidden", ".hidden"},  // a leading dot alone is no extension
      {"\"C:\\X\\uninst.exe\" /S", "X"},
      {"setup.exe", ""},  // a file without a parent names nothing
      {"", ""},
      {"\"\"", ""},
  };
  for (const auto& [valor, nombre] : casos) EXPECT_EQ(restos::folder_name_from_value(valor), nombre) << valor;
}

TEST(Instalados, TokensAndWhichFolderNamesTheyProtect) {
  const auto tokens = restos::installed_name_tokens({"Foo Bar Studio", "Acme Software Ltd"});
  EXPECT_EQ(tokens, (std::vector<std::string>{"acme", "acmesoftwareltd", "foobarstudio"}));
  const std::pair<std::string, bool> casos[] = {
      {"FooBar", true},                // the token contains foobar
      {"Foo Bar Studio Cache", true},  // the key contains the token
      {"Studio", true},                // the token contains studio
      {"Foo", false},                  // a 3-byte key matches only an equal token
      {"Acme", true},
      {"AcmeTools", false},  // a 4-byte token is never looked for inside a longer name
      {"Acme Soft", true},
      {"Bar", false},
  };
  for (const auto& [carpeta, protegida] : casos)
    EXPECT_EQ(restos::name_is_installed(tokens, restos::match_key(carpeta)), protegida) << carpeta;
}

// Uninstall views in the registry store; the HKLM 32-bit view is refused.
class Registro : public ::testing::Test {
 protected:
  void SetUp() override {
    ruta = t.h("registro.json");
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", ruta);
  }
  void escribir(const std::string& json) { std::ofstream(ruta) << json; }
  prueba::UnidadDePrueba t;
  std::string ruta;
};

std::string sz(const std::string& v) { return R"({"tipo": "REG_SZ", "dato": ")" + v + "\"}"; }

std::string vista(const std::string& programas, bool denegada = false) {
  return std::string(R"({"claves": {"Windows": {"claves": {"CurrentVersion": {"claves": {"Uninstall": {)") +
         (denegada ? "\"denegado\": true, " : "") + "\"claves\": {" + programas + "}}}}}}}}";
}

TEST_F(Registro, DisplayNamesOfTheThreeViewsLowerCased) {
  escribir(R"({"HKEY_LOCAL_MACHINE": {"claves": {"SOFTWARE": {"claves": {"Microsoft": )" +
           vista(R"("b": {"valores": {"DisplayName": )" + sz("ÁRBOL Editor") +
                 R"(}}, "A": {"valores": {"DisplayName": )" + sz("Zeta") + R"(}}, "sin": {"valores": {"Publisher": )" +
                 sz("Nadie") +
                 R"(}}, "num": {"valores": {"DisplayName": {"tipo": "REG_DWORD", "dato": 7}}},)"
                 R"( "cerrada": {"denegado": true, "valores": {"DisplayName": )" +
                 sz("Oculto") + "}}") +
           R"(, "WOW6432Node": {"claves": {"Microsoft": )" +
           vista(R"("x": {"valores": {"DisplayName": )" + sz("Treinta y dos") + "}}") +
           R"(}}}}}}, "HKEY_CURRENT_USER": {"claves": {"Software": {"claves": {"Microsoft": )" +
           vista(R"("u": {"valores": {"DisplayName": )" + sz("Del Usuario") + "}}") + "}}}}}");
  EXPECT_EQ(restos::list_uninstall_entries(),
            (std::vector<std::string>{"zeta", "árbol editor", "treinta y dos", "del usuario"}));
  // The key that cannot be opened still gives its own name.
  const auto nombres = restos::installed_names();
  EXPECT_NE(std::find(nombres.begin(), nombres.end(), "cerrada"), nombres.end());
  EXPECT_EQ(std::find(nombres.begin(), nombres.end(), "Oculto"), nombres.end());
}

TEST_F(Registro, ARefusedViewAndAMalformedStoreAddNothing) {
  escribir(R"({"HKEY_LOCAL_MACHINE": {"claves": {"SOFTWARE": {"claves": {"Microsoft": )" +
           vista(R"("a": {"valores": {"DisplayName": )" + sz("Negado") + "}}", true) + "}}}}}");
  EXPECT_TRUE(restos::list_uninstall_entries().empty());
  escribir("{no es json");
  EXPECT_TRUE(restos::list_uninstall_entries().empty());
}

TEST_F(Registro, ProgramFoldersAndStorePackagesGiveNames) {
  escribir("{}");
  for (const char* c :
       {"pf/Gadget Pro", "perfil/scoop/apps/ripgrep", "local/Packages/Contoso.Widget_8wekyb3d", "local/Programs/Tinta"})
    std::filesystem::create_directories(t.h(c));
  win::SetEnvironmentVariableW("ProgramFiles", t.w("pf"));
  win::SetEnvironmentVariableW("ProgramFiles(x86)", std::nullopt);
  win::SetEnvironmentVariableW("ProgramW6432", t.w("no-existe"));
  win::SetEnvironmentVariableW("USERPROFILE", t.w("perfil\\"));
  win::SetEnvironmentVariableW("LOCALAPPDATA", t.w("local"));
  auto nombres = restos::installed_names();
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(nombres, (std::vector<std::string>{"Contoso", "Contoso.Widget_8wekyb3d", "Gadget Pro", "Tinta", "Tinta",
                                               "Widget", "ripgrep"}));
}

}  // namespace
