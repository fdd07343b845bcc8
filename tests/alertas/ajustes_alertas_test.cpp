#include "alertas/ajustes_alertas.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <thread>

#include "alertas/apoyo.h"
#include "alertas/direccion.h"
#include "alertas/secretos.h"
#include "idioma/idioma.h"
#include "win/pruebas.h"

namespace {

using namespace alertas;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kToken = "123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ";

TEST(AjustesAlertas, FileReadsAsWrittenOrAsTheDefaults) {
  prueba::CarpetaAlertas c;
  EXPECT_EQ(load_alert_settings(c.datos()), AlertSettings{});
  struct Caso {
    std::string archivo;
    bool telegram;  // what `telegram` reads as: true only when the file was used
  };
  const Caso casos[] = {
      {R"({"telegram": true})", true},
      {R"({"telegram": true, "extra": [1, {"a": null}], "extra": 2})", true},
      {"{\"telegram\": true}\n\t \r\n", true},
      {"\xEF\xBB\xBF{\"telegram\": true}", false},
      {R"({"telegram": true} {})", false},
      {R"({"telegram": true, "correo": true, "correo": false})", false},
      {R"({"telegram": true, "smtp_puerto": 70000})", false},
      {R"({"telegram": true, "smtp_puerto": 587.0})", false},
      {R"({"telegram": true, "smtp_puerto": -1})", false},
      {R"({"telegram": true, "smtp_puerto": 5e2})", false},
      {R"({"telegram": true, "smtp_servidor": null})", false},
      {R"({"telegram": 1})", false},
      {R"([{"telegram": true}])", false},
      {R"({"telegram": true)", false},
  };
  for (const auto& k : casos) {
    c.escribir("alertas.json", k.archivo);
    EXPECT_EQ(load_alert_settings(c.datos()).telegram, k.telegram) << k.archivo;
  }
  c.escribir("alertas.json", R"({"smtp_puerto": 0, "smtp_para": "  x  ", "avisar_calor": false})");
  const auto a = load_alert_settings(c.datos());
  EXPECT_EQ(a.smtp_puerto, 0);
  EXPECT_EQ(a.smtp_para, "  x  ");  // used as stored
  EXPECT_FALSE(a.avisar_calor);
  EXPECT_TRUE(a.avisar_salud);
}

TEST(AjustesAlertas, SavedFileIsPythonsDumpAndTheViewNeverCarriesASecret) {
  prueba::CarpetaAlertas c;
  AlertSettings a;
  a.telegram = true;
  a.telegram_chat = "  -1001234567890 ";
  a.correo = true;
  a.smtp_servidor = " smtp.example.com ";
  a.smtp_puerto = 465;
  a.smtp_usuario = "ana";
  a.smtp_para = "ana@bücher.example";
  a.avisar_crecimiento = true;
  auto r = save_alert_settings(c.datos(), a, std::string("  ") + kToken + " ", std::string("clave°C"));
  ASSERT_TRUE(std::holds_alternative<AlertSettingsView>(r)) << std::get<std::string>(r);
  const auto& v = std::get<AlertSettingsView>(r);
  EXPECT_EQ(v.config.telegram_chat, "-1001234567890");
  EXPECT_EQ(v.config.smtp_servidor, "smtp.example.com");
  EXPECT_EQ(v.config.smtp_para, "ana@bücher.example");  // stored as typed, not as its A-labels
  EXPECT_TRUE(v.hay_token && v.hay_clave);
  EXPECT_EQ(v.guardado, "dpapi");
  EXPECT_TRUE(prueba::igual_a_python(c.h("alertas.json"), false));
  const std::string vista = to_json(v).dump();
  EXPECT_EQ(vista.find("ABCDEFG"), std::string::npos);
  EXPECT_EQ(vista.find("°C"), std::string::npos);
  EXPECT_EQ(read_secret(c.datos(), kSecretoToken), kToken);
  EXPECT_EQ(read_secret(c.datos(), kSecretoClave), "clave°C");
  EXPECT_EQ(to_json(v).dump(),
            R"({"config":{"telegram":true,"telegram_chat":"-1001234567890","correo":true,)"
            R"("smtp_servidor":"smtp.example.com","smtp_puerto":465,"smtp_usuario":"ana",)"
            R"("smtp_para":"ana@bücher.example","avisar_salud":true,"avisar_espacio":true,"avisar_calor":true,)"
            R"("avisar_crecimiento":true},"hay_token":true,"hay_clave":true,"guardado":"dpapi"})");

  // A blank token with Telegram off removes the stored one.
  a.telegram = false;
  r = save_alert_settings(c.datos(), a, std::string("   "), std::nullopt);
  ASSERT_TRUE(std::holds_alternative<AlertSettingsView>(r));
  EXPECT_FALSE(std::get<AlertSettingsView>(r).hay_token);
  EXPECT_TRUE(std::get<AlertSettingsView>(r).hay_clave);
  // "archivo" anywhere wins the view's `guardado`.
  c.escribir("secretos.json", R"({"smtp_clave": {"metodo": "archivo", "valor": "Zm9v"},)"
                              R"( "telegram_token": {"metodo": "llavero"}})");
  EXPECT_EQ(read_alert_settings_view(c.datos()).guardado, "archivo");
  c.escribir("secretos.json", R"({"telegram_token": {"metodo": "llavero"}})");
  EXPECT_EQ(read_alert_settings_view(c.datos()).guardado, "llavero");
}

TEST(AjustesAlertas, ChecksInTheirOrder) {
  idioma::set_language("es");
  const std::string forma = "Ese no parece un token de bot de Telegram: es algo como 123456789:AAE…";
  const std::string sin_token = "Falta el token del bot de Telegram.";
  const std::string sin_chat = "Falta el chat de Telegram: mándale un mensaje a tu bot y toca \"Buscar mi chat\".";
  const std::string servidor = "Escribe el servidor de correo (por ejemplo, smtp.gmail.com).";
  const std::string puerto = "El puerto del servidor de correo no es válido.";
  const std::string usuario = "Faltan el usuario o la contraseña del correo.";
  const std::string para = "La dirección \"Para\" no es un correo válido.";
  const auto control = [](const std::string& campo) {
    return campo + " no puede tener saltos de línea ni otros caracteres de control.";
  };
  const std::string remitente = "El usuario del correo tiene \"@\" pero no es un correo válido: se usa como remitente.";
  const json tg = {{"telegram", true}, {"telegram_chat", "12345"}};
  const json co = {{"correo", true},
                   {"smtp_servidor", "smtp.example.com"},
                   {"smtp_usuario", "ana"},
                   {"smtp_para", "ana@example.com"}};
  auto con = [](json base, json cambios) {
    base.update(cambios);
    return base;
  };
  using O = std::optional<std::string>;
  struct Caso {
    json config;
    O token, clave;
    std::string error;  // empty: saved
  };
  const std::string t = kToken;
  const Caso casos[] = {
      {json::object(), std::nullopt, std::nullopt, ""},
      {{{"telegram_chat", "no vale"}, {"smtp_puerto", 0}}, std::nullopt, std::nullopt, ""},
      {json::object(), O("12:ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::nullopt, forma},  // refused even when off
      {json::object(), O("123:ABCDEFGHIJKLMNOPQRST"), std::nullopt, ""},
      {json::object(), O("123:" + std::string(81, 'a')), std::nullopt, forma},
      {json::object(), O("123:ABCDEFGHIJKLMNOPQRST:U"), std::nullopt, forma},
      {tg, std::nullopt, std::nullopt, sin_token},
      {tg, O("  "), std::nullopt, sin_token},
      {tg, O(t), std::nullopt, ""},
      {con(tg, {{"telegram_chat", "@abc"}}), O(t), std::nullopt, sin_chat},
      {con(tg, {{"telegram_chat", "@abcd"}}), O(t), std::nullopt, ""},
      {con(tg, {{"telegram_chat", "@" + std::string(64, 'a')}}), O(t), std::nullopt, ""},
      {con(tg, {{"telegram_chat", "@" + std::string(65, 'a')}}), O(t), std::nullopt, sin_chat},
      {con(tg, {{"telegram_chat", "@ab-cd"}}), O(t), std::nullopt, sin_chat},
      {con(tg, {{"telegram_chat", "-"}}), O(t), std::nullopt, sin_chat},
      {con(tg, {{"telegram_chat", "-" + std::string(13, '7')}}), O(t), std::nullopt, ""},
      {con(tg, {{"telegram_chat", std::string(20, '7')}}), O(t), std::nullopt, ""},
      {con(tg, {{"telegram_chat", std::string(21, '7')}}), O(t), std::nullopt, sin_chat},
      {con(tg, {{"telegram_chat", " 42 "}}), O(t), std::nullopt, ""},
      {con(tg, {{"telegram_chat", ""}, {"correo", true}, {"smtp_puerto", 0}}), O(t), std::nullopt, sin_chat},
      {con(co, {{"smtp_servidor", "dos y"}}), std::nullopt, O("x"), servidor},
      {con(co, {{"smtp_servidor", "a_b.example"}}), std::nullopt, O("x"), servidor},
      {con(co, {{"smtp_servidor", ""}}), std::nullopt, O("x"), servidor},
      {con(co, {{"smtp_servidor", std::string(254, 'a')}}), std::nullopt, O("x"), servidor},
      {con(co, {{"smtp_servidor", "[::1]"}}), std::nullopt, O("x"), ""},
      {con(co, {{"smtp_puerto", 0}}), std::nullopt, O("x"), puerto},
      {co, std::nullopt, std::nullopt, usuario},
      {co, std::nullopt, O(""), usuario},
      {co, std::nullopt, O(" "), ""},  // a password is never trimmed
      {con(co, {{"smtp_usuario", "  "}}), std::nullopt, O("x"), usuario},
      {con(co, {{"smtp_para", "Ana <ana@example.com>"}}), std::nullopt, O("x"), para},
      {con(co, {{"smtp_para", "ana@example.com, bea@example.com"}}), std::nullopt, O("x"), para},
      {con(co, {{"smtp_para", "ana@example.com\r\nBcc: x@example.com"}}), std::nullopt, O("x"),
       control("La dirección \"Para\"")},
      // Header-bound fields with a line break are refused by name, even with the channel off.
      {con(co, {{"smtp_usuario", "ana\r\nBcc: x@example.com"}}), std::nullopt, O("x"),
       control("El usuario del correo")},
      {{{"smtp_usuario", "ana\nRCPT TO:<x@example.com>"}},
       std::nullopt,
       std::nullopt,
       control("El usuario del correo")},
      {con(co, {{"smtp_usuario", "ana\tb"}}), std::nullopt, O("x"), control("El usuario del correo")},
      {con(co, {{"smtp_usuario", std::string("ana\x7f")}}), std::nullopt, O("x"), control("El usuario del correo")},
      {con(co, {{"smtp_servidor", "smtp.example.com\r\n"}, {"smtp_usuario", "a\rb"}}), std::nullopt, O("x"),
       control("El usuario del correo")},  // the trailing break is trimmed
      {con(tg, {{"telegram_chat", "12\n34"}}), O(t), std::nullopt, control("El chat de Telegram")},
      {con(co, {{"smtp_usuario", "ana@example.com"}}), std::nullopt, O("x"), ""},
      {con(co, {{"smtp_usuario", "ana@@example.com"}}), std::nullopt, O("x"), remitente},
      {con(co, {{"smtp_para", "ana@bücher.example"}}), std::nullopt, O("x"), ""},
      {con(co, {{"smtp_para", "\"ana maria\"@example.com"}}), std::nullopt, O("x"), ""},
      {con(co, {{"smtp_para", std::string(65, 'a') + "@example.com"}}), std::nullopt, O("x"), para},
      {con(co, {{"smtp_para", "a..b@example.com"}}), std::nullopt, O("x"), para},
      {con(co, {{"smtp_para", "\"maría\"@example.com"}}), std::nullopt, O("x"), para},
      {con(co, {{"smtp_para", "ana@[127.0.0.1]"}}), std::nullopt, O("x"), ""},
      {con(co, {{"smtp_para", "ana@[IPv6:::1]"}}), std::nullopt, O("x"), ""},
      {con(co, {{"smtp_para", "ana@[300.0.0.1]"}}), std::nullopt, O("x"), para},
      {con(co, {{"smtp_para", "ana@exa mple.com"}}), std::nullopt, O("x"), para},
  };
  for (const auto& k : casos) {
    prueba::CarpetaAlertas c;
    const auto a = alert_settings_from_json(k.config);
    ASSERT_TRUE(a) << k.config;
    const auto r = save_alert_settings(c.datos(), *a, k.token, k.clave);
    if (k.error.empty()) {
      EXPECT_TRUE(std::holds_alternative<AlertSettingsView>(r)) << k.config << " " << std::get<std::string>(r);
      EXPECT_TRUE(fs::exists(c.h("alertas.json")));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << k.config;
      EXPECT_EQ(std::get<std::string>(r), k.error) << k.config;
      EXPECT_FALSE(fs::exists(c.h("alertas.json"))) << k.config;
      EXPECT_FALSE(fs::exists(c.h("secretos.json"))) << k.config;
    }
  }
  idioma::set_language("en");
  prueba::CarpetaAlertas c;
  const auto r = save_alert_settings(c.datos(), *alert_settings_from_json(con(co, {{"smtp_usuario", "a\r\nb"}})),
                                     std::nullopt, O("x"));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "The mail user can't hold line breaks or other control characters.");
  idioma::set_language("es");
}

TEST(AjustesAlertas, StoredSecretsCountAndChannelsOffTouchNoSecret) {
  prueba::CarpetaAlertas c;
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, kToken));
  ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoClave, "x"));
  const std::string secretos = c.leer("secretos.json");
  AlertSettings a;
  ASSERT_TRUE(std::holds_alternative<AlertSettingsView>(save_alert_settings(c.datos(), a, {}, {})));
  EXPECT_EQ(c.leer("secretos.json"), secretos);
  a.telegram = true;
  a.telegram_chat = "1";
  a.correo = true;
  a.smtp_servidor = "smtp.example.com";
  a.smtp_usuario = "u";
  a.smtp_para = "u@example.com";
  ASSERT_TRUE(std::holds_alternative<AlertSettingsView>(save_alert_settings(c.datos(), a, {}, {})));
  EXPECT_EQ(c.leer("secretos.json"), secretos);
  // An empty given password stands for none, even with one stored.
  const std::string ajustes = c.leer("alertas.json");
  EXPECT_TRUE(std::holds_alternative<std::string>(save_alert_settings(c.datos(), a, {}, std::string())));
  EXPECT_EQ(c.leer("secretos.json"), secretos);
  EXPECT_EQ(c.leer("alertas.json"), ajustes);
}

TEST(AjustesAlertas, EveryFailedWriteLeavesEachFileOldOrNewWhole) {
  using win::pruebas::Operacion;
  AlertSettings viejo, nuevo;
  nuevo.correo = true;
  nuevo.smtp_servidor = "smtp.example.com";
  nuevo.smtp_usuario = "u";
  nuevo.smtp_para = "u@example.com";
  auto preparar = [&](prueba::CarpetaAlertas& c) {
    ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, "111:ABCDEFGHIJKLMNOPQRSTUVWX"));
    ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoClave, "vieja"));
    ASSERT_TRUE(std::holds_alternative<AlertSettingsView>(save_alert_settings(c.datos(), viejo, {}, {})));
  };
  for (const auto op : {Operacion::abrir, Operacion::escribir, Operacion::vaciar, Operacion::renombrar}) {
    std::uint64_t n = 0;
    {
      prueba::CarpetaAlertas c;
      preparar(c);
      win::pruebas::limpiar_fallos();
      save_alert_settings(c.datos(), nuevo, std::string("222:ABCDEFGHIJKLMNOPQRSTUVWX"), std::string("nueva"));
      n = win::pruebas::llamadas(op);
    }
    ASSERT_GT(n, 0u);
    for (std::uint64_t i = 1; i <= n; ++i) {
      prueba::CarpetaAlertas c;
      preparar(c);
      win::pruebas::limpiar_fallos();
      win::pruebas::fallar_en(op, i, win::kErrorDiskFull);
      const auto r =
          save_alert_settings(c.datos(), nuevo, std::string("222:ABCDEFGHIJKLMNOPQRSTUVWX"), std::string("nueva"));
      win::pruebas::limpiar_fallos();
      const auto token = read_secret(c.datos(), kSecretoToken);
      const auto clave = read_secret(c.datos(), kSecretoClave);
      const auto ajustes = parse_alert_settings(c.leer("alertas.json"));
      EXPECT_TRUE(token == "111:ABCDEFGHIJKLMNOPQRSTUVWX" || token == "222:ABCDEFGHIJKLMNOPQRSTUVWX");
      EXPECT_TRUE(clave == "vieja" || clave == "nueva");
      ASSERT_TRUE(ajustes) << static_cast<int>(op) << " " << i;
      EXPECT_TRUE(*ajustes == viejo || *ajustes == nuevo);
      if (std::holds_alternative<std::string>(r)) {
        EXPECT_EQ(*ajustes, viejo);
        EXPECT_NE(std::get<std::string>(r).find("(os error 112)"), std::string::npos) << std::get<std::string>(r);
      }
    }
  }
}

#ifndef _WIN32
// The save is killed in a forked child, which Windows has no form of.
TEST(AjustesAlertas, AKillAtAnyCallOfASaveLeavesEachFileOldOrNewWhole) {
  AlertSettings viejo, nuevo;
  nuevo.telegram = true;
  nuevo.telegram_chat = "42";
  const std::string t1 = "111:ABCDEFGHIJKLMNOPQRSTUVWX", t2 = "222:ABCDEFGHIJKLMNOPQRSTUVWX";
  std::uint64_t todas = 0;
  {
    prueba::CarpetaAlertas c;
    ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, t1));
    win::pruebas::limpiar_fallos();
    save_alert_settings(c.datos(), nuevo, t2, std::string("nueva"));
    todas = win::pruebas::llamadas_todas();
  }
  ASSERT_GT(todas, 3u);
  for (std::uint64_t i = 1; i <= todas; ++i) {
    prueba::CarpetaAlertas c;
    ASSERT_FALSE(protect_secret_dpapi(c.datos(), kSecretoToken, t1));
    ASSERT_TRUE(std::holds_alternative<AlertSettingsView>(save_alert_settings(c.datos(), viejo, {}, {})));
    win::pruebas::limpiar_fallos();
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      win::pruebas::matar_en(i);
      save_alert_settings(c.datos(), nuevo, t2, std::string("nueva"));
      ::_exit(0);
    }
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    const std::string donde = "killed at call " + std::to_string(i) + " of " + std::to_string(todas);
    EXPECT_TRUE(WIFSIGNALED(estado)) << donde;
    const auto token = read_secret(c.datos(), kSecretoToken);
    EXPECT_TRUE(token == t1 || token == t2) << donde;
    const auto clave = read_secret(c.datos(), kSecretoClave);
    EXPECT_TRUE(!clave || clave == "nueva") << donde;
    const auto ajustes = parse_alert_settings(c.leer("alertas.json"));
    ASSERT_TRUE(ajustes) << donde;
    EXPECT_TRUE(*ajustes == viejo || *ajustes == nuevo) << donde;
    EXPECT_EQ(prueba::ejecutar("jq -e . '" + c.h("secretos.json") + "' >/dev/null"), 0) << donde;
  }
}
#endif

TEST(AjustesAlertas, OverlappingSavesAllSucceed) {
  // Two saves at once would share secretos.json.nuevo: one renames it away
  // under the other, whose rename then fails.
  prueba::CarpetaAlertas c;
  std::atomic<int> fallos{0};
  auto guardar = [&](char d) {
    for (int i = 0; i < 15; ++i) {
      const std::string t = std::string(3, d) + ":ABCDEFGHIJKLMNOPQRSTU" + std::to_string(i % 10);
      if (!std::holds_alternative<AlertSettingsView>(save_alert_settings(c.datos(), {}, t, t))) ++fallos;
    }
  };
  std::thread a(guardar, '1'), b(guardar, '2');
  a.join();
  b.join();
  EXPECT_EQ(fallos.load(), 0);
  EXPECT_TRUE(read_secret(c.datos(), kSecretoToken));
  EXPECT_EQ(read_secret(c.datos(), kSecretoToken), read_secret(c.datos(), kSecretoClave));
}

TEST(Direccion, HostNamesGoThroughUts46) {
  EXPECT_EQ(host_name_to_ascii("bücher.example"), "xn--bcher-kva.example");
  EXPECT_EQ(host_name_to_ascii("SMTP.Example.COM"), "smtp.example.com");
  for (const std::string& malo :
       {std::string("a_b.example"), std::string("a b"), std::string("a..b"), std::string("-a.example"),
        std::string("a/b"), std::string("a@b"), std::string(254, 'a')})
    EXPECT_FALSE(host_name_to_ascii(malo)) << malo;
  EXPECT_EQ(parse_mail_address("ana@bücher.example")->completa(), "ana@xn--bcher-kva.example");
}

}  // namespace
