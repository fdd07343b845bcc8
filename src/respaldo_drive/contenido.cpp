/*
 * Measures folders on disk, sums their files by content class and turns the result into JSON. A
 * backed-up folder is listed, its subfolders are measured in parallel, each of those measures its
 * own children in parallel, and what lies deeper is walked by plain recursion. Workers write only
 * to their own slot of a vector sized beforehand, and merging waits until they are done, so the
 * result does not depend on their timing. Totals are taken before the lists of subfolders are cut,
 * so a folder can hold more bytes than its listed parts add up to.
 */
#include "respaldo_drive/contenido.h"

#include <algorithm>
#include <array>

#include "escaneo/paralelo.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/proceso.h"

namespace respaldo_drive {
namespace {

bool contiene(std::string_view ruta, std::initializer_list<std::string_view> partes) {
  for (auto p : partes)
    if (ruta.find(p) != std::string_view::npos) return true;
  return false;
}

bool es_una(std::string_view ext, std::initializer_list<std::string_view> lista) {
  return std::find(lista.begin(), lista.end(), ext) != lista.end();
}

// What a listing gives of one folder: its own files measured, its
// subfolders (links left out) in listing order.
struct Listado {
  TotalesClase clases;
  std::uint64_t modificado = 0;
  std::vector<std::string> carpetas;  // full paths, raw names
};

void medir_archivo(Listado& l, const std::string& ruta, const win::WIN32_FIND_DATAW& d) {
  // The classifier expects lower-case text; the raw path stays as it was.
  const auto texto = plataforma::to_lower_unicode(win::utf8_lossy(ruta));
  add_to_class_totals(l.clases, classify_drive_content(texto), d.nFileSize);
  // File times count units of 100 ns, hence the division: 25,000,000 units after the Unix epoch
  // give 2 seconds. Earlier dates are skipped, because the difference would not be a valid time.
  if (d.ftLastWriteTime >= win::kFiletimeUnixEpoch)
    l.modificado = std::max(l.modificado, (d.ftLastWriteTime - win::kFiletimeUnixEpoch) / 10000000);
}

// A folder that cannot be listed, or stops answering part-way, keeps what
// was gathered.
Listado listar(const std::string& carpeta) {
  Listado l;
  auto h = win::FindFirstFileExW(carpeta, win::DatosListado::tamanos);
  if (!h) return l;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) {
    // Tested before the directory flag: a junction is a directory too, and entering one that
    // points upwards would never end.
    if (win::is_link(d)) continue;
    auto ruta = carpeta + "\\" + d.cFileName;
    if (d.dwFileAttributes & win::kFileAttributeDirectory) l.carpetas.push_back(std::move(ruta));
    else medir_archivo(l, ruta, d);
  }
  return l;
}

// Depth first, with one pair of accumulators passed by reference through the whole descent. A
// folder's own files are merged before those of its subfolders, which sets the first-seen order of
// the classes.
void recorrer(const std::string& carpeta, TotalesClase& clases, std::uint64_t& modificado) {
  auto l = listar(carpeta);
  merge_class_totals(clases, l.clases);
  modificado = std::max(modificado, l.modificado);
  for (const auto& c : l.carpetas) recorrer(c, clases, modificado);
}

// Largest first; the stable sort keeps classes of equal size in first-seen order.
void ordenar(TotalesClase& t) {
  std::stable_sort(t.begin(), t.end(), [](const TotalClase& a, const TotalClase& b) { return a.bytes > b.bytes; });
}

// Keeps the n largest and drops the rest for good, so whatever needs the full list must be
// computed before.
template <class T>
void ordenar_y_cortar(std::vector<T>& v, std::size_t n) {
  std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) { return a.bytes > b.bytes; });
  if (v.size() > n) v.resize(n);
}

void sumar(const TotalesClase& t, std::uint64_t& bytes, std::uint64_t& archivos) {
  bytes = archivos = 0;
  for (const auto& c : t) {
    bytes += c.bytes;
    archivos += c.archivos;
  }
}

std::string ultimo_nombre(const std::string& ruta) {
  const auto p = ruta.rfind('\\');
  return win::utf8_lossy(p == std::string::npos ? ruta : ruta.substr(p + 1));
}

// Builds the finished entry from the raw path. Bytes and files are summed from the classes, so
// they agree with the breakdown; `hijos` stays empty for the caller to fill.
Subcarpeta cerrar(const std::string& ruta, TotalesClase clases, std::uint64_t modificado) {
  Subcarpeta s;
  s.nombre = ultimo_nombre(ruta);
  s.ruta = win::utf8_lossy(ruta);
  ordenar(clases);
  s.clases = std::move(clases);
  sumar(s.clases, s.bytes, s.archivos);
  s.modificado = modificado;
  return s;
}

Subcarpeta medir_segundo_nivel(const std::string& ruta) {
  TotalesClase clases;
  std::uint64_t modificado = 0;
  recorrer(ruta, clases, modificado);
  return cerrar(ruta, std::move(clases), modificado);
}

// The folder's own files are already in `l`; the children's totals are added to them in listing
// order. Only then are the children sorted and cut to 12, so a thirteenth child is missing from
// the list but not from the totals.
Subcarpeta medir_primer_nivel(const std::string& ruta) {
  auto l = listar(ruta);
  std::vector<Subcarpeta> hijos(l.carpetas.size());
  escaneo::for_each_index(hijos.size(), [&](std::size_t k) { hijos[k] = medir_segundo_nivel(l.carpetas[k]); });
  for (const auto& h : hijos) {
    merge_class_totals(l.clases, h.clases);
    l.modificado = std::max(l.modificado, h.modificado);
  }
  auto s = cerrar(ruta, std::move(l.clases), l.modificado);
  ordenar_y_cortar(hijos, 12);
  s.hijos = std::move(hijos);
  return s;
}

}  // namespace

// The order of the tests decides: a .dll under "\site-packages\" is "python", not "programas", and
// a .onnx under "\node_modules\" is "modelos_ia". The result views a string literal, so it
// outlives the path.
std::string_view classify_drive_content(std::string_view r) {
  const auto punto = r.rfind('.');
  // The last dot of the whole path is used. For "c:\a.b\leeme" this gives "b\leeme", which matches
  // no list because no listed extension holds a backslash.
  const auto ext = punto == std::string_view::npos ? std::string_view() : r.substr(punto + 1);
  const auto barra = r.rfind('\\');
  const auto nombre = barra == std::string_view::npos ? r : r.substr(barra + 1);
  if (contiene(r, {"\\.tmp.driveupload\\", "\\.tmp.drivedownload\\"})) return "temporal_drive";
  // "bin" alone says too little, so it needs a telling folder or name: "d:\x\pytorch_model-1.bin"
  // counts as a model, "d:\x\datos.bin" ends in "otros".
  if (es_una(ext, {"pt", "h5", "pb", "pth", "gguf", "ckpt", "onnx", "tflite", "mlmodel", "safetensors"}) ||
      (ext == "bin" && (contiene(r, {"\\models\\", "\\checkpoints\\"}) || nombre.starts_with("pytorch_model"))))
    return "modelos_ia";
  // "\miniconda" has no closing backslash, so "\miniconda3\" matches too; the other entries match
  // whole folder names only.
  if (contiene(r, {"\\site-packages\\", "\\python_embeded\\", "\\python_embedded\\", "\\.venv\\", "\\venv\\",
                   "\\conda\\", "\\miniconda"}) ||
      ext == "pyd")
    return "python";
  if (contiene(r, {"\\node_modules\\"})) return "node";
  if (contiene(r, {"\\target\\release\\", "\\target\\debug\\", "\\.next\\"})) return "compilado";
  if (es_una(ext, {"7z", "zip", "rar", "iso", "msi", "tar", "gz", "xz", "zst"})) return "comprimidos";
  if (es_una(ext, {"exe", "dll", "so", "lib"})) return "programas";
  if (es_una(ext, {"vhdx", "vhd", "vmdk", "vdi", "qcow2"})) return "maquinas";
  if (es_una(ext, {"mp4", "mkv", "mov", "avi", "m4v", "webm", "wmv"})) return "videos";
  if (es_una(ext, {"wav", "flac", "aiff", "aif", "mp3", "ogg", "m4a", "opus", "reapeaks"})) return "audio";
  if (es_una(ext, {"f32", "f16", "npy", "npz", "pkl", "pickle", "arrow", "parquet", "feather"})) return "datos_ia";
  return "otros";
}

void add_to_class_totals(TotalesClase& totales, std::string_view clase, std::uint64_t bytes) {
  for (auto& t : totales)
    if (t.clase == clase) {
      t.bytes += bytes;
      ++t.archivos;
      return;
    }
  totales.push_back({std::string(clase), bytes, 1});
}

// Classes new to `destino` go at its end in the order of `otros`, so the order of merging decides
// ties in the later stable sort.
void merge_class_totals(TotalesClase& destino, const TotalesClase& otros) {
  for (const auto& o : otros) {
    auto it = std::find_if(destino.begin(), destino.end(), [&](const TotalClase& t) { return t.clase == o.clase; });
    if (it == destino.end()) {
      destino.push_back(o);
    } else {
      it->bytes += o.bytes;
      it->archivos += o.archivos;
    }
  }
}

CarpetaRespaldada measure_backed_up_folder(const std::string& ruta) {
  CarpetaRespaldada c;
  c.ruta = ruta;
  c.existe = win::is_directory(ruta);
  // A missing folder is still returned, with zero totals, so the caller gets one entry for each
  // path it gave.
  if (!c.existe) return c;
  auto l = listar(ruta);
  std::vector<Subcarpeta> sub(l.carpetas.size());
  escaneo::for_each_index(sub.size(), [&](std::size_t k) { sub[k] = medir_primer_nivel(l.carpetas[k]); });
  for (const auto& s : sub) merge_class_totals(c.clases, s.clases);
  // Must come before `l.clases` is moved away below.
  merge_class_totals(c.clases, l.clases);
  ordenar(c.clases);
  sumar(c.clases, c.bytes, c.archivos);
  // Cut before the loose files are added: their entry neither competes for the 8 places nor is
  // sorted, and comes last as a possible ninth.
  ordenar_y_cortar(sub, 8);
  auto sueltos = cerrar(ruta, std::move(l.clases), l.modificado);
  // Loose files that are all empty get no entry, though they are counted in the folder's total of
  // files.
  if (sueltos.bytes > 0) {
    sueltos.nombre.clear();
    sub.push_back(std::move(sueltos));
  }
  c.sub = std::move(sub);
  return c;
}

// Results keep the order of `rutas`, whichever folder finishes first.
std::vector<CarpetaRespaldada> measure_backed_up_folders(const std::vector<std::string>& rutas) {
  std::vector<CarpetaRespaldada> r(rutas.size());
  escaneo::for_each_index(r.size(), [&](std::size_t k) { r[k] = measure_backed_up_folder(rutas[k]); });
  return r;
}

namespace {

nlohmann::ordered_json clases_json(const TotalesClase& t) {
  auto a = nlohmann::ordered_json::array();
  for (const auto& c : t) a.push_back({{"clase", c.clase}, {"bytes", c.bytes}, {"archivos", c.archivos}});
  return a;
}

// Recursion ends by itself: the children measured above carry no children of their own, and an
// empty list is written as [].
nlohmann::ordered_json sub_json(const Subcarpeta& s) {
  auto hijos = nlohmann::ordered_json::array();
  for (const auto& h : s.hijos) hijos.push_back(sub_json(h));
  return {{"nombre", s.nombre},
          {"ruta", s.ruta},
          {"bytes", s.bytes},
          {"archivos", s.archivos},
          {"clases", clases_json(s.clases)},
          {"modificado", s.modificado},
          {"hijos", std::move(hijos)}};
}

}  // namespace

nlohmann::ordered_json to_json(const std::vector<CarpetaRespaldada>& carpetas) {
  auto a = nlohmann::ordered_json::array();
  for (const auto& c : carpetas) {
    auto sub = nlohmann::ordered_json::array();
    for (const auto& s : c.sub) sub.push_back(sub_json(s));
    a.push_back({{"ruta", c.ruta},
                 {"existe", c.existe},
                 {"bytes", c.bytes},
                 {"archivos", c.archivos},
                 {"clases", clases_json(c.clases)},
                 {"sub", std::move(sub)}});
  }
  return a;
}

}  // namespace respaldo_drive
