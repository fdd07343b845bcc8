#include "alertas/asistente.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "alertas/secretos.h"
#include "alertas/servidores.h"
#include "idioma/idioma.h"

namespace {

using namespace alertas;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kToken = "123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kSinMensajes =
    "Tu bot todavía no recibió ningún mensaje: ábrelo en Telegram, mándale \"hola\" y vuelve a tocar \"Buscar mi chat\".";

std::string ok_con(const std::string& resultado) { return R"({"ok":true,"result":)" + resultado + "}"; }

std::string chats_o_texto(const std::variant<std::vector<TelegramChat>, std::string>& r) {
  if (auto* e = std::get_if<std::string>(&r)) return *e;
  auto j = nlohmann::ordered_json::array();
  for (const auto& c : std::get<std::vector<TelegramChat>>(r)) j.push_back(to_json(c));
  return j.dump();
}

std::string repetido(const std::string& s, int n) {
  std::string r;
  while (n-- > 0) r += s;
  return r;
}

}  // namespace

TEST(BuscarChat, PendingUpdatesGiveOneEntryPerChatNewestFirst) {
  idioma::set_language("es");
  prueba::Autoridad ca;
  prueba::Bot bot(ca);
  prueba::CarpetaAlertas c;
  // Oldest update first, as getUpdates lists them.
  const std::string updates = R"([
    {"update_id": 1, "message": {"chat": {"id": 9223372036854775807, "type": "group", "title": "Máximo"}}},
    {"update_id": 2, "message": {"chat": {"id": 111, "type": "private", "first_name": "Ana", "last_name": "Vieja"}}},
    {"update_id": 3, "channel_post": {"chat": {"id": -1001234567890, "type": "channel", "title": "Canal", "username": "canal_x"}}},
    {"update_id": 4, "message": {"chat": {"id": 1.5, "type": "private", "first_name": "Flotante"}}},
    {"update_id": 5, "message": {"chat": {"id": "222", "type": "private", "first_name": "Texto"}}},
    {"update_id": 6, "message": {"chat": {"id": 9223372036854775808, "type": "private", "first_name": "Grande"}}},
    7, "no es un objeto",
    {"update_id": 8, "message": "tampoco", "edited_message": {"chat": {"id": 333, "type": "private", "first_name": " ", "username": "bea_b"}}},
    {"update_id": 9, "message": {"chat": {"id": 444}}},
    {"update_id": 10, "message": {"chat": {"id": 555, "type": "private", "first_name": "Línea\nDos", "last_name": "\u0085Fin"}}},
    {"update_id": 11, "message": {"chat": {"id": 666, "type": "supergroup", "title": ")" +
                              repetido("ñ", 100) + R"("}}},
    {"update_id": 12, "my_chat_member": {"chat": {"id": 888, "type": "supergroup", "title": "Súper"}},
                      "message": {"chat": {"id": 777, "type": "group", "title": "", "username": "grupo"}}},
    {"update_id": 13, "message": {"chat": {"id": 111, "type": "private", "first_name": "Ana", "last_name": "Nueva"}}},
    {"update_id": 14, "message": {"chat": {"id": 111, "type": "private", "first_name": "Ana"}}}
  ])";
  // Written by hand: newest first, `message` before `my_chat_member`, a title
  // (even empty) before the username, "@" + username, control characters gone,
  // 80 characters at most.
  const nlohmann::ordered_json esperado = {
      {{"id", "111"}, {"nombre", "Ana"}, {"tipo", "private"}},
      {{"id", "777"}, {"nombre", ""}, {"tipo", "group"}},
      {{"id", "888"}, {"nombre", "Súper"}, {"tipo", "supergroup"}},
      {{"id", "666"}, {"nombre", repetido("ñ", 80)}, {"tipo", "supergroup"}},
      {{"id", "555"}, {"nombre", "LíneaDos Fin"}, {"tipo", "private"}},
      {{"id", "444"}, {"nombre", ""}, {"tipo", ""}},
      {{"id", "333"}, {"nombre", "@bea_b"}, {"tipo", "private"}},
      {{"id", "-1001234567890"}, {"nombre", "Canal"}, {"tipo", "channel"}},
      {{"id", "9223372036854775807"}, {"nombre", "Máximo"}, {"tipo", "group"}},
  };
  bot.responder(200, ok_con(updates));
  EXPECT_EQ(chats_o_texto(find_telegram_chats(c.datos(), kToken, bot.punto)), esperado.dump()) << esperado.dump();
  // Nothing was confirmed: the same search finds the same chats.
  EXPECT_EQ(chats_o_texto(find_telegram_chats(c.datos(), std::string(" ") + kToken + "\n", bot.punto)),
            esperado.dump());
  const auto p = bot.peticiones();
  ASSERT_EQ(p.size(), 2u);
  for (const auto& r : p) {
    EXPECT_EQ(r["metodo"], "GET");
    EXPECT_EQ(r["ruta"], std::string("/bot") + kToken + "/getUpdates");  // no query, no offset
    EXPECT_EQ(r["cuerpo"], "");
  }

  // A hundred updates from one chat: one entry, named from the newest.
  json cien = json::array();
  for (int i = 0; i < 100; ++i)
    cien.push_back(
        {{"update_id", i},
         {"message", {{"chat", {{"id", 42}, {"type", "private"}, {"first_name", "n" + std::to_string(i)}}}}}});
  bot.responder(200, ok_con(cien.dump()));
  EXPECT_EQ(chats_o_texto(find_telegram_chats(c.datos(), kToken, bot.punto)),
            R"([{"id":"42","nombre":"n99","tipo":"private"}])");
}

TEST(BuscarChat, TokenAndFailures) {
  idioma::set_language("es");
  prueba::Autoridad ca;
  prueba::Bot bot(ca);
  prueba::CarpetaAlertas c;
  bot.responder(200, ok_con(R"([{"message": {"chat": {"id": 5, "type": "private", "username": "yo"}}}])"));
  // Blank and no token stored: the missing-token text; a bad shape: the shape
  // text; neither reaches the network.
  EXPECT_EQ(chats_o_texto(find_telegram_chats(c.datos(), " \t", bot.punto)), "Falta el token del bot de Telegram.");
  EXPECT_EQ(chats_o_texto(find_telegram_chats(c.datos(), "12:abc", bot.punto)),
            "Ese no parece un token de bot de Telegram: es algo como 123456789:AAE…");
  EXPECT_TRUE(bot.peticiones().empty());
  // Blank with a token stored: the stored one.
  const std::string guardado = "987654321:ZYXWVUTSRQPONMLKJIHGFEDCBA";
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, guardado));
  EXPECT_EQ(chats_o_texto(find_telegram_chats(c.datos(), "", bot.punto)),
            R"([{"id":"5","nombre":"@yo","tipo":"private"}])");
  ASSERT_EQ(bot.peticiones().size(), 1u);
  EXPECT_EQ(bot.peticiones()[0]["ruta"], "/bot" + guardado + "/getUpdates");

  struct Caso {
    int estado;
    std::string cuerpo, esperado;
  };
  const Caso casos[] = {
      {200, ok_con("[]"), kSinMensajes},
      {200, ok_con(R"({"message": {"chat": {"id": 5}}})"), kSinMensajes},
      {200, ok_con(R"([{"message": {"chat": {"id": 5.0}}}, {"message": {"chat": {"id": "5"}}}])"), kSinMensajes},
      {200, R"({"ok":true})", kSinMensajes},
      {409,
       R"({"ok":false,"error_code":409,"description":"Conflict: can't use getUpdates method while webhook is active"})",
       "Ese bot ya lo usa otro programa (tiene un webhook): usa un bot nuevo para Quorvane."},
      {401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})",
       "Telegram no aceptó el token del bot: revísalo."},
  };
  for (const auto& k : casos) {
    bot.responder(k.estado, k.cuerpo);
    EXPECT_EQ(chats_o_texto(find_telegram_chats(c.datos(), kToken, bot.punto)), k.esperado) << k.cuerpo;
  }
  // The reply cap holds here too: a huge answer is never taken in.
  bot.responder(200, ok_con("[" + repetido(R"({"message":{"chat":{"id":1}}},)", 300'000) + "1]"));
  EXPECT_EQ(chats_o_texto(find_telegram_chats(c.datos(), kToken, bot.punto)),
            "No se pudo conectar con Telegram. Revisa la conexión a internet.");
}

TEST(PruebaDeAlertas, SavedChannelsOnlyAndTheRegisterUntouched) {
  idioma::set_language("es");
  prueba::Autoridad ca;
  prueba::Bot bot(ca);
  prueba::Smtp smtp(ca, "starttls");
  prueba::CarpetaAlertas c;
  const Salidas salidas{bot.punto, ca.ca()};
  EXPECT_EQ(std::get<std::string>(send_test_alert(c.datos(), salidas)),
            "Primero activa Telegram o el correo y guarda.");

  // Only e-mail on, with a wrong password: one failed entry, the command itself answers.
  AlertSettings a;
  a.correo = true;
  a.smtp_servidor = "127.0.0.1";
  a.smtp_puerto = static_cast<std::uint16_t>(smtp.puerto);
  a.smtp_usuario = "ana";
  a.smtp_para = "bea@example.com";
  ASSERT_TRUE(std::holds_alternative<AlertSettingsView>(save_alert_settings(c.datos(), a, std::nullopt, "mala")));
  auto r = send_test_alert(c.datos(), salidas);
  ASSERT_TRUE(std::holds_alternative<std::vector<AlertChannelResult>>(r));
  auto lista = std::get<std::vector<AlertChannelResult>>(r);
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].canal, "correo");
  EXPECT_FALSE(lista[0].ok);
  EXPECT_EQ(lista[0].error,
            "El servidor de correo no aceptó el usuario o la contraseña (en Gmail y Outlook hace falta una "
            "\"contraseña de aplicación\").");
  EXPECT_TRUE(bot.peticiones().empty());

  // Both on, the right password: Telegram first, the test text on both, and
  // a repeat goes out again (no register).
  a.telegram = true;
  a.telegram_chat = "-100123";
  ASSERT_TRUE(std::holds_alternative<AlertSettingsView>(save_alert_settings(c.datos(), a, kToken, "clave ñ")));
  bot.responder(200, ok_con("{}"));
  for (int vez = 1; vez <= 2; ++vez) {
    lista = std::get<std::vector<AlertChannelResult>>(send_test_alert(c.datos(), salidas));
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0].canal, "telegram");
    EXPECT_TRUE(lista[0].ok) << lista[0].error;
    EXPECT_EQ(lista[1].canal, "correo");
    EXPECT_TRUE(lista[1].ok) << lista[1].error;
  }
  const auto p = bot.peticiones();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(json::parse(p[0]["cuerpo"].get<std::string>())["text"],
            "Quorvane: Prueba de alertas\n\n\u2022 Si te llegó esto, las alertas de Quorvane funcionan.");
  EXPECT_TRUE(fs::exists(smtp.dir / "mensaje-2.eml"));
  EXPECT_NE(smtp.archivo("mensaje-1.eml").find("Subject: Quorvane: Prueba de alertas"), std::string::npos)
      << smtp.archivo("mensaje-1.eml");
  EXPECT_FALSE(fs::exists(c.h("alertas-enviadas.json")));
}
