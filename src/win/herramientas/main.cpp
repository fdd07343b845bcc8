// One program for every stand-in Windows tool; the name it is called by
// (the link in the stand-in Windows folder) says which tool it is.
#include <cstring>
#include <string_view>

#include "anfitrion.h"
#include "herramienta.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/proceso.h"

namespace herramientas {

void anotar(Llamada& llamada) {
  if (llamada.anotada) return;
  llamada.anotada = true;
  auto archivo = win::host_variable("QUORVANE_HERRAMIENTAS_LOG");
  if (!archivo || archivo->empty()) return;
  const std::string linea = llamada.registro.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  anfitrion::append_whole(*archivo, linea);
}

}  // namespace herramientas

namespace {

using herramientas::Llamada;
using Herramienta = win::DWORD (*)(Llamada&);

// Tools without work of their own answer from the recorded answers alone.
win::DWORD sin_hechos(Llamada& llamada) { return herramientas::responder(llamada); }

struct Entrada {
  std::string_view nombre;
  Herramienta funcion;
};

constexpr Entrada HERRAMIENTAS[] = {
    {"powershell.exe", herramientas::powershell},
    {"schtasks.exe", herramientas::schtasks},
    {"cmd.exe", herramientas::cmd},
    {"powercfg.exe", herramientas::powercfg},
    {"explorer.exe", sin_hechos},
    {"diskpart.exe", herramientas::diskpart},
    {"compact.exe", herramientas::compact},
    {"dism.exe", herramientas::dism},
    {"pnputil.exe", herramientas::pnputil},
    {"robocopy.exe", herramientas::robocopy},
    {"msiexec.exe", sin_hechos},
    {"tasklist.exe", herramientas::tasklist},
    {"wsl.exe", herramientas::wsl},
    {"fsutil.exe", herramientas::fsutil},
    {"ollama.exe", herramientas::ollama},
    {"docker.exe", herramientas::container_engine},
    {"podman.exe", herramientas::container_engine},
};

std::string nombre_llamado(const char* argv0) {
  std::string_view s = argv0 ? argv0 : "";
  if (auto barra = s.find_last_of("/\\"); barra != std::string_view::npos) s.remove_prefix(barra + 1);
  return win::interno::lower_ascii(s);
}

}  // namespace

int main(int argc, char** argv) {
  Llamada llamada;
  const auto argumentos = herramientas::anfitrion::start(argc, argv);
  llamada.herramienta = nombre_llamado(argumentos.empty() ? nullptr : argumentos[0].c_str());
  for (std::size_t i = 1; i < argumentos.size(); ++i) llamada.argumentos.push_back(argumentos[i]);
  for (const auto& a : llamada.argumentos) llamada.comando += (llamada.comando.empty() ? "" : " ") + a;
  llamada.registro["herramienta"] = llamada.herramienta;
  llamada.registro["argumentos"] = llamada.argumentos;

  Herramienta funcion = sin_hechos;
  for (const auto& h : HERRAMIENTAS)
    if (h.nombre == llamada.herramienta) funcion = h.funcion;
  const win::DWORD codigo = funcion(llamada);
  herramientas::anotar(llamada);
  win::ExitProcess(codigo);
}
