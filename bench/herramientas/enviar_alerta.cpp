// One alert on both channels, for bench/compare/alertas.sh.
//   enviar_alerta guardar <folder> <token> <password>     store the secrets
//   enviar_alerta enviar <folder> <bot base> <CA> <SMTP port>   send once
// Exits 0 when every channel succeeded.
#include <cstdint>
#include <cstdio>
#include <string>

#include "alertas/ajustes_alertas.h"
#include "alertas/envio.h"
#include "alertas/secretos.h"
#include "win/rutas.h"

// Two separate runs share one folder: guardar stores the DPAPI-protected secrets there, and enviar
// hands that folder to send_alert with fixed test settings. Exit 2 means a bad call, 1 a failed
// store or channel.
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string orden = argv[1];
  const auto carpeta = win::windows_path(argv[2]);
  if (!carpeta) return 2;
  if (orden == "guardar" && argc == 5) {
    // The comma operator prints the error and still returns 1, so a failed token store leaves the
    // password untried.
    if (auto e = alertas::protect_secret_dpapi(*carpeta, alertas::kSecretoToken, argv[3]))
      return std::fprintf(stderr, "%s\n", e->c_str()), 1;
    if (auto e = alertas::protect_secret_dpapi(*carpeta, alertas::kSecretoClave, argv[4]))
      return std::fprintf(stderr, "%s\n", e->c_str()), 1;
    return 0;
  }
  // Also catches guardar with the wrong number of arguments.
  if (orden != "enviar" || argc != 6) return 2;
  alertas::AlertSettings a;
  a.telegram = true;
  a.telegram_chat = "-1001234567890";
  a.correo = true;
  a.smtp_servidor = "127.0.0.1";
  a.smtp_puerto = static_cast<std::uint16_t>(std::stoi(argv[5]));
  a.smtp_usuario = "ana";
  a.smtp_para = "bea@example.com";
  const std::string titulo = "Un disco necesita atención";
  const auto texto = alertas::alert_body(titulo, {"El disco C: está a 61 °C", "Queda poco espacio en D:"});
  // The one CA argument goes in twice, beside the bot base and again on its own.
  const auto r =
      alertas::send_alert(*carpeta, a, "Quorvane: " + titulo, texto, alertas::Salidas{{argv[3], argv[4]}, argv[4]});
  int fallos = 0;
  // Failures are counted across the whole result, so one failed channel does not hide another.
  for (const auto& c : r)
    if (!c.ok) std::fprintf(stderr, "%s: %s\n", c.canal.c_str(), c.error.c_str()), ++fallos;
  return fallos ? 1 : 0;
}
