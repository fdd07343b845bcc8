#include "limpieza/herramienta_video.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <sodium.h>
#include <zip.h>

#include "idioma/idioma.h"
#include "limpieza/papelera.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "plataforma/texto.h"

namespace limpieza {

namespace {

constexpr std::string_view kMal = "La descarga de ffmpeg no es la esperada.";
constexpr std::string_view kManifiesto = "bin.sha256";
// The archive as it was checked: the record of which files bin holds.
constexpr std::string_view kArchivo = "ffmpeg.zip";

std::string hex(const unsigned char* d, std::size_t n) {
  static constexpr char k[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

std::string sha256_hex(std::string_view datos) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(datos.data()), datos.size());
  return hex(h, sizeof h);
}

bool is_hex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Length of the Unicode white-space character at `s[i]`, 0 when there is none.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  auto u = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = u(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && (u(1) == 0x85 || u(1) == 0xa0)) return 2;
  if (c == 0xe1 && u(1) == 0x9a && u(2) == 0x80) return 3;
  if (c == 0xe2 && u(1) == 0x80 && ((u(2) >= 0x80 && u(2) <= 0x8a) || u(2) == 0xa8 || u(2) == 0xa9 || u(2) == 0xaf))
    return 3;
  if (c == 0xe2 && u(1) == 0x81 && u(2) == 0x9f) return 3;
  if (c == 0xe3 && u(1) == 0x80 && u(2) == 0x80) return 3;
  return 0;
}

using plataforma::trim_unicode_space;

using plataforma::ascii_lower;

std::string join(std::string_view a, std::string_view b) {
  std::string r(a);
  if (!r.empty() && r.back() != '\\') r += '\\';
  r += b;
  return r;
}

// One GET. `recibido` is the body; `pedido_ok` tells whether a 2xx answer
// came before any failure (the request itself succeeded).
struct Transferencia {
  const FuenteVideo& fuente;
  const ProgressSink* emisor = nullptr;  // null: no progress (the checksum list)
  std::string_view texto;
  const std::atomic<bool>& parar;
  std::string cuerpo;
  bool cancelado = false, demasiado = false;
};

std::size_t al_escribir(char* datos, std::size_t, std::size_t n, void* p) {
  auto& t = *static_cast<Transferencia*>(p);
  if (t.parar.load()) {
    t.cancelado = true;
    return 0;
  }
  t.cuerpo.append(datos, n);
  if (t.emisor && *t.emisor) {
    ActionProgress a;
    a.total = 1;
    a.bytes = t.cuerpo.size();
    a.bytes_total = kTamEsperadoFfmpeg;
    a.actual = std::string(t.texto);
    (*t.emisor)(std::move(a));
  }
  if (t.emisor && t.cuerpo.size() >= kTamRechazoFfmpeg) {
    t.demasiado = true;
    return 0;
  }
  return n;
}

int al_avanzar(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transferencia*>(p);
  if (t.parar.load()) {
    t.cancelado = true;
    return 1;
  }
  return 0;
}

struct Respuesta {
  bool pedido_ok = false;  // a 2xx answer came
  std::string error;       // empty on success
};

Respuesta get(const std::string& direccion, Transferencia& t) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
  if (!c) return {false, curl_easy_strerror(CURLE_FAILED_INIT)};
  char detalle[CURL_ERROR_SIZE] = {};
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, direccion.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, t.fuente.segundos_sin_datos);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kPiezaFfmpeg));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detalle);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, al_escribir);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, al_avanzar);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (!t.fuente.autoridad.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, t.fuente.autoridad.c_str());
  CURLcode r = curl_easy_perform(h);
  long estado = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &estado);
  Respuesta res;
  res.pedido_ok = estado >= 200 && estado < 300;
  if (r != CURLE_OK) res.error = detalle[0] ? std::string(detalle) : std::string(curl_easy_strerror(r));
  return res;
}

// Why a download ended badly, in the user's words.
std::string body_failure(const Transferencia& t, const Respuesta& r) {
  if (t.cancelado) return idioma::translate_builtin("Cancelado.");
  if (t.demasiado) return idioma::translate_builtin(kMal);
  return r.error;
}

// The entry name as a safe relative path, cut into segments; nothing for an
// absolute name or one that climbs above the archive's top.
std::optional<std::vector<std::string>> safe_segments(std::string nombre) {
  std::replace(nombre.begin(), nombre.end(), '\\', '/');
  if (nombre.empty() || nombre[0] == '/' || (nombre.size() > 1 && nombre[1] == ':')) return std::nullopt;
  std::vector<std::string> partes;
  std::size_t desde = 0;
  while (desde <= nombre.size()) {
    auto fin = nombre.find('/', desde);
    if (fin == std::string::npos) fin = nombre.size();
    auto parte = nombre.substr(desde, fin - desde);
    if (parte == "..") {
      if (partes.empty()) return std::nullopt;
      partes.pop_back();
    } else if (!parte.empty() && parte != ".") {
      partes.push_back(parte);
    }
    desde = fin + 1;
  }
  return partes;
}

bool wanted(const std::string& nombre_barras, const std::string& archivo) {
  if (nombre_barras.find("/bin/") == std::string::npos) return false;
  return archivo == "ffmpeg.exe" || archivo == "ffprobe.exe" ||
         (archivo.size() > 4 && archivo.compare(archivo.size() - 4, 4, ".dll") == 0);
}

std::string zip_text(zip_t* z) { return zip_error_strerror(zip_get_error(z)); }

std::string zip_code_text(int codigo) {
  zip_error_t e;
  zip_error_init_with_code(&e, codigo);
  std::string texto = zip_error_strerror(&e);
  zip_error_fini(&e);
  return texto;
}

// Unpacks the wanted entries into `carpeta` (with none, only reads them);
// the name and digest of each file bin gets.
struct Desempaque {
  std::string error;
  std::vector<std::pair<std::string, std::string>> escritos;  // file name, digest
};

Desempaque unpack(std::string& archivo, const win::CarpetaAbierta* carpeta) {
  Desempaque d;
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* fuente = zip_source_buffer_create(archivo.data(), archivo.size(), 0, &ze);
  if (!fuente) {
    d.error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return d;
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> z(zip_open_from_source(fuente, ZIP_RDONLY | ZIP_CHECKCONS, &ze),
                                                   zip_discard);
  if (!z) {
    d.error = zip_error_strerror(&ze);
    zip_source_free(fuente);
    zip_error_fini(&ze);
    return d;
  }
  zip_error_fini(&ze);
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  std::string bloque(1 << 20, '\0');
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      d.error = zip_text(z.get());
      return d;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      d.error = zip_code_text(ZIP_ER_ENCRNOTSUPP);
      return d;
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
      d.error = zip_code_text(ZIP_ER_COMPNOTSUPP);
      return d;
    }
    if (!(st.valid & ZIP_STAT_NAME) || !st.name) continue;
    std::string nombre = st.name;
    auto partes = safe_segments(nombre);
    if (!partes || partes->empty() || nombre.back() == '/' || nombre.back() == '\\') continue;
    // A link stored as an entry (Unix mode in the external attributes) is never a program of ours.
    zip_uint8_t sistema = 0;
    zip_uint32_t externos = 0;
    if (zip_file_get_external_attributes(z.get(), static_cast<zip_uint64_t>(i), 0, &sistema, &externos) == 0 &&
        sistema == ZIP_OPSYS_UNIX && ((externos >> 16) & 0170000) == 0120000)
      continue;
    std::string barras = nombre;
    std::replace(barras.begin(), barras.end(), '\\', '/');
    const std::string& archivo_nombre = partes->back();
    if (!wanted(barras, archivo_nombre)) continue;

    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0),
                                                         zip_fclose);
    if (!f) {
      d.error = zip_text(z.get());
      return d;
    }
    std::optional<win::Archivo> salida;
    if (carpeta) {
      // A later entry of the same name replaces the earlier one's file.
      if (auto antes = carpeta->item(archivo_nombre, {win::Clase::archivo, {}}))
        if (auto e = antes->remove(); e != win::kErrorSuccess) {
          d.error = win::format_os_error(e);
          return d;
        }
      auto a = carpeta->create_file(archivo_nombre, win::Seguridad::heredada);
      if (!a) {
        d.error = win::format_os_error(a.error());
        return d;
      }
      salida = std::move(*a);
    }
    crypto_hash_sha256_state estado;
    crypto_hash_sha256_init(&estado);
    for (;;) {
      zip_int64_t leidos = zip_fread(f.get(), bloque.data(), bloque.size());
      if (leidos < 0) {
        d.error = zip_error_strerror(zip_file_get_error(f.get()));
        return d;
      }
      if (leidos == 0) break;
      std::string_view pieza(bloque.data(), static_cast<std::size_t>(leidos));
      crypto_hash_sha256_update(&estado, reinterpret_cast<const unsigned char*>(pieza.data()), pieza.size());
      if (!salida) continue;
      if (auto e = salida->write_all(pieza); e != win::kErrorSuccess) {
        d.error = win::format_os_error(e);
        return d;
      }
    }
    if (salida) {
      if (auto e = salida->FlushFileBuffers(); e != win::kErrorSuccess) {
        d.error = win::format_os_error(e);
        return d;
      }
      if (auto e = salida->close(); e != win::kErrorSuccess) {
        d.error = win::format_os_error(e);
        return d;
      }
    }
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&estado, h);
    auto digesto = hex(h, sizeof h);
    auto previo =
        std::find_if(d.escritos.begin(), d.escritos.end(), [&](const auto& p) { return p.first == archivo_nombre; });
    if (previo != d.escritos.end()) previo->second = digesto;
    else d.escritos.emplace_back(archivo_nombre, digesto);
  }
  return d;
}

bool is_plain_file(const win::CarpetaAbierta& carpeta, std::string_view nombre) {
  return static_cast<bool>(carpeta.item(nombre, {win::Clase::archivo, {}}));
}

// Whatever is at `nombre` in the held folder goes: a link as the link, a
// folder with what it holds. Missing is no failure.
win::CodigoError remove_held(const win::CarpetaAbierta& carpeta, std::string_view nombre) {
  auto e = carpeta.item(nombre, {win::Clase::desconocida, {}, true});
  if (!e) return e.error() == win::kErrorFileNotFound ? win::kErrorSuccess : e.error();
  std::atomic<std::uint64_t> borrados{0};
  const std::atomic<bool> parar{false};
  return delete_reached_for_good(*e, borrados, parar);
}

// The atomic write of a data file, beneath the held folder: a temporary of
// its own, flushed, then renamed over the name.
win::CodigoError write_held(const win::CarpetaAbierta& carpeta, std::string_view nombre, std::string_view contenido) {
  const std::string temporal = std::string(nombre) + ".bajando.tmp";
  if (auto e = remove_held(carpeta, temporal); e != win::kErrorSuccess) return e;
  auto f = carpeta.create_file(temporal, win::Seguridad::heredada);
  if (!f) return f.error();
  auto e = f->write_all(contenido);
  if (e == win::kErrorSuccess) e = f->FlushFileBuffers();
  if (auto c = f->close(); e == win::kErrorSuccess) e = c;
  auto hecho = carpeta.item(temporal, {win::Clase::archivo, {}});
  if (e == win::kErrorSuccess) e = hecho ? hecho->replace_into(carpeta, nombre) : hecho.error();
  if (e == win::kErrorSuccess) e = carpeta.flush();
  if (e != win::kErrorSuccess) (void)remove_held(carpeta, temporal);
  return e;
}

std::optional<std::string> digest_of_open(win::Archivo& archivo) {
  auto* f = &archivo;
  crypto_hash_sha256_state estado;
  crypto_hash_sha256_init(&estado);
  std::string bloque(1 << 20, '\0');
  for (;;) {
    auto n = f->ReadFile(bloque.data(), bloque.size());
    if (!n) return std::nullopt;
    if (*n == 0) break;
    crypto_hash_sha256_update(&estado, reinterpret_cast<const unsigned char*>(bloque.data()), *n);
  }
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&estado, h);
  return hex(h, sizeof h);
}

}  // namespace

std::vector<std::string> known_digests(std::string_view s) {
  std::vector<std::string> r;
  while (!s.empty()) {
    auto coma = s.find(',');
    auto parte = trim_unicode_space(s.substr(0, coma));
    if (!parte.empty()) r.push_back(ascii_lower(parte));
    if (coma == std::string_view::npos) break;
    s.remove_prefix(coma + 1);
  }
  return r;
}

std::optional<std::string> digest_from_checksum_list(std::string_view lista, std::string_view nombre) {
  while (!lista.empty()) {
    auto fin = lista.find('\n');
    std::string_view linea = lista.substr(0, fin);
    lista.remove_prefix(fin == std::string_view::npos ? lista.size() : fin + 1);
    if (linea.empty()) continue;
    std::size_t corte = 0;
    while (corte < linea.size() && white_space_at(linea, corte) == 0) ++corte;
    auto digesto = linea.substr(0, corte);
    auto resto = trim_unicode_space(linea.substr(corte));
    while (!resto.empty() && resto.front() == '*') resto.remove_prefix(1);
    if (resto == nombre && is_hex64(digesto)) return ascii_lower(digesto);
  }
  return std::nullopt;
}

namespace {
// A digest the program itself trusts: the pinned build's, or a newest build's
// it knows (never one a server or a file in the data folder vouched for).
bool trusted_archive(const std::string& digesto, const FuenteVideo& fuente) {
  return digesto == ascii_lower(fuente.digesto_fijado) ||
         std::find(fuente.digestos_conocidos.begin(), fuente.digestos_conocidos.end(), digesto) !=
             fuente.digestos_conocidos.end();
}
}  // namespace

namespace {
// The whole of a held file (a plain file, never through a link).
std::optional<std::string> read_held(const win::CarpetaAbierta& carpeta, std::string_view nombre) {
  auto item = carpeta.item(nombre, {win::Clase::archivo, {}});
  if (!item) return std::nullopt;
  auto f = item->open_for_reading();
  if (!f) return std::nullopt;
  std::string r;
  std::string bloque(1 << 20, '\0');
  for (;;) {
    auto n = f->ReadFile(bloque.data(), bloque.size());
    if (!n) return std::nullopt;
    if (*n == 0) return r;
    r.append(bloque.data(), *n);
  }
}

// The tool's folder beneath the data folder, reached without following a
// link; with `rehacer` whatever is there that is not a plain folder (a link,
// a file) is removed and a fresh folder made.
win::Resultado<win::CarpetaAbierta> tool_folder(std::string_view carpeta_datos, bool rehacer) {
  auto datos = win::open_folder_beneath(carpeta_datos, rehacer);
  if (!datos) return datos;
  if (rehacer) {
    if (auto e = datos->item("ffmpeg", {win::Clase::desconocida, {}, true}); e && e->clase() != win::Clase::carpeta) {
      if (e->clase() == win::Clase::enlace) (void)datos->remove_link("ffmpeg");
      else (void)e->remove();
    }
  }
  return datos->subfolder("ffmpeg", rehacer);
}
}  // namespace

namespace {
// The tool as last checked, by its ffmpeg.exe path.
std::mutex m_revisadas;
std::map<std::string, std::shared_ptr<const ProgramasVideo>, std::less<>> revisadas;

void keep_checked(const std::string& exe, std::shared_ptr<const ProgramasVideo> p) {
  std::lock_guard l(m_revisadas);
  if (p) revisadas[exe] = std::move(p);
  else revisadas.erase(exe);
}

std::string ffprobe_beside(std::string_view exe) {
  auto barra = exe.find_last_of('\\');
  return std::string(exe.substr(0, barra == std::string_view::npos ? 0 : barra + 1)) + "ffprobe.exe";
}

// Both programs of the held bin, opened as they are now.
std::shared_ptr<const ProgramasVideo> hold_programs(const win::CarpetaAbierta& bin, const std::string& exe) {
  auto a = bin.item("ffmpeg.exe", {win::Clase::archivo, {}});
  auto b = bin.item("ffprobe.exe", {win::Clase::archivo, {}});
  auto fa = a ? a->open_for_reading() : win::Resultado<win::Archivo>::fallo(a.error());
  auto fb = b ? b->open_for_reading() : win::Resultado<win::Archivo>::fallo(b.error());
  if (!fa || !fb) return nullptr;
  return std::make_shared<const ProgramasVideo>(
      ProgramasVideo{exe, ffprobe_beside(exe), std::move(*fa), std::move(*fb)});
}
}  // namespace

std::shared_ptr<const ProgramasVideo> hold_video_tool(std::string_view ffmpeg) {
  {
    std::lock_guard l(m_revisadas);
    if (auto it = revisadas.find(ffmpeg); it != revisadas.end()) return it->second;
  }
  auto barra = ffmpeg.find_last_of('\\');
  if (barra == std::string_view::npos || ffmpeg.substr(barra + 1) != "ffmpeg.exe") return nullptr;
  auto bin = win::open_folder_beneath(ffmpeg.substr(0, barra));
  if (!bin) return nullptr;
  return hold_programs(*bin, std::string(ffmpeg));
}

std::optional<std::string> ffmpeg_exe_path(std::string_view carpeta_datos, const FuenteVideo& fuente) {
  const auto raiz = join(carpeta_datos, "ffmpeg");
  const auto exe = join(join(raiz, "bin"), "ffmpeg.exe");
  // Every look goes through the held folders: a link in the tool's place, or
  // in bin, is no tool.
  auto herramienta = tool_folder(carpeta_datos, false);
  if (!herramienta) return std::nullopt;
  auto bin = herramienta->subfolder("bin", false);
  if (!bin) return std::nullopt;
  // What bin must hold comes from the archive kept beside it, once its digest
  // is one the program trusts; a manifest in the data folder could be
  // rewritten by whatever changed the files.
  auto archivo = read_held(*herramienta, kArchivo);
  if (!archivo || !trusted_archive(sha256_hex(*archivo), fuente)) return std::nullopt;
  auto d = unpack(*archivo, nullptr);
  if (!d.error.empty()) return std::nullopt;
  auto entradas = bin->list();
  if (!entradas) return std::nullopt;
  // The two programs stay open as their digests were taken: they are what starts.
  std::optional<win::Archivo> exe_visto, probe_visto;
  for (const auto& e : *entradas) {
    auto fila = std::find_if(d.escritos.begin(), d.escritos.end(), [&](const auto& p) { return p.first == e.nombre; });
    if (fila == d.escritos.end() || e.enlace || e.clase != win::Clase::archivo) return std::nullopt;
    auto item = bin->item(e.nombre, {win::Clase::archivo, {}});
    auto f = item ? item->open_for_reading() : win::Resultado<win::Archivo>::fallo(item.error());
    auto real = f ? digest_of_open(*f) : std::nullopt;
    if (!real || *real != fila->second) return std::nullopt;
    if (e.nombre == "ffmpeg.exe") exe_visto = std::move(*f);
    if (e.nombre == "ffprobe.exe") probe_visto = std::move(*f);
  }
  if (!exe_visto || !probe_visto || entradas->size() != d.escritos.size()) return std::nullopt;
  keep_checked(exe, std::make_shared<const ProgramasVideo>(
                        ProgramasVideo{exe, ffprobe_beside(exe), std::move(*exe_visto), std::move(*probe_visto)}));
  return exe;
}

HerramientaVideo ensure_ffmpeg(std::string_view carpeta_datos, const ProgressSink& emisor, std::string_view texto,
                               const std::atomic<bool>& parar, const FuenteVideo& fuente) {
  auto falla = [](std::string e) { return HerramientaVideo{std::nullopt, std::move(e)}; };
  static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!iniciado) return falla(curl_easy_strerror(CURLE_FAILED_INIT));

  Transferencia t{fuente, &emisor, texto, parar, {}};
  t.cuerpo.reserve(kTamEsperadoFfmpeg);
  std::string esperado = ascii_lower(fuente.digesto_fijado);
  auto r = get(fuente.fijada, t);
  if (!r.pedido_ok) {
    if (t.cancelado) return falla(idioma::translate_builtin("Cancelado."));
    Transferencia lista{fuente, nullptr, texto, parar, {}};
    auto rl = get(fuente.sumas, lista);
    if (!rl.error.empty() || !rl.pedido_ok)
      return falla(lista.cancelado    ? idioma::translate_builtin("Cancelado.")
                   : rl.error.empty() ? std::string("HTTP")
                                      : rl.error);
    auto barra = fuente.nueva.find_last_of('/');
    auto nombre = barra == std::string::npos ? fuente.nueva : fuente.nueva.substr(barra + 1);
    auto digesto = digest_from_checksum_list(lista.cuerpo, nombre);
    if (!digesto || std::find(fuente.digestos_conocidos.begin(), fuente.digestos_conocidos.end(), *digesto) ==
                        fuente.digestos_conocidos.end())
      return falla(idioma::translate_builtin(kMal));
    esperado = *digesto;
    t.cuerpo.clear();
    t.cancelado = t.demasiado = false;
    r = get(fuente.nueva, t);
    if (!r.pedido_ok && r.error.empty()) r.error = "HTTP";
  }
  if (!r.error.empty() || t.cancelado || t.demasiado) return falla(body_failure(t, r));
  if (sha256_hex(t.cuerpo) != esperado) return falla(idioma::translate_builtin(kMal));

  // A link or a file in the tool's place goes, and a fresh folder is made;
  // from here on every change is made beneath that held folder, so a link put
  // in its place meanwhile redirects nothing.
  keep_checked(join(join(join(carpeta_datos, "ffmpeg"), "bin"), "ffmpeg.exe"), nullptr);
  auto herramienta = tool_folder(carpeta_datos, true);
  if (!herramienta) return falla(win::format_os_error(herramienta.error()));
  const win::CarpetaAbierta& raiz = *herramienta;
  constexpr std::string_view kBajando = "bin-bajando";
  if (auto e = remove_held(raiz, kBajando); e != win::kErrorSuccess) return falla(win::format_os_error(e));
  auto bajando = raiz.subfolder(kBajando, true);
  if (!bajando) return falla(win::format_os_error(bajando.error()));
  // A half unpack stays until the next try clears it.
  auto d = unpack(t.cuerpo, &*bajando);
  if (!d.error.empty()) return falla(d.error);
  auto tiene = [&](std::string_view n) {
    return std::any_of(d.escritos.begin(), d.escritos.end(), [&](const auto& p) { return p.first == n; });
  };
  if (!tiene("ffmpeg.exe") || !tiene("ffprobe.exe") || !is_plain_file(*bajando, "ffmpeg.exe") ||
      !is_plain_file(*bajando, "ffprobe.exe")) {
    (void)remove_held(raiz, kBajando);
    return falla(idioma::translate_builtin(kMal));
  }
  // The old record goes first: a half-done swap then reads as no tool.
  for (std::string_view viejo : {kArchivo, kManifiesto, std::string_view("bin")})
    if (auto e = remove_held(raiz, viejo); e != win::kErrorSuccess) return falla(win::format_os_error(e));
  auto nueva = raiz.item(kBajando, {win::Clase::carpeta, bajando->identidad()});
  if (!nueva) return falla(win::format_os_error(nueva.error()));
  if (auto e = nueva->move_to(raiz, "bin"); e != win::kErrorSuccess) return falla(win::format_os_error(e));
  if (auto e = write_held(raiz, kArchivo, t.cuerpo); e != win::kErrorSuccess) return falla(win::format_os_error(e));
  // For sha256sum -c; the program's own check reads the archive.
  std::string lineas;
  for (const auto& [nombre, digesto] : d.escritos) lineas += digesto + "  " + nombre + "\n";
  if (auto e = write_held(raiz, kManifiesto, lineas); e != win::kErrorSuccess) return falla(win::format_os_error(e));
  // The digests were taken while the files were written: the last look only
  // holds both programs, which are then what starts (reading 80 MB again
  // would be a third pass).
  const auto exe = join(join(join(carpeta_datos, "ffmpeg"), "bin"), "ffmpeg.exe");
  auto programas = hold_programs(*bajando, exe);
  if (!programas) return falla(idioma::translate_builtin(kMal));
  keep_checked(exe, std::move(programas));
  return {exe, {}};
}

}  // namespace limpieza
