#include "app/avisos.h"

#include <chrono>
#include <thread>

#include "idioma/idioma.h"
#include "lib/carpeta_datos.h"

namespace app {

std::string escape_xml(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    // XML 1.0 doesn't allow most of these characters even when escaped, so they are dropped. A
    // carriage return goes too.
    if ((c < 32 && c != '\t' && c != '\n') || c == 127) continue;
    // U+0080..U+009F, written as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < t.size()) {
      // Both bytes are skipped, one here and one by the loop: U+0085 is C2 85. Other pairs that
      // start with C2, such as C2 A9 for "©", pass unchanged.
      unsigned char d = static_cast<unsigned char>(t[i + 1]);
      if (d >= 0x80 && d <= 0x9F) {
        ++i;
        continue;
      }
    }
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&apos;";
        break;
      default:
        r += static_cast<char>(c);
    }
  }
  return r;
}

std::string toast_xml(const ToastRequest& a) {
  // With "protocol" activation, a click opens the address in `launch`.
  std::string x = "<toast activationType=\"protocol\" launch=\"quorvane://abrir/" + a.pantalla + "\">";
  x += "<visual><binding template=\"ToastGeneric\">";
  x += "<text>" + escape_xml(a.titulo) + "</text>";
  x += "<text>" + escape_xml(a.cuerpo) + "</text>";
  x += "</binding></visual>";
  if (a.boton)
    x += "<actions><action content=\"" + escape_xml(a.boton->etiqueta) +
         "\" activationType=\"protocol\" arguments=\"quorvane://abrir/" + a.boton->pantalla + "\"/></actions>";
  x += "</toast>";
  return x;
}

std::string toast_identity(const std::optional<std::string>& paquete) {
  return paquete ? *paquete + "!Quorvane" : std::string("com.quorvane.app");
}

// Sleeps on the calling thread after a successful show, so bandeja.cpp calls it from a notice
// thread.
void show_toast(ShellHost& shell, const ToastRequest& a) {
  Aviso av{toast_identity(lib::store_package_identity()), toast_xml(a), a.titulo, a.cuerpo};
  if (shell.mostrar_aviso(av)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return;
  }
  // Plain notification under PowerShell's identity: no link, no button.
  Aviso simple{std::string(IDENTIDAD_RESPALDO), {}, a.titulo, a.cuerpo};
  // The result is not looked at: if this one fails too, nothing is shown and the caller is not
  // told.
  shell.mostrar_aviso(simple);
}

ToastRequest test_notification_request() {
  // A fixed sample figure, so no analysis has to run first.
  const idioma::PlaceholderValues gb{{"gb", "12"}};
  ToastRequest t;
  t.titulo = idioma::fill_text_placeholders("Hay {gb} GB para liberar sin riesgo", "{gb} GB to free up safely", gb);
  t.cuerpo = idioma::fill_text_placeholders(
      "Quorvane terminó el análisis programado: hay {gb} GB que se pueden liberar sin riesgo.",
      "Quorvane finished the scheduled analysis: {gb} GB can be freed with no risk.", gb);
  t.boton = Boton{idioma::pick_language_text("Ver qué liberar", "See what to free"), "sugerencias"};
  t.pantalla = "sugerencias";
  return t;
}

}  // namespace app
