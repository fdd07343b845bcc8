// The stand-ins of the virtual-disk tools: wsl.exe (a distribution is a host
// folder; df runs for real on it), cmd.exe's one echo pipeline into diskpart,
// and diskpart's vdisk commands, which compact with qemu-img.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "herramienta.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/proceso.h"
#include "win/rutas.h"
#include "win/sin_compartir.h"

extern char** environ;

namespace herramientas {

namespace {

// Runs a host program with the given standard handles (-1: inherited);
// its exit code, or 255 when it could not start.
int correr(const std::vector<std::string>& argv, int entrada, int salida, int errores, pid_t* hijo = nullptr,
           bool esperar = true) {
  posix_spawn_file_actions_t a;
  posix_spawn_file_actions_init(&a);
  if (entrada >= 0) posix_spawn_file_actions_adddup2(&a, entrada, 0);
  if (salida >= 0) posix_spawn_file_actions_adddup2(&a, salida, 1);
  if (errores >= 0) posix_spawn_file_actions_adddup2(&a, errores, 2);
  std::vector<char*> args;
  for (const auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int e = posix_spawnp(&pid, argv[0].c_str(), &a, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&a);
  if (e != 0) return 255;
  if (hijo) *hijo = pid;
  if (!esperar) return 0;
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : 255;
}

nlohmann::json mapa_wsl() {
  auto archivo = win::host_variable("QUORVANE_WSL");
  if (!archivo || archivo->empty()) return nlohmann::json::object();
  std::ifstream in(*archivo, std::ios::binary);
  auto j = nlohmann::json::parse(in, nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

bool en_espanol() { return win::host_variable("QUORVANE_DISKPART_IDIOMA").value_or("") == "es"; }
std::string_view dice(std::string_view en, std::string_view es) { return en_espanol() ? es : en; }

void pausa_de_avance() {
  const auto ms = win::host_variable("QUORVANE_DISKPART_PAUSA_MS");
  if (!ms) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(ms->c_str())));
}

void linea_de_avance(unsigned pct) {
  std::cout << "  " << pct << (en_espanol() ? " por ciento completado" : " percent completed") << "\r\n";
  std::cout.flush();
  pausa_de_avance();
}

bool consumir(std::string_view& s, std::string_view fijo) {
  if (!s.starts_with(fijo)) return false;
  s.remove_prefix(fijo.size());
  return true;
}

// Up to the next `fin`, which must come; no quotation mark inside.
std::optional<std::string> hasta(std::string_view& s, std::string_view fin) {
  const auto p = s.find(fin);
  if (p == std::string_view::npos) return std::nullopt;
  std::string r(s.substr(0, p));
  if (r.empty() || r.find('"') != std::string::npos) return std::nullopt;
  s.remove_prefix(p + fin.size());
  return r;
}

std::string mensaje_de_error(std::string_view en, std::string_view es) {
  return std::string(dice("DiskPart has encountered an error: ", "DiskPart encontró un error: ")) +
         std::string(dice(en, es)) + "\r\n" +
         std::string(dice("See the System Event Log for more information.\r\n",
                          "Vea el registro de eventos del sistema para obtener más información.\r\n"));
}

// qemu-img convert into a file beside the disk, then renamed over it: the
// disk as diskpart leaves it, with its empty blocks given back.
bool compactar(const std::string& host, std::string& fallo) {
  const std::string temporal = host + ".quorvane-compactando";
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return fallo = "pipe", false;
  char plantilla[] = "/tmp/quorvane-qemu-XXXXXX";
  const int err = ::mkostemp(plantilla, O_CLOEXEC);
  pid_t pid = 0;
  const int inicio =
      correr({"qemu-img", "convert", "-p", "-f", "vhdx", "-O", "vhdx", "-o", "subformat=dynamic", host, temporal}, -1,
             tubo[1], err, &pid, false);
  ::close(tubo[1]);
  unsigned dicho = 0;
  if (inicio == 0) {
    // "    (12.50/100%)\r": a line at every ten percent passed.
    std::string buf;
    char c;
    while (::read(tubo[0], &c, 1) == 1) {
      if (c != '\r' && c != '\n') {
        buf += c;
        continue;
      }
      const auto a = buf.find('(');
      if (a != std::string::npos) {
        const unsigned pct = static_cast<unsigned>(std::atof(buf.c_str() + a + 1));
        while (dicho + 10 <= pct && dicho + 10 < 100) linea_de_avance(dicho += 10);
      }
      buf.clear();
    }
  }
  ::close(tubo[0]);
  int estado = 0;
  const bool bien = inicio == 0 && ::waitpid(pid, &estado, 0) == pid && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
  std::string errores;
  if (err >= 0) {
    std::ifstream in(plantilla, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    errores = ss.str();
    ::close(err);
    ::unlink(plantilla);
  }
  if (!bien || ::rename(temporal.c_str(), host.c_str()) != 0) {
    ::unlink(temporal.c_str());
    while (!errores.empty() && (errores.back() == '\n' || errores.back() == '\r')) errores.pop_back();
    fallo = errores.empty() ? "qemu-img" : errores.substr(errores.rfind('\n') + 1);
    return false;
  }
  linea_de_avance(100);
  return true;
}

}  // namespace

win::DWORD wsl(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  const auto& a = llamada.argumentos;
  const nlohmann::json mapa = mapa_wsl();
  if (a.size() == 1 && a[0] == "--shutdown") {
    if (auto ms = mapa.find("apagar_ms"); ms != mapa.end() && ms->is_number_unsigned())
      std::this_thread::sleep_for(std::chrono::milliseconds(ms->get<std::uint64_t>()));
    return 0;
  }
  if (a.size() >= 4 && a[0] == "-d" && a[2] == "--exec") {
    const auto distros = mapa.find("distribuciones");
    const bool hay =
        distros != mapa.end() && distros->is_object() && distros->contains(a[1]) && (*distros)[a[1]].is_string();
    if (!hay) {
      escribir_salida(
          "There is no distribution with the supplied name.\r\n"
          "Error code: Wsl/Service/WSL_E_DISTRO_NOT_FOUND\r\n");
      return 0xFFFFFFFFu;
    }
    const std::string carpeta = (*distros)[a[1]].get<std::string>();
    // The distribution's root is its folder; absolute paths lie below it.
    std::vector<std::string> argv(a.begin() + 3, a.end());
    for (std::size_t i = 1; i < argv.size(); ++i)
      if (argv[i].starts_with('/')) argv[i] = argv[i] == "/" ? carpeta : carpeta + argv[i];
    std::cout.flush();
    const int codigo = correr(argv, ::open("/dev/null", O_RDONLY | O_CLOEXEC), -1, -1);
    if (codigo == 255 && argv[0] != "df") escribir_errores("<3>WSL ERROR: execvpe(" + argv[0] + ") failed\r\n");
    return static_cast<win::DWORD>(codigo);
  }
  return responder(llamada);
}

std::optional<win::DWORD> echo_pipeline_to_diskpart(Llamada& llamada) {
  // cmd.exe reads its whole command line; the elevation hands it over.
  std::string linea = win::host_variable("QUORVANE_LINEA_COMANDO").value_or("");
  if (linea.empty() || win::split_windows_arguments(linea) != llamada.argumentos) return std::nullopt;
  std::string_view s = linea;
  if (!consumir(s, "/s /c \"(echo select vdisk file=\"")) return std::nullopt;
  auto disco = hasta(s,
                     "\"& echo attach vdisk readonly noerr& echo compact vdisk noerr& echo detach vdisk noerr& "
                     "echo exit) | \"");
  if (!disco) return std::nullopt;
  auto diskpart = hasta(s, "\" > \"");
  if (!diskpart) return std::nullopt;
  auto log = hasta(s, "\" 2>&1\"");
  if (!log || !s.empty()) return std::nullopt;
  if (win::interno::lower_ascii(*diskpart).find("diskpart.exe") == std::string::npos) return std::nullopt;
  anotar(llamada);
  const auto host_log = win::host_path(*log), host_diskpart = win::host_path(*diskpart);
  if (!host_log || !host_diskpart) {
    escribir_errores("The system cannot find the path specified.\r\n");
    return 1;
  }
  const int destino = ::open(host_log->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (destino < 0) {
    escribir_errores("The system cannot find the path specified.\r\n");
    return 1;
  }
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return 1;
  pid_t pid = 0;
  const int inicio = correr({*host_diskpart}, tubo[0], destino, destino, &pid, false);
  ::close(tubo[0]);
  ::close(destino);
  const std::string entrada =
      "select vdisk file=\"" + *disco +
      "\"\r\nattach vdisk readonly noerr\r\ncompact vdisk noerr\r\ndetach vdisk noerr\r\nexit\r\n";
  if (inicio == 0) {
    ssize_t n = ::write(tubo[1], entrada.data(), entrada.size());
    (void)n;
  }
  ::close(tubo[1]);
  if (inicio != 0) return 9009;
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(estado) ? static_cast<win::DWORD>(WEXITSTATUS(estado)) : 1;
}

bool vdisk_command(std::string_view bajo, std::string_view linea, VdiskSesion& s, win::DWORD& codigo) {
  const auto sin_noerr = [](std::string_view t) {
    if (t.ends_with(" noerr")) t.remove_suffix(6);
    return t;
  };
  if (bajo.starts_with("select vdisk file=")) {
    std::string ruta(linea.substr(18));
    if (ruta.size() >= 2 && ruta.front() == '"' && ruta.back() == '"') ruta = ruta.substr(1, ruta.size() - 2);
    const auto host = win::host_path(ruta);
    struct stat st {};
    if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::cout << mensaje_de_error("The system cannot find the file specified.",
                                    "El sistema no puede encontrar el archivo especificado.");
      s = {};
      codigo = 2;
      return true;
    }
    s = {ruta, *host, false};
    std::cout << dice("\r\nDiskPart successfully selected the virtual disk file.\r\n",
                      "\r\nDiskPart seleccionó correctamente el archivo de disco virtual.\r\n");
    return true;
  }
  const std::string_view orden = sin_noerr(bajo);
  if (orden != "attach vdisk readonly" && orden != "compact vdisk" && orden != "detach vdisk") return false;
  if (s.host.empty()) {
    std::cout << dice("\r\nThere is no virtual disk selected.\r\n",
                      "\r\nNo hay ningún disco virtual seleccionado.\r\n");
    codigo = 2;
    return true;
  }
  if (orden == "attach vdisk readonly") {
    if (win::open_unshared_for_read(s.ruta) != win::kErrorSuccess) {
      std::cout << mensaje_de_error("The process cannot access the file because it is being used by another process.",
                                    "El proceso no tiene acceso al archivo porque está siendo utilizado por otro "
                                    "proceso.");
      codigo = 32;
      return true;
    }
    // Only a VHDX file: its first bytes say so.
    char firma[8] = {};
    std::ifstream(s.host, std::ios::binary).read(firma, sizeof firma);
    if (std::string_view(firma, sizeof firma) != "vhdxfile") {
      std::cout << mensaje_de_error("The file or directory is corrupted and unreadable.",
                                    "El archivo o directorio está dañado y no se puede leer.");
      codigo = 1392;
      return true;
    }
    s.adjunto = true;
    std::cout << "\r\n";
    linea_de_avance(100);
    std::cout << dice("\r\nDiskPart successfully attached the virtual disk file.\r\n",
                      "\r\nDiskPart asoció correctamente el archivo de disco virtual.\r\n");
  } else if (orden == "compact vdisk") {
    if (!s.adjunto) {
      std::cout << mensaje_de_error("The virtual disk must be attached read-only to be compacted.",
                                    "El disco virtual debe estar asociado en modo de sólo lectura para compactarlo.");
      codigo = 5;
      return true;
    }
    std::cout << "\r\n";
    linea_de_avance(0);
    std::string fallo;
    if (!compactar(s.host, fallo)) {
      std::cout << mensaje_de_error(fallo, fallo);
      codigo = 5;
      return true;
    }
    std::cout << dice("\r\nDiskPart successfully compacted the virtual disk file.\r\n",
                      "\r\nDiskPart compactó correctamente el archivo de disco virtual.\r\n");
  } else {
    s.adjunto = false;
    std::cout << dice("\r\nDiskPart successfully detached the virtual disk file.\r\n",
                      "\r\nDiskPart desasoció correctamente el archivo de disco virtual.\r\n");
  }
  std::cout.flush();
  return true;
}

}  // namespace herramientas
