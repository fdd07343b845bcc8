// Kinds whose work another program does. What runs comes only from the fixed
// lists below: the text a finding carries is compared, never run.
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "hallazgos/contenedores.h"
#include "idioma/idioma.h"
#include "limpieza/ejecucion.h"
#include "limpieza/externos_pasos.h"
#include "limpieza/costuras.h"
#include "modelos_ia/modelos.h"
#include "plataforma/programas.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace limpieza {

namespace {

// One prune command the program may run. The finding's text must equal `texto` in full; what gets
// launched is `programa` with `argumentos`, so the finding's own string never reaches a command
// line.
struct Poda {
  std::string_view texto;
  std::string_view programa;
  std::vector<std::string> argumentos;
  // When true, kind_comando_contenedor refuses the row unless `e.definitivo` is set.
  bool con_confirmacion;
};

// "system prune" deletes stopped containers and whatever they hold, so it
// asks for the same confirmation as the volume prune.
const std::array<Poda, 6>& lista_contenedores() {
  // Static, so the rows are built once and a pointer to one stays valid after the call;
  // kind_comando_contenedor keeps such a pointer.
  static const std::array<Poda, 6> lista{{
      {"docker system prune -f", "docker", {"system", "prune", "-f"}, true},
      {"docker image prune -a -f", "docker", {"image", "prune", "-a", "-f"}, false},
      {"docker volume prune -f", "docker", {"volume", "prune", "-f"}, true},
      {"podman system prune -f", "podman", {"system", "prune", "-f"}, true},
      {"podman image prune -a -f", "podman", {"image", "prune", "-a", "-f"}, false},
      {"podman volume prune -f", "podman", {"volume", "prune", "-f"}, true},
  }};
  return lista;
}

// Matched whole by allowed_linux_command: an extra space or option makes a text unknown.
constexpr std::array<std::string_view, 7> kLinux{
    "sudo apt-get clean",
    "sudo apt-get autoremove --purge",
    "sudo dnf clean packages",
    "sudo dnf remove --oldinstallonly --setopt=installonly_limit=2 kernel",
    "sudo journalctl --vacuum-size=200M",
    "flatpak uninstall --system --unused -y",
    "flatpak uninstall --user --unused -y",
};

// Accepts 1 to 40 lower-case letters, digits and single inner hyphens: "core20" passes, "a--b" and
// "-purge" don't. Refusing a leading hyphen keeps a name from reading as an option.
bool nombre_snap(std::string_view n) {
  if (n.empty() || n.size() > 40 || n.front() == '-' || n.back() == '-') return false;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const char c = n[i];
    if (c == '-' && i > 0 && n[i - 1] == '-') return false;
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool revision_snap(std::string_view r) {
  // One leading "x" is dropped before the length check: "x12" is judged as "12", while "x" alone
  // leaves nothing and is refused, and "xx1" fails on its second "x".
  if (r.starts_with("x")) r.remove_prefix(1);
  if (r.empty() || r.size() > 10) return false;
  for (char c : r)
    if (c < '0' || c > '9') return false;
  return true;
}

// A plain file once links are followed.
bool es_archivo(const std::string& ruta) {
  // The `true` asks about the link's target. A failed query counts as no file.
  auto i = win::GetFileInformation(ruta, true);
  return i && !(i->atributos & (win::kFileAttributeDirectory | win::kFileAttributeReparsePoint));
}

std::optional<std::string> programa_ollama() {
  auto v = win::GetEnvironmentVariableW("LOCALAPPDATA");
  // A blank value counts as unset. This check also guarantees that `r.back()` below has a
  // character to read.
  if (!v || v->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  std::string r = *v;
  if (r.back() != '\\') r += '\\';
  r += "Programs\\Ollama\\ollama.exe";
  if (!es_archivo(r)) return std::nullopt;
  return r;
}

// Only the two "not found" errors prove the manifest is gone. Any other error, such as denied
// access, returns false, so kind_ollama doesn't report a deletion it couldn't confirm.
bool ya_no_esta_el_manifiesto(std::string_view ruta) {
  auto a = win::GetFileAttributesW(ruta);
  return !a && (a.error() == win::kErrorFileNotFound || a.error() == win::kErrorPathNotFound);
}

std::string motor_de(std::string_view programa) { return programa == "podman" ? "Podman" : "Docker"; }

// The sum of every "Total reclaimed space:" line that reads as a size.
std::optional<std::uint64_t> recuperado(std::string_view salida) {
  // Stays empty until a line gives a readable size, so the caller can tell "reported 0 bytes" from
  // "reported nothing".
  std::optional<std::uint64_t> total;
  constexpr std::string_view kMarca = "Total reclaimed space:";
  std::size_t i = 0;
  // With `<=`, a last line without a newline is still read and `i` then moves past the end; output
  // ending in a newline costs one extra, empty pass.
  while (i <= salida.size()) {
    std::size_t fin = salida.find('\n', i);
    if (fin == std::string_view::npos) fin = salida.size();
    std::string_view linea = salida.substr(i, fin - i);
    // Drops the carriage return of a CRLF ending, which would otherwise stay stuck to the size.
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    if (auto p = linea.find(kMarca); p != std::string_view::npos) {
      std::string_view v = linea.substr(p + kMarca.size());
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      // An unreadable size is skipped without losing the sum so far: lines worth 100 and 50 bytes
      // with a bad one between them give 150.
      if (auto n = hallazgos::parse_size_text(v)) total = total.value_or(0) + *n;
    }
    i = fin + 1;
  }
  return total;
}

// The loop of the two command kinds: the first failure ends the kind.
template <typename Paso>
void hasta_el_primer_fallo(Ejecucion& e, Paso paso) {
  // `paso` returns the bytes freed, or nothing after filling `razon`. Items after a failure are
  // neither reported, done nor failed.
  std::uint64_t posicion = 0;
  for (const auto* item : e.elegidos) {
    // Checked between items only; this loop doesn't interrupt a step already under way.
    if (e.stopped()) return;
    e.report(posicion++, item->ruta);
    std::string razon;
    // Tests whether a value is present, not its size: a command that freed 0 bytes is still a
    // success.
    if (auto bytes = paso(*item, razon)) {
      e.done({item->ruta, *bytes, std::nullopt, std::nullopt});
    } else {
      e.fail(item->ruta, std::move(razon));
      return;
    }
  }
}

}  // namespace

bool allowed_linux_command(std::string_view texto) {
  for (auto t : kLinux)
    if (texto == t) return true;
  constexpr std::string_view kSnap = "sudo snap remove ";
  constexpr std::string_view kRevision = " --revision=";
  if (!texto.starts_with(kSnap)) return false;
  texto.remove_prefix(kSnap.size());
  // Splits at the first mark: "sudo snap remove core20 --revision=1405" gives "core20" and "1405".
  // Anything added after the number lands in the revision part and fails its digits-only check.
  const auto p = texto.find(kRevision);
  if (p == std::string_view::npos) return false;
  return nombre_snap(texto.substr(0, p)) && revision_snap(texto.substr(p + kRevision.size()));
}

// Unlike the command kinds, a failed model doesn't end the loop: each remaining one is still tried
// until a stop is requested.
bool kind_ollama(Ejecucion& e) {
  std::uint64_t posicion = 0;
  for (const auto* item : e.elegidos) {
    if (e.stopped()) break;
    e.report(posicion++, item->ruta);
    auto nombre = modelos_ia::ollama_model_name(item->ruta);
    if (!nombre) {
      e.fail(item->ruta, idioma::translate_builtin("Ese no es un modelo de Ollama."));
      continue;
    }
    auto programa = programa_ollama();
    if (!programa) {
      e.fail(item->ruta, idioma::translate_builtin(
                             "No se encontró el programa de Ollama. Bórralo desde Ollama con \"ollama rm\"."));
      continue;
    }
    // The model name travels as its own argument after "rm", not pasted into a command string.
    auto salida = plataforma::run_command_with_timeout({*programa, {"rm", *nombre}, {}, std::nullopt},
                                                       costuras::ollama_seconds(kLimiteOllamaSegundos));
    // The store says whether the model went, whatever the program answered.
    if (ya_no_esta_el_manifiesto(item->ruta)) {
      // Credits the size recorded in the finding, since the program's output isn't parsed. This
      // branch comes first, so a run that timed out after removing the manifest still counts as
      // done.
      e.done({item->ruta, item->local, std::nullopt, std::nullopt});
    } else if (!salida) {
      e.fail(item->ruta, idioma::translate_builtin("Ollama no respondió."));
    } else {
      e.fail(item->ruta, idioma::translate_builtin(
                             "Ollama no lo borró: abre Ollama (tiene que estar funcionando) y vuelve a intentar."));
    }
  }
  // True even when models failed; those failures are already recorded in `e`.
  return true;
}

bool kind_comando_contenedor(Ejecucion& e) {
  hasta_el_primer_fallo(e, [&](const corrida::Item& item, std::string& razon) -> std::optional<std::uint64_t> {
    // A finding without text becomes "", which matches no row and is refused below.
    const std::string texto = item.que_es.value_or("");
    const Poda* fila = nullptr;
    for (const auto& p : lista_contenedores())
      if (p.texto == texto) fila = &p;
    if (!fila) {
      razon = idioma::translate_builtin("Ese comando no está en la lista de Quorvane: no se corrió.");
      return std::nullopt;
    }
    // Checked before the engine is looked up, so an unconfirmed prune launches nothing.
    if (fila->con_confirmacion && !e.definitivo) {
      razon = fila->argumentos[0] == "volume" ? idioma::translate_builtin(
                                                    "Para borrar volúmenes hay que marcar la casilla que confirma que "
                                                    "pueden tener datos. No se tocó nada.")
                                              : idioma::translate_builtin(
                                                    "Esta limpieza borra los contenedores detenidos con sus datos: hay "
                                                    "que marcar la casilla que confirma que pueden tener datos. No se "
                                                    "tocó nada.");
      return std::nullopt;
    }
    const std::string motor = motor_de(fila->programa);
    auto programa = hallazgos::find_container_engines(fila->programa);
    if (!programa) {
      razon = idioma::fill_text_placeholders("No se encontró el programa {programa}.",
                                             "The program {programa} wasn't found.", {{"programa", motor}});
      return std::nullopt;
    }
    auto salida = plataforma::run_command_with_timeout({*programa, fila->argumentos, {}, std::nullopt},
                                                       costuras::container_seconds(kLimiteContenedorSegundos));
    // No result means the outcome is unknown, not that nothing was deleted. Returning a failure
    // also ends the loop, so no further prune starts while this one may still be working.
    if (!salida) {
      razon = idioma::translate_builtin(
          "El comando no terminó a tiempo; puede que siga trabajando. Vuelve a analizar en unos minutos.");
      return std::nullopt;
    }
    if (salida->exit_code != 0) {
      razon = idioma::fill_text_placeholders(
          "{motor} no lo hizo: revisa que esté funcionando. Si pide permisos, córrelo en una terminal: {comando}",
          "{motor} didn't do it: check that it's running. If it asks for permissions, run it in a terminal: "
          "{comando}",
          {{"motor", motor}, {"comando", std::string(fila->texto)}});
      return std::nullopt;
    }
    // Prefers the engine's own total; the finding's estimate is used only when no line gave a
    // readable one.
    return recuperado(salida->output).value_or(item.local);
  });
  return true;
}

bool kind_comando_linux(Ejecucion& e) {
  hasta_el_primer_fallo(e, [](const corrida::Item& item, std::string& razon) -> std::optional<std::uint64_t> {
    const std::string texto = item.que_es.value_or("");
    // Nothing here can ask for a Linux administrator's permission: never run.
    razon = allowed_linux_command(texto)
                ? idioma::fill_text_placeholders(
                      "Quorvane no puede pedir permiso de administrador en este equipo (falta pkexec). Copia el "
                      "comando y córrelo en una terminal: {comando}",
                      "Quorvane can't ask for administrator permission on this computer (pkexec is missing). Copy "
                      "the command and run it in a terminal: {comando}",
                      {{"comando", texto}})
                : idioma::translate_builtin("Ese comando no está en la lista de Quorvane: no se corrió.");
    // Every path is a failure, so the loop ends at the first item and the rest get no message.
    return std::nullopt;
  });
  return true;
}

}  // namespace limpieza
