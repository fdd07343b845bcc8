// The alert settings through the built program and its web shell, as the
// settings screen uses them: what is saved comes back masked, and no answer
// and no file anywhere under the test's world holds a secret in the clear.
// The chat search and the test alert go to a loopback Bot API through the
// test build of the program (quorvane-prueba-alertas).
#include <gtest/gtest.h>

#include "alertas/servidores.h"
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
    entorno = {{"QUORVANE_UNIDADES", unidades.string()},
               {"HOME", (raiz / "home").string()},
               {"XDG_DATA_HOME", (raiz / "home/.local/share").string()},
               {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"}};
  }
  // The files under the test's world (data folder, HOME, the DPAPI key's
  // folder) holding `secreto`, by grep.
  std::string con(const std::string& secreto) const {
    return prueba::del_sistema("grep -rlF -e '" + secreto + "' '" + raiz.string() + "' || true");
  }
};

const J kConfig = {{"telegram", true},
                   {"telegram_chat", "-1001234567890"},
                   {"correo", true},
                   {"smtp_servidor", "smtp.example.com"},
                   {"smtp_puerto", 587},
                   {"smtp_usuario", "ana@example.com"},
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

    std::tie(estado, cuerpo) =
        v.orden("alertas_guardar", {{"config", kConfig}, {"token", " " + token + " "}, {"clave", clave}});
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
  // The search itself finds what is stored in the clear (the chat).
  EXPECT_NE(con("-1001234567890"), "");
  const std::string parte_secreta = token.substr(token.find(':') + 1);
  for (const auto& secreto : {token, parte_secreta, clave}) {
    EXPECT_EQ(con(secreto), "") << secreto;
    for (const auto& r : respuestas) EXPECT_EQ(r.find(secreto), std::string::npos) << r;
  }
}

TEST_F(AlertasVentana, FindTheChatSaveItAndProveItWithATestAlert) {
  prueba::Autoridad ca;
  prueba::Bot bot(ca);
  std::ofstream(raiz / "salidas.json") << J{
      {"bot", bot.base()},
      {"autoridad", ca.ca()},
      {"autoridad_correo", ca.ca()}}.dump();
  entorno.emplace_back("QUORVANE_PRUEBA_SALIDAS_ALERTAS", (raiz / "salidas.json").string());
  const std::string token = "4242424242:OtroTokenDelBotDePrueba_98765";
  std::vector<std::string> respuestas;
  prueba::Ventana v(entorno, "quorvane-prueba-alertas");
  ASSERT_NE(v.cli, nullptr);

  bot.responder(200, R"({"ok":true,"result":[
      {"update_id": 1, "message": {"chat": {"id": 5550001, "type": "private", "first_name": "Ana"}}},
      {"update_id": 2, "message": {"chat": {"id": -100987, "type": "group", "title": "Casa"}}}]})");
  auto [estado, cuerpo] = v.orden("alertas_buscar_chat", {{"token", token}});
  ASSERT_EQ(estado, 200) << cuerpo;
  EXPECT_EQ(cuerpo,
            R"([{"id":"-100987","nombre":"Casa","tipo":"group"},{"id":"5550001","nombre":"Ana","tipo":"private"}])");
  std::tie(estado, cuerpo) = v.orden("alertas_buscar_chat", {{"token", 5}});
  EXPECT_EQ(estado, 422) << cuerpo;
  std::tie(estado, cuerpo) = v.orden("alertas_buscar_chat", {{"token", nullptr}});
  EXPECT_EQ(estado, 422);
  EXPECT_EQ(cuerpo, "Falta el token del bot de Telegram.");

  std::tie(estado, cuerpo) =
      v.orden("alertas_guardar", {{"config", {{"telegram", true}, {"telegram_chat", "5550001"}}}, {"token", token}});
  ASSERT_EQ(estado, 200) << cuerpo;
  respuestas.push_back(cuerpo);
  bot.responder(200, R"({"ok":true,"result":{"message_id":1}})");
  std::tie(estado, cuerpo) = v.orden("alertas_probar", J::object());
  ASSERT_EQ(estado, 200) << cuerpo;
  EXPECT_EQ(cuerpo, R"([{"canal":"telegram","ok":true,"error":""}])");
  const auto p = bot.peticiones();
  ASSERT_EQ(p.size(), 2u);  // the one search that had a token, then the test
  EXPECT_EQ(p[0]["ruta"], "/bot" + token + "/getUpdates");
  EXPECT_EQ(p[1]["ruta"], "/bot" + token + "/sendMessage");
  const auto enviado = J::parse(p[1]["cuerpo"].get<std::string>());
  EXPECT_EQ(enviado["chat_id"], "5550001");
  EXPECT_EQ(enviado["text"],
            "Quorvane: Prueba de alertas\n\n\u2022 Si te llegó esto, las alertas de Quorvane funcionan.");
  EXPECT_FALSE(fs::exists(datos_host() / "alertas-enviadas.json"));

  std::tie(estado, cuerpo) = v.orden("alertas_leer", J::object());
  respuestas.push_back(cuerpo);
  EXPECT_EQ(J::parse(cuerpo)["hay_token"], true);
  for (const auto& r : respuestas) EXPECT_EQ(r.find("OtroToken"), std::string::npos) << r;
  EXPECT_EQ(con("OtroTokenDelBotDePrueba"), "");

  // "Quitar": Telegram off and an empty token.
  std::tie(estado, cuerpo) =
      v.orden("alertas_guardar", {{"config", {{"telegram", false}, {"telegram_chat", "5550001"}}}, {"token", ""}});
  ASSERT_EQ(estado, 200) << cuerpo;
  EXPECT_EQ(J::parse(cuerpo)["hay_token"], false);
  std::tie(estado, cuerpo) = v.orden("alertas_probar", J::object());
  EXPECT_EQ(estado, 422);
  EXPECT_EQ(cuerpo, "Primero activa Telegram o el correo y guarda.");
}
