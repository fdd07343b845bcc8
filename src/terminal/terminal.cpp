/*
 * Turns an argument list into one command, its printed lines and an exit code. terminal_main
 * prepares the streams and the language, then run_terminal picks the command by its first word.
 * The commands write and get their data through the functions of an Entorno, so a caller can swap
 * any of them. The health command receives its data as a temporary JSON file that the producer
 * fills. Here 0 means done, 1 a failure, 2 a refused option, and 3 or 4 tell the health of the
 * worst disk.
 */
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdio>

#include "escaneo/discos.h"
#include "idioma/idioma.h"
#include "lib/ajustes.h"
#include "lib/carpeta_datos.h"
#include "salud/salud_disco.h"
#include "terminal/formato.h"
#include "terminal/mensajes.h"
#include "terminal/sin_ventana.h"
#include "win/consola.h"
#include "win/entorno.h"

namespace terminal {
namespace {

// The {v} mark is replaced with VERSION when the help is printed.
constexpr std::string_view AYUDA_ES =
    "Quorvane {v} — versión de terminal. Sólo mira: nunca borra, mueve ni cambia nada.\n"
    "\n"
    "Uso:\n"
    "  quorvane analizar <carpeta o disco>... [--json <archivo>|-] [--solo-sin-riesgo]\n"
    "      Analiza y muestra el total, lo que se puede liberar según el riesgo y las 10 sugerencias más grandes.\n"
    "      --json <archivo>   guarda además el resumen completo en JSON (\"-\": sólo el JSON, en la salida estándar)\n"
    "      --solo-sin-riesgo  sólo las sugerencias sin riesgo\n"
    "  quorvane salud [--json]     el estado de cada disco (código de salida 3: alguno pide atención; 4: alguno falla)\n"
    "  quorvane discos [--json]    los discos con su espacio libre\n"
    "  quorvane --version          la versión\n"
    "  quorvane ayuda              esta ayuda\n"
    "\n"
    "Para liberar espacio, abre Quorvane: ahí se confirma cada cambio y se puede deshacer.";

constexpr std::string_view AYUDA_EN =
    "Quorvane {v} — terminal version. It only looks: it never deletes, moves or changes anything.\n"
    "\n"
    "Usage:\n"
    "  quorvane analyze <folder or drive>... [--json <file>|-] [--solo-sin-riesgo]\n"
    "      Analyzes and shows the total, what can be freed by risk and the 10 largest suggestions.\n"
    "      --json <file>      also saves the full summary as JSON (\"-\": only the JSON, to standard output)\n"
    "      --solo-sin-riesgo  only the no-risk suggestions (also --safe-only)\n"
    "  quorvane health [--json]    the state of each disk (exit code 3: one needs attention; 4: one is failing)\n"
    "  quorvane disks [--json]     the disks and their free space\n"
    "  quorvane --version          the version\n"
    "  quorvane help               this help\n"
    "\n"
    "To free space, open Quorvane: there each change is confirmed and can be undone.";

// Strict check, one sequence at a time: the lead byte gives the length, the bytes after it must be
// continuations, and the decoded value must be one that this length may carry. An empty text
// passes.
bool es_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Zero marks a byte that can't start a sequence, such as a lone continuation byte; the second
    // test refuses a sequence cut off by the end of the text.
    if (n == 0 || i + n > s.size()) return false;
    // 0x7F >> n keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. The euro sign, E2 82 AC, gives 2 here, then 0x82, then 0x20AC.
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point that needs each length, indexed by n. C0 80 decodes to 0, below the
    // 0x80 of two bytes, and is refused as overlong; surrogates and values past 0x10FFFF are
    // refused too.
    static constexpr std::uint32_t MINIMO[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MINIMO[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// A windowed program gets no streams from the console that starts it: it
// borrows the parent's console for the ones it lacks.
void prepare_console() {
  // A handle can be there and still lead nowhere, so its file type is asked as well.
  auto usable = [](win::HANDLE h) {
    return h != win::kNullHandle && h != win::kInvalidHandleValue && win::GetFileType(h) != win::kFileTypeUnknown;
  };
  const bool salida = usable(win::GetStdHandle(win::kStdOutputHandle));
  const bool errores = usable(win::GetStdHandle(win::kStdErrorHandle));
  // A stream that already works, such as one sent to a file, keeps its handle; only the lacking
  // ones are replaced further down.
  if (salida && errores) return;
  // Fails when the parent has no console, for example when it is itself a windowed program; the
  // streams then stay as they were.
  if (!win::AttachConsole(win::kAttachParentProcess)) return;
  auto consola = win::open_console_output();
  if (!consola) return;
  if (!salida) win::SetStdHandle(win::kStdOutputHandle, *consola);
  if (!errores) win::SetStdHandle(win::kStdErrorHandle, *consola);
  std::fputs("\n", stdout);
}

void escribir(std::FILE* f, std::string_view s) {
  if (!s.empty()) std::fwrite(s.data(), 1, s.size(), f);  // a failed write is ignored
}

// Nothing, or "--json" any number of times; else the first other argument.
std::optional<std::string> unknown_option(const std::vector<std::string>& a) {
  // Starts at 2 to skip the executable and the command word.
  for (std::size_t i = 2; i < a.size(); ++i)
    if (a[i] != "--json") return a[i];
  return std::nullopt;
}

// Holds only after unknown_option has passed the list: whatever follows the command word is then
// known to be "--json".
bool wants_json(const std::vector<std::string>& a) { return a.size() > 2; }

std::string drive_line(const nlohmann::json& d) {
  std::string nombre = text_of(d, "letra");
  if (nombre.empty()) nombre = text_of(d, "raiz");
  const std::uint64_t total = unsigned_of(d, "total"), libre = unsigned_of(d, "libre");
  double usado = 0;
  // Free space above the total counts as nothing used, since the unsigned subtraction would wrap
  // round, and a total of 0 stays at 0 % instead of dividing by it. A total of 1000 with 250 free
  // gives 75.
  if (total != 0) usado = static_cast<double>(libre > total ? 0 : total - libre) / static_cast<double>(total) * 100.0;
  std::string l = pad_right(nombre, 12) + " " + pad_left(format_size_terminal(libre), 10) + " " +
                  idioma::pick_language_text("libres", "free");
  l += " " + idioma::pick_language_text("de", "of") + " " + format_size_terminal(total) + " (" +
       format_localized_number(usado, 0) + " % " + idioma::pick_language_text("usado", "used") + ")";
  // Missing or empty details are left out together with their separator.
  for (const char* k : {"etiqueta", "medio", "clase"})
    if (auto t = text_of(d, k); !t.empty()) l += " · " + t;
  if (auto m = member(d, "es_sistema"); m && m->is_boolean() && m->get<bool>())
    l += " · " + idioma::pick_language_text("sistema", "system");
  return l;
}

int drive_list(const std::vector<std::string>& a, const Entorno& e) {
  if (auto o = unknown_option(a)) return refuse_option(e, *o);
  nlohmann::json discos = disk_to_json_value(e.discos());
  // Answered before the test for an empty list, so a script gets [] and not a sentence.
  if (wants_json(a)) {
    e.salida(json_text(discos) + "\n");
    return 0;
  }
  if (!discos.is_array() || discos.empty()) {
    e.salida(idioma::pick_language_text("No se encontraron discos.", "No disks were found.") + "\n");
    return 0;
  }
  for (const auto& d : discos) e.salida(drive_line(d) + "\n");
  return 0;
}

// Words outside these three, the empty text included, read as no data.
std::string state_word(std::string_view estado) {
  if (estado == "falla") return idioma::pick_language_text("Falla", "Failing");
  if (estado == "bien") return idioma::pick_language_text("Bien", "Good");
  if (estado == "atencion") return idioma::pick_language_text("Atención", "Attention");
  return idioma::pick_language_text("Sin datos", "No data");
}

// The producer writes its document to a temporary path, read_temp_json takes it back, and one pass
// over "fisicos" builds both the text and the exit code. The producer answers nothing, so its
// failure shows only as a file that is missing or doesn't parse.
int disk_health(const std::vector<std::string>& a, const Entorno& e) {
  if (auto o = unknown_option(a)) return refuse_option(e, *o);
  const std::string ruta = make_terminal_temp_path();
  e.salud(ruta);
  auto doc = read_temp_json(ruta);
  if (!doc) {
    error_message(
        e, idioma::pick_language_text("no se pudo leer la salud de los discos.", "couldn't read the disks' health."));
    return 1;
  }
  int codigo = 0;
  // Built even when JSON was asked for, because the same loop works out the exit code.
  std::string lineas;
  std::size_t n_discos = 0;
  const nlohmann::json* fisicos = member(*doc, "fisicos");
  if (fisicos && fisicos->is_array()) {
    for (const auto& d : *fisicos) {
      ++n_discos;
      const std::string n = std::to_string(unsigned_of(d, "numero"));
      const nlohmann::json* registro = nullptr;
      // Health records are keyed by the disk number as text: the record of disk 1 is at "salud",
      // then "1", then "salud". A gap anywhere on the way leaves registro null.
      if (auto s = member(*doc, "salud"))
        if (auto de = member(*s, n.c_str())) registro = member(*de, "salud");
      const std::string estado = registro ? text_of(*registro, "estado") : std::string();
      // Keeps the worst state seen: one disk at "atencion" and one at "falla" give 4 in either
      // order. A disk without a record adds 0.
      codigo = std::max(codigo, estado == "falla" ? 4 : estado == "atencion" ? 3 : 0);

      std::string medio_bus = text_of(d, "medio");
      if (auto bus = text_of(d, "bus"); !bus.empty()) medio_bus += (medio_bus.empty() ? "" : " ") + bus;
      lineas += idioma::fill_text_placeholders("Disco {n}: {modelo}", "Disk {n}: {modelo}",
                                               {{"n", n}, {"modelo", text_of(d, "modelo")}}) +
                " · " + medio_bus + " · " + format_size_terminal(unsigned_of(d, "tamano")) + "\n";
      if (!registro) {
        lineas += "  " + idioma::pick_language_text("No se pudo leer su salud.", "Its health couldn't be read.") + "\n";
        continue;
      }
      std::string l = "  " + idioma::pick_language_text("Estado", "State") + ": " + state_word(estado);
      if (auto p = member(*registro, "salud_pct"); p && p->is_number_unsigned())
        l += " (" + std::to_string(p->get<std::uint64_t>()) + " %)";
      // is_number_integer is also true for unsigned numbers, so the second branch excludes them
      // and is left with signed values, such as -5. An unsigned value above INT64_MAX, or one with
      // decimals, isn't shown.
      if (auto t = member(*registro, "temperatura")) {
        if (t->is_number_unsigned() && t->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
          l += " · " + std::to_string(t->get<std::uint64_t>()) + " °C";
        else if (t->is_number_integer() && !t->is_number_unsigned())
          l += " · " + std::to_string(t->get<std::int64_t>()) + " °C";
      }
      lineas += l + "\n";
      // Kept in a variable because translate gets only a view of it; a missing English text is
      // passed on as nothing, which differs from an empty one.
      std::optional<std::string> en;
      if (auto v = member(*registro, "veredicto_en"); v && v->is_string()) en = v->get<std::string>();
      std::string es = text_of(*registro, "veredicto");
      std::string veredicto = idioma::translate(es, en ? std::optional<std::string_view>(*en) : std::nullopt);
      if (!veredicto.empty()) lineas += "  " + veredicto + "\n";
    }
  }
  // The document goes out whole, with members the text form doesn't show; the exit code is the
  // same in both forms.
  if (wants_json(a)) e.salida(json_text(*doc) + "\n");
  else if (n_discos == 0)
    e.salida(idioma::pick_language_text("No se encontraron discos.", "No disks were found.") + "\n");
  else e.salida(lineas);
  return codigo;
}

}  // namespace

// When the variable decides, the settings aren't loaded at all.
void choose_language() {
  if (auto v = win::GetEnvironmentVariableW("QUORVANE_IDIOMA"); v && es_utf8(*v)) {
    idioma::set_language(*v);
    return;
  }
  idioma::set_language(lib::load_settings_and_policy(lib::data_dir()).idioma);
}

void error_message(const Entorno& e, std::string_view texto) { e.errores("quorvane: " + std::string(texto) + "\n"); }

int refuse_option(const Entorno& e, std::string_view opcion) {
  error_message(e, idioma::fill_text_placeholders("opción desconocida: {opcion}. Mira \"quorvane ayuda\".",
                                                  "unknown option: {opcion}. See \"quorvane help\".",
                                                  {{"opcion", std::string(opcion)}}));
  return 2;
}

Entorno Entorno::por_defecto() {
  Entorno e;
  e.salida = [](std::string_view s) { escribir(stdout, s); };
  e.errores = [](std::string_view s) {
    std::fflush(stdout);  // keeps the order of the two streams on one console
    escribir(stderr, s);
  };
  e.discos = [] { return escaneo::list_drives(); };
  e.salud = [](const std::string& archivo) { salud::health_report_json(archivo); };
  e.analisis = [](const std::vector<std::string>& carpetas, const std::string& archivo) {
    return run_headless_analysis(carpetas, archivo) == win::kErrorSuccess;
  };
  return e;
}

int run_terminal(const std::vector<std::string>& a, const Entorno& e) {
  const std::string palabra = a.size() >= 2 ? a[1] : std::string();
  if (palabra == "-V" || palabra == "version" || palabra == "--version") {
    e.salida("Quorvane " + std::string(VERSION) + "\n");
    return 0;
  }
  if (palabra == "discos" || palabra == "disks") return drive_list(a, e);
  if (palabra == "salud" || palabra == "health") return disk_health(a, e);
  // A match means there are at least two arguments, so begin() + 2 is at most the end and the rest
  // may be empty.
  if (palabra == "analizar" || palabra == "analyze")
    return cli_analyze(std::vector<std::string>(a.begin() + 2, a.end()), e);
  // Reached with no word at all, with the help word and with a word no command claims.
  e.salida(idioma::fill_placeholders(idioma::pick_language_text(AYUDA_ES, AYUDA_EN), {{"v", std::string(VERSION)}}) +
           "\n");
  return 0;
}

int terminal_main(const std::vector<std::string>& a) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Comes before the first write, so that even an early message has a stream to go to.
  prepare_console();
  choose_language();
  int codigo = run_terminal(a, Entorno::por_defecto());
  // A standard output that took less than it was given (a full disk, a
  // closed pipe) is a failure for the caller's script.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error_message(Entorno::por_defecto(),
                  idioma::pick_language_text("no se pudo escribir la salida", "couldn't write the output"));
    // A code the command already gave is kept: a health answer of 4 stays 4, while 0 becomes 1.
    return codigo != 0 ? codigo : 1;
  }
  return codigo;
}

}  // namespace terminal
