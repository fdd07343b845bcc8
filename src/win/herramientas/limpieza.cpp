// Tools the cleanups run, acting on this machine's files: compact.exe's LZX
// compression (the size it would take recorded beside the file), robocopy's
// moves, pnputil's driver package removal, "ollama rm" over the model store.
// The container engines have no engine here: they answer as a stopped one.

#include <cerrno>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "anfitrion.h"
#include "herramienta.h"
#include "win/archivos.h"
#include "win/carpeta_actual.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/proceso.h"
#include "win/registro.h"
#include "win/rutas.h"
#include "win/token.h"

namespace herramientas {

namespace {

std::string minusculas(std::string_view s) { return win::interno::lower_ascii(s); }

std::string con_barra(std::string s) {
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

std::string raiz_windows() {
  auto r = win::GetEnvironmentVariableW("SystemRoot");
  return r && r->size() >= 3 && (*r)[1] == ':' ? *r : std::string("C:\\Windows");
}

// LZX works in 32 KiB chunks, each kept raw when it does not shrink; the
// chunk table takes 8 bytes a chunk; the whole rounds up to 4 KiB clusters.
std::optional<std::uint64_t> tam_lzx(const std::string& datos) {
  constexpr std::size_t kTrozo = 32768;
  std::uint64_t total = 0;
  std::vector<Bytef> salida(compressBound(kTrozo));
  for (std::size_t i = 0; i < datos.size(); i += kTrozo) {
    const std::size_t n = std::min(kTrozo, datos.size() - i);
    uLongf largo = static_cast<uLongf>(salida.size());
    if (compress2(salida.data(), &largo, reinterpret_cast<const Bytef*>(datos.data() + i), n, 9) != Z_OK)
      return std::nullopt;
    total += std::min<std::uint64_t>(largo, n) + 8;
  }
  return (total + 4095) / 4096 * 4096;
}

win::DWORD compact_uno(const std::string& ruta, bool callado) {
  auto host = win::host_path(ruta);
  auto info = win::GetFileInformation(ruta, true);
  if (!host || !info || (info->atributos & win::kFileAttributeDirectory)) {
    escribir_salida("The system cannot find the file specified.\r\n");
    return 1;
  }
  win::DWORD alto = 0;
  const std::uint64_t antes = win::GetCompressedFileSizeW(ruta, &alto) | static_cast<std::uint64_t>(alto) << 32;
  if (anfitrion::compressed_mark(*host)) {
    // Already compressed: compressing again gains nothing.
    if (!callado) escribir_salida(" " + ruta + " [OK]\r\n");
    return 0;
  }
  auto datos = win::read_file_bytes(ruta);
  if (!datos) {
    escribir_salida(win::format_os_error(datos.error()) + "\r\n");
    return 1;
  }
  auto despues = tam_lzx(*datos);
  if (!despues) return 1;
  // Windows leaves a file that would not get smaller as it was.
  if (*despues < antes) {
    if (!anfitrion::set_compressed_mark(*host, *despues)) {
      escribir_salida("Access is denied.\r\n");
      return 1;
    }
  }
  const std::uint64_t queda = std::min(*despues, antes);
  escribir_salida("\r\n1 files within 1 directories were compressed.\r\n" + std::to_string(antes) +
                  " total bytes of data are stored in " + std::to_string(queda) + " bytes.\r\n");
  return 0;
}

std::string texto_registro(const std::string& datos) {
  std::u16string ancho;
  for (std::size_t i = 0; i + 1 < datos.size(); i += 2) {
    const char16_t c =
        static_cast<char16_t>(static_cast<unsigned char>(datos[i]) | static_cast<unsigned char>(datos[i + 1]) << 8);
    if (c == 0) break;
    ancho += c;
  }
  return win::WideCharToMultiByte(ancho);
}

// Whether some device's driver key names this published INF.
bool inf_en_uso(const std::string& publicado) {
  auto clases = win::RegOpenKeyExW(win::kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Class", win::kKeyRead);
  if (!clases) return false;
  for (win::DWORD i = 0;; ++i) {
    auto c = win::RegEnumKeyExW(*clases, i);
    if (!c) break;
    auto clase = win::RegOpenKeyExW(*clases, *c, win::kKeyRead);
    if (!clase) continue;
    for (win::DWORD j = 0;; ++j) {
      auto d = win::RegEnumKeyExW(*clase, j);
      if (!d) break;
      auto k = win::RegOpenKeyExW(*clase, *d, win::kKeyRead);
      if (!k) continue;
      auto v = win::RegQueryValueExW(*k, "InfPath");
      if (v && minusculas(texto_registro(v->datos)) == publicado) return true;
    }
  }
  return false;
}

win::DWORD borrar_driver(const std::string& publicado, bool forzar) {
  const std::string w = con_barra(raiz_windows());
  const std::string inf = w + "INF\\" + publicado;
  auto bytes = win::read_file_bytes(inf);
  if (!bytes) {
    escribir_salida("Failed to delete driver package: The system cannot find the file specified.\r\n");
    return win::kErrorFileNotFound;
  }
  if (!win::token_is_elevated().value_or(false)) {
    escribir_salida("Failed to delete driver package: Access is denied.\r\n");
    return win::kErrorAccessDenied;
  }
  if (!forzar && inf_en_uso(publicado)) {
    escribir_salida(
        "Failed to delete driver package: One or more devices are presently installed using the "
        "specified INF.\r\n");
    return 0xE0000235;  // SPAPI_E_DRIVER_STORE_DELETE_FAILED's neighbour: in use
  }
  // The package folder is the one holding the same INF text.
  const std::string almacen = w + "System32\\DriverStore\\FileRepository";
  if (auto h = win::FindFirstFileExW(almacen)) {
    win::WIN32_FIND_DATAW d;
    while (h->FindNextFileW(d)) {
      const std::string n = minusculas(d.cFileName);
      const auto p = n.find(".inf_");
      if (p == std::string::npos) continue;
      const std::string carpeta = almacen + "\\" + d.cFileName;
      auto suyo = win::read_file_bytes(carpeta + "\\" + n.substr(0, p + 4));
      if (suyo && *suyo == *bytes) win::remove_directory_all(carpeta);
    }
  }
  if (win::DeleteFileW(inf) != win::kErrorSuccess) {
    escribir_salida("Failed to delete driver package: Access is denied.\r\n");
    return win::kErrorAccessDenied;
  }
  win::DeleteFileW(w + "INF\\" + publicado.substr(0, publicado.size() - 4) + ".PNF");
  escribir_salida("Driver package deleted successfully.\r\n");
  return 0;
}

// "model[:tag]", "namespace/model[:tag]" or "host/namespace/model[:tag]".
std::optional<std::string> manifiesto(std::string_view nombre) {
  std::string n(nombre), etiqueta = "latest";
  if (auto dos = n.rfind(':'); dos != std::string::npos && n.find('/', dos) == std::string::npos) {
    etiqueta = n.substr(dos + 1);
    n.resize(dos);
  }
  std::vector<std::string> partes;
  for (std::size_t i = 0; i <= n.size();) {
    const std::size_t f = std::min(n.find('/', i), n.size());
    partes.push_back(n.substr(i, f - i));
    i = f + 1;
  }
  if (partes.size() == 1) partes.insert(partes.begin(), "library");
  if (partes.size() == 2) partes.insert(partes.begin(), "registry.ollama.ai");
  partes.push_back(etiqueta);
  if (partes.size() != 4) return std::nullopt;
  std::string r;
  for (const auto& p : partes) {
    if (p.empty() || p == "." || p == ".." || p.find_first_of("\\") != std::string::npos) return std::nullopt;
    r += "\\" + p;
  }
  return r;
}

std::optional<std::string> almacen_ollama() {
  if (auto v = win::GetEnvironmentVariableW("OLLAMA_MODELS"); v && !v->empty()) return *v;
  auto perfil = win::GetEnvironmentVariableW("USERPROFILE");
  if (!perfil) return std::nullopt;
  return con_barra(*perfil) + ".ollama\\models";
}

win::DWORD ollama_rm(const std::string& modelo) {
  auto almacen = almacen_ollama();
  auto m = manifiesto(modelo);
  const std::string archivo = almacen && m ? *almacen + "\\manifests" + *m : "";
  if (archivo.empty() || !win::path_exists(archivo)) {
    escribir_errores("Error: model '" + modelo + "' not found\n");
    return 1;
  }
  if (win::DeleteFileW(archivo) != win::kErrorSuccess) {
    escribir_errores("Error: remove " + archivo + ": Access is denied.\n");
    return 1;
  }
  escribir_salida("deleted '" + modelo + "'\n");
  return 0;
}

}  // namespace

// compact /u /exe: the file stored whole again (the recorded size goes).
win::DWORD uncompact_uno(const std::string& ruta, bool callado) {
  auto host = win::host_path(ruta);
  auto info = win::GetFileInformation(ruta, true);
  if (!host || !info || (info->atributos & win::kFileAttributeDirectory)) {
    escribir_salida("The system cannot find the file specified.\r\n");
    return 1;
  }
  if (!anfitrion::clear_compressed_mark(*host)) {
    escribir_salida("Access is denied.\r\n");
    return 1;
  }
  if (!callado) escribir_salida("\r\n1 files within 1 directories were uncompressed.\r\n");
  return 0;
}

win::DWORD compact(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  bool comprimir = false, descomprimir = false, callado = false, lzx = false, exe = false;
  std::vector<std::string> rutas;
  for (const auto& a : llamada.argumentos) {
    const std::string o = minusculas(a);
    if (o == "/c") comprimir = true;
    else if (o == "/u") descomprimir = true;
    else if (o == "/q") callado = true;
    else if (o == "/exe:lzx") lzx = true;
    else if (o == "/exe") exe = true;
    else if (!o.empty() && o[0] == '/') return responder(llamada);
    else rutas.push_back(a);
  }
  // A name without its drive is taken in the current folder, as Windows takes it.
  for (auto& r : rutas)
    if (r.size() < 3 || r[1] != ':' || r[2] != '\\')
      if (auto completa = win::GetFullPathNameW(r)) r = *completa;
  if (rutas.empty() || comprimir == descomprimir) return responder(llamada);
  if (comprimir && !lzx) return responder(llamada);
  if (descomprimir && !exe) return responder(llamada);
  win::DWORD codigo = 0;
  for (const auto& r : rutas)
    if (win::DWORD c = descomprimir ? uncompact_uno(r, callado) : compact_uno(r, callado)) codigo = c;
  return codigo;
}

// robocopy <from> <to> <names...> with /MOV: a name whose target exists is
// skipped (/XC /XN /XO leave nothing to copy), and the source stays.
win::DWORD robocopy(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  std::vector<std::string> posicionales;
  bool mover = false;
  for (const auto& a : llamada.argumentos) {
    const std::string o = minusculas(a);
    if (o == "/mov") mover = true;
    else if (o.empty() || o[0] != '/') posicionales.push_back(a);
  }
  if (posicionales.size() < 3 || !mover) return responder(llamada);
  const std::string desde = con_barra(posicionales[0]), hacia = con_barra(posicionales[1]);
  if (!win::is_directory(desde)) {
    escribir_salida("ERROR 2 (0x00000002) Accessing Source Directory " + desde +
                    "\r\nThe system cannot find the file specified.\r\n");
    return 16;
  }
  if (!win::is_directory(hacia) && win::create_directory_all(hacia) != win::kErrorSuccess) return 16;
  win::DWORD codigo = 0;
  for (std::size_t i = 2; i < posicionales.size(); ++i) {
    const std::string& n = posicionales[i];
    if (n.find_first_of("\\/*?") != std::string::npos || !win::path_exists(desde + n)) continue;
    if (win::path_exists(hacia + n)) continue;
    if (win::MoveFileExW(desde + n, hacia + n, win::kMovefileCopyAllowed) != win::kErrorSuccess) {
      codigo |= 8;
      continue;
    }
    escribir_salida("\t    New File  \t\t" + n + "\r\n");
    codigo |= 1;
  }
  return codigo;
}

win::DWORD pnputil(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  std::vector<std::string> o;
  for (const auto& a : llamada.argumentos) o.push_back(minusculas(a));
  if (o.size() >= 2 && o[0] == "/delete-driver") {
    bool forzar = false;
    for (std::size_t i = 2; i < o.size(); ++i) {
      if (o[i] == "/force") forzar = true;
      else if (o[i] != "/uninstall") return responder(llamada);
    }
    const std::string& inf = o[1];
    if (inf.find_first_of("\\/") != std::string::npos || !inf.ends_with(".inf")) return responder(llamada);
    return borrar_driver(inf, forzar);
  }
  return responder(llamada);
}

win::DWORD ollama(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  const auto& a = llamada.argumentos;
  if (a.size() == 2 && a[0] == "rm") return ollama_rm(a[1]);
  return responder(llamada);
}

win::DWORD container_engine(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  if (llamada.herramienta == "podman.exe") {
    escribir_errores(
        "Cannot connect to Podman. Please verify your connection to the Linux system using "
        "`podman system connection list`, or try `podman machine init` and `podman machine start` "
        "to manage a new Linux VM\n");
    return 125;
  }
  escribir_errores("error during connect: this error may indicate that the docker daemon is not running\n");
  return 1;
}

}  // namespace herramientas
