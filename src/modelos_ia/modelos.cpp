/*
 * Builds the list of AI models on the disk and turns it into findings. ai_models_step prepares the
 * analysis roots and calls find_ai_models, which lets one finder per program queue model folders
 * or ready entries in a Cola, measures the queued folders in parallel, then adds loose weight
 * files from the big-file list. What lies outside the roots is dropped before duplicates are
 * marked and the rest is sorted by freed bytes. The order in which entries are met matters until
 * that sort, because a duplicate is described by the earlier entry it equals.
 */
#include "modelos_ia/modelos.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <tbb/parallel_for.h>

#include <algorithm>

#include "corrida/lugares.h"
#include "escaneo/texto.h"
#include "hallazgos/hallazgo.h"
#include "hallazgos/sistema.h"
#include "plataforma/texto.h"
#include "win/entorno.h"
#include "win/ruta_windows.h"

namespace modelos_ia {
namespace {

bool es_carpeta(const win::WIN32_FIND_DATAW& d) { return d.dwFileAttributes & win::kFileAttributeDirectory; }

// Adds the separator only where one is missing: "C:\" and "a" give "C:\a", and an empty folder
// gives the second part alone, with no leading backslash.
std::string unir(std::string_view carpeta, std::string_view resto) {
  std::string r(carpeta);
  if (!r.empty() && r.back() != '\\') r += '\\';
  return r + std::string(resto);
}

// Every entry of a folder, judged on the entry itself; nothing when unreadable.
std::vector<win::WIN32_FIND_DATAW> listar(const std::string& carpeta,
                                          win::DatosListado datos = win::DatosListado::completos) {
  std::vector<win::WIN32_FIND_DATAW> r;
  auto h = win::FindFirstFileExW(carpeta, datos);
  if (!h) return r;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) r.push_back(d);
  return r;
}

// A FILETIME counts 100-nanosecond ticks, so ten million make a second. Times before 1970 become
// 0, because the unsigned subtraction would otherwise wrap to a huge value and win as the newest
// time.
std::uint64_t segundos_unix(win::FileTime t) {
  return t < win::kFiletimeUnixEpoch ? 0 : (t - win::kFiletimeUnixEpoch) / 10'000'000;
}

// Finders queue the model folders they meet; the walks then run side by side
// and each entry lands in the place its folder was met, so order holds.
struct Cola {
  struct Pendiente {
    // Index in `lugares` of the slot kept for this folder's result.
    std::size_t lugar;
    std::string app, model, carpeta;
  };
  // One slot per entry in the order met. A slot is empty while its folder waits to be walked, and
  // stays empty when the folder turns out too small.
  std::vector<std::optional<ModelEntry>> lugares;
  std::vector<Pendiente> pendientes;

  void carpeta(std::string app, std::string model, std::string ruta) {
    // The size is read before the slot is appended, so it is the index of the slot the next line
    // creates.
    pendientes.push_back({lugares.size(), std::move(app), std::move(model), std::move(ruta)});
    lugares.emplace_back();
  }
  void entrada(ModelEntry e) { lugares.emplace_back(std::move(e)); }
  std::vector<ModelEntry> recorrer() {
    // Each task writes only its own slot and the vector is not resized meanwhile, so no lock is
    // needed. Queue everything before this call.
    tbb::parallel_for(std::size_t{0}, pendientes.size(), [&](std::size_t i) {
      const auto& p = pendientes[i];
      lugares[p.lugar] = walk_model_folder(p.app, p.model, p.carpeta);
    });
    // Closes the gaps left by small folders without changing the order. The entries are moved out,
    // so the queue serves for one run.
    std::vector<ModelEntry> r;
    for (auto& e : lugares)
      if (e) r.push_back(std::move(*e));
    return r;
  }
};

// One pass gives the size, the newest time and the big files (down to the
// depth collect_big_files goes), in the order collect_big_files gives them.
struct Recorrido {
  std::uint64_t bytes = 0, reciente = 0;
  std::vector<BigFile> grandes;
};
// Adds everything below the folder to `r`, which all levels of the recursion share; start it at
// depth 0 with a fresh Recorrido. Sizes and times count at every depth, big files only down to
// depth 4. An unreadable subfolder adds nothing and does not stop the walk.
void recorrer_modelo(const std::string& carpeta, int profundidad, Recorrido& r) {
  for (const auto& d : listar(carpeta, win::DatosListado::tamanos)) {
    // Following links could count one file twice or never end. A Hugging Face snapshot, for
    // instance, can link to files already counted under blobs.
    if (win::is_link(d)) continue;
    if (es_carpeta(d)) {
      recorrer_modelo(unir(carpeta, d.cFileName), profundidad + 1, r);
      continue;
    }
    r.bytes += d.nFileSize;
    // A copied file can keep an old write time while its creation time is that of the copy, so the
    // newer of the two counts.
    r.reciente = std::max({r.reciente, segundos_unix(d.ftCreationTime), segundos_unix(d.ftLastWriteTime)});
    if (profundidad <= 4 && d.nFileSize >= UMBRAL_MODELO)
      r.grandes.push_back({unir(carpeta, d.cFileName), d.nFileSize});
  }
}

// Cuts at either slash and drops empty parts, so "C:\a\\b/" gives "C:", "a" and "b". Doubled or
// trailing separators therefore make no difference to a comparison.
std::vector<std::string> componentes(std::string_view s) {
  std::vector<std::string> r;
  std::string actual;
  for (char c : s) {
    if (c == '\\' || c == '/') {
      if (!actual.empty()) r.push_back(std::move(actual));
      actual.clear();
    } else {
      actual += c;
    }
  }
  if (!actual.empty()) r.push_back(std::move(actual));
  return r;
}

std::string nombre_final(std::string_view ruta) {
  const auto p = ruta.find_last_of('\\');
  return std::string(p == std::string_view::npos ? ruta : ruta.substr(p + 1));
}

// Gathers the possible cache folders, from the specific variable to the default below the home
// folder, and queues each repository folder found in them. A candidate that does not exist simply
// lists nothing.
void hugging_face(Cola& r, const std::optional<std::string>& hogar) {
  std::vector<std::string> candidatos;
  if (auto v = usable_variable("HF_HUB_CACHE")) candidatos.push_back(*v);
  if (auto v = usable_variable("HF_HOME")) candidatos.push_back(unir(*v, "hub"));
  if (auto v = usable_variable("XDG_CACHE_HOME")) candidatos.push_back(unir(*v, "huggingface\\hub"));
  if (hogar) candidatos.push_back(unir(*hogar, ".cache\\huggingface\\hub"));
  for (std::size_t i = 0; i < candidatos.size(); ++i) {
    // Two variables can lead to the same folder; without this skip its models would be queued
    // twice and each marked as equal to itself.
    if (i > 0 && same_path_components(candidatos[i], candidatos[i - 1])) continue;
    for (const auto& d : listar(candidatos[i])) {
      std::string_view n = d.cFileName;
      // Length of the matched prefix, cut off below: 8 for "models--", 10 for "datasets--".
      std::size_t prefijo = 0;
      if (n.starts_with("models--")) prefijo = 8;
      else if (n.starts_with("datasets--")) prefijo = 10;
      else continue;
      if (!es_carpeta(d) || win::is_link(d)) continue;
      std::string modelo(n.substr(prefijo));
      // The cache writes the slash of a repository name as "--", so "models--org--red" becomes
      // "org/red". The search resumes just after the inserted slash.
      for (std::size_t p = modelo.find("--"); p != std::string::npos; p = modelo.find("--", p + 1))
        modelo.replace(p, 2, "/");
      r.carpeta("Hugging Face", modelo, unir(candidatos[i], d.cFileName));
    }
  }
}

// Models sit two levels down, as publisher\model, and both names make up the label. Both the
// current and the older root are searched, and files lying directly at either level are ignored.
void lm_studio(Cola& r, const std::string& hogar) {
  for (const char* raiz : {".lmstudio\\models", ".cache\\lm-studio\\models"}) {
    const std::string carpeta = unir(hogar, raiz);
    for (const auto& editor : listar(carpeta)) {
      if (!es_carpeta(editor) || win::is_link(editor)) continue;
      const std::string ruta_editor = unir(carpeta, editor.cFileName);
      for (const auto& m : listar(ruta_editor)) {
        if (!es_carpeta(m) || win::is_link(m)) continue;
        r.carpeta("LM Studio", editor.cFileName + "/" + m.cFileName, unir(ruta_editor, m.cFileName));
      }
    }
  }
}

// Jan and GPT4All: model folders and loose weight files side by side.
void carpeta_de_modelos(Cola& r, const std::string& app, const std::string& carpeta) {
  for (const auto& d : listar(carpeta)) {
    if (win::is_link(d)) continue;
    const std::string ruta = unir(carpeta, d.cFileName);
    if (es_carpeta(d)) {
      r.carpeta(app, d.cFileName, ruta);
      continue;
    }
    // Loose files must be both large and of a known weight type; the name is lower-cased first
    // because the ending test is case-sensitive. Folders skip this test, since the walk applies
    // the size limit to their total.
    if (d.nFileSize < UMBRAL_MODELO || !is_model_weight_file(plataforma::to_lower_unicode(d.cFileName))) continue;
    ModelEntry e;
    e.app = app;
    e.model = d.cFileName;
    e.path = ruta;
    e.big_files = {{ruta, d.nFileSize}};
    e.freed_bytes = e.total_bytes = d.nFileSize;
    e.modified = segundos_unix(d.ftLastWriteTime);
    r.entrada(std::move(e));
  }
}

// Expects a lower-cased path. The first word in table order wins, wherever it stands in the path:
// one holding both "forge" and "comfyui" gives ComfyUI. With no match the label is the general
// "IA".
std::string app_por_palabras(std::string_view ruta) {
  struct Palabra {
    std::string_view palabra, app;
  };
  static constexpr Palabra PALABRAS[] = {
      {"comfyui", "ComfyUI"},
      {"stable-diffusion", "Stable Diffusion"},
      {"stable_diffusion", "Stable Diffusion"},
      {"forge", "Stable Diffusion"},
      {"invokeai", "InvokeAI"},
      {"fooocus", "Fooocus"},
  };
  for (const auto& p : PALABRAS)
    if (ruta.find(p.palabra) != std::string_view::npos) return std::string(p.app);
  return "IA";
}

}  // namespace

// Decodes the whole value even after a visible character is found, since a malformed byte further
// on must still refuse it.
std::optional<std::string> usable_variable(std::string_view nombre) {
  auto v = win::GetEnvironmentVariableW(nombre);
  if (!v || v->empty()) return std::nullopt;
  const auto* s = reinterpret_cast<const std::uint8_t*>(v->data());
  const auto largo = static_cast<std::int32_t>(v->size());
  bool todo_blanco = true;
  for (std::int32_t i = 0; i < largo;) {
    UChar32 c;
    // U8_NEXT advances `i` itself and gives a negative code point for an ill-formed sequence. It
    // works with 32-bit offsets, hence the type of `largo`.
    U8_NEXT(s, i, largo, c);
    if (c < 0) return std::nullopt;
    if (!u_isUWhiteSpace(c)) todo_blanco = false;
  }
  if (todo_blanco) return std::nullopt;
  return v;
}

std::optional<std::string> home_folder() {
  auto v = win::GetEnvironmentVariableW("USERPROFILE");
  if (!v || v->empty() || *v == "/") return std::nullopt;
  const auto* s = reinterpret_cast<const std::uint8_t*>(v->data());
  const auto largo = static_cast<std::int32_t>(v->size());
  for (std::int32_t i = 0; i < largo;) {
    UChar32 c;
    U8_NEXT(s, i, largo, c);
    if (c < 0) return std::nullopt;
  }
  return v;
}

bool same_path_components(std::string_view a, std::string_view b) { return componentes(a) == componentes(b); }

// Compares case-sensitively, so callers pass a lower-cased name or path.
bool is_model_weight_file(std::string_view n) {
  for (std::string_view fin : {".gguf", ".safetensors", ".ckpt", ".pth", ".onnx", ".ggml"})
    if (n.ends_with(fin)) return true;
  return false;
}

std::vector<std::string> list_model_folder(const std::string& carpeta) {
  std::vector<std::string> r;
  for (const auto& d : listar(carpeta)) r.push_back(unir(carpeta, d.cFileName));
  return r;
}

// Files are taken at depths 0 to 4 when called with 0. recorrer_modelo must keep the same limit
// and order, as its big files stand for this list.
void collect_big_files(const std::string& carpeta, int profundidad, std::vector<BigFile>& salida) {
  for (const auto& d : listar(carpeta)) {
    if (win::is_link(d)) continue;
    if (es_carpeta(d)) {
      if (profundidad < 4) collect_big_files(unir(carpeta, d.cFileName), profundidad + 1, salida);
    } else if (d.nFileSize >= UMBRAL_MODELO) {
      salida.push_back({unir(carpeta, d.cFileName), d.nFileSize});
    }
  }
}

// Picks files whose whole name is 64 hex digits, the length of a SHA-256 digest. Names are
// lower-cased so that they match the digests taken from Ollama manifests in mark_same_models.
std::vector<std::string> hex_named_files(const std::vector<BigFile>& archivos) {
  std::vector<std::string> r;
  for (const auto& a : archivos) {
    const std::string n = plataforma::ascii_lower(nombre_final(a.path));
    if (n.size() == 64 &&
        std::all_of(n.begin(), n.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      r.push_back(std::move(n));
  }
  return r;
}

std::optional<ModelEntry> walk_model_folder(const std::string& app, const std::string& model,
                                            const std::string& carpeta) {
  // The model pass is never cut short.
  Recorrido m;
  recorrer_modelo(carpeta, 0, m);
  // The limit applies to the sum, so a model split into many small files still counts although
  // `big_files` is then empty.
  if (m.bytes < UMBRAL_MODELO) return std::nullopt;
  ModelEntry e;
  e.app = app;
  e.model = model;
  e.path = carpeta;
  e.big_files = std::move(m.grandes);
  e.weight_hashes = hex_named_files(e.big_files);
  e.freed_bytes = e.total_bytes = m.bytes;
  e.modified = m.reciente;
  return e;
}

// `almacenes` must come lower-cased; only `ruta` is lowered here. A store may be a single file,
// which the equality test catches.
bool path_outside_stores(const std::vector<std::string>& almacenes, char sep, std::string_view ruta) {
  const std::string p = plataforma::to_lower_unicode(ruta);
  for (std::string_view s : almacenes) {
    if (p == s) return false;
    while (!s.empty() && s.back() == sep) s.remove_suffix(1);
    // The character after the prefix must be a separator: "d:\ia2\x.gguf" starts with "d:\ia" but
    // is not inside it.
    if (p.size() > s.size() && std::string_view(p).starts_with(s) && p[s.size()] == sep) return false;
  }
  return true;
}

bool path_within_roots(const std::vector<std::string>& raices, std::string_view ruta) {
  const std::string p = plataforma::to_lower_unicode(ruta);
  for (const auto& r : raices) {
    // An empty root admits every path. Otherwise the path must be the root itself or continue it
    // with a backslash, so "c:" holds "c:\x".
    if (r.empty() || p == r) return true;
    if (p.size() > r.size() && p.starts_with(r) && p[r.size()] == '\\') return true;
  }
  return false;
}

std::vector<ModelEntry> find_ai_models(const std::vector<escaneo::LargeFileEntry>& grandes,
                                       const std::vector<std::string>& raices) {
  Cola cola;
  const auto hogar = home_folder();
  {
    std::vector<ModelEntry> ollama;
    append_ollama_models(ollama);
    // Ollama entries arrive complete, so they take slots without a walk. Coming first, they are
    // the ones later duplicates refer to.
    for (auto& e : ollama) cola.entrada(std::move(e));
  }
  hugging_face(cola, hogar);
  if (hogar) lm_studio(cola, *hogar);
  if (hogar) carpeta_de_modelos(cola, "Jan", unir(*hogar, "jan\\models"));
  // GPT4All keeps its models below its maker's folder.
  if (auto local = usable_variable("LOCALAPPDATA"))
    carpeta_de_modelos(cola, "GPT4All", unir(*local, "nomic.ai\\GPT4All"));
  std::vector<ModelEntry> r = cola.recorrer();

  std::vector<std::string> almacenes;
  // These paths keep a weight file already counted in a model above from being listed again on its
  // own.
  for (const auto& e : r) almacenes.push_back(plataforma::to_lower_unicode(e.path));
  for (const auto& g : grandes) {
    // A file with no local bytes would free nothing, so it gets no entry.
    if (g.bytes < UMBRAL_IMAGEN || g.local == 0) continue;
    const std::string minuscula = plataforma::to_lower_unicode(g.ruta);
    if (!is_model_weight_file(minuscula) || !path_outside_stores(almacenes, '\\', g.ruta)) continue;
    // The big-file list holds the system's and programs' files too: a program's own weights are not offered.
    if (escaneo::is_windows_or_program_path(minuscula)) continue;
    ModelEntry e;
    e.app = app_por_palabras(minuscula);
    e.model = nombre_final(g.ruta);
    e.path = g.ruta;
    e.big_files = {{g.ruta, g.bytes}};
    e.freed_bytes = g.local;
    e.total_bytes = g.bytes;
    e.modified = g.modificado;
    r.push_back(std::move(e));
  }

  // Must come before the marking: `same_as` then names only entries that stay in the list, and no
  // samples are read from files outside the roots.
  std::erase_if(r, [&](const ModelEntry& e) { return !path_within_roots(raices, e.path); });
  mark_same_models(r);
  // Sorting comes after the marking, which depends on the order of discovery. Equal sizes keep
  // that order.
  std::stable_sort(r.begin(), r.end(),
                   [](const ModelEntry& a, const ModelEntry& b) { return a.freed_bytes > b.freed_bytes; });
  return r;
}

std::vector<corrida::Item> model_items(const std::vector<ModelEntry>& entradas) {
  std::vector<corrida::Item> r;
  for (const auto& e : entradas) {
    corrida::Item i;
    i.ruta = e.path;
    // Both figures are the bytes removal frees, not the model's full size, so layers shared
    // between Ollama models are not promised.
    i.bytes = i.local = e.freed_bytes;
    i.modificado = e.modified;
    i.que_es = e.app + " \u00B7 " + e.model;
    if (e.same_as) i.nota = "Igual a " + *e.same_as;
    r.push_back(std::move(i));
  }
  return r;
}

void ai_models_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t) {
  std::vector<std::string> raices;
  for (const auto& [id, ruta] : hallazgos::root_folder_paths(e.walk.raices, e.walk.arbol)) {
    std::string r = ruta;
    // "C:\" becomes "C:" and then "c:", the form path_within_roots compares with; a kept backslash
    // would make its separator test fail.
    r = std::string(win::trim_trailing_backslashes(r));
    raices.push_back(plataforma::to_lower_unicode(r));
  }
  std::vector<ModelEntry> ollama, otros;
  // The two groups are split because they are removed in different ways. Each keeps the order by
  // freed bytes, and an empty group gives no finding.
  for (auto& m : find_ai_models(e.walk.grandes, raices)) (m.via_ollama ? ollama : otros).push_back(std::move(m));
  if (!otros.empty()) {
    auto textos = hallazgos::make_finding_texts(
        "Modelos de IA guardados en la PC",
        "Programas como LM Studio, Hugging Face, GPT4All o ComfyUI guardan cada modelo en el disco y cada uno pesa "
        "gigas. Si ya no usas alguno, sácalo: se vuelve a bajar cuando lo necesites. Los que dicen \"Igual a\" están "
        "bajados dos veces, en dos programas.",
        "revisar", "papelera");
    t.hallazgos.push_back(
        hallazgos::make_finding("modelos_ia", textos, std::nullopt, std::nullopt, model_items(otros)));
  }
  if (!ollama.empty()) {
    auto textos = hallazgos::make_finding_texts(
        "Modelos de Ollama",
        "Ollama guarda sus modelos en archivos que comparten entre sí, así que Quorvane los borra con el propio "
        "comando de Ollama (\"ollama rm\"), con Ollama abierto. No se pueden recuperar desde el Historial: se vuelven "
        "a bajar con \"ollama pull\".",
        "revisar", "ollama");
    t.hallazgos.push_back(
        hallazgos::make_finding("modelos_ollama", textos, std::nullopt, std::nullopt, model_items(ollama)));
  }
}

}  // namespace modelos_ia
