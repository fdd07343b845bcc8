// The alert settings through the built program and its web shell, as the
// settings screen uses them: what is saved comes back masked, and no answer
// and no file anywhere under the test's world holds a secret in the clear.
#include <gtest/gtest.h>

#include "mundo.h"
#include "ventana_web.h"

namespace fs = std::filesystem;
using J = nlohmann::json;

namespace {

struct AlertasVentana : prueba::Mundo {
  std::vector<std::pair<std::string, std::string>> entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    fs::create_directories(raiz / "home/.local/share");
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << J{{"C", {{"carpeta", "/"}}}}.dump();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()}, {"HOME", (raiz / "home").string()},
               {"XDG_DATA_HOME", (raiz / "home/.local/share").string()}, {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"}};
  }
  // The files under the test's world (data folder, HOME, the DPAPI key's
  // folder) holding `secreto`, by grep.
  std::string con(const std::string& secreto) const {
    return prueba::del_sistema("grep -rlF -e '" + secreto + "' '" + raiz.string() + "' || true");
  }
};

const J kConfig = {{"telegram", true},        {"telegram_chat", "-1001234567890"}, {"correo", true},
                   {"smtp_servidor", "smtp.example.com"}, {"smtp_puerto", 587},   {"smtp_usuario", "ana@example.com"},
                   {"smtp_para", "bea@example.com"}};

}  // namespace

TEST_F(AlertasVentana, SavedSecretsComeBackMaskedAndAreNowhereInTheClear) {
  const std::string token = "4242424242:ElTokenDelBotDePrueba_0123456789";
  const std::string clave = "contraseña de aplicación 77";
  std::vector<std::string> respuestas;
  {
    prueba::Ventana v(entorno);
    ASSERT_NE(v.cli, nullptr);
    auto [estado, cuerpo] = v.orden("alertas_leer", J::object());
    ASSERT_EQ(estado, 200) << cuerpo;
    EXPECT_EQ(J::parse(cuerpo)["hay_token"], false);
    EXPECT_EQ(J::parse(cuerpo)["guardado"], "");

    std::tie(estado, cuerpo) = v.orden("alertas_guardar", {{"config", kConfig}, {"token", " " + token + " "}, {"clave", clave}});
    ASSERT_EQ(estado, 200) << cuerpo;
    respuestas.push_back(cuerpo);
    const auto guardada = J::parse(cuerpo);
    EXPECT_EQ(guardada["hay_token"], true);
    EXPECT_EQ(guardada["hay_clave"], true);
    EXPECT_EQ(guardada["guardado"], "dpapi");
    EXPECT_EQ(guardada["config"]["telegram_chat"], "-1001234567890");
    EXPECT_EQ(guardada["config"]["smtp_puerto"], 587);

    // A wrong member type is the layer's argument error; nothing changes.
    auto mal = kConfig;
    mal["smtp_puerto"] = "587";
    std::tie(estado, cuerpo) = v.orden("alertas_guardar", {{"config", mal}, {"token", nullptr}});
    EXPECT_EQ(estado, 422) << cuerpo;
    EXPECT_NE(cuerpo.find("config"), std::string::npos) << cuerpo;
    respuestas.push_back(cuerpo);
  }
  // A later start reads the same settings and flags back.
  prueba::Ventana v(entorno);
  ASSERT_NE(v.cli, nullptr);
  const auto [estado, cuerpo] = v.orden("alertas_leer", J::object());
  ASSERT_EQ(estado, 200) << cuerpo;
  respuestas.push_back(cuerpo);
  const auto leida = J::parse(cuerpo);
  EXPECT_EQ(leida, J::parse(respuestas[0]));
  for (const auto& k : kConfig.items()) EXPECT_EQ(leida["config"][k.key()], k.value()) << k.key();

  EXPECT_TRUE(fs::exists(datos_host() / "secretos.json"));
  EXPECT_TRUE(fs::exists(datos_host() / "alertas.json"));
  const std::string parte_secreta = token.substr(token.find(':') + 1);
  for (const auto& secreto : {token, parte_secreta, clave}) {
    EXPECT_EQ(con(secreto), "") << secreto;
    for (const auto& r : respuestas) EXPECT_EQ(r.find(secreto), std::string::npos) << r;
  }
}

