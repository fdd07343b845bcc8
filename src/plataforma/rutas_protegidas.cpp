/*
 * Decides whether a path is a place that must not be touched, such as a drive root, a system
 * folder, a user's main folders or a cloud root. is_protected_system_path normalizes the text and
 * runs the cheap text rules first, then compares by file identity and last asks for the cloud
 * roots. A path whose form is doubtful counts as protected. The user-folder list is built once and
 * published through an atomic pointer, so later reads take no lock.
 */
#include "plataforma/rutas_protegidas.h"
#include "plataforma/texto.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "plataforma/carpetas_shell.h"
#include "plataforma/raices_nube.h"
#include "win/anidamiento.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace plataforma {

namespace {

// U8_NEXT moves `i` forward and gives a negative code point for an ill-formed sequence.
bool es_utf8(std::string_view s) {
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view sin_barras_finales(std::string_view s, std::string_view barras = "\\") {
  while (!s.empty() && barras.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

bool empieza(std::string_view s, std::string_view prefijo) { return s.substr(0, prefijo.size()) == prefijo; }

// The character after the folder must be a backslash, so "c:\windows2" is not inside "c:\windows".
// Both sides must already agree in case and carry no trailing backslash.
bool igual_o_dentro(std::string_view p, std::string_view carpeta) {
  return p == carpeta || (p.size() > carpeta.size() && empieza(p, carpeta) && p[carpeta.size()] == '\\');
}

std::size_t contar(std::string_view s, char c) {
  std::size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

std::optional<std::string> variable(std::string_view nombre) {
  auto v = win::GetEnvironmentVariableW(nombre);
  if (!v || !es_utf8(*v)) return std::nullopt;  // unreadable counts as unset
  return v;
}

// ---- the user-folder list ----

std::mutex& mutex_lista() {
  static std::mutex m;
  return m;
}
// Points at the current list, or null before the first build and after a reset. The release store
// pairs with the acquire load, so a reader that sees the pointer also sees the finished list.
std::atomic<const std::vector<std::string>*> lista_lista{nullptr};
// Owns each list ever published. A reset leaves the old ones here, because lista_de_usuario hands
// out references that may still be in use.
std::vector<std::unique_ptr<std::vector<std::string>>>& listas() {
  static std::vector<std::unique_ptr<std::vector<std::string>>> v;
  return v;
}

std::vector<std::string> construir_lista() {
  std::vector<std::string> crudas;
  for (auto& c : user_shell_folders()) crudas.push_back(std::move(c.ruta));
  if (auto perfil = variable("USERPROFILE")) {
    std::string base(sin_barras_finales(*perfil));
    for (const char* sub : {"AppData", "AppData\\Local", "AppData\\Roaming", "AppData\\LocalLow", "OneDrive"})
      crudas.push_back(base + "\\" + sub);
  }
  for (const char* n : {"APPDATA", "LOCALAPPDATA", "OneDrive", "OneDriveConsumer", "OneDriveCommercial", "TEMP"})
    if (auto v = variable(n)) crudas.push_back(*v);
  std::vector<std::string> r;
  for (const auto& c : crudas) {
    // Put in the same form as the path under test, since the two are compared as plain text. The
    // view points into a temporary, so it is copied within this one statement.
    std::string n(sin_barras_finales(normalize_slashes(c)));
    if (!n.empty()) r.push_back(std::move(n));
  }
  return r;
}

const std::vector<std::string>& lista_de_usuario() {
  if (auto* l = lista_lista.load(std::memory_order_acquire)) return *l;
  // Callers arriving while one thread builds wait for its list.
  static std::mutex construyendo;
  std::lock_guard<std::mutex> espera(construyendo);
  // Looked at again under the lock, since another thread may have published a list while this one
  // waited.
  if (auto* l = lista_lista.load(std::memory_order_acquire)) return *l;
  auto nueva = std::make_unique<std::vector<std::string>>(construir_lista());
  std::lock_guard<std::mutex> g(mutex_lista());
  listas().push_back(std::move(nueva));
  lista_lista.store(listas().back().get(), std::memory_order_release);
  return *listas().back();
}

// The Windows folder itself as the layer names it (SystemRoot), if set.
std::optional<std::string> carpeta_windows() {
  auto v = variable("SystemRoot");
  if (!v || v->empty()) return std::nullopt;
  return v;
}

constexpr std::string_view kExentas[] = {"\\softwaredistribution\\download\\", "\\temp\\"};

// Rules 8 to 12: a path of the form drive, colon, backslash, name.
bool protegida_en_unidad(std::string_view p) {
  // Drive roots end here: "c:\" arrives as "c:", too short to name anything on the drive. Relative
  // paths fail the same test and count as protected.
  if (p.size() < 4 || p[1] != ':' || p[2] != '\\') return true;
  const std::string windows = to_lower_unicode(system_drive()) + "\\windows";
  const auto raiz = carpeta_windows();
  // "D:\WinNT\" becomes "d:\winnt". A value of three characters or fewer, such as "d:", is left
  // out of the folder test below, where it would protect the whole drive.
  const std::string sistema_raiz = raiz ? std::string(sin_barras_finales(normalize_slashes(*raiz))) : windows;
  // Must come before the Windows folder tests, which would catch these paths too. The closing
  // backslash exempts only the contents: "c:\windows\temp\x" passes, "c:\windows\temp" does not.
  for (std::string_view exenta : kExentas)
    if (empieza(p, windows + std::string(exenta)) || empieza(p, sistema_raiz + std::string(exenta))) return false;
  // The Windows folder wherever SystemRoot puts it, not only under its usual name.
  if (sistema_raiz.size() > 3 && igual_o_dentro(p, sistema_raiz)) return true;
  // The names are tried on the drive of the path itself, so "e:\program files\x" is protected as
  // well.
  const std::string unidad(p.substr(0, 2));
  static constexpr std::string_view sistema[] = {"\\windows",
                                                 "\\program files",
                                                 "\\program files (x86)",
                                                 "\\programdata\\microsoft\\windows",
                                                 "\\$recycle.bin",
                                                 "\\system volume information",
                                                 "\\recovery",
                                                 "\\boot",
                                                 "\\efi"};
  for (std::string_view f : sistema)
    if (igual_o_dentro(p, unidad + std::string(f))) return true;
  // Only the folders themselves: "c:\programdata\x" is not stopped here.
  for (std::string_view f : {"\\programdata", "\\programdata\\microsoft", "\\users"})
    if (p == unidad + std::string(f)) return true;
  if (empieza(p, unidad + "\\users\\") && contar(p, '\\') == 2) return true;
  return false;
}

}  // namespace

// Upper-cases one character at a time, so none expands into several. Ill-formed bytes and
// characters beyond U+FFFF are copied unchanged, and so is a character whose capital would lie
// beyond U+FFFF.
std::string ntfs_upper(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
  const auto n = static_cast<int32_t>(texto.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t inicio = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0 || c > 0xFFFF) {
      r.append(texto.substr(inicio, i - inicio));
      continue;
    }
    UChar32 m = u_toupper(c);
    if (m > 0xFFFF) m = c;
    char b[4];
    int32_t k = 0;
    U8_APPEND_UNSAFE(b, k, m);
    r.append(b, k);
  }
  return r;
}

std::string normalize_slashes(std::string_view ruta) {
  constexpr std::string_view blancos = " \t\r\n\f\v";
  auto a = ruta.find_first_not_of(blancos);
  if (a == std::string_view::npos) return "";
  auto b = ruta.find_last_not_of(blancos);
  std::string p(ruta.substr(a, b - a + 1));
  for (char& c : p)
    if (c == '/') c = '\\';
  // Device prefixes go, so that both spellings compare equal: "\\?\UNC\server\share" becomes
  // "\\server\share" and "\\?\C:\x" becomes "C:\x".
  if (empieza(p, "\\\\?\\UNC\\")) p = "\\\\" + p.substr(8);
  else if (empieza(p, "\\\\?\\") || empieza(p, "\\\\.\\")) p = p.substr(4);
  // A tilde may mark a short name such as "PROGRA~1", which would slip past the text rules. When
  // the long path cannot be had, the text stays as given.
  if (p.find('~') != std::string::npos) {
    if (auto larga = win::final_path_name(p)) p = *larga;
  }
  std::string unida;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = p.find('\\', i);
    std::string_view parte = std::string_view(p).substr(i, j == std::string::npos ? std::string::npos : j - i);
    // Windows ignores dots and spaces at the end of a name, so "C:\Windows.\x" means
    // "C:\Windows\x". "." and ".." are kept for is_protected_system_path to refuse; a part like
    // "..." becomes empty and leaves a double backslash, which is refused too.
    if (parte != "." && parte != "..") {
      while (!parte.empty() && (parte.back() == '.' || parte.back() == ' ')) parte.remove_suffix(1);
    }
    unida += parte;
    if (j == std::string::npos) break;
    unida += '\\';
    i = j + 1;
  }
  return to_lower_unicode(unida);
}

bool is_protected_system_path(std::string_view ruta) {
  const std::string normal = normalize_slashes(ruta);
  const std::string_view p = sin_barras_finales(normal);

  bool red = empieza(p, "\\\\");
  {
    // The two leading backslashes of a network path are set aside, or the search for empty parts
    // below would refuse each one.
    std::string_view cuerpo = red ? p.substr(2) : p;
    std::size_t i = 0;
    for (;;) {
      std::size_t j = cuerpo.find('\\', i);
      std::string_view parte = cuerpo.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
      if (parte == "." || parte == "..") return true;
      if (j == std::string_view::npos) break;
      i = j + 1;
    }
    if (cuerpo.find("\\\\") != std::string_view::npos) return true;
  }
  // A colon belongs only after the drive letter; anywhere else, as in "c:\a.txt:b", it names a
  // stream, and the path is refused.
  for (std::size_t i = p.find(':'); i != std::string_view::npos; i = p.find(':', i + 1))
    if (i != 1) return true;
  // Exact matches only: the folder itself is protected, its contents are not.
  for (const auto& u : lista_de_usuario())
    if (p == u) return true;
  if (p.size() < 2) return true;

  if (red) {
    // "\\server\share" has three backslashes and is a share's root. Four or more also ensure that
    // both searches below find their backslash.
    if (contar(p, '\\') < 4) return true;
    // An administrative share is a whole drive (or the Windows folder) of
    // another machine: its system folders are as protected as ours.
    std::string_view resto = p.substr(2);
    std::size_t fin_equipo = resto.find('\\');
    std::string_view recurso = resto.substr(fin_equipo + 1);
    std::size_t fin_recurso = recurso.find('\\');
    std::string_view nombre = recurso.substr(0, fin_recurso);
    std::string_view dentro = recurso.substr(fin_recurso);  // begins with "\"
    // "\\pc\c$\windows\x" is judged as "c:\windows\x".
    if (nombre.size() == 2 && nombre[1] == '$' && nombre[0] >= 'a' && nombre[0] <= 'z')
      return protegida_en_unidad(std::string(1, nombre[0]) + ":" + std::string(dentro));
    // "\\pc\admin$\x" is judged as a path in the Windows folder, with this machine's system drive
    // standing in for the other's.
    if (nombre == "admin$")
      return protegida_en_unidad(to_lower_unicode(system_drive()) + "\\windows" + std::string(dentro));
    return false;
  }

  if (protegida_en_unidad(p)) return true;
  // The Windows folder by what it is: reached through another letter, a
  // link or a mount, it is still protected (its two scratch folders' contents aside).
  if (auto raiz = carpeta_windows(); raiz && win::lies_within_by_identity(ruta, *raiz)) {
    bool exenta = false;
    for (std::string_view e : kExentas) {
      // The closing backslash is cut off to name the folder itself.
      const std::string carpeta = *raiz + std::string(e.substr(0, e.size() - 1));
      // Two folders that each lie within the other are the same one, so the second test keeps the
      // scratch folder itself protected and exempts only what is in it.
      exenta = exenta || (win::lies_within_by_identity(ruta, carpeta) && !win::lies_within_by_identity(carpeta, ruta));
    }
    if (!exenta) return true;
  }
  if (auto perfil = variable("USERPROFILE"); perfil && !perfil->empty()) {
    if (p == sin_barras_finales(to_lower_unicode(*perfil))) return true;
  }
  // Last because it may have to read the registry and the disk. The prefixes end in a backslash,
  // which is removed to match the root itself and not its contents.
  for (const auto& prefijo : cloud_root_prefixes())
    if (p == sin_barras_finales(prefijo)) return true;
  return false;
}

// Gives the drive in upper case, so the callers here lower it before comparing.
std::string system_drive() {
  auto v = win::GetEnvironmentVariableW("SystemDrive");
  if (!v || !es_utf8(*v)) return "C:";
  return ascii_upper(*v);
}

// Compares text alone, without normalizing: short names, links and inner forward slashes are not
// resolved, so callers pass paths written with backslashes.
bool path_is_within(std::string_view ruta, std::string_view carpeta) {
  std::string p = to_lower_unicode(sin_barras_finales(ruta, "\\/"));
  std::string c = to_lower_unicode(sin_barras_finales(carpeta, "\\/"));
  return igual_o_dentro(p, c);
}

void reset_user_folder_list_for_test() {
  {
    std::lock_guard<std::mutex> g(mutex_lista());
    // Only the pointer is cleared; the next lista_de_usuario call then builds a new list, while
    // references to the old one stay valid.
    lista_lista.store(nullptr, std::memory_order_release);
  }
  forget_cloud_root_prefixes();
}

}  // namespace plataforma
