#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <cstdlib>
#include <thread>
#include <utility>

#include "comun/archivos_host.h"
#include "escaneo/texto.h"
#include "hallazgos/contenido.h"
#include "hallazgos/entrada.h"
#include "hallazgos/huellas.h"
#include "hallazgos/pasos.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/unidad_de_prueba.h"
#include "win/unidades.h"

namespace {

namespace fs = std::filesystem;
using escaneo::LargeFileEntry;
using hallazgos::hash_to_hex;

constexpr std::uint64_t MiB = 1'048'576;

// Bytes that differ at every offset, so a block read at the wrong place
// changes the digest; `semilla` gives another content of the same size.
std::string contenido(std::uint64_t n, std::uint64_t semilla = 0) {
  std::string s(n, '\0');
  for (std::uint64_t i = 0; i < n; ++i) s[i] = static_cast<char>((((i + semilla * 7919) * 2654435761ull) >> 13) & 0xFF);
  return s;
}

void escribir(const std::string& host, const std::string& datos) {
  fs::create_directories(fs::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << datos;
}

std::uint64_t rchar() {
  std::ifstream io("/proc/self/io");
  std::string clave;
  std::uint64_t v = 0;
  while (io >> clave >> v)
    if (clave == "rchar:") return v;
  return 0;
}

std::vector<win::pruebas::Lectura> lecturas_completas() {
  std::vector<win::pruebas::Lectura> v;
  for (auto& l : win::pruebas::lecturas())
    if (l.pedidos == hallazgos::kFullReadBuffer) v.push_back(l);
  return v;
}

struct Repetidos : ::testing::Test {
  prueba::UnidadDePrueba t{'T'};
  prueba::Entrada e;
  hallazgos::Trabajo trabajo;

  void SetUp() override {
    e.discos.push_back(plataforma::Disco{"T:", "T:\\", "", "", 0, 0, false, "fijo", "", "", ""});
    e.huellas = t.w("datos\\huellas.txt");
    fs::create_directories(t.h("datos"));
  }
  void TearDown() override {
    win::pruebas::registrar_lecturas(false);
    win::pruebas::limpiar_fallos();
    win::SetEnvironmentVariableW("QUORVANE_TRAZA", std::nullopt);
  }

  // A file under T: with its candidate record (`modificado` as given).
  LargeFileEntry archivo(const std::string& resto, const std::string& datos, std::uint64_t modificado = 1000) {
    escribir(t.h(resto), datos);
    std::string w = resto;
    std::replace(w.begin(), w.end(), '/', '\\');
    return {t.w(w), std::nullopt, datos.size(), datos.size(), modificado};
  }
  void correr() {
    trabajo = {};
    hallazgos::exact_duplicates_step(e.input(), trabajo, win::monotono());
  }
  const corrida::Hallazgo* hallazgo(const std::string& regla) const {
    for (const auto& h : trabajo.hallazgos)
      if (h.regla == regla) return &h;
    return nullptr;
  }
  // (copy, kept copy) of every item of `repetidos`.
  std::set<std::pair<std::string, std::string>> pares() const {
    std::set<std::pair<std::string, std::string>> s;
    if (auto* h = hallazgo("repetidos"))
      for (const auto& i : h->items) s.insert({i.ruta, i.original.value_or("")});
    return s;
  }
  std::string huellas() const { return t.leer("datos/huellas.txt"); }
};

// Expected digests from b3sum, of the file or of the three 65,536-byte pieces
// cut with dd at 0, size / 2 - 32,768 and size - 65,536; the quick hash of
// those pieces from the reference XXH64 library (libxxhash, through ctypes).
// A small file's digest is its sample result; a big file's sample result is
// the quick hash, and its pieces' digest is taken by its full read.
TEST_F(Repetidos, SampleAndFullDigestsAgreeWithB3sum) {
  struct Caso {
    std::uint64_t tam;
    const char* muestra;
    std::vector<std::uint64_t> desplazamientos;
    std::uint64_t rapida;  // 0 for a file read whole
    const char* completo;
  };
  const Caso casos[] = {
      {196'609,
       "75c43895d041d6750a02e261b84e852c54d5bfc2f4ff3e522a44224c91c28dce",
       {0, 65'536, 131'073},
       0xdf0e3d89425e44b9u,
       "604b5842af2e02a0cf394b8322632165d953f91bc3bff64afda20f76ec3b0b98"},
      {196'608, "45df7a81e92b9163a13c552aaea63f0ff0b368c381a63ee7a506eaf39959b846", {0}, 0, nullptr},
      {1'000, "4667c1208f706f9c5f79ba8d35507ad1ee0db74fb50aa2cc3ea2c4a22c8cf906", {0}, 0, nullptr},
      {3'000'000,
       "25ac4085143e1ec5999a14c83c966f1fa153b36910ad03f31366995e85fd53d8",
       {0, 1'467'232, 2'934'464},
       0x2535ff4f523a8cb6u,
       "05be2b9dfbeb5032085f63cffe55fa9c4f0726c68c01a00582f44770f7c0e6b7"},
      // The second and third samples each across the end of a full read's piece.
      {2'100'000,
       "7116ab0908f7363bc5d1610aed4be34a594de3a2e54ac181d876c6249a79bdc4",
       {0, 1'017'232, 2'034'464},
       0x47b2734f7fd4d8d8u,
       "7ee86d91da2871ca571b87edb37fb29d8efc763949441245f67e9632b0c998ce"},
  };
  std::vector<LargeFileEntry> c;
  for (const auto& k : casos) c.push_back(archivo("f" + std::to_string(k.tam), contenido(k.tam)));
  const std::atomic<bool> no{false};
  const hallazgos::StopFlags parar{no, no};
  hallazgos::RunHashCache corrida;
  hallazgos::HashProgress progreso;
  for (std::size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(casos[i].tam);
    win::pruebas::registrar_lecturas(true);
    const auto r = hallazgos::sample_hash_file(c, i, parar, {}, corrida, progreso);
    ASSERT_TRUE(r);
    if (casos[i].rapida) {
      hallazgos::Digest clave{};
      std::memcpy(clave.data(), &casos[i].rapida, sizeof casos[i].rapida);
      EXPECT_EQ(hash_to_hex(r->clave), hash_to_hex(clave));
    } else {
      EXPECT_EQ(hash_to_hex(r->clave), casos[i].muestra);
    }
    std::vector<std::uint64_t> desde;
    for (const auto& l : win::pruebas::lecturas()) desde.push_back(l.desde);
    EXPECT_EQ(desde, casos[i].desplazamientos);
  }
  EXPECT_EQ(progreso.leidos.load(), 196'608u + 196'608u + 1'000u + 196'608u + 196'608u);
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (!casos[i].completo) continue;
    const auto completo = hallazgos::hash_file_content(c, i, corrida, parar, progreso);
    ASSERT_TRUE(completo.completo);
    EXPECT_EQ(hash_to_hex(*completo.completo), casos[i].completo);
  }
  const auto registros = corrida.take();
  ASSERT_EQ(registros.size(), c.size());
  for (std::size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(casos[i].tam);
    const auto& r = registros.at(escaneo::minusculas(c[i].ruta));
    EXPECT_EQ(hash_to_hex(r.muestra), casos[i].muestra);
    EXPECT_EQ(r.completo ? hash_to_hex(*r.completo) : "", casos[i].completo ? casos[i].completo : "");
  }
}

// Candidates that cannot be read as the walk saw them drop out unread.
TEST_F(Repetidos, CandidatesThatChangedOrCannotBeReadDropOut) {
  const std::atomic<bool> no{false};
  const hallazgos::StopFlags parar{no, no};
  auto bien = archivo("bien", contenido(300'000));
  auto cambio = archivo("cambio", contenido(300'000));
  escribir(t.h("cambio"), contenido(300'001));
  auto ido = archivo("ido", contenido(300'000));
  fs::remove(t.h("ido"));
  auto nube = archivo("nube", contenido(300'000));
  ASSERT_EQ(win::SetFileAttributesW(nube.ruta, win::kFileAttributeRecallOnDataAccess), win::kErrorSuccess);
  auto fuera = archivo("fuera", contenido(300'000));
  ASSERT_EQ(win::SetFileAttributesW(fuera.ruta, win::kFileAttributeOffline), win::kErrorSuccess);
  fs::create_directories(t.h("carpeta"));
  LargeFileEntry carpeta{t.w("carpeta"), std::nullopt, 300'000, 300'000, 0};
  const std::vector<LargeFileEntry> c{bien, cambio, ido, nube, fuera, carpeta};
  hallazgos::RunHashCache corrida;
  hallazgos::HashProgress progreso;
  win::pruebas::registrar_lecturas(true);
  for (std::size_t i = 1; i < c.size(); ++i) {
    EXPECT_FALSE(hallazgos::sample_hash_file(c, i, parar, {}, corrida, progreso)) << c[i].ruta;
    EXPECT_FALSE(hallazgos::hash_file_content(c, i, corrida, parar, progreso).completo) << c[i].ruta;
  }
  win::pruebas::fallar_en(win::pruebas::Operacion::abrir, 1, win::kErrorSharingViolation);
  EXPECT_FALSE(hallazgos::sample_hash_file(c, 0, parar, {}, corrida, progreso));
  EXPECT_TRUE(win::pruebas::lecturas().empty());
  EXPECT_TRUE(corrida.take().empty());
  EXPECT_EQ(progreso.leidos.load(), 0u);

  // The layer itself refuses to open a cloud file for such a search.
  EXPECT_EQ(
      win::Archivo::CreateFileW(nube.ruta, win::kGenericRead, win::kOpenExisting, win::kFileFlagOpenNoRecall).error(),
      win::kErrorFileOffline);
  EXPECT_TRUE(win::Archivo::CreateFileW(nube.ruta, win::kGenericRead, win::kOpenExisting));
}

// A path past 248 bytes, written with forward slashes, goes through "\\?\".
TEST_F(Repetidos, ALongPathIsSizedAndSampled) {
  const std::string carpeta(150, 'c'), nombre(140, 'n');
  escribir(t.h(carpeta + "/" + nombre), contenido(1'000));
  const std::string ruta = "T:/" + carpeta + "/" + nombre;
  ASSERT_GT(ruta.size(), 290u);
  EXPECT_EQ(hallazgos::plain_file_size(ruta), 1'000u);
  const std::vector<LargeFileEntry> c{{ruta, std::nullopt, 1'000, 1'000, 0}};
  const std::atomic<bool> no{false};
  hallazgos::RunHashCache corrida;
  hallazgos::HashProgress progreso;
  const auto r = hallazgos::sample_hash_file(c, 0, {no, no}, {}, corrida, progreso);
  ASSERT_TRUE(r);
  EXPECT_EQ(hash_to_hex(r->clave), "4667c1208f706f9c5f79ba8d35507ad1ee0db74fb50aa2cc3ea2c4a22c8cf906");
}

TEST_F(Repetidos, AFileThatGrowsWhileReadGetsNoFullHash) {
  const std::atomic<bool> no{false};
  const hallazgos::StopFlags parar{no, no};
  const auto f = archivo("crece", contenido(6 * MiB));
  const std::vector<LargeFileEntry> c{f};
  hallazgos::RunHashCache corrida;
  hallazgos::HashProgress progreso;
  ASSERT_TRUE(hallazgos::sample_hash_file(c, 0, parar, {}, corrida, progreso));
  win::pruebas::registrar_lecturas(true);
  bool hecho = false;
  win::pruebas::al_leer([&](const win::pruebas::Lectura&) {
    if (!std::exchange(hecho, true)) std::ofstream(t.h("crece"), std::ios::binary | std::ios::app) << contenido(MiB, 3);
  });
  EXPECT_FALSE(hallazgos::hash_file_content(c, 0, corrida, parar, progreso).completo);
  // Nothing to keep: no full hash, and its samples' digest was to come from that read.
  EXPECT_TRUE(corrida.take().empty());
}

TEST_F(Repetidos, FourCopiesOnTwoDrivesGiveTwoItems) {
  const fs::path d = t.h("disco_d");
  fs::create_directories(d);
  const std::string mapa = t.h("u.json");
  std::ofstream(mapa) << nlohmann::json{{"C", {{"carpeta", d.root_path().string()}}},
                                        {"T", {{"carpeta", t.h()}}},
                                        {"D", {{"carpeta", d.string()}}}}
                             .dump();
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
  win::reload_drive_map();
  e.discos.push_back(plataforma::Disco{"D:", "D:\\", "", "", 0, 0, false, "fijo", "", "", ""});
  const std::string x = contenido(2 * MiB + 5);
  auto a = archivo("a", x, 100);
  auto c = archivo("c", x, 300);
  escribir((d / "b").string(), x);
  escribir((d / "dd").string(), x);
  const LargeFileEntry b{"D:\\b", std::nullopt, x.size(), x.size(), 200};
  const LargeFileEntry dd{"D:\\dd", std::nullopt, x.size(), x.size(), 400};
  e.walk.duplicate_candidates = {dd, c, b, a};
  correr();
  EXPECT_EQ(pares(), (std::set<std::pair<std::string, std::string>>{{a.ruta, c.ruta}, {"D:\\b", "D:\\dd"}}));
  const auto* h = hallazgo("repetidos");
  ASSERT_TRUE(h);
  for (const auto& i : h->items) EXPECT_EQ(i.nota, "Mismo contenido que " + *i.original);
  EXPECT_EQ(h->riesgo, "revisar");
  EXPECT_EQ(h->accion, "papelera");
  trabajo.conservadas.ordenar();
  EXPECT_TRUE(trabajo.conservadas.contiene(escaneo::minusculas(c.ruta)));
  EXPECT_TRUE(trabajo.conservadas.contiene("d:\\dd"));
}

// Kept copy and items of one drive: the newest is kept, of equal times the
// greatest path; hard links of one file are one file; size 0 never groups.
TEST_F(Repetidos, WhichCopyIsKeptAndWhatIsNeverAPair) {
  const std::string x = contenido(300'000, 1), y = contenido(300'000, 2), z = contenido(4'000, 3);
  auto x1 = archivo("x1", x, 10), x2 = archivo("x2", x, 20), x3 = archivo("x3", x, 30);
  auto y1 = archivo("y/B", y, 50), y2 = archivo("y/a", y, 50);
  auto z1 = archivo("z1", z, 5);
  ASSERT_EQ(win::CreateHardLinkW(t.w("z2"), z1.ruta), win::kErrorSuccess);
  LargeFileEntry z2{t.w("z2"), std::nullopt, z.size(), z.size(), 6};
  auto v1 = archivo("v1", "", 1), v2 = archivo("v2", "", 2);
  e.walk.duplicate_candidates = {x3, y1, x1, z2, v1, y2, x2, z1, v2};
  correr();
  EXPECT_EQ(pares(), (std::set<std::pair<std::string, std::string>>{
                         {x1.ruta, x3.ruta}, {x2.ruta, x3.ruta}, {y1.ruta, y2.ruta}}));
  trabajo.conservadas.ordenar();
  EXPECT_TRUE(trabajo.conservadas.contiene(escaneo::minusculas(x3.ruta)));
  EXPECT_TRUE(trabajo.conservadas.contiene(escaneo::minusculas(y2.ruta)));  // "a" > "B" in byte order
  EXPECT_FALSE(trabajo.conservadas.contiene(escaneo::minusculas(z1.ruta)));
}

// a1 has a second name outside the analysis, b1 and b2 are two names of one
// file: sending a1 or b1 away frees nothing, so neither is ever offered; a3
// goes against the newer a1, and b3, the newest, is kept with nothing offered.
TEST_F(Repetidos, ANameOfAFileWithOtherNamesIsNeverOffered) {
  const std::string x = contenido(300'000, 4), y = contenido(300'000, 5);
  auto a1 = archivo("a1", x, 50), a3 = archivo("a3", x, 10);
  fs::create_directories(t.h("fuera"));
  fs::create_hard_link(t.h("a1"), t.h("fuera/a2"));
  auto b1 = archivo("b1", y, 10), b3 = archivo("b3", y, 50);
  fs::create_hard_link(t.h("b1"), t.h("b2"));
  const LargeFileEntry b2{t.w("b2"), std::nullopt, y.size(), y.size(), 11};
  e.walk.duplicate_candidates = {b2, a1, b1, a3, b3};
  correr();
  EXPECT_EQ(pares(), (std::set<std::pair<std::string, std::string>>{{a3.ruta, a1.ruta}}));
  const auto* h = hallazgo("repetidos");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->local, x.size());
}

TEST_F(Repetidos, EqualSamplesWithADifferentMiddleAreNotDuplicates) {
  std::string x = contenido(3 * MiB), y = x;
  y[MiB + 12345] ^= 1;  // outside the three samples
  auto a = archivo("a", x), b = archivo("b", y), c = archivo("c", x);
  e.walk.duplicate_candidates = {a, b, c};
  correr();
  EXPECT_EQ(pares(), (std::set<std::pair<std::string, std::string>>{{a.ruta, c.ruta}}));
}

// A file whose first 4 KiB no other file of its size shares is never
// sampled; one that differs only past them is sampled and still no pair.
TEST_F(Repetidos, AFileWithAnotherHeadIsNotSampled) {
  struct Caso {
    std::uint64_t tam, cambio;
    bool muestreado;
  };
  for (const Caso k : {Caso{3 * MiB, 100, false}, Caso{3 * MiB, 4'096, true}, Caso{100'000, 4'095, false},
                       Caso{100'000, 50'000, true}}) {
    SCOPED_TRACE(std::to_string(k.tam) + " " + std::to_string(k.cambio));
    std::string x = contenido(k.tam), y = x;
    y[k.cambio] ^= 1;
    auto a = archivo("a", x), b = archivo("b", y), c = archivo("c", x);
    e.walk.duplicate_candidates = {a, b, c};
    win::pruebas::registrar_lecturas(true);
    correr();
    EXPECT_EQ(pares(), (std::set<std::pair<std::string, std::string>>{{a.ruta, c.ruta}}));
    std::uint64_t de_b = 0;
    for (const auto& l : win::pruebas::lecturas())
      if (l.ruta_host == t.h("b")) de_b += l.pedidos;
    EXPECT_EQ(de_b > hallazgos::kHeadBlock, k.muestreado) << de_b;
  }
}

// The second analysis of unchanged files reads none of them in full. Read
// again: a file changed inside a sample (now equal to another file), one
// changed outside the samples with a new time, one replaced by another file.
TEST_F(Repetidos, TheCacheSavesFullReadsOfUnchangedFilesOnly) {
  const std::string x = contenido(8 * MiB);
  std::string y = x;
  y[5'000] ^= 1;  // past the head, inside the first sample
  auto a = archivo("a", x), b = archivo("b", x), c = archivo("c", x), d = archivo("d", x), otro = archivo("e", y);
  e.walk.duplicate_candidates = {a, b, c, d, otro};
  win::pruebas::registrar_lecturas(true);
  correr();
  EXPECT_EQ(pares().size(), 3u);
  EXPECT_EQ(lecturas_completas().size(), 4u * 17);  // four 8 MiB files in 512 KiB reads, and the end
  const std::string primera = huellas();
  EXPECT_EQ(std::count(primera.begin(), primera.end(), '\n'), 4);  // e, never read in full, has none

  win::pruebas::registrar_lecturas(true);
  const auto antes = rchar();
  correr();
  const auto leidos = rchar() - antes;
  EXPECT_EQ(pares().size(), 3u);
  EXPECT_TRUE(lecturas_completas().empty());
  EXPECT_LT(leidos, 8 * MiB);  // the samples and the cache: not one whole file

  escribir(t.h("b"), y);  // same size and time in the walk's record, e's samples now
  std::string z = x;
  z[3 * MiB + 7] ^= 1;  // outside the samples
  escribir(t.h("d"), z);
  d.modificado = 2000;
  escribir(t.h("c.nuevo"), x);  // another file (inode) with the same everything
  fs::rename(t.h("c.nuevo"), t.h("c"));
  e.walk.duplicate_candidates = {a, b, c, d, otro};
  win::pruebas::registrar_lecturas(true);
  correr();
  std::set<std::string> releidos;
  for (const auto& l : lecturas_completas()) releidos.insert(l.ruta_host);
  EXPECT_EQ(releidos, (std::set<std::string>{t.h("b"), t.h("c"), t.h("d"), t.h("e")}));
  EXPECT_EQ(pares(), (std::set<std::pair<std::string, std::string>>{{a.ruta, c.ruta}, {b.ruta, otro.ruta}}));
}

TEST_F(Repetidos, CacheFileKeepsOldRecordsAndIsReplacedThroughItsOwnTemporary) {
  const std::string viejo = "c:\\ya no existe\t5\t6\t" + std::string(64, 'a') + "\t\t\t\n";
  escribir(t.h("datos/huellas.txt"), viejo);
  const std::string x = contenido(250'000);
  auto a = archivo("a", x), b = archivo("b", x);
  e.walk.duplicate_candidates = {a, b};
  correr();
  const std::string texto = huellas();
  EXPECT_NE(texto.find(viejo), std::string::npos);
  const auto leido = hallazgos::parse_hash_cache(texto);
  ASSERT_TRUE(leido);
  EXPECT_EQ(leido->size(), 3u);
  EXPECT_TRUE(leido->at(escaneo::minusculas(a.ruta)).identidad);

  // A folder where the temporary goes makes the write fail: the old file stays.
  const std::string tmp = "datos/huellas." + std::to_string(win::GetCurrentProcessId()) + ".tmp";
  fs::create_directories(t.h(tmp));
  e.walk.duplicate_candidates = {};
  escribir(t.h("datos/huellas.txt"), viejo);
  correr();
  EXPECT_EQ(huellas(), viejo);
  fs::remove(t.h(tmp));
  correr();  // no candidates: read and written back with the same records
  EXPECT_EQ(huellas(), viejo);
}

TEST_F(Repetidos, AnUnreadableCacheIsKeptAsideAndAMissingOneCreated) {
  const std::string x = contenido(250'000);
  e.walk.duplicate_candidates = {archivo("a", x), archivo("b", x)};
  const std::string malo = "c:\\x\t1\t2\t" + std::string(64, 'a') + "\t\t\t\n\xff\xfe";
  escribir(t.h("datos/huellas.txt"), malo);
  correr();
  std::vector<std::string> apartados;
  for (const auto& f : fs::directory_iterator(t.h("datos")))
    if (f.path().filename().string().rfind("huellas.txt.bak-", 0) == 0) apartados.push_back(f.path().string());
  ASSERT_EQ(apartados.size(), 1u);
  std::ifstream in(apartados[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), malo);
  EXPECT_EQ(hallazgos::parse_hash_cache(huellas())->size(), 2u);

  fs::remove(t.h("datos/huellas.txt"));
  correr();
  EXPECT_EQ(hallazgos::parse_hash_cache(huellas())->size(), 2u);

  e.huellas.clear();  // no cache path: nothing read or written
  fs::remove(t.h("datos/huellas.txt"));
  correr();
  EXPECT_FALSE(fs::exists(t.h("datos/huellas.txt")));
  EXPECT_EQ(pares().size(), 1u);
}

TEST_F(Repetidos, CancelLeavesTheCacheAndGivesNoExactFinding) {
  const std::string viejo = "c:\\x\t5\t6\t" + std::string(64, 'a') + "\t\t\t\n";
  escribir(t.h("datos/huellas.txt"), viejo);
  const std::string x = contenido(200'000), grande = contenido(24 * MiB);
  e.walk.duplicate_candidates = {archivo("a", x), archivo("b", x), archivo("g1", grande), archivo("g2", grande)};
  e.walk.all_cloud_large_files = {{"G:\\Drive\\Informe.PDF", std::nullopt, 6 * MiB, 0, 10},
                                  {"G:\\Drive\\otra\\informe.pdf", std::nullopt, 6 * MiB, 0, 20}};
  for (const bool en_lote : {false, true}) {
    SCOPED_TRACE(en_lote);
    e.progreso = escaneo::new_progress_record(1, 0, 0);
    if (en_lote) {
      win::pruebas::registrar_lecturas(true);
      win::pruebas::al_leer([&](const win::pruebas::Lectura& l) {
        if (l.pedidos == hallazgos::kFullReadBuffer) e.progreso->cancel_requested = true;
      });
    } else {
      e.progreso->cancel_requested = true;
    }
    correr();
    EXPECT_EQ(huellas(), viejo);
    EXPECT_FALSE(hallazgo("repetidos"));
    EXPECT_FALSE(e.progreso->duplicates_unfinished.load());
    const auto* nube = hallazgo("repetidos_nube");
    ASSERT_TRUE(nube);
    ASSERT_EQ(nube->items.size(), 1u);
    EXPECT_EQ(nube->items[0].ruta, "G:\\Drive\\Informe.PDF");
    EXPECT_EQ(nube->items[0].nota, "Mismo nombre y tamaño que G:\\Drive\\otra\\informe.pdf");
    EXPECT_EQ(nube->items[0].bytes, 6 * MiB);
    EXPECT_EQ(nube->items[0].local, 0u);  // online only: removing it frees nothing here
    EXPECT_EQ(nube->accion, "abrir");
  }
}

TEST_F(Repetidos, ResultsNowKeepsWhatWasConfirmedAndMarksTheRestUnfinished) {
  const std::string x = contenido(150'000), grande = contenido(24 * MiB);
  auto a = archivo("a", x, 1), b = archivo("b", x, 2);
  e.walk.duplicate_candidates = {a, b, archivo("g1", grande), archivo("g2", grande)};
  win::pruebas::registrar_lecturas(true);
  win::pruebas::al_leer([&](const win::pruebas::Lectura& l) {
    if (l.pedidos == hallazgos::kFullReadBuffer) e.progreso->results_now = true;
  });
  correr();
  EXPECT_EQ(pares(), (std::set<std::pair<std::string, std::string>>{{a.ruta, b.ruta}}));
  EXPECT_TRUE(e.progreso->duplicates_unfinished.load());
  // The cache holds the two small files; the big ones' full reads stopped,
  // and a record without a full hash would carry nothing to a later run.
  EXPECT_EQ(hallazgos::parse_hash_cache(huellas())->size(), 2u);
}

TEST_F(Repetidos, ProgressAndTraceLines) {
  win::SetEnvironmentVariableW("QUORVANE_TRAZA", "");
  const std::string x = contenido(20 * MiB);
  e.walk.duplicate_candidates = {archivo("a", x), archivo("b", x), archivo("solo", contenido(MiB))};
  testing::internal::CaptureStderr();
  correr();
  const std::string salida = testing::internal::GetCapturedStderr();
  EXPECT_NE(salida.find("] armar: repetidos comparados (40 MB leídos) "), std::string::npos) << salida;
  EXPECT_EQ(e.progreso->fase.copy(), "repetidos");
  EXPECT_EQ(e.progreso->fase_total.load(), 40 * MiB);
  // 2 x 196,608 sample bytes and 40 MiB of full reads: shown as the total.
  EXPECT_EQ(e.progreso->fase_hechos.load(), 40 * MiB);
}

// Rotating drives are read one file at a time; others in parallel.
TEST_F(Repetidos, ARotatingDriveIsReadOneFileAtATime) {
  std::vector<LargeFileEntry> c;
  for (int g = 0; g < 6; ++g) {
    const std::string x = contenido(6 * MiB, g + 10);
    c.push_back(archivo("r" + std::to_string(g) + "a", x));
    c.push_back(archivo("r" + std::to_string(g) + "b", x));
  }
  e.walk.duplicate_candidates = c;
  escribir(t.h("t.img"), std::string(4096, '\0'));
  for (const bool rota : {true, false}) {
    SCOPED_TRACE(rota);
    const std::string mapa = t.h("u.json");
    std::ofstream(mapa) << nlohmann::json{{"C", {{"carpeta", fs::path(t.h()).root_path().string()}}},
                                          {"T", {{"carpeta", t.h()}, {"volumen", t.h("t.img")}, {"rotacional", rota}}}}
                               .dump();
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
    win::reload_drive_map();
    e.huellas.clear();
    win::pruebas::registrar_lecturas(true);
    // Elsewhere each reader, after a read, waits until reads of two files
    // have ended: readers that run side by side then always overlap, however
    // the machine's load schedules them; one alone waits out the bound.
    std::mutex m;
    std::condition_variable cv;
    std::set<std::string> leidos;
    bool sin_espera = false;
    if (!rota)
      win::pruebas::al_leer([&](const win::pruebas::Lectura& l) {
        if (l.pedidos != hallazgos::kFullReadBuffer) return;
        std::unique_lock<std::mutex> g(m);
        leidos.insert(l.ruta_host);
        cv.notify_all();
        if (!sin_espera && !cv.wait_for(g, std::chrono::seconds(60), [&] { return leidos.size() >= 2; }))
          sin_espera = true;  // one reader alone: the check below fails, once
      });
    correr();
    win::pruebas::al_leer({});
    EXPECT_EQ(pares().size(), 6u);
    auto v = lecturas_completas();
    ASSERT_EQ(v.size(), 12u * 13);  // 6 MiB in 512 KiB reads, and the end
    // Each file's reads from the first's start to the last's end.
    std::map<std::string, std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>>
        tramos;
    for (const auto& l : v) {
      auto [it, nuevo] = tramos.try_emplace(l.ruta_host, l.inicio, l.fin);
      if (!nuevo) it->second = {std::min(it->second.first, l.inicio), std::max(it->second.second, l.fin)};
    }
    bool solapan = false;
    for (auto a = tramos.begin(); a != tramos.end(); ++a)
      for (auto b = std::next(a); b != tramos.end(); ++b)
        solapan = solapan || (a->second.first < b->second.second && b->second.first < a->second.second);
    EXPECT_EQ(solapan, !rota);
  }
}

}  // namespace

namespace {

// jdupes's groups, as sets of inodes (hard links are one file on both sides).
std::set<std::set<std::uint64_t>> grupos_de_jdupes(const std::string& carpeta) {
  std::set<std::set<std::uint64_t>> r;
  FILE* p = ::popen(("jdupes -r -q -X size+=:1M '" + carpeta + "' 2>/dev/null").c_str(), "r");
  if (!p) return r;
  std::string salida;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
  ::pclose(p);
  std::istringstream in(salida);
  std::set<std::uint64_t> grupo;
  for (std::string l; std::getline(in, l);) {
    if (l.empty()) {
      if (!grupo.empty()) r.insert(grupo);
      grupo.clear();
      continue;
    }
    if (const auto st = prueba::estado(l)) grupo.insert(st->id);
  }
  if (!grupo.empty()) r.insert(grupo);
  return r;
}

}  // namespace

TEST_F(Repetidos, GroupsAgreeWithJdupesOnAGeneratedTree) {
  if (std::system("jdupes -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "jdupes is not installed";
  fs::create_directories(t.h("arbol"));
  std::uint64_t semilla = 100;
  const std::uint64_t tams[] = {MiB, MiB + 1, 196'608 * 8, 2 * MiB + 3, 3 * MiB};
  int n = 0;
  auto nombre = [&] {
    const int k = n++;
    return "arbol/" + std::to_string(k % 3) + "/" + std::to_string(k) + ".bin";
  };
  for (const auto tam : tams) {
    // Three copies and a hard link of one of them.
    const std::string x = contenido(tam, ++semilla);
    const std::string uno = nombre();
    escribir(t.h(uno), x);
    escribir(t.h(nombre()), x);
    escribir(t.h(nombre()), x);
    fs::create_directories(t.h("arbol/enlaces"));
    fs::create_hard_link(t.h(uno), t.h("arbol/enlaces/" + std::to_string(n++)));
    // Equal samples, another middle; the same head, another last byte.
    std::string y = x, z = x;
    y[tam / 4] ^= 0x55;
    escribir(t.h(nombre()), y);
    z[tam - 1] ^= 0x55;
    escribir(t.h(nombre()), z);
    // Same size, other content, alone.
    escribir(t.h(nombre()), contenido(tam, ++semilla));
    // A file and its only hard link: no pair.
    const std::string solo = nombre();
    escribir(t.h(solo), contenido(tam, ++semilla));
    fs::create_hard_link(t.h(solo), t.h("arbol/enlaces/" + std::to_string(n++)));
  }
  escribir(t.h("arbol/chico1"), contenido(MiB - 1, 7));  // below the minimum on both sides
  escribir(t.h("arbol/chico2"), contenido(MiB - 1, 7));

  std::map<std::string, std::uint64_t> inodo;
  std::uint64_t mod = 1;
  for (const auto& f : fs::recursive_directory_iterator(t.h("arbol"))) {
    if (!f.is_regular_file() || f.file_size() < MiB) continue;
    std::string resto = f.path().string().substr(t.h().size() + 1);
    std::replace(resto.begin(), resto.end(), '/', '\\');
    const auto st = prueba::estado(f.path().string()).value_or(prueba::Estado{});
    // A name of a file with another name is offered nowhere (sending it away
    // frees nothing): the newest, it is the kept copy and its group shows whole.
    const std::uint64_t cuando = st.enlaces > 1 ? 1'000'000 + mod++ : mod++;
    e.walk.duplicate_candidates.push_back({t.w(resto), std::nullopt, f.file_size(), f.file_size(), cuando});
    inodo[t.w(resto)] = st.id;
  }
  e.huellas.clear();
  correr();
  std::map<std::string, std::set<std::uint64_t>> por_original;
  for (const auto& [copia, original] : pares()) {
    por_original[original].insert(inodo.at(original));
    por_original[original].insert(inodo.at(copia));
  }
  std::set<std::set<std::uint64_t>> nuestros;
  for (const auto& [o, g] : por_original) nuestros.insert(g);
  const auto suyos = grupos_de_jdupes(t.h("arbol"));
  EXPECT_EQ(suyos.size(), std::size(tams));
  EXPECT_EQ(nuestros, suyos);
}

// A file changed after its samples were read, before its full read (same
// size, a byte outside the samples): the groups are those of the tree as it
// is at the end, by jdupes.
TEST_F(Repetidos, AFileChangedBetweenItsSamplesAndItsFullReadIsGroupedByWhatIsRead) {
  if (std::system("jdupes -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "jdupes is not installed";
  const std::string x = contenido(3 * MiB, 9);
  auto a = archivo("arbol/a", x, 1), b = archivo("arbol/b", x, 2), c = archivo("arbol/c", x, 3);
  e.walk.duplicate_candidates = {a, b, c};
  win::pruebas::registrar_lecturas(true);
  bool cambiado = false;
  win::pruebas::al_leer([&](const win::pruebas::Lectura& l) {
    if (l.pedidos != hallazgos::kSampleBlock || std::exchange(cambiado, true)) return;
    std::fstream f(t.h("arbol/b"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(MiB + 12'345);
    f.put(static_cast<char>(x[MiB + 12'345] ^ 1));
  });
  correr();
  win::pruebas::al_leer({});
  ASSERT_TRUE(cambiado);
  EXPECT_EQ(pares(), (std::set<std::pair<std::string, std::string>>{{a.ruta, c.ruta}}));
  std::map<std::uint64_t, std::string> por_inodo;
  for (const auto& f : {a, b, c}) {
    por_inodo[prueba::estado(t.h("arbol/" + f.ruta.substr(f.ruta.rfind('\\') + 1))).value_or(prueba::Estado{}).id] =
        f.ruta;
  }
  std::set<std::set<std::string>> suyos;
  for (const auto& g : grupos_de_jdupes(t.h("arbol"))) {
    std::set<std::string> rutas;
    for (const auto i : g) rutas.insert(por_inodo.at(i));
    suyos.insert(rutas);
  }
  EXPECT_EQ(suyos, (std::set<std::set<std::string>>{{a.ruta, c.ruta}}));
}
