#include "alertas/envio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "alertas/secretos.h"
#include "alertas/servidores.h"
#include "alertas/texto.h"
#include "idioma/idioma.h"
#include "win/entorno.h"
#include "win/reloj.h"

namespace {

using namespace alertas;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kToken = "123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string b3sum_32(const std::string& texto) {
  const fs::path f = fs::temp_directory_path() / ("quorvane-b3-" + std::to_string(::getpid()));
  std::ofstream(f, std::ios::binary) << texto;
  const std::string salida = f.string() + ".out";
  prueba::ejecutar("b3sum --no-names '" + f.string() + "' | cut -c1-32 > '" + salida + "'");
  std::string r = prueba::leer_host(salida);
  fs::remove(f);
  fs::remove(salida);
  while (!r.empty() && r.back() == '\n') r.pop_back();
  return r;
}

TEST(Huella, EqualsB3sumOfTheTrimmedText) {
  const std::pair<std::string, std::string> casos[] = {
      {"El disco C: está a 61 °C", "El disco C: está a 61 °C"},
      {"  \t• Queda poco espacio en D:\u3000\n", "• Queda poco espacio en D:"},
      {"", ""},
  };
  for (const auto& [mensaje, recortado] : casos) {
    const auto h = alert_fingerprint(mensaje);
    EXPECT_EQ(h, b3sum_32(recortado)) << mensaje;
    EXPECT_EQ(h.size(), 32u);
  }
  EXPECT_EQ(alert_fingerprint(" a "), alert_fingerprint("a"));
}

TEST(Texto, AlertBodyAndTheTelegramLimit) {
  EXPECT_EQ(alert_body("Un disco necesita atención", {"  uno ", "dos"}),
            "Quorvane: Un disco necesita atención\n\n\u2022 uno\n\u2022 dos");
  const std::string emoji = "\U0001F600";  // two UTF-16 units
  struct Caso {
    std::string texto, esperado;
  };
  const Caso casos[] = {
      {std::string(4096, 'a'), std::string(4096, 'a')},
      {std::string(4097, 'a'), std::string(4095, 'a') + "…"},
      {std::string(4094, 'a') + emoji, std::string(4094, 'a') + emoji},      // 4,096 units
      {std::string(4094, 'a') + emoji + "b", std::string(4094, 'a') + "…"},  // the pair would straddle 4,095
      {std::string(4093, 'a') + emoji + "bc", std::string(4093, 'a') + emoji + "…"},
      {std::string(4096, 'a') + "é", std::string(4095, 'a') + "…"},
  };
  for (const auto& k : casos) {
    EXPECT_EQ(cut_for_telegram(k.texto), k.esperado) << k.texto.size();
    EXPECT_LE(utf16_units(cut_for_telegram(k.texto)), 4096u);
  }
  EXPECT_EQ(clean_reply_text("a\x01\tb\xC2\x85"
                             "c\x7F",
                             2),
            "ab");
  EXPECT_EQ(clean_reply_text("ñandú", 200), "ñandú");
}

TEST(Token, Shape) {
  const std::pair<std::string, bool> casos[] = {
      {"12:" + std::string(30, 'a'), false},
      {"123:" + std::string(20, 'a'), true},
      {"123:" + std::string(80, 'a'), true},
      {"123:" + std::string(81, 'a'), false},
      {"123:" + std::string(19, 'a'), false},
      {std::string(15, '1') + ":" + std::string(20, '_'), true},
      {std::string(16, '1') + ":" + std::string(20, 'a'), false},
      {" 123:" + std::string(20, 'a'), false},
      {"123:" + std::string(20, 'a') + " ", false},
      {"123" + std::string(20, 'a'), false},
      {"123:" + std::string(19, 'a') + ":", false},
      {"123:" + std::string(19, 'a') + "ñ", false},
      {"١٢٣:" + std::string(20, 'a'), false},
  };
  for (const auto& [t, ok] : casos) EXPECT_EQ(looks_like_bot_token(t), ok) << t;
}

TEST(Registro, HoldBackAndTheFile) {
  prueba::CarpetaAlertas c;
  const std::string hoy = "2026-12-16";
  const auto a = alert_fingerprint("a"), b = alert_fingerprint("b");
  SentAlertLog registro{{a, hoy}, {b, "2026-12-15"}};
  std::vector<std::string> vistas;
  EXPECT_EQ(unsent_alerts({"a", "b", " b ", "c", "a", "c"}, registro, hoy, vistas),
            (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(vistas.size(), 6u);

  record_sent_alerts(c.datos(), registro, hoy, {"b", "c"});
  EXPECT_TRUE(prueba::igual_a_python(c.h("alertas-enviadas.json"), true));
  const auto leido = load_sent_alert_log(c.datos());
  EXPECT_EQ(leido, (SentAlertLog{{a, hoy}, {b, hoy}, {alert_fingerprint("c"), hoy}}));
  // Yesterday's entries go at the next success.
  record_sent_alerts(c.datos(), leido, "2026-12-17", {"d"});
  EXPECT_EQ(load_sent_alert_log(c.datos()), (SentAlertLog{{alert_fingerprint("d"), "2026-12-17"}}));
  record_sent_alerts(c.datos(), {}, hoy, {});
  EXPECT_EQ(c.leer("alertas-enviadas.json"), "{}");

  for (std::string malo : {R"({"x": 5})", R"([])", R"({"x": "a", "x": "b"})", "{", R"({"x": null})"}) {
    c.escribir("alertas-enviadas.json", malo);
    EXPECT_TRUE(load_sent_alert_log(c.datos()).empty()) << malo;
  }
}

TEST(Registro, BothChannelsFailingLeaveTheFileAsItWas) {
  prueba::CarpetaAlertas c;
  AlertSettings a;
  a.telegram = true;
  a.correo = true;  // no secret stored: both fail before any network
  const std::string antes = "{\n  \"" + alert_fingerprint("viejo") + "\": \"2001-01-01\"\n}";
  c.escribir("alertas-enviadas.json", antes);
  const auto r = send_new_alerts(c.datos(), a, "Título", {"uno", "dos"});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FALSE(r[0].ok || r[1].ok);
  EXPECT_EQ(c.leer("alertas-enviadas.json"), antes);
  // Nothing on: nothing to send, nothing written.
  EXPECT_TRUE(send_new_alerts(c.datos(), AlertSettings{}, "Título", {"uno"}).empty());
  EXPECT_EQ(c.leer("alertas-enviadas.json"), antes);
}

// ---- Telegram against a loopback Bot API ----

using prueba::Bot;

std::string tg_texto(const std::variant<json, std::string>& r) {
  return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "OK " + std::get<json>(r).dump();
}

TEST(Telegram, RepliesAsTheBotApiGivesThem) {
  idioma::set_language("es");
  prueba::Autoridad ca;
  Bot bot(ca);
  const std::string d250 = "Bad Request:\x01\n" + std::string(240, 'x') + "ñ\x7F" + "yyyyyyy";
  struct Caso {
    int estado;
    std::string cuerpo, tipo, esperado;
  };
  const Caso casos[] = {
      {200, R"({"ok":true,"result":{"message_id":7}})", "application/json", R"(OK {"message_id":7})"},
      {200, R"({"ok":true})", "application/json", "OK null"},
      {401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})", "application/json",
       "Telegram no aceptó el token del bot: revísalo."},
      {404, R"({"ok":false,"error_code":404,"description":"Not Found"})", "application/json",
       "Telegram no aceptó el token del bot: revísalo."},
      {400, R"({"ok":false,"error_code":400,"description":"Bad Request: chat not found"})", "application/json",
       "Telegram no encuentra ese chat: mándale un mensaje a tu bot y toca \"Buscar mi chat\"."},
      {403, R"({"ok":false,"error_code":403,"description":"Forbidden: bot was blocked by the user"})",
       "application/json", "Tu bot no puede escribir en ese chat (¿lo bloqueaste?)."},
      {409, R"({"ok":false,"error_code":409,"description":"Conflict: terminated by setWebhook"})", "application/json",
       "Ese bot ya lo usa otro programa (tiene un webhook): usa un bot nuevo para Quorvane."},
      {400, json{{"ok", false}, {"error_code", 400}, {"description", d250}}.dump(), "application/json",
       "Telegram respondió: Bad Request:" + std::string(188, 'x')},
      {200, R"({"ok":"true","error_code":"401"})", "application/json", "Telegram respondió: "},
      {502, "<html><body>Bad Gateway</body></html>", "text/html", "Telegram respondió algo que no se entiende."},
      {200, "{\"ok\":true,\"result\":\"\xFF\"}", "application/json",
       "No se pudo conectar con Telegram. Revisa la conexión a internet."},
  };
  for (const auto& k : casos) {
    bot.responder(k.estado, k.cuerpo, k.tipo);
    EXPECT_EQ(tg_texto(telegram_call(kToken, "getUpdates", std::nullopt, bot.punto)), k.esperado) << k.cuerpo;
  }
  const auto p = bot.peticiones();
  ASSERT_EQ(p.size(), std::size(casos));
  // A reply past 8 MiB is not read.
  bot.responder(200, "{\"ok\":true,\"result\":\"" + std::string(9u << 20, 'a') + "\"}");
  EXPECT_EQ(tg_texto(telegram_call(kToken, "getUpdates", std::nullopt, bot.punto)),
            "No se pudo conectar con Telegram. Revisa la conexión a internet.");
  EXPECT_EQ(p[0]["metodo"], "GET");
  EXPECT_EQ(p[0]["ruta"], std::string("/bot") + kToken + "/getUpdates");

  // A bad shape never reaches the network; nor does a server we do not trust.
  EXPECT_EQ(tg_texto(telegram_call("1:2", "getMe", std::nullopt, bot.punto)),
            "Ese no parece un token de bot de Telegram: es algo como 123456789:AAE…");
  EXPECT_EQ(bot.peticiones().size(), std::size(casos) + 1);
  // An untrusted server; with traces on, the token (in the request path) is in none of them.
  bot.responder(200, R"({"ok":true})");
  win::SetEnvironmentVariableW("QUORVANE_TRAZA", "1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(tg_texto(telegram_call(kToken, "getMe", std::nullopt, {bot.base(), ""})),
            "No se pudo conectar con Telegram. Revisa la conexión a internet.");
  const std::string trazas = testing::internal::GetCapturedStderr();
  win::SetEnvironmentVariableW("QUORVANE_TRAZA", std::nullopt);
  EXPECT_NE(trazas.find("alertas"), std::string::npos);
  EXPECT_EQ(trazas.find("ABCDEFGHIJ"), std::string::npos) << trazas;
}

TEST(Telegram, SendMessageBodyAndASilentServer) {
  idioma::set_language("es");
  prueba::Autoridad ca;
  Bot bot(ca);
  prueba::CarpetaAlertas c;
  AlertSettings a;
  a.telegram = true;
  a.telegram_chat = " -100123 ";
  Salidas s{bot.punto, ""};
  auto r = send_alert(c.datos(), a, "Quorvane: x", "hola");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].error, "Falta el token del bot de Telegram.");
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, kToken));

  bot.responder(200, R"({"ok":true,"result":{}})");
  const std::string largo = std::string(4094, 'a') + "\U0001F600b";
  r = send_alert(c.datos(), a, "Quorvane: x", largo, s);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].ok) << r[0].error;
  EXPECT_EQ(to_json(r[0]).dump(), R"({"canal":"telegram","ok":true,"error":""})");
  const auto p = bot.peticiones();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0]["metodo"], "POST");
  const std::string cuerpo = p[0]["cuerpo"];
  bot.poner("cuerpo.json", cuerpo);
  EXPECT_EQ(
      prueba::ejecutar("jq -e '.chat_id|type==\"string\"' '" + (bot.dir / "cuerpo.json").string() + "' >/dev/null"), 0);
  const auto j = json::parse(cuerpo);
  EXPECT_EQ(j["chat_id"], "-100123");
  EXPECT_EQ(j["disable_web_page_preview"], true);
  EXPECT_EQ(j["text"], std::string(4094, 'a') + "…");
  EXPECT_EQ(prueba::ejecutar("python3 -c \"import json,sys; t=json.load(open(sys.argv[1]))['text']; "
                             "sys.exit(0 if len(t.encode('utf-16-le'))//2==4095 else 1)\" '" +
                             (bot.dir / "cuerpo.json").string() + "'"),
            0);

  // One channel succeeding records every message sent; yesterday's entries go.
  a.correo = true;  // no password stored: this channel fails
  c.escribir("alertas-enviadas.json", "{\n  \"" + alert_fingerprint("viejo") + "\": \"2001-01-01\"\n}");
  r = send_new_alerts(c.datos(), a, "Título", {"uno", " dos", "uno"}, s);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].ok);
  EXPECT_EQ(r[1].error, "Falta la contraseña del correo.");
  const std::string hoy = today_text();
  EXPECT_EQ(load_sent_alert_log(c.datos()),
            (SentAlertLog{{alert_fingerprint("uno"), hoy}, {alert_fingerprint("dos"), hoy}}));
  EXPECT_EQ(json::parse(bot.peticiones().back()["cuerpo"].get<std::string>())["text"],
            "Quorvane: Título\n\n\u2022 uno\n\u2022 dos");
  // The same messages again today: nothing goes out.
  const auto antes = bot.peticiones().size();
  EXPECT_TRUE(send_new_alerts(c.datos(), a, "Título", {"dos", "uno "}, s).empty());
  EXPECT_EQ(bot.peticiones().size(), antes);
  a.correo = false;

  bot.poner("respuesta.json", R"({"callar": true})");
  prueba::LimiteCorto limite;
  const auto t0 = std::chrono::steady_clock::now();
  r = send_alert(c.datos(), a, "Quorvane: x", "hola", s);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "given up at the limit, not before";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << "and not left to the server";
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].error, "No se pudo conectar con Telegram. Revisa la conexión a internet.");
}

}  // namespace
