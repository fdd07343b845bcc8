// Ollama's store: JSON manifests naming shared content files.
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "modelos_ia/modelos.h"
#include "win/archivos.h"
#include "plataforma/texto.h"

namespace modelos_ia {
namespace {

// The host folder Ollama's own registry uses below `manifests`.
constexpr std::string_view REGISTRO_OLLAMA = "registry.ollama.ai";

// One content file named by a manifest. `digest` is never empty once capa has built it, and `size`
// is what the manifest declares, not a measured size.
struct OllamaLayer {
  std::string digest;
  std::uint64_t size = 0;
  bool is_model = false;
};

struct OllamaManifest {
  std::string ruta;
  std::vector<OllamaLayer> layers;
  std::uint64_t modificado = 0;
};

std::string unir(std::string_view carpeta, std::string_view resto) {
  std::string r(carpeta);
  if (!r.empty() && r.back() != '\\') r += '\\';
  return r + std::string(resto);
}

// False for folders and also when the information cannot be read.
bool es_archivo(const std::string& ruta) {
  auto i = win::GetFileInformation(ruta, true);
  return i && !(i->atributos & win::kFileAttributeDirectory);
}

std::optional<OllamaLayer> capa(const nlohmann::json& j) {
  OllamaLayer l;
  if (!j.is_object()) return std::nullopt;
  if (auto d = j.find("digest"); d != j.end() && d->is_string()) l.digest = d->get<std::string>();
  // Without a digest the layer can be neither counted as shared nor found on disk, so it is
  // dropped whole.
  if (l.digest.empty()) return std::nullopt;
  // Only a plain non-negative integer is a size; 4.2e9, 1.5 and -1 count 0.
  if (auto s = j.find("size"); s != j.end() && s->is_number_unsigned()) l.size = s->get<std::uint64_t>();
  if (auto m = j.find("mediaType"); m != j.end() && m->is_string()) {
    const auto& t = m->get_ref<const std::string&>();
    // Marks the layer that holds the weights, such as "application/vnd.ollama.image.model";
    // templates, parameters and licences have other endings.
    l.is_model = t.size() >= 6 && t.ends_with(".model");
  }
  return l;
}

// Nothing when the file cannot be read or is not JSON. JSON of another shape still gives a
// manifest, but one without layers, which almacen later drops for its zero size.
std::optional<OllamaManifest> leer_manifiesto(const std::string& ruta) {
  auto bytes = win::read_file_bytes(ruta);
  if (!bytes) return std::nullopt;
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested next.
  auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  OllamaManifest m;
  m.ruta = ruta;
  if (j.is_object()) {
    if (auto l = j.find("layers"); l != j.end() && l->is_array())
      for (const auto& x : *l)
        if (auto c = capa(x)) m.layers.push_back(std::move(*c));
    // The config is a content file like the layers, so it joins them and counts in sizes and
    // sharing.
    if (auto c = j.find("config"); c != j.end())
      if (auto x = capa(*c)) m.layers.push_back(std::move(*x));
  }
  if (auto i = win::GetFileInformation(ruta, true); i && i->escrito >= win::kFiletimeUnixEpoch)
    m.modificado = (i->escrito - win::kFiletimeUnixEpoch) / 10'000'000;
  return m;
}

// Stops at the maximum instead of wrapping. Sizes come from JSON and may be huge; a wrapped sum
// could fall below the 100 MiB limit and hide the model. Comparing with max - b avoids overflowing
// in the test itself.
std::uint64_t sumar(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Gives the bare lower-case digest, the form hex_named_files also gives, so the same weights can
// be matched across programs. A digest without the prefix is accepted; any other length or
// character gives nothing.
std::optional<std::string> hash_de(std::string_view digest) {
  while (digest.starts_with("sha256:")) digest.remove_prefix(7);
  if (digest.size() != 64) return std::nullopt;
  std::string r = plataforma::ascii_lower(digest);
  for (const char c : r) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return r;
}

// Works in two passes: first every manifest at host\namespace\model\tag is read, then entries are
// built. What a model frees depends on all the others in the store, so no entry can be finished
// while reading.
void almacen(const std::string& raiz, std::vector<ModelEntry>& r) {
  const std::string manifiestos = unir(raiz, "manifests");
  if (!win::is_directory(manifiestos)) return;
  std::vector<OllamaManifest> lista;
  for (const auto& host : list_model_folder(manifiestos)) {
    if (!win::is_directory(host)) continue;
    for (const auto& ns : list_model_folder(host)) {
      if (!win::is_directory(ns)) continue;
      for (const auto& modelo : list_model_folder(ns)) {
        if (!win::is_directory(modelo)) continue;
        for (const auto& tag : list_model_folder(modelo))
          if (es_archivo(tag))
            if (auto m = leer_manifiesto(tag)) lista.push_back(std::move(*m));
      }
    }
  }
  // Mentions of each digest across the store. Manifests whose name is refused below count too,
  // since they still need their layers.
  std::map<std::string, std::uint32_t> cuentas;
  for (const auto& m : lista)
    for (const auto& l : m.layers) ++cuentas[l.digest];
  for (const auto& m : lista) {
    auto nombre = ollama_model_name(m.ruta);
    if (!nombre) continue;
    ModelEntry e;
    e.app = "Ollama";
    e.model = std::move(*nombre);
    e.path = m.ruta;
    e.modified = m.modificado;
    e.via_ollama = true;
    for (const auto& l : m.layers) {
      e.total_bytes = sumar(e.total_bytes, l.size);
      // Only a layer mentioned once goes away with its model. If two tags share a 4 GB layer, its
      // count is 2: both show it in `total_bytes` and neither in `freed_bytes`.
      if (cuentas[l.digest] == 1) e.freed_bytes = sumar(e.freed_bytes, l.size);
      if (!l.is_model || l.size < UMBRAL_MODELO) continue;
      // The content file is named like the digest with a dash for the colon, which Windows does
      // not allow in file names: "sha256:ab" is looked for as "blobs\sha256-ab".
      std::string archivo = l.digest;
      for (char& c : archivo)
        if (c == ':') c = '-';
      e.big_files.push_back({unir(unir(raiz, "blobs"), archivo), l.size});
      if (auto h = hash_de(l.digest)) e.weight_hashes.push_back(std::move(*h));
    }
    // Judged on the total, so a model that shares all its layers is still listed even though
    // removing it frees nothing.
    if (e.total_bytes >= UMBRAL_MODELO) r.push_back(std::move(e));
  }
}

// Accepts ASCII letters, digits and - . _ : only. Spaces, quotes and accented letters refuse the
// component, as do "." and "..".
bool componente_valido(std::string_view c) {
  if (c.empty() || c == "." || c == "..") return false;
  for (char x : c) {
    const bool ok = (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9') || x == '-' ||
                    x == '.' || x == '_' || x == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void append_ollama_models(std::vector<ModelEntry>& entradas) {
  std::vector<std::string> raices;
  if (auto v = usable_variable("OLLAMA_MODELS")) raices.push_back(*v);
  if (auto h = home_folder()) {
    std::string defecto = unir(*h, ".ollama\\models");
    // When the variable names the default folder, reading it again would list each model twice.
    if (raices.empty() || !same_path_components(raices.front(), defecto)) raices.push_back(std::move(defecto));
  }
  for (const auto& r : raices) almacen(r, entradas);
}

std::optional<std::string> ollama_model_name(std::string_view ruta) {
  std::vector<std::string> partes;
  std::string actual;
  // True while the current component has characters, so doubled or leading separators add no empty
  // parts.
  bool hay = false;
  for (char c : ruta) {
    if (c == '\\' || c == '/') {
      if (hay) partes.push_back(std::move(actual));
      actual.clear();
      hay = false;
    } else {
      actual += c;
      hay = true;
    }
  }
  if (hay) partes.push_back(std::move(actual));
  std::size_t m = partes.size();
  // Searches from the end, so a folder called "manifests" higher up in the path does not mislead
  // it. `m` keeps the value partes.size() when there is none.
  for (std::size_t i = partes.size(); i-- > 0;)
    if (partes[i] == "manifests") {
      m = i;
      break;
    }
  // Exactly four components must follow "manifests": host, namespace, model and tag. With it at
  // index 4, the path must have 9 parts.
  if (m == partes.size() || partes.size() - m != 5) return std::nullopt;
  const std::string &host = partes[m + 1], &ns = partes[m + 2], &modelo = partes[m + 3], &tag = partes[m + 4];
  // A name is handed to "ollama rm": nothing may read as an option.
  for (const auto* c : {&host, &ns, &modelo, &tag})
    if (!componente_valido(*c) || c->front() == '-') return std::nullopt;
  // Shortens the name as Ollama does: library\llama3\8b on its own registry gives "llama3:8b",
  // another namespace there keeps "ns/", and any other host is written in full.
  if (host == REGISTRO_OLLAMA && ns == "library") return modelo + ":" + tag;
  if (host == REGISTRO_OLLAMA) return ns + "/" + modelo + ":" + tag;
  return host + "/" + ns + "/" + modelo + ":" + tag;
}

}  // namespace modelos_ia
