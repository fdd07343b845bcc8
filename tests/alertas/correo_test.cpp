#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "alertas/envio.h"
#include "alertas/secretos.h"
#include "alertas/servidores.h"
#include "comun/puerto.h"
#include "idioma/idioma.h"

namespace {

using namespace alertas;
namespace fs = std::filesystem;

const std::string kConexion =
    "No se pudo conectar con el servidor de correo. Revisa el servidor, el puerto y la conexión a internet.";

using prueba::Smtp;

struct Envio {
  prueba::Autoridad ca;
  prueba::CarpetaAlertas c;
  AlertSettings a;
  Envio() {
    idioma::set_language("es");
    a.correo = true;
    a.smtp_servidor = "127.0.0.1";
    a.smtp_usuario = "ana";
    a.smtp_para = "bea@example.com";
    EXPECT_FALSE(protect_secret_dpapi(c.datos(), kSecretoClave, "clave ñ"));
  }
  AlertChannelResult enviar(int puerto, const std::string& asunto = "Quorvane: Prueba",
                            const std::string& texto = "Quorvane: Prueba\n\n\u2022 hola") {
    a.smtp_puerto = static_cast<std::uint16_t>(puerto);
    const auto r = send_alert(c.datos(), a, asunto, texto, Salidas{{}, ca.ca()});
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? AlertChannelResult{} : r[0];
  }
};

// The message as Python's email package reads it.
void comprobar(const Smtp& s, int n, const std::string& asunto, const std::string& texto, const std::string& cte,
               const std::string& de, const std::string& para) {
  s.poner("esperado.txt", texto);
  const std::string orden = "python3 '" + std::string(QUORVANE_SOURCE_DIR) + "/tests/alertas/comprobar_correo.py' '" +
                            (s.dir / ("mensaje-" + std::to_string(n) + ".eml")).string() + "' '" + asunto + "' '" +
                            (s.dir / "esperado.txt").string() + "' " + cte + " " + de + " " + para;
  EXPECT_EQ(prueba::ejecutar(orden), 0) << s.archivo("mensaje-" + std::to_string(n) + ".eml");
}

TEST(Correo, StartTlsSendsOneMessageThatPythonReads) {
  Envio e;
  Smtp s(e.ca, "starttls");
  const std::string texto = "Quorvane: Un disco necesita atención\n\n\u2022 El disco C: está a 61 °C";
  auto r = e.enviar(s.puerto, "Quorvane: Un disco necesita atención", texto);
  EXPECT_TRUE(r.ok) << r.error;
  comprobar(s, 1, "Quorvane: Un disco necesita atención", texto, "quoted-printable", "bea@example.com",
            "bea@example.com");
  const auto sobre = nlohmann::json::parse(s.archivo("sobre-1.json"));
  EXPECT_EQ(sobre["de"], "bea@example.com");  // no "@" in the user: the recipient sends
  EXPECT_EQ(sobre["para"], nlohmann::json::array({"bea@example.com"}));
  EXPECT_EQ(s.archivo("auth"), "PLAIN\n");  // PLAIN first when both are offered
  EXPECT_EQ(s.archivo("mensaje-1.eml").find("clave"), std::string::npos);

  // Mostly outside printable ASCII: base64; a user with "@" is the sender.
  e.a.smtp_usuario = "ana";
  const std::string japones = "Quorvane: 警告\n\n\u2022 ディスクの空き容量が少なくなっています";
  e.a.smtp_para = "bea@bücher.example";
  r = e.enviar(s.puerto, "Quorvane: 警告", japones);
  EXPECT_TRUE(r.ok) << r.error;
  comprobar(s, 2, "Quorvane: 警告", japones, "base64", "bea@xn--bcher-kva.example", "bea@xn--bcher-kva.example");
  // Long subjects go over several header lines: folded at spaces when ASCII,
  // else encoded words that never split a character (31 "ñ" after 11 bytes
  // put a two-byte character across the 42nd byte).
  e.a.smtp_para = "bea@example.com";
  std::string enes;
  for (int i = 0; i < 31; ++i) enes += "\u00f1";
  int n = 2;
  for (const std::string& largo : {"Quorvane: x" + enes + " fin \u00e9xito " + std::string(70, 'z'),
                                   "Quorvane: " + std::string(70, 'a') + " " + std::string(60, 'b') + " c"}) {
    r = e.enviar(s.puerto, largo, japones);
    EXPECT_TRUE(r.ok) << r.error;
    comprobar(s, ++n, largo, japones, "base64", "bea@example.com", "bea@example.com");
  }
  // Quoted-printable when no more than a third of the bytes (rounded down) outside printable ASCII.
  EXPECT_EQ(mail_transfer_encoding("ab\xC3\xB1"), "base64");  // 2 of 4 bytes > 4/3 = 1
  EXPECT_EQ(mail_transfer_encoding("abc\xC3\xB1"
                                   "d"),
            "quoted-printable");  // 2 of 6 bytes, not > 2
  EXPECT_EQ(mail_transfer_encoding("a\tb"), "quoted-printable");
}

TEST(Correo, ImplicitTlsOn465) {
  Envio e;
  // 465 is the rule's port; a machine where it cannot be bound skips this.
  const bool libre = prueba::puerto_libre(465);
  if (!libre) GTEST_SKIP() << "127.0.0.1:465 is not free here";
  Smtp s(e.ca, "implicito", 465);
  e.a.smtp_usuario = "ana@example.com";
  s.poner("usuario", e.a.smtp_usuario);
  auto r = e.enviar(465);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(nlohmann::json::parse(s.archivo("sobre-1.json"))["de"], "ana@example.com");
  EXPECT_EQ(s.archivo("auth"), "PLAIN\n");
  comprobar(s, 1, "Quorvane: Prueba", "Quorvane: Prueba\n\n\u2022 hola", "quoted-printable", "ana@example.com",
            "bea@example.com");
}

// A server the trusted authority did not sign, and one it signed for another
// host name: the connection stops before any credential or message is sent.
TEST(Correo, AnUntrustedServerGetsNoCredentials) {
  Envio e;
  prueba::Autoridad otra;
  e.ca.emitir_para("otro.example");
  const struct {
    const char* nombre;
    std::string cert, key;
  } servidores[] = {
      {"firmado por otra autoridad", otra.cert(), otra.key()},
      {"para otro nombre", (e.ca.dir / "otro.example.pem").string(), (e.ca.dir / "otro.example.key").string()},
  };
  // Port 465 speaks TLS from the first byte; the rule's port alone selects it.
  const bool libre465 = prueba::puerto_libre(465);
  for (const auto& v : servidores)
    for (const char* modo : {"starttls", "implicito"}) {
      const bool implicito = std::string_view(modo) == "implicito";
      if (implicito && !libre465) continue;
      Smtp s(v.cert, v.key, modo, implicito ? 465 : 0);
      const auto r = e.enviar(s.puerto);
      EXPECT_FALSE(r.ok) << v.nombre << ", " << modo;
      EXPECT_EQ(r.error, kConexion) << v.nombre << ", " << modo;
      EXPECT_FALSE(fs::exists(s.dir / "auth")) << v.nombre << ", " << modo << ": " << s.archivo("auth");
      EXPECT_FALSE(fs::exists(s.dir / "mensaje-1.eml")) << v.nombre << ", " << modo;
    }
  // The same servers, trusted and named as they are, take the message: the
  // refusals above are the certificate's.
  {
    Smtp s(e.ca, "starttls");
    EXPECT_TRUE(e.enviar(s.puerto).ok);
    EXPECT_EQ(s.archivo("auth"), "PLAIN\n");
  }
}

TEST(Correo, FailuresAsTheUserReadsThem) {
  Envio e;
  {
    Smtp s(e.ca, "sin_tls");
    EXPECT_EQ(e.enviar(s.puerto).error, kConexion);
    EXPECT_FALSE(fs::exists(s.dir / "auth"));  // never logged in without TLS
  }
  {
    Smtp s(e.ca, "sin_auth");
    EXPECT_EQ(e.enviar(s.puerto).error, kConexion);
  }
  {
    Smtp s(e.ca, "starttls");
    s.poner("clave", "otra");
    EXPECT_EQ(e.enviar(s.puerto).error,
              "El servidor de correo no aceptó el usuario o la contraseña (en Gmail y Outlook hace falta una "
              "\"contraseña de aplicación\").");
  }
  {
    Smtp s(e.ca, "rechaza");
    EXPECT_EQ(e.enviar(s.puerto).error,
              "El servidor de correo respondió: permanent error (550): 5.1.1 <bea@example.com>: mailbox unavailable");
  }
  {
    Smtp s(e.ca, "largo");
    const auto r = e.enviar(s.puerto);
    EXPECT_FALSE(r.ok);
    EXPECT_LE(r.error.size(), 400u) << r.error;
  }
  {
    Smtp s(e.ca, "mudo");
    prueba::LimiteCorto limite;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(e.enviar(s.puerto).error, kConexion);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "given up at the limit, not before";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << "and not left to the server";
  }
}

TEST(Correo, ChecksBeforeTheNetwork) {
  Envio e;
  struct Caso {
    std::string servidor, usuario, para, error;
  };
  const std::string tls = "No se pudo preparar la conexión cifrada con el servidor de correo.";
  const std::string para = "La dirección \"Para\" no es un correo válido.";
  const auto control = [](const std::string& campo) {
    return campo + " no puede tener saltos de línea ni otros caracteres de control.";
  };
  // A hand-edited alertas.json: none of these may reach or redirect the
  // exchange, and each refusal names the field that is wrong.
  const Caso casos[] = {
      {"127.0.0.1/x", "ana", "bea@example.com", tls},
      {"ana@127.0.0.1", "ana", "bea@example.com", tls},
      {"127.0.0.1\r\nRCPT TO:<x@y>", "ana", "bea@example.com", control("El servidor de correo")},
      {"a_b.example", "ana", "bea@example.com", tls},
      {"127.0.0.1", "ana", "Bea <bea@example.com>", para},
      {"127.0.0.1", "ana", "bea@example.com\r\nBcc: x@example.com", control("La dirección \"Para\"")},
      {"127.0.0.1", "ana\r\nRSET", "bea@example.com", control("El usuario del correo")},
      {"127.0.0.1", "ana@", "bea@example.com",
       "El usuario del correo tiene \"@\" pero no es un correo válido: se usa como remitente."},
  };
  for (const auto& k : casos) {
    e.a.smtp_servidor = k.servidor;
    e.a.smtp_usuario = k.usuario;
    e.a.smtp_para = k.para;
    EXPECT_EQ(e.enviar(1).error, k.error) << k.servidor << " " << k.para;
  }
  ASSERT_FALSE(protect_secret_dpapi(e.c.datos(), kSecretoClave, ""));
  EXPECT_EQ(e.enviar(1).error, "Falta la contraseña del correo.");
  // A subject line break never starts a header of its own (it goes inside an encoded word).
  const auto m = build_mail_message("a@example.com", "b@example.com", "x\r\nBcc: c@example.com", "t");
  ASSERT_TRUE(m);
  for (const auto& k : m->cabeceras) EXPECT_EQ(k.find("\r\nBcc:"), std::string::npos) << k;
}

}  // namespace
