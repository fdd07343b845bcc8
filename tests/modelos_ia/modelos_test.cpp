#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "hallazgos/entrada.h"
#include "modelos_ia/modelos.h"
#include "comun/archivos_host.h"
#include "comun/temporal.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

namespace {

namespace fs = std::filesystem;
using modelos_ia::ModelEntry;

constexpr std::uint64_t MiB = 1'048'576;
constexpr std::uint64_t GiB = 1024 * MiB;
const std::string HASH_A = std::string(32, 'a') + std::string(32, '1');  // weights shared by Ollama and HF
const std::string HASH_B = std::string(64, 'b');

// A sparse file of `tam` bytes; `marca` written at its start.
void ralo(const std::string& host, std::uint64_t tam, const std::string& marca = "") {
  fs::create_directories(fs::path(host).parent_path());
  { std::ofstream(host, std::ios::binary) << marca; }
  fs::resize_file(host, tam);
}

void texto(const std::string& host, const std::string& datos) {
  fs::create_directories(fs::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << datos;
}

std::string capa(const std::string& digest, const std::string& tam, bool modelo) {
  return "{\"digest\":\"" + digest + "\",\"size\":" + tam + ",\"mediaType\":\"application/vnd.ollama.image." +
         (modelo ? "model" : "params") + "\"}";
}

// Every model-store variable cleared, the home and LOCALAPPDATA inside T:.
void entorno_limpio(const prueba::UnidadDePrueba& t) {
  for (const char* v : {"OLLAMA_MODELS", "HF_HUB_CACHE", "HF_HOME", "XDG_CACHE_HOME"})
    win::SetEnvironmentVariableW(v, std::nullopt);
  win::SetEnvironmentVariableW("USERPROFILE", t.w("home"));
  win::SetEnvironmentVariableW("LOCALAPPDATA", t.w("local"));
}

// The stores of every program, with the documented cases side by side.
void almacenes(const prueba::UnidadDePrueba& t) {
  const std::string hub = "home/.cache/huggingface/hub/";
  ralo(t.h(hub + "models--org--name/blobs/" + HASH_A), 4 * GiB);
  ralo(t.h(hub + "datasets--org--set/x.bin"), 104'857'600);
  ralo(t.h(hub + "models--/f.bin"), 120 * MiB);
  ralo(t.h(hub + "models--small/f.bin"), 104'857'599);
  ralo(t.h(hub + "Models--x/f.bin"), 200 * MiB);
  ralo(t.h(hub + "models--file"), 200 * MiB);  // a file, not a folder
  // LM Studio: a weight file directly in a publisher folder is no model.
  ralo(t.h("home/.lmstudio/models/pub/mod/w.gguf"), 3 * GiB + 7, "MISMO");
  ralo(t.h("home/.lmstudio/models/pub/suelto.gguf"), 300 * MiB);
  // Jan: a loose file, a copy of the LM Studio weights (same size, same samples), a small one.
  ralo(t.h("home/jan/models/Model.GGUF"), 2 * GiB);
  ralo(t.h("home/jan/models/mistral/m.gguf"), 3 * GiB + 7, "MISMO");
  ralo(t.h("home/jan/models/chico.gguf"), 99 * MiB);
  ralo(t.h("local/nomic.ai/GPT4All/g.gguf"), 150 * MiB);
  // Ollama: two tags sharing one 4 GiB weights blob and their config.
  const std::string lib = "home/.ollama/models/manifests/registry.ollama.ai/library/";
  const std::string compartido = "{\"layers\":[" + capa("sha256:" + HASH_A, std::to_string(4 * GiB), true) +
                                 "],\"config\":" + capa("sha256:" + std::string(64, 'c'), "1000", false) + "}";
  texto(t.h(lib + "llama3/8b"), compartido);
  texto(t.h(lib + "llama3/latest"), compartido + " \n\t\r\n");
  // Own weights written upper-case, sizes that count 0, and a broken manifest sharing them.
  const std::string b_mayus = "sha256:" + std::string(64, 'B');
  texto(t.h(lib + "phi/mini"), "{\"layers\":[" + capa(b_mayus, std::to_string(200 * MiB), true) + "," +
                                   capa("sha256:d1", "4.2e9", false) + "," + capa("sha256:d2", "1.5", false) + "," +
                                   capa("sha256:d3", "-1", false) + "]}");
  texto(t.h(lib + "roto/x"), "{\"layers\":[" + capa(b_mayus, std::to_string(200 * MiB), true) + "]} basura");
  texto(t.h(lib + "-evil/t"), "{\"layers\":[" + capa("sha256:e", std::to_string(200 * MiB), true) + "]}");
  texto(t.h(lib + "bad tag/t"), "{\"layers\":[" + capa("sha256:f", std::to_string(200 * MiB), true) + "]}");
  texto(t.h(lib + "alto"),  // one level too high
        "{\"layers\":[" + capa("sha256:g", std::to_string(200 * MiB), true) + "]}");
  texto(t.h("home/.ollama/models/manifests/example.com/ns/m/t"),
        "{\"layers\":[" + capa("sha256:h", std::to_string(150 * MiB), false) + "]}");
}

std::vector<escaneo::LargeFileEntry> grandes(const prueba::UnidadDePrueba& t) {
  return {
      prueba::archivo(t.w("ComfyUI\\models\\a.safetensors"), 600 * MiB, 5, 600 * MiB),
      prueba::archivo(t.w("Modelos\\b.safetensors"), 600 * MiB, 6, 500 * MiB),
      prueba::archivo(t.w("ComfyUI\\nube.safetensors"), 600 * MiB, 7, 0),                          // online-only
      prueba::archivo(t.w("ComfyUI\\chico.safetensors"), 400 * MiB, 8, 400 * MiB),                 // under 500 MiB
      prueba::archivo(t.w("HOME\\.LMSTUDIO\\models\\pub\\mod\\x.ckpt"), 600 * MiB, 9, 600 * MiB),  // in a store
      prueba::archivo(t.w("forge\\c.txt"), 600 * MiB, 9, 600 * MiB),  // no weight extension
      // The big-file list holds programs' files too: a program's own weights stay.
      prueba::archivo(t.w("Program Files\\App\\pesos.safetensors"), 600 * MiB, 9, 600 * MiB),
  };
}

struct Esperada {
  std::string app, model, ruta;
  std::uint64_t freed, total;
  std::optional<std::string> same_as;
};

TEST(ModelosIa, StoreTableOfEveryProgram) {
  prueba::UnidadDePrueba t;
  entorno_limpio(t);
  almacenes(t);
  auto r = modelos_ia::find_ai_models(grandes(t), {"t:"});

  // The two Ollama tags come in listing order; the later one is the same as the earlier.
  std::string primero, segundo;
  for (const auto& e : r)
    if (e.model.starts_with("llama3:")) (primero.empty() ? primero : segundo) = e.model;
  ASSERT_FALSE(segundo.empty());
  const std::string ollama_dir = t.w("home\\.ollama\\models\\manifests\\registry.ollama.ai\\library\\");
  const std::string lm = "LM Studio \u00B7 pub/mod";
  const std::vector<Esperada> esperadas = {
      {"Hugging Face", "org/name", t.w("home\\.cache\\huggingface\\hub\\models--org--name"), 4 * GiB, 4 * GiB,
       "Ollama \u00B7 " + primero},
      {"LM Studio", "pub/mod", t.w("home\\.lmstudio\\models\\pub\\mod"), 3 * GiB + 7, 3 * GiB + 7, std::nullopt},
      {"Jan", "mistral", t.w("home\\jan\\models\\mistral"), 3 * GiB + 7, 3 * GiB + 7, lm},
      {"Jan", "Model.GGUF", t.w("home\\jan\\models\\Model.GGUF"), 2 * GiB, 2 * GiB, std::nullopt},
      {"ComfyUI", "a.safetensors", t.w("ComfyUI\\models\\a.safetensors"), 600 * MiB, 600 * MiB, std::nullopt},
      {"IA", "b.safetensors", t.w("Modelos\\b.safetensors"), 500 * MiB, 600 * MiB, std::nullopt},
      {"Ollama", "phi:mini", ollama_dir + "phi\\mini", 200 * MiB, 200 * MiB, std::nullopt},
      {"Ollama", "example.com/ns/m:t", t.w("home\\.ollama\\models\\manifests\\example.com\\ns\\m\\t"), 150 * MiB,
       150 * MiB, std::nullopt},
      {"GPT4All", "g.gguf", t.w("local\\nomic.ai\\GPT4All\\g.gguf"), 150 * MiB, 150 * MiB, std::nullopt},
      {"Hugging Face", "", t.w("home\\.cache\\huggingface\\hub\\models--"), 120 * MiB, 120 * MiB, std::nullopt},
      {"Hugging Face", "org/set", t.w("home\\.cache\\huggingface\\hub\\datasets--org--set"), 104'857'600, 104'857'600,
       std::nullopt},
      // Every layer shared: still reported, freeing nothing.
      {"Ollama", primero, ollama_dir + "llama3\\" + primero.substr(7), 0, 4 * GiB + 1000, std::nullopt},
      {"Ollama", segundo, ollama_dir + "llama3\\" + segundo.substr(7), 0, 4 * GiB + 1000, "Ollama \u00B7 " + primero},
  };
  ASSERT_EQ(r.size(), esperadas.size());
  for (std::size_t i = 0; i < r.size(); ++i) {
    const auto& e = esperadas[i];
    SCOPED_TRACE(e.app + " " + e.model);
    EXPECT_EQ(r[i].app, e.app);
    EXPECT_EQ(r[i].model, e.model);
    EXPECT_EQ(r[i].path, e.ruta);
    EXPECT_EQ(r[i].freed_bytes, e.freed);
    EXPECT_EQ(r[i].total_bytes, e.total);
    EXPECT_EQ(r[i].same_as, e.same_as);
    EXPECT_EQ(r[i].via_ollama, e.app == "Ollama");
  }
  const auto de = [&](std::string_view modelo) -> const ModelEntry& {
    for (const auto& e : r)
      if (e.model == modelo) return e;
    throw std::runtime_error("falta");
  };
  // Blob paths keep the digest's case; hashes are lower-cased.
  EXPECT_EQ(de("phi:mini").big_files,
            (std::vector<modelos_ia::BigFile>{
                {t.w("home\\.ollama\\models\\blobs\\sha256-" + std::string(64, 'B')), 200 * MiB}}));
  EXPECT_EQ(de("phi:mini").weight_hashes, std::vector<std::string>{HASH_B});
  EXPECT_EQ(de("org/name").weight_hashes, std::vector<std::string>{HASH_A});
  EXPECT_TRUE(de("example.com/ns/m:t").big_files.empty());  // not the model layer
}

TEST(ModelosIa, EnvironmentValuesAndRoots) {
  struct Caso {
    const char* que;
    std::map<std::string, std::string> variables;
    std::vector<std::string> raices;
    std::vector<std::string> modelos;  // in result order
  };
  const Caso casos[] = {
      {"HF_HUB_CACHE en blanco", {{"HF_HUB_CACHE", "   "}}, {"t:"}, {"m", "g.gguf"}},
      {"HF_HUB_CACHE con espacio delante", {{"HF_HUB_CACHE", " T:\\otro"}}, {"t:"}, {"m", "g.gguf"}},
      {"HF_HUB_CACHE en otro lugar", {{"HF_HUB_CACHE", "T:\\otro"}}, {"t:"}, {"o", "m", "g.gguf"}},
      {"HF_HOME igual al último, sin XDG", {{"HF_HOME", "T:\\home\\.cache\\huggingface\\"}}, {"t:"}, {"m", "g.gguf"}},
      {"HF_HOME igual al último, con XDG",
       {{"HF_HOME", "T:\\home\\.cache\\huggingface"}, {"XDG_CACHE_HOME", "T:\\xdg"}},
       {"t:"},
       {"m", "m", "g.gguf"}},
      {"USERPROFILE /", {{"USERPROFILE", "/"}}, {"t:"}, {"g.gguf"}},
      {"USERPROFILE vacío", {{"USERPROFILE", ""}}, {"t:"}, {"g.gguf"}},
      {"LOCALAPPDATA en blanco", {{"LOCALAPPDATA", "\t"}}, {"t:"}, {"m"}},
      {"sólo D: analizado", {}, {"d:"}, {}},
      {"sólo la carpeta del hogar", {}, {"t:\\home"}, {"m"}},
      {"raíz vacía", {}, {""}, {"m", "g.gguf"}},
      {"sin raíces", {}, {}, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    prueba::UnidadDePrueba t;
    entorno_limpio(t);
    ralo(t.h("home/.cache/huggingface/hub/models--m/f.bin"), 300 * MiB);
    ralo(t.h("otro/models--o/f.bin"), 400 * MiB);
    ralo(t.h("local/nomic.ai/GPT4All/g.gguf"), 150 * MiB);
    for (const auto& [k, v] : c.variables) win::SetEnvironmentVariableW(k, v);
    std::vector<std::string> modelos;
    for (const auto& e : modelos_ia::find_ai_models({}, c.raices)) modelos.push_back(e.model);
    EXPECT_EQ(modelos, c.modelos);
  }
}

TEST(ModelosIa, HostPathsInStoreVariablesComeInWindowsForm) {
  prueba::UnidadDePrueba t;
  // Only the host's own value of HF_HUB_CACHE: no override of it.
  for (const char* v : {"OLLAMA_MODELS", "HF_HOME", "XDG_CACHE_HOME"}) win::SetEnvironmentVariableW(v, std::nullopt);
  win::SetEnvironmentVariableW("USERPROFILE", t.w("home"));
  win::SetEnvironmentVariableW("LOCALAPPDATA", t.w("local"));
  ralo(t.h("hf/models--m/f.bin"), 300 * MiB);
  prueba::poner_variable("HF_HUB_CACHE", t.h("hf"));
  const auto v = win::GetEnvironmentVariableW("HF_HUB_CACHE");
  auto r = modelos_ia::find_ai_models({}, {"t:"});
  prueba::quitar_variable("HF_HUB_CACHE");
  EXPECT_EQ(v, t.w("hf"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].path, t.w("hf\\models--m"));
}

TEST(ModelosIa, OllamaStoreNamedTwice) {
  struct Caso {
    const char* que;
    std::string ollama_models;
    std::vector<std::optional<std::string>> same_as;
  };
  const Caso casos[] = {
      {"escrito igual", "T:\\home\\.ollama\\models\\", {std::nullopt}},
      {"otra caja de letras", "T:\\HOME\\.ollama\\models", {std::nullopt, "Ollama \u00B7 llama3:8b"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    prueba::UnidadDePrueba t;
    entorno_limpio(t);
    win::SetEnvironmentVariableW("OLLAMA_MODELS", c.ollama_models);
    texto(t.h("home/.ollama/models/manifests/registry.ollama.ai/library/llama3/8b"),
          "{\"layers\":[" + capa("sha256:" + HASH_A, std::to_string(GiB), true) + "]}");
    std::vector<std::optional<std::string>> same_as;
    for (const auto& e : modelos_ia::find_ai_models({}, {"t:"})) {
      EXPECT_EQ(e.freed_bytes, GiB);  // counts never span two stores
      same_as.push_back(e.same_as);
    }
    EXPECT_EQ(same_as, c.same_as);
  }
}

TEST(ModelosIa, OllamaModelNames) {
  const std::string m = "C:\\Users\\a\\.ollama\\models\\manifests\\";
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {m + "registry.ollama.ai\\library\\llama3\\8b", "llama3:8b"},
      {m + "registry.ollama.ai\\jdoe\\coder\\latest", "jdoe/coder:latest"},
      {m + "example.com\\ns\\m\\v1.2_x", "example.com/ns/m:v1.2_x"},
      {"C:\\manifests\\x\\manifests\\h\\n\\m\\t", "h/n/m:t"},  // the last "manifests" counts
      {m + "registry.ollama.ai\\library\\-rf\\t", std::nullopt},
      {m + "registry.ollama.ai\\library\\m\\--help", std::nullopt},
      {m + "-h\\library\\m\\t", std::nullopt},
      {m + "registry.ollama.ai\\library\\m\\bad tag", std::nullopt},
      {m + "registry.ollama.ai\\library\\..\\t", std::nullopt},
      {m + "registry.ollama.ai\\library\\m\\t\u00E9", std::nullopt},
      {m + "registry.ollama.ai\\library\\m", std::nullopt},
      {m + "registry.ollama.ai\\library\\m\\t\\x", std::nullopt},
      {"C:\\Manifests\\h\\n\\m\\t", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [ruta, nombre] : casos) EXPECT_EQ(modelos_ia::ollama_model_name(ruta), nombre) << ruta;
}

TEST(ModelosIa, PathFiltersAndWeightNames) {
  using modelos_ia::path_outside_stores;
  using modelos_ia::path_within_roots;
  const std::vector<std::string> s = {"c:\\m\\lm\\\\"};
  EXPECT_FALSE(path_outside_stores(s, '\\', "C:\\M\\LM\\a.ckpt"));
  EXPECT_FALSE(path_outside_stores({"c:\\m\\lm"}, '\\', "c:\\m\\lm"));
  EXPECT_TRUE(path_outside_stores(s, '\\', "c:\\m\\lmx\\a.ckpt"));
  EXPECT_TRUE(path_outside_stores({}, '\\', "c:\\a"));
  EXPECT_TRUE(path_within_roots({"d:", "c:\\users"}, "C:\\Users\\a"));
  EXPECT_TRUE(path_within_roots({"c:\\users"}, "C:\\USERS"));
  EXPECT_FALSE(path_within_roots({"c:\\users"}, "c:\\users2\\a"));
  EXPECT_FALSE(path_within_roots({}, "c:\\a"));
  for (const char* n : {"a.gguf", "a.safetensors", "a.ckpt", "a.pth", "a.onnx", "a.ggml"})
    EXPECT_TRUE(modelos_ia::is_model_weight_file(n)) << n;
  for (const char* n : {"a.GGUF", "a.bin", "a.gguf.part", ""}) EXPECT_FALSE(modelos_ia::is_model_weight_file(n)) << n;
}

TEST(ModelosIa, SamplesDecideSameContent) {
  constexpr std::uint64_t TAM = 1'000'000;  // samples at 0, 500,000 and 737,856
  struct Caso {
    const char* que;
    std::uint64_t cambio;  // offset of the one differing byte
    std::uint64_t largo_b;
    bool iguales;
  };
  const Caso casos[] = {
      {"iguales", TAM, TAM, true},
      {"distintos al principio", 0, TAM, false},
      {"distintos en el medio", 600'000, TAM, false},
      {"distintos al final", TAM - 1, TAM, false},
      {"distintos fuera de las muestras", 400'000, TAM, true},
      {"el segundo más corto", TAM, TAM - 10, false},
  };
  prueba::UnidadDePrueba t;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    std::string a(TAM, 'x');
    for (std::size_t i = 0; i < a.size(); i += 7) a[i] = static_cast<char>('a' + i % 26);
    std::string b = a.substr(0, c.largo_b);
    if (c.cambio < b.size()) b[c.cambio] ^= 1;
    t.escribir("a", a);
    t.escribir("b", b);
    auto fa = win::Archivo::CreateFileW(t.w("a"), win::kGenericRead, win::kOpenExisting);
    auto fb = win::Archivo::CreateFileW(t.w("b"), win::kGenericRead, win::kOpenExisting);
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(modelos_ia::same_file_samples(*fa, *fb, TAM), c.iguales);
  }
}

TEST(ModelosIa, SameModelsNeverWithinOneEntryAndUnreadablePairsAreSkipped) {
  prueba::UnidadDePrueba t;
  ralo(t.h("x/1.gguf"), 200 * MiB);
  ralo(t.h("x/2.gguf"), 200 * MiB);
  ralo(t.h("y/1.gguf"), 300 * MiB);
  ralo(t.h("z/1.gguf"), 300 * MiB);
  const prueba::Ilegible ilegible(t.h("z/1.gguf"));
  const bool root = ilegible.se_lee_igual();
  const auto entrada = [](std::string app, std::string ruta, std::vector<modelos_ia::BigFile> grandes) {
    ModelEntry m;
    m.app = std::move(app);
    m.path = std::move(ruta);
    m.big_files = std::move(grandes);
    return m;
  };
  std::vector<ModelEntry> e = {
      entrada("A", t.w("x"), {{t.w("x\\1.gguf"), 200 * MiB}, {t.w("x\\2.gguf"), 200 * MiB}}),
      entrada("B", t.w("y"), {{t.w("y\\1.gguf"), 300 * MiB}}),
      entrada("C", t.w("z"), {{t.w("z\\1.gguf"), 300 * MiB}}),
  };
  modelos_ia::mark_same_models(e);
  EXPECT_EQ(e[0].same_as, std::nullopt);
  EXPECT_EQ(e[1].same_as, std::nullopt);
  if (!root) {
    EXPECT_EQ(e[2].same_as, std::nullopt);
  }
}

TEST(ModelosIa, FindingsOfTheModelPass) {
  prueba::UnidadDePrueba t;
  entorno_limpio(t);
  almacenes(t);
  prueba::Entrada en;
  en.walk.arbol.emplace_back().nombre = t.w();
  en.walk.raices = {0};
  en.walk.grandes = grandes(t);
  hallazgos::Trabajo tr;
  modelos_ia::ai_models_step(en.input(), tr);
  ASSERT_EQ(tr.hallazgos.size(), 2u);
  const auto& ia = tr.hallazgos[0];
  const auto& ol = tr.hallazgos[1];
  EXPECT_EQ(ia.regla, "modelos_ia");
  EXPECT_EQ(ia.accion, "papelera");
  EXPECT_EQ(ol.regla, "modelos_ollama");
  EXPECT_EQ(ol.accion, "ollama");
  EXPECT_EQ(ia.items.size(), 9u);
  EXPECT_EQ(ol.items.size(), 4u);
  // 4 GiB + (3 GiB + 7) twice + 2 GiB + 600 + 500 + 150 + 120 MiB + 100 MiB.
  EXPECT_EQ(ia.bytes, 4 * GiB + 2 * (3 * GiB + 7) + 2 * GiB + 1370 * MiB + 104'857'600);
  EXPECT_EQ(ol.bytes, 350 * MiB);
  const auto& jan =
      *std::find_if(ia.items.begin(), ia.items.end(), [](const auto& i) { return i.ruta.ends_with("mistral"); });
  EXPECT_EQ(jan.que_es, "Jan \u00B7 mistral");
  EXPECT_EQ(jan.nota, "Igual a LM Studio \u00B7 pub/mod");
  EXPECT_EQ(jan.local, 3 * GiB + 7);
}

TEST(ModelosIa, NothingFoundBuildsNoFinding) {
  prueba::UnidadDePrueba t;
  entorno_limpio(t);
  prueba::Entrada en;
  en.walk.arbol.emplace_back().nombre = t.w();
  en.walk.raices = {0};
  hallazgos::Trabajo tr;
  modelos_ia::ai_models_step(en.input(), tr);
  EXPECT_TRUE(tr.hallazgos.empty());
}

}  // namespace
