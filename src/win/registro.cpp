#include "win/registro.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "win/archivos.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/proceso.h"
#include "win/registro_lado.h"
#include "win/reloj.h"
#include "win/rutas.h"

namespace win {

namespace {

using json = nlohmann::ordered_json;

struct Nodo {
  bool denegado = false;
  std::optional<FileTime> escrito;  // last-write time; keys made by hand may have none
  std::vector<std::pair<std::string, std::unique_ptr<Nodo>>> claves;  // sorted, case folded
  std::vector<std::pair<std::string, ValorRegistro>> valores;         // creation order
};

constexpr std::array<std::pair<std::uint32_t, std::string_view>, 5> RAICES = {{
    {0x80000000, "HKEY_CLASSES_ROOT"},
    {0x80000001, "HKEY_CURRENT_USER"},
    {0x80000002, "HKEY_LOCAL_MACHINE"},
    {0x80000003, "HKEY_USERS"},
    {0x80000005, "HKEY_CURRENT_CONFIG"},
}};

struct Arbol {
  std::array<Nodo, RAICES.size()> raices;
  Nodo* raiz(std::uint32_t id) {
    for (std::size_t i = 0; i < RAICES.size(); ++i)
      if (RAICES[i].first == id) return &raices[i];
    return nullptr;
  }
};

struct Corrupto : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr std::array<std::string_view, 12> NOMBRES_TIPO = {"REG_NONE",
                                                           "REG_SZ",
                                                           "REG_EXPAND_SZ",
                                                           "REG_BINARY",
                                                           "REG_DWORD",
                                                           "REG_DWORD_BIG_ENDIAN",
                                                           "REG_LINK",
                                                           "REG_MULTI_SZ",
                                                           "REG_RESOURCE_LIST",
                                                           "REG_FULL_RESOURCE_DESCRIPTOR",
                                                           "REG_RESOURCE_REQUIREMENTS_LIST",
                                                           "REG_QWORD"};

FileTime hora_actual() {
  const auto t = std::chrono::duration_cast<std::chrono::nanoseconds>(ahora().time_since_epoch()).count();
  return t < 0 ? kFiletimeUnixEpoch : kFiletimeUnixEpoch + static_cast<FileTime>(t) / 100;
}

std::string plegar(std::string_view s) { return interno::upper_ascii(s); }

template <class V>
auto buscar_nombre(V& lista, std::string_view nombre) {
  auto it = std::find_if(lista.begin(), lista.end(), [&](const auto& e) { return e.first == nombre; });
  if (it == lista.end())
    it = std::find_if(lista.begin(), lista.end(),
                      [&](const auto& e) { return names_equal_ignore_case(e.first, nombre); });
  return it;
}

Nodo* hijo(Nodo& n, std::string_view nombre) {
  auto it = buscar_nombre(n.claves, nombre);
  return it == n.claves.end() ? nullptr : it->second.get();
}

Nodo& agregar_hijo(Nodo& n, std::string nombre) {
  const std::string clave = plegar(nombre);
  auto pos = std::find_if(n.claves.begin(), n.claves.end(), [&](const auto& e) { return plegar(e.first) > clave; });
  return *n.claves.insert(pos, {std::move(nombre), std::make_unique<Nodo>()})->second;
}

// ---- Bytes of the natural forms ----

std::string utf16le(std::u16string_view s) {
  std::string r;
  r.reserve(s.size() * 2);
  for (char16_t c : s) {
    r += static_cast<char>(c & 0xFF);
    r += static_cast<char>(c >> 8);
  }
  return r;
}

std::u16string desde_utf16le(std::string_view b) {
  std::u16string r(b.size() / 2, u'\0');
  for (std::size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) | static_cast<unsigned char>(b[2 * i + 1]) << 8);
  return r;
}

std::string hexadecimal(std::string_view b) {
  static constexpr char D[] = "0123456789abcdef";
  std::string r;
  for (unsigned char c : b) {
    r += D[c >> 4];
    r += D[c & 15];
  }
  return r;
}

std::string desde_hex(const std::string& h) {
  auto valor = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (h.size() % 2) throw Corrupto("hex de largo impar");
  std::string r;
  for (std::size_t i = 0; i < h.size(); i += 2) {
    int a = valor(h[i]), b = valor(h[i + 1]);
    if (a < 0 || b < 0) throw Corrupto("hex inválido");
    r += static_cast<char>(a << 4 | b);
  }
  return r;
}

std::string numero_le(std::uint64_t n, int bytes) {
  std::string r;
  for (int i = 0; i < bytes; ++i) r += static_cast<char>((n >> (8 * i)) & 0xFF);
  return r;
}

std::uint64_t leer_le(std::string_view b) {
  std::uint64_t n = 0;
  for (std::size_t i = b.size(); i-- > 0;) n = n << 8 | static_cast<unsigned char>(b[i]);
  return n;
}

// The bytes of a natural "dato"; throws Corrupto when it does not fit the type.
std::string codificar(DWORD tipo, const json& dato) {
  switch (tipo) {
    case kRegSz:
    case kRegExpandSz:
    case kRegLink:
      if (!dato.is_string()) throw Corrupto("se esperaba un texto");
      return reg_sz_bytes(dato.get<std::string>());
    case kRegMultiSz: {
      if (!dato.is_array()) throw Corrupto("se esperaba una lista de textos");
      std::vector<std::string> textos;
      for (const auto& t : dato) {
        if (!t.is_string()) throw Corrupto("se esperaba una lista de textos");
        textos.push_back(t.get<std::string>());
      }
      return reg_multi_sz_bytes(textos);
    }
    case kRegDword:
    case kRegDwordBigEndian: {
      if (!dato.is_number_unsigned() || dato.get<std::uint64_t>() > 0xFFFFFFFFULL)
        throw Corrupto("se esperaba un número de 32 bits");
      std::string b = numero_le(dato.get<std::uint64_t>(), 4);
      if (tipo == kRegDwordBigEndian) std::reverse(b.begin(), b.end());
      return b;
    }
    case kRegQword:
      if (!dato.is_number_unsigned()) throw Corrupto("se esperaba un número de 64 bits");
      return numero_le(dato.get<std::uint64_t>(), 8);
    default:
      if (!dato.is_string()) throw Corrupto("se esperaba hex");
      return desde_hex(dato.get<std::string>());
  }
}

// The natural form of some bytes, only when it encodes back to the same bytes.
std::optional<json> natural(const ValorRegistro& v) {
  const std::string& b = v.datos;
  std::optional<json> d;
  switch (v.tipo) {
    case kRegSz:
    case kRegExpandSz:
    case kRegLink:
      if (b.size() >= 2 && b.size() % 2 == 0) {
        auto u = desde_utf16le(b);
        u.pop_back();
        d = WideCharToMultiByte(u);
      }
      break;
    case kRegMultiSz:
      if (b.size() >= 2 && b.size() % 2 == 0) {
        auto u = desde_utf16le(b);
        u.pop_back();
        json lista = json::array();
        std::size_t desde = 0;
        while (desde < u.size()) {
          auto fin = u.find(u'\0', desde);
          if (fin == std::u16string::npos) fin = u.size();
          lista.push_back(WideCharToMultiByte(std::u16string_view(u).substr(desde, fin - desde)));
          desde = fin + 1;
        }
        d = lista;
      }
      break;
    case kRegDword:
      if (b.size() == 4) d = leer_le(b);
      break;
    case kRegDwordBigEndian:
      if (b.size() == 4) d = leer_le(std::string(b.rbegin(), b.rend()));
      break;
    case kRegQword:
      if (b.size() == 8) d = leer_le(b);
      break;
    default:
      break;
  }
  if (d) {
    try {
      if (codificar(v.tipo, *d) != b) d.reset();
    } catch (const Corrupto&) {
      d.reset();
    }
  }
  return d;
}

// ---- The file ----

DWORD tipo_de(const json& t) {
  if (t.is_number_unsigned() && t.get<std::uint64_t>() <= 0xFFFFFFFFULL)
    return static_cast<DWORD>(t.get<std::uint64_t>());
  if (t.is_string())
    for (std::size_t i = 0; i < NOMBRES_TIPO.size(); ++i)
      if (NOMBRES_TIPO[i] == t.get<std::string>()) return static_cast<DWORD>(i);
  throw Corrupto("tipo desconocido");
}

void leer_nodo(const json& j, Nodo& n) {
  if (!j.is_object()) throw Corrupto("una clave debe ser un objeto");
  for (const auto& [k, v] : j.items()) {
    if (k == "denegado") {
      if (!v.is_boolean()) throw Corrupto("\"denegado\" debe ser verdadero o falso");
      n.denegado = v.get<bool>();
    } else if (k == "escrito") {
      if (!v.is_number_unsigned()) throw Corrupto("\"escrito\" debe ser un FILETIME");
      n.escrito = v.get<std::uint64_t>();
    } else if (k == "claves") {
      if (!v.is_object()) throw Corrupto("\"claves\" debe ser un objeto");
      for (const auto& [nombre, sub] : v.items()) {
        if (nombre.empty() || nombre.find('\\') != std::string::npos)
          throw Corrupto("nombre de clave inválido: " + nombre);
        if (hijo(n, nombre)) throw Corrupto("clave repetida: " + nombre);
        leer_nodo(sub, agregar_hijo(n, nombre));
      }
    } else if (k == "valores") {
      if (!v.is_object()) throw Corrupto("\"valores\" debe ser un objeto");
      for (const auto& [nombre, val] : v.items()) {
        if (!val.is_object() || !val.contains("tipo")) throw Corrupto("valor sin tipo: " + nombre);
        if (buscar_nombre(n.valores, nombre) != n.valores.end()) throw Corrupto("valor repetido: " + nombre);
        ValorRegistro r;
        r.tipo = tipo_de(val["tipo"]);
        if (val.contains("hex")) {
          if (!val["hex"].is_string()) throw Corrupto("hex inválido");
          r.datos = desde_hex(val["hex"].get<std::string>());
        } else if (val.contains("dato")) {
          r.datos = codificar(r.tipo, val["dato"]);
        }
        n.valores.emplace_back(nombre, std::move(r));
      }
    } else {
      throw Corrupto("miembro desconocido: " + k);
    }
  }
}

json escribir_nodo(const Nodo& n) {
  json j = json::object();
  if (n.denegado) j["denegado"] = true;
  if (n.escrito) j["escrito"] = *n.escrito;
  if (!n.claves.empty()) {
    json& c = j["claves"] = json::object();
    for (const auto& [nombre, sub] : n.claves) c[nombre] = escribir_nodo(*sub);
  }
  if (!n.valores.empty()) {
    json& vs = j["valores"] = json::object();
    for (const auto& [nombre, v] : n.valores) {
      json& x = vs[nombre] = json::object();
      if (v.tipo < NOMBRES_TIPO.size()) x["tipo"] = NOMBRES_TIPO[v.tipo];
      else x["tipo"] = v.tipo;
      if (auto d = natural(v)) x["dato"] = *d;
      else x["hex"] = hexadecimal(v.datos);
    }
  }
  return j;
}

std::unique_ptr<Arbol> analizar(const std::string& texto) {
  json j;
  try {
    j = json::parse(texto);
  } catch (const json::parse_error& e) {
    throw Corrupto(e.what());
  }
  if (!j.is_object()) throw Corrupto("se esperaba un objeto con las claves raíz");
  auto arbol = std::make_unique<Arbol>();
  for (const auto& elemento : j.items()) {
    const std::string& nombre = elemento.key();
    auto it = std::find_if(RAICES.begin(), RAICES.end(), [&](const auto& r) { return r.second == nombre; });
    if (it == RAICES.end()) throw Corrupto("clave raíz desconocida: " + nombre);
    leer_nodo(elemento.value(), *arbol->raiz(it->first));
  }
  return arbol;
}

std::string serializar(const Arbol& a) {
  json j = json::object();
  for (std::size_t i = 0; i < RAICES.size(); ++i) {
    const Nodo& n = a.raices[i];
    if (n.denegado || !n.claves.empty() || !n.valores.empty()) j[std::string(RAICES[i].second)] = escribir_nodo(n);
  }
  return j.dump(1, '\t', false, json::error_handler_t::replace) + "\n";
}

struct Lectura {
  registro_lado::Sello sello;
  std::unique_ptr<Arbol> arbol;  // null when the file is malformed
  std::string motivo;            // why it is malformed
};

// What a fresh Windows already holds where the callers look: a system-managed
// page file, and the Balanced scheme active with its PCI Express link-state
// indexes (moderate savings on mains, maximum on battery).
constexpr std::string_view kPorOmision = R"({"HKEY_LOCAL_MACHINE": {"claves": {"SYSTEM": {"claves": {
  "CurrentControlSet": {"claves": {"Control": {"claves": {
    "Session Manager": {"claves": {"Memory Management": {"valores": {
      "PagingFiles": {"tipo": "REG_MULTI_SZ", "dato": ["?:\\pagefile.sys"]},
      "ExistingPageFiles": {"tipo": "REG_MULTI_SZ", "dato": ["\\??\\C:\\pagefile.sys"]}}}}},
    "Power": {"claves": {"User": {"claves": {"PowerSchemes": {
      "valores": {"ActivePowerScheme": {"tipo": "REG_SZ", "dato": "381b4222-f694-41f0-9685-ff5bb260df2e"}},
      "claves": {"381b4222-f694-41f0-9685-ff5bb260df2e": {
        "valores": {"FriendlyName": {"tipo": "REG_SZ", "dato": "Balanced"}},
        "claves": {"501a4d13-42af-4429-9fd1-a8218c268e20": {"claves": {"ee12f906-d277-404b-b6da-e5fa1a576df5": {
          "valores": {"ACSettingIndex": {"tipo": "REG_DWORD", "dato": 1},
                      "DCSettingIndex": {"tipo": "REG_DWORD", "dato": 2}}}}}}}}}}}}}}}}}}}}}})";

std::unique_ptr<Arbol> arbol_nuevo() { return analizar(std::string(kPorOmision)); }

// ERROR_SUCCESS with a fresh store's tree when there is no file.
CodigoError leer_archivo(const std::string& ruta, Lectura& out) {
  std::string texto;
  registro_lado::Sello sello;
  const CodigoError e = registro_lado::leer(ruta, texto, sello);
  if (e == kErrorFileNotFound || e == kErrorPathNotFound) {
    out = {registro_lado::Sello{}, arbol_nuevo(), {}};
    return kErrorSuccess;
  }
  if (e != kErrorSuccess) return e;
  out.sello = sello;
  try {
    out.arbol = analizar(texto);
  } catch (const Corrupto& c) {
    out.arbol.reset();
    out.motivo = c.what();
  }
  return kErrorSuccess;
}

// This process's readers and writers of the file take turns: a reader's open
// file must not meet a writer's rename, which Windows may refuse while the
// file is open (Wine, FAT).
std::shared_mutex& turnos() {
  static std::shared_mutex m;
  return m;
}

// The last parse, shared by every reader until the file changes.
struct Cache {
  std::mutex m;
  std::string ruta;
  registro_lado::Sello sello;
  std::shared_ptr<const Arbol> arbol;
};

Cache& cache() {
  static Cache c;
  return c;
}

Resultado<std::shared_ptr<const Arbol>> arbol_actual() {
  using R = Resultado<std::shared_ptr<const Arbol>>;
  const std::string ruta = registry_file();
  std::shared_lock<std::shared_mutex> turno(turnos());
  auto ahora = registro_lado::sello(ruta);
  if (!ahora) return R::fallo(ahora.error());
  Cache& c = cache();
  {
    std::lock_guard<std::mutex> g(c.m);
    if (c.arbol && c.ruta == ruta && c.sello == *ahora) return c.arbol;
  }
  Lectura l;
  if (CodigoError e = leer_archivo(ruta, l); e != kErrorSuccess) return R::fallo(e);
  if (!l.arbol) return R::fallo(kErrorRegistryCorrupt);
  std::shared_ptr<const Arbol> arbol(std::move(l.arbol));
  std::lock_guard<std::mutex> g(c.m);
  c.ruta = ruta;
  c.sello = l.sello;
  c.arbol = arbol;
  return arbol;
}

// Read, change and write back under the lock file. `cambio` returns
// ERROR_SUCCESS to write, anything else to leave the file as it was.
CodigoError modificar(const std::function<CodigoError(Arbol&)>& cambio) {
  const std::string ruta = registry_file();
  if (CodigoError e = registro_lado::crear_carpetas(ruta); e != kErrorSuccess) return e;
  std::unique_lock<std::shared_mutex> turno(turnos());
  registro_lado::Cerrojo cerrojo(ruta + ".lock");
  if (cerrojo.error() != kErrorSuccess) return cerrojo.error();

  Lectura l;
  if (CodigoError e = leer_archivo(ruta, l); e != kErrorSuccess) return e;
  if (!l.arbol) {
    // Never over an earlier copy kept aside in the same second.
    const std::string base = ruta + ".bak-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string aparte = base;
    for (int n = 1; registro_lado::existe(aparte); ++n) aparte = base + "-" + std::to_string(n);
    if (CodigoError e = registro_lado::renombrar(ruta, aparte); e != kErrorSuccess) return e;
    std::cerr << "registro: " << ruta << " está mal formado (" << l.motivo << "); se guardó aparte como " << aparte
              << " y se empieza uno nuevo\n";
    l.arbol = arbol_nuevo();
  }
  if (CodigoError e = cambio(*l.arbol); e != kErrorSuccess) return e;
  if (CodigoError e = registro_lado::reemplazar(ruta, serializar(*l.arbol)); e != kErrorSuccess) return e;

  auto escrito = registro_lado::sello(ruta);
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.m);
  if (escrito && escrito->existe) {
    c.ruta = ruta;
    c.sello = *escrito;
    c.arbol = std::shared_ptr<const Arbol>(std::move(l.arbol));
  } else {
    c.arbol.reset();
  }
  return kErrorSuccess;
}

// The system's registry, where there is one and no file takes its place.
const registro_lado::Sistema* del_sistema() {
  const registro_lado::Sistema* s = registro_lado::sistema();
  return s && registry_file().empty() ? s : nullptr;
}

}  // namespace

std::vector<std::string> registro_lado::partes(std::string_view subclave) {
  std::vector<std::string> r;
  std::size_t desde = 0;
  while (desde <= subclave.size()) {
    auto fin = subclave.find('\\', desde);
    if (fin == std::string_view::npos) fin = subclave.size();
    if (fin > desde) r.emplace_back(subclave.substr(desde, fin - desde));
    desde = fin + 1;
  }
  return r;
}

CodigoError registro_lado::permite(const HKEY& clave, DWORD necesita) {
  if (!clave.valid()) return kErrorInvalidHandle;
  return (clave.access() & necesita) == necesita ? kErrorSuccess : kErrorAccessDenied;
}

namespace {

using registro_lado::partes;
using registro_lado::permite;

// Walks handles into the file's tree.
struct EnArchivo {
  // The full path of padre\subclave, with the 32-bit view applied.
  static std::vector<std::string> ruta_de(const HKEY& padre, std::string_view subclave, DWORD acceso) {
    std::vector<std::string> ruta = padre.path();
    for (auto& p : partes(subclave)) ruta.push_back(std::move(p));
    if ((acceso & kKeyWow6432key) && padre.root() == kHkeyLocalMachine.root() && padre.path().empty() &&
        ruta.size() >= 2 && names_equal_ignore_case(ruta[0], "Software") &&
        !names_equal_ignore_case(ruta[1], "WOW6432Node"))
      ruta.insert(ruta.begin() + 1, "WOW6432Node");
    return ruta;
  }

  // The node of a path, and the path with the names as stored.
  static Nodo* nodo(Arbol& arbol, std::uint32_t raiz, const std::vector<std::string>& ruta,
                    std::vector<std::string>* como_esta = nullptr) {
    Nodo* n = arbol.raiz(raiz);
    for (const auto& p : ruta) {
      if (!n) return nullptr;
      auto it = buscar_nombre(n->claves, p);
      if (it == n->claves.end()) return nullptr;
      if (como_esta) como_esta->push_back(it->first);
      n = it->second.get();
    }
    return n;
  }
  // Readers share the cached tree and never change it.
  static const Nodo* nodo(const Arbol& arbol, std::uint32_t raiz, const std::vector<std::string>& ruta,
                          std::vector<std::string>* como_esta = nullptr) {
    return nodo(const_cast<Arbol&>(arbol), raiz, ruta, como_esta);
  }

  // Runs `f` on the node of an open key, read only.
  template <class T, class F>
  static Resultado<T> leer(const HKEY& clave, DWORD permiso, F f) {
    if (CodigoError e = permite(clave, permiso)) return Resultado<T>::fallo(e);
    auto arbol = arbol_actual();
    if (!arbol) return Resultado<T>::fallo(arbol.error());
    const Nodo* n = nodo(**arbol, clave.root(), clave.path());
    if (!n) return Resultado<T>::fallo(clave.path().empty() ? kErrorFileNotFound : kErrorKeyDeleted);
    return f(*n);
  }

  // Runs `f` on the node of an open key inside a change.
  static CodigoError cambiar(const HKEY& clave, DWORD permiso, const std::function<CodigoError(Nodo&)>& f) {
    if (CodigoError e = permite(clave, permiso)) return e;
    return modificar([&](Arbol& a) -> CodigoError {
      Nodo* n = nodo(a, clave.root(), clave.path());
      return n ? f(*n) : kErrorKeyDeleted;
    });
  }
};

}  // namespace

Resultado<HKEY> RegOpenKeyExW(const HKEY& padre, std::string_view subclave, DWORD acceso) {
  if (const auto* s = del_sistema()) return s->abrir(padre, subclave, acceso);
  using R = Resultado<HKEY>;
  if (!padre.valid()) return R::fallo(kErrorInvalidHandle);
  auto arbol = arbol_actual();
  if (!arbol) return R::fallo(arbol.error());
  const auto ruta = EnArchivo::ruta_de(padre, subclave, acceso);
  std::vector<std::string> como_esta;
  const Nodo* n = EnArchivo::nodo(**arbol, padre.root(), ruta, &como_esta);
  if (!n) {
    // Distinguish a missing key from one deleted under an open parent.
    if (!padre.path().empty() && !EnArchivo::nodo(**arbol, padre.root(), padre.path()))
      return R::fallo(kErrorKeyDeleted);
    return R::fallo(kErrorFileNotFound);
  }
  if (n->denegado) return R::fallo(kErrorAccessDenied);
  return RegistroInterno::hacer(padre.root(), std::move(como_esta), acceso);
}

Resultado<HKEY> RegCreateKeyExW(const HKEY& padre, std::string_view subclave, DWORD acceso, bool* creada) {
  if (const auto* s = del_sistema()) return s->crear(padre, subclave, acceso, creada);
  using R = Resultado<HKEY>;
  if (!padre.valid()) return R::fallo(kErrorInvalidHandle);
  const auto ruta = EnArchivo::ruta_de(padre, subclave, acceso);
  std::vector<std::string> como_esta;
  bool nueva = false;
  CodigoError e = kErrorSuccess;
  {
    // Already there: nothing to write, and no create right needed.
    auto arbol = arbol_actual();
    if (arbol) {
      const Nodo* n = EnArchivo::nodo(**arbol, padre.root(), ruta, &como_esta);
      if (n && n->denegado) return R::fallo(kErrorAccessDenied);
      if (n) {
        if (creada) *creada = false;
        return RegistroInterno::hacer(padre.root(), std::move(como_esta), acceso);
      }
      como_esta.clear();
    }
  }
  if (!(padre.access() & kKeyCreateSubKey)) return R::fallo(kErrorAccessDenied);
  e = modificar([&](Arbol& a) -> CodigoError {
    como_esta.clear();
    nueva = false;
    Nodo* n = a.raiz(padre.root());
    if (!n) return kErrorInvalidHandle;
    for (std::size_t i = 0; i < ruta.size(); ++i) {
      auto it = buscar_nombre(n->claves, ruta[i]);
      if (it != n->claves.end()) {
        como_esta.push_back(it->first);
        n = it->second.get();
      } else {
        if (i < padre.path().size()) return kErrorKeyDeleted;
        como_esta.push_back(ruta[i]);
        n = &agregar_hijo(*n, ruta[i]);
        n->escrito = hora_actual();
        nueva = true;
      }
    }
    if (n->denegado) return kErrorAccessDenied;
    // An unchanged tree need not be rewritten, but writing it is harmless.
    return kErrorSuccess;
  });
  if (e != kErrorSuccess) return R::fallo(e);
  if (creada) *creada = nueva;
  return RegistroInterno::hacer(padre.root(), std::move(como_esta), acceso);
}

Resultado<ValorRegistro> RegQueryValueExW(const HKEY& clave, std::string_view nombre) {
  if (const auto* s = del_sistema()) return s->consultar(clave, nombre);
  return EnArchivo::leer<ValorRegistro>(clave, kKeyQueryValue, [&](const Nodo& n) {
    auto it = buscar_nombre(n.valores, nombre);
    return it == n.valores.end() ? Resultado<ValorRegistro>::fallo(kErrorFileNotFound)
                                 : Resultado<ValorRegistro>(it->second);
  });
}

CodigoError RegSetValueExW(const HKEY& clave, std::string_view nombre, DWORD tipo, std::string_view datos) {
  if (const auto* s = del_sistema()) return s->poner(clave, nombre, tipo, datos);
  return EnArchivo::cambiar(clave, kKeySetValue, [&](Nodo& n) {
    ValorRegistro v{tipo, std::string(datos)};
    n.escrito = hora_actual();
    auto it = buscar_nombre(n.valores, nombre);
    if (it == n.valores.end()) n.valores.emplace_back(std::string(nombre), std::move(v));
    else it->second = std::move(v);
    return kErrorSuccess;
  });
}

CodigoError RegDeleteValueW(const HKEY& clave, std::string_view nombre) {
  if (const auto* s = del_sistema()) return s->borrar_valor(clave, nombre);
  return EnArchivo::cambiar(clave, kKeySetValue, [&](Nodo& n) -> CodigoError {
    auto it = buscar_nombre(n.valores, nombre);
    if (it == n.valores.end()) return kErrorFileNotFound;
    n.valores.erase(it);
    n.escrito = hora_actual();
    return kErrorSuccess;
  });
}

CodigoError RegDeleteTreeW(const HKEY& clave, std::string_view subclave) {
  if (const auto* s = del_sistema()) return s->borrar_arbol(clave, subclave);
  const auto sub = partes(subclave);
  return EnArchivo::cambiar(clave, kDelete | kKeyEnumerateSubKeys | kKeyQueryValue, [&](Nodo& n) -> CodigoError {
    if (sub.empty()) {
      n.claves.clear();
      n.valores.clear();
      return kErrorSuccess;
    }
    Nodo* padre = &n;
    for (std::size_t i = 0; i + 1 < sub.size(); ++i) {
      padre = hijo(*padre, sub[i]);
      if (!padre) return kErrorFileNotFound;
    }
    auto it = buscar_nombre(padre->claves, sub.back());
    if (it == padre->claves.end()) return kErrorFileNotFound;
    padre->claves.erase(it);
    return kErrorSuccess;
  });
}

Resultado<std::string> RegEnumKeyExW(const HKEY& clave, DWORD indice) {
  if (const auto* s = del_sistema()) return s->subclave(clave, indice);
  return EnArchivo::leer<std::string>(clave, kKeyEnumerateSubKeys, [&](const Nodo& n) {
    return indice < n.claves.size() ? Resultado<std::string>(n.claves[indice].first)
                                    : Resultado<std::string>::fallo(kErrorNoMoreItems);
  });
}

Resultado<InfoClave> RegQueryInfoKeyW(const HKEY& clave) {
  if (const auto* s = del_sistema()) return s->informacion(clave);
  return EnArchivo::leer<InfoClave>(clave, kKeyQueryValue, [&](const Nodo& n) {
    InfoClave r;
    r.subclaves = static_cast<DWORD>(n.claves.size());
    r.valores = static_cast<DWORD>(n.valores.size());
    r.escrita = n.escrito.value_or(0);
    return Resultado<InfoClave>(r);
  });
}

Resultado<std::string> RegEnumValueW(const HKEY& clave, DWORD indice) {
  if (const auto* s = del_sistema()) return s->valor(clave, indice);
  return EnArchivo::leer<std::string>(clave, kKeyQueryValue, [&](const Nodo& n) {
    return indice < n.valores.size() ? Resultado<std::string>(n.valores[indice].first)
                                     : Resultado<std::string>::fallo(kErrorNoMoreItems);
  });
}

std::string reg_sz_bytes(std::string_view texto) { return utf16le(MultiByteToWideChar(texto)) + std::string(2, '\0'); }

std::string reg_multi_sz_bytes(const std::vector<std::string>& textos) {
  std::string r;
  for (const auto& t : textos) r += reg_sz_bytes(t);
  return r + std::string(2, '\0');
}

std::string reg_dword_bytes(std::uint32_t n) { return numero_le(n, 4); }
std::string reg_qword_bytes(std::uint64_t n) { return numero_le(n, 8); }

std::string registry_file() {
  if (auto r = host_variable("QUORVANE_REGISTRO"); r && !r->empty()) return *r;
  return registro_lado::archivo_por_omision();
}

}  // namespace win
