#include "comandos/archivos.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "acciones/comprobaciones.h"
#include "idioma/idioma.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "comandos/estado.h"
#include "comandos/resultados.h"
#include "plataforma/archivos_atomicos.h"
#include "plataforma/programas.h"
#include "plataforma/rutas_protegidas.h"
#include "plataforma/tiempo.h"
#include "win/archivos.h"
#include "win/rutas.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/shell_ejecutar.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace comandos {

using namespace lib;

using comandos::Respuesta;

namespace {

constexpr std::string_view RUTA_NO_SE_ABRE_ES = "Esa ruta no se puede abrir.";
constexpr std::string_view RUTA_NO_SE_ABRE_EN = "That path can't be opened.";
constexpr std::string_view TIPO_PELIGROSO_ES =
    "Por seguridad, Quorvane sólo abre documentos, fotos, videos, música y comprimidos. Este archivo ábrelo tú "
    "desde la carpeta (\"Mostrar en la carpeta\").";
constexpr std::string_view TIPO_PELIGROSO_EN =
    "For safety, Quorvane only opens documents, photos, videos, music and archives. Open this file yourself from "
    "its folder (\"Show in folder\").";
constexpr std::string_view INFORME_NO_PERMITIDO = "Tipo de informe no permitido.";
constexpr std::string_view SIN_DOCUMENTOS_ES = "No se encontró la carpeta Documentos.";
constexpr std::string_view SIN_DOCUMENTOS_EN = "The Documents folder could not be found.";

constexpr std::array<std::string_view, 64> EXTENSIONES_ABRIR = {
    "pdf",  "txt",  "md",   "csv",  "tsv",  "log", "json", "xml",  "rtf",  "doc",  "docx", "xls",  "xlsx",
    "xlsm", "ppt",  "pptx", "odt",  "ods",  "odp", "epub", "pbix", "html", "htm",  "jpg",  "jpeg", "png",
    "gif",  "bmp",  "webp", "heic", "heif", "tif", "tiff", "svg",  "psd",  "raw",  "cr2",  "nef",  "arw",
    "dng",  "mp4",  "mkv",  "avi",  "mov",  "wmv", "webm", "m4v",  "mpg",  "mpeg", "flv",  "3gp",  "mp3",
    "wav",  "flac", "aac",  "ogg",  "m4a",  "wma", "opus", "zip",  "7z",   "rar",  "tar",  "gz"};

struct TipoImagen {
  std::string_view extension, mime;
};
constexpr TipoImagen IMAGENES_VISTA[] = {{"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
                                         {"gif", "image/gif"},  {"bmp", "image/bmp"},   {"webp", "image/webp"}};
constexpr std::string_view TEXTOS_VISTA[] = {"txt",  "csv",  "log",  "xml", "ini", "cfg", "yml", "sql", "css",
                                             "json", "yaml", "html", "md",  "py",  "js",  "ts",  "rs"};

// The text after the last dot, or empty.
std::string_view extension_de(std::string_view minusculas) {
  auto punto = minusculas.rfind('.');
  return punto == std::string_view::npos ? std::string_view() : minusculas.substr(punto + 1);
}

bool empieza(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

win::CodigoError iniciar(std::string_view programa, std::string parametros) {
  win::SHELLEXECUTEINFOW info;
  info.lpFile = plataforma::system_tool_path(programa);
  info.lpParameters = std::move(parametros);
  return win::ShellExecuteExW(info);
}

// Windows drops trailing dots and blanks of a name, so "..", ".. " and "..."
// all climb; a name made only of dots and blanks is refused as one of them.
bool sube(std::string_view componente) {
  return !componente.empty() && componente.find_first_not_of(". ") == std::string_view::npos &&
         componente.find('.') != std::string_view::npos;
}

bool tiene_componente_que_sube(std::string_view ruta) {
  std::size_t desde = 0;
  while (desde <= ruta.size()) {
    auto fin = ruta.find_first_of("\\/", desde);
    if (fin == std::string_view::npos) fin = ruta.size();
    if (sube(ruta.substr(desde, fin - desde))) return true;
    desde = fin + 1;
  }
  return false;
}

bool dentro_de_alguna(std::string_view minusculas, const std::vector<std::string>& prefijos) {
  return std::any_of(prefijos.begin(), prefijos.end(), [&](const std::string& p) { return empieza(minusculas, p); });
}

const VistaPrevia NINGUNA{"ninguna", ""};

}  // namespace

std::string explorer_argument(std::string_view ruta) {
  if (!ruta.empty() && ruta.find_first_of(" \t\",;=") == std::string_view::npos) return std::string(ruta);
  // The C runtime's rules: backslashes before a quote (or the closing quote) doubled.
  std::string r = "\"";
  std::size_t barras = 0;
  for (char c : ruta) {
    if (c == '\\') {
      ++barras;
      continue;
    }
    r.append(c == '"' ? barras * 2 + 1 : barras, '\\');
    barras = 0;
    r += c;
  }
  r.append(barras * 2, '\\');
  return r + "\"";
}

void show_in_explorer(std::string_view ruta) {
  if (ruta.find('"') != std::string_view::npos) return;
  if (win::is_directory(ruta)) iniciar("explorer.exe", explorer_argument(ruta));
  else iniciar("explorer.exe", "/select,\"" + std::string(ruta) + "\"");
}

Respuesta abrir(std::string_view ruta) {
  if (empieza(ruta, "\\\\") || empieza(ruta, "//") || ruta.find('"') != std::string_view::npos ||
      !win::path_exists(ruta))
    return Respuesta::exito();
  show_in_explorer(ruta);
  return Respuesta::exito();
}

bool is_open_allowed_extension(std::string_view extension) {
  return std::find(EXTENSIONES_ABRIR.begin(), EXTENSIONES_ABRIR.end(), extension) != EXTENSIONES_ABRIR.end();
}

Respuesta abrir_archivo(std::string_view ruta) {
  const std::string minusculas = plataforma::to_lower_unicode(ruta);
  // A double quote cannot be in a Windows name; here it could, and would end the argument.
  const bool usable = win::is_drive_absolute(ruta) && ruta.find(':', 3) == std::string_view::npos &&
                      ruta.find('"') == std::string_view::npos && win::path_exists(ruta);
  if (!usable) return Respuesta::fallo(idioma::pick_language_text(RUTA_NO_SE_ABRE_ES, RUTA_NO_SE_ABRE_EN));
  if (!win::is_directory(ruta) && !is_open_allowed_extension(extension_de(minusculas)))
    return Respuesta::fallo(idioma::pick_language_text(TIPO_PELIGROSO_ES, TIPO_PELIGROSO_EN));
  const win::CodigoError codigo = iniciar("explorer.exe", explorer_argument(ruta));
  if (codigo != win::kErrorSuccess) return Respuesta::fallo(win::format_os_error(codigo));
  return Respuesta::exito();
}

namespace {

// "C:\FOTOS\" for "C:\Fotos\\": the form a path inside it begins with, as NTFS compares names.
std::string ntfs_prefix(std::string_view raiz) {
  raiz = win::trim_trailing_backslashes(raiz);
  return plataforma::ntfs_upper(raiz) + "\\";
}

std::string host_prefix(std::string h) {
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (h != "/") h += '/';
  return h;
}

// The resolved path lies inside one of the resolved roots (or is one): its
// Windows text compared as NTFS does, and the folder of this machine it
// stands for, byte for byte (here "INSIDE" and "inside" are two folders).
bool resolved_inside(std::string_view final, const std::vector<std::string>& raices) {
  const auto texto = plataforma::ntfs_upper(final);
  const auto host = win::host_path(final);
  if (!host) return false;
  for (const auto& r : raices) {
    auto rf = win::final_path_name(r);
    if (!rf) continue;
    auto rh = win::host_path(*rf);
    if (!rh) continue;
    const auto prefijo = ntfs_prefix(*rf);
    const bool mismo = texto + "\\" == prefijo && host_prefix(*host) == host_prefix(*rh);
    if (mismo || (texto.starts_with(prefijo) && host->starts_with(host_prefix(*rh)))) return true;
  }
  return false;
}

bool is_text_preview(std::string_view extension) {
  return std::find(std::begin(TEXTOS_VISTA), std::end(TEXTOS_VISTA), extension) != std::end(TEXTOS_VISTA);
}

// Up to `tope` bytes from where the handle stands, room made as they come
// (`esperados` is what the file held when looked at); a read error keeps
// what came before it.
std::string read_up_to(win::Archivo& archivo, std::size_t tope, std::size_t esperados) {
  std::string bytes;
  std::size_t leidos = 0;
  while (leidos < tope) {
    if (bytes.size() == leidos) bytes.resize(std::min(tope, std::max(leidos * 2, esperados + 1)));
    auto n = archivo.ReadFile(bytes.data() + leidos, bytes.size() - leidos);
    if (!n || *n == 0) break;
    leidos += *n;
  }
  bytes.resize(leidos);
  return bytes;
}

// The preview of an open file of `tam` bytes.
VistaPrevia preview_of(win::Archivo& archivo, std::string_view extension, std::uint64_t tam) {
  for (const auto& t : IMAGENES_VISTA) {
    if (t.extension != extension) continue;
    if (tam > MAXIMO_IMAGEN_VISTA) return NINGUNA;
    // A file that grew after the look-up is held to the same limit.
    auto bytes = read_up_to(archivo, MAXIMO_IMAGEN_VISTA + 1, static_cast<std::size_t>(tam));
    if (bytes.size() > MAXIMO_IMAGEN_VISTA) return NINGUNA;
    return {"imagen", to_data_url(t.mime, bytes)};
  }
  if (!is_text_preview(extension)) return NINGUNA;
  return {"texto", win::utf8_lossy(read_up_to(archivo, MAXIMO_TEXTO_VISTA, MAXIMO_TEXTO_VISTA))};
}

}  // namespace

bool leads_inside_roots(const std::vector<std::string>& raices, std::string_view ruta, bool seguir_ultimo) {
  if (seguir_ultimo) {
    auto final = win::final_path_name(ruta);
    return final && resolved_inside(*final, raices);
  }
  // The entry itself, not what it may point to: its folder resolved, its own name as given.
  auto corte = ruta;
  corte = win::trim_trailing_backslashes(corte);
  const auto barra = corte.find_last_of('\\');
  if (barra == std::string_view::npos || barra + 1 == corte.size()) return false;
  auto carpeta = win::final_path_name(corte.substr(0, barra == 2 ? 3 : barra));
  if (!carpeta) return false;
  std::string final = *carpeta;
  if (!final.ends_with('\\')) final += '\\';
  final += corte.substr(barra + 1);
  return resolved_inside(final, raices);
}

VistaPrevia vista_previa(const std::optional<std::vector<std::string>>& raices, std::string_view ruta,
                         const std::vector<corrida::RaizAnalizada>& analizadas) {
  if (!raices) return NINGUNA;
  std::vector<std::string> prefijos;
  for (const auto& r : *raices) prefijos.push_back(ntfs_prefix(r));
  const std::string minusculas = plataforma::to_lower_unicode(ruta);
  if (!dentro_de_alguna(plataforma::ntfs_upper(ruta), prefijos)) return NINGUNA;
  if (empieza(ruta, "\\\\") || tiene_componente_que_sube(ruta)) return NINGUNA;
  // A fifo, socket or device is no file to preview (and opening one may do
  // more than open it): the path is looked at first, the handle decides after.
  if (auto info = win::GetFileInformation(ruta, true);
      !info || (info->atributos & (win::kFileAttributeDirectory | win::kFileAttributeDevice)))
    return NINGUNA;
  const std::string_view extension = extension_de(minusculas);
  if (!analizadas.empty()) {
    auto item = acciones::reach_path_as_scanned(ruta, analizadas, {win::Clase::archivo, {}});
    if (!item) return NINGUNA;
    auto a = win::GetFileAttributesW(ruta);
    if (a && (*a & win::kFileAttributeOffline)) return {"nube", ""};
    auto f = item->open_for_reading();
    if (!f) return NINGUNA;
    return preview_of(*f, extension, item->tam());
  }
  auto archivo = win::Archivo::CreateFileW(ruta, win::kGenericRead, win::kOpenExisting, win::kFileFlagOpenNoRecall);
  if (!archivo) {
    // Nothing is read: the answer only names the kind, once the path leads inside.
    if (!leads_inside_roots(*raices, ruta, true)) return NINGUNA;
    if (archivo.error() == win::kErrorFileOffline) return {"nube", ""};
    return is_text_preview(extension) ? VistaPrevia{"texto", ""} : NINGUNA;
  }
  // A link inside a root may lead anywhere, and the path may be swapped
  // after any look at it: what is read is the file this handle holds, and
  // that file must lie inside a root.
  auto final = archivo->GetFinalPathNameByHandleW();
  if (!final || !resolved_inside(*final, *raices)) return NINGUNA;
  auto info = archivo->GetFileInformationByHandle();
  if (!info || (info->atributos & (win::kFileAttributeDirectory | win::kFileAttributeDevice))) return NINGUNA;
  return preview_of(*archivo, extension, info->tam);
}

std::optional<std::vector<std::string>> analysed_root_paths(Estado& estado) {
  auto resultado = estado.resultado.lock();
  if (!resultado->has_value()) return std::nullopt;
  const HeldAnalysis& h = **resultado;
  std::vector<std::string> raices;
  // A root node's name is its whole path.
  for (std::uint32_t id : h.raices)
    if (id < h.arbol.size()) raices.push_back(h.arbol[id].nombre);
  return raices;
}

Respuesta vista_previa(Estado& estado, std::string_view ruta) {
  std::vector<corrida::RaizAnalizada> analizadas;
  {
    auto resumen = estado.resumen_actual.lock();
    if (resumen->has_value()) analizadas = (*resumen)->analizadas;
  }
  VistaPrevia v = vista_previa(analysed_root_paths(estado), normalize_interface_path(ruta), analizadas);
  nlohmann::ordered_json j;
  j["tipo"] = v.tipo;
  j["datos"] = v.datos;
  return Respuesta::exito(std::move(j));
}

std::string to_data_url(std::string_view mime, std::string_view bytes) {
  std::string b64(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.pop_back();  // the terminating NUL
  return "data:" + std::string(mime) + ";base64," + b64;
}

std::string clean_report_file_name(std::string_view nombre) {
  // Code points, not bytes: a character of 127 to 159 is two bytes in UTF-8.
  const std::u16string u = win::MultiByteToWideChar(nombre);
  std::u16string limpio;
  limpio.reserve(u.size());
  for (char16_t c : u) {
    const bool fuera =
        c < 32 || (c >= 127 && c <= 159) || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos;
    limpio += fuera ? u'-' : c;
  }
  return win::WideCharToMultiByte(limpio);
}

Respuesta guardar_informe(std::string_view nombre, std::string_view contenido,
                          const std::optional<std::string>& documentos) {
  const std::string limpio = clean_report_file_name(nombre);
  const std::string extension = plataforma::ascii_lower(extension_de(limpio));
  if (extension != "csv" && extension != "txt" && extension != "html" && extension != "json")
    return Respuesta::fallo(idioma::translate_builtin(INFORME_NO_PERMITIDO));
  if (!documentos) return Respuesta::fallo(idioma::pick_language_text(SIN_DOCUMENTOS_ES, SIN_DOCUMENTOS_EN));
  const std::string carpeta = join_path(*documentos, "Quorvane");
  if (auto e = win::create_directory_all(carpeta); e != win::kErrorSuccess)
    return Respuesta::fallo(win::format_os_error(e));
  // Through a temporary file: a failed write never truncates the report already there.
  // The user's own file in the user's folder: its security is the folder's.
  const std::string destino = join_path(carpeta, limpio);
  if (auto e = plataforma::write_named_output(destino, contenido); e != win::kErrorSuccess)
    return Respuesta::fallo(win::format_os_error(e));
  show_in_explorer(destino);
  return Respuesta::exito(win::utf8_lossy(destino));
}

Respuesta guardar_informe(std::string_view nombre, std::string_view contenido) {
  return guardar_informe(nombre, contenido, win::SHGetKnownFolderPath("Documents"));
}

Respuesta configuracion(std::string_view que) {
  struct Fila {
    std::string_view clave, objetivo;
  };
  static constexpr Fila PAGINAS[] = {
      {"copia", "ms-settings:backup"},
      {"discos", "ms-settings:disksandvolumes"},
      {"entrega", "ms-settings:delivery-optimization"},
      {"energia", "ms-settings:powersleep"},
      {"limpieza", "ms-settings:storagerecommendations"},
      {"aplicaciones", "ms-settings:appsfeatures"},
      {"windows_update", "ms-settings:windowsupdate"},
      {"almacenamiento", "ms-settings:storagesense"},
      {"papelera", "shell:RecycleBinFolder"},
      {"descargas", "shell:Downloads"},
  };
  static constexpr Fila HERRAMIENTAS[] = {
      {"liberador", "cleanmgr.exe"},
      {"optimizar", "dfrgui.exe"},
      {"proteccion", "SystemPropertiesProtection.exe"},
  };
  for (const auto& f : PAGINAS)
    if (f.clave == que) return iniciar("explorer.exe", std::string(f.objetivo)), Respuesta::exito();
  for (const auto& f : HERRAMIENTAS)
    if (f.clave == que) return iniciar(f.objetivo, ""), Respuesta::exito();
  if (que == "programas_clasico") return iniciar("control.exe", "appwiz.cpl"), Respuesta::exito();
  if (que == "onedrive" || que == "temporales") {
    auto valor = win::GetEnvironmentVariableW(que == "onedrive" ? "OneDrive" : "TEMP");
    if (valor && !valor->empty() && win::utf8_lossy(*valor) == *valor)
      return iniciar("explorer.exe", explorer_argument(*valor)), Respuesta::exito();
  }
  iniciar("explorer.exe", "ms-settings:storagesense");
  return Respuesta::exito();
}

}  // namespace comandos
