#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "escaneo/nube.h"
#include "idioma/idioma.h"
#include "limpieza/capacidad.h"
#include "limpieza/ejecutor.h"
#include "limpieza/papelera.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/papelera.h"
#include "win/pruebas.h"
#include "win/registro.h"
#include "win/unidad_de_prueba.h"
#include "comun/archivos_host.h"
#include "comun/orden.h"

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kClaveT =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\{51755a7e-0000-0000-0000-000000000014}";

std::string sin_papelera() {
  return idioma::pick_language_text(
      "En este disco no hay papelera de reciclaje (USB o red): Quorvane no lo manda para no borrarlo sin poder "
      "deshacer.",
      "This drive has no Recycle Bin (USB or network): Quorvane doesn't send it there, so it isn't deleted with no "
      "way to undo.");
}
std::string apagada() {
  return idioma::pick_language_text(
      "En este disco la papelera de reciclaje está apagada (Windows borra directo): Quorvane no lo manda para no "
      "borrarlo sin poder deshacer.",
      "The Recycle Bin is turned off on this drive (Windows deletes right away): Quorvane doesn't send it there, so "
      "it isn't deleted with no way to undo.");
}
std::string muy_grande() {
  return idioma::pick_language_text(
      "Es más grande que lo que entra en la papelera de reciclaje de este disco: Windows lo borraría para siempre. "
      "Quorvane no lo manda.",
      "It's bigger than what fits in this drive's Recycle Bin: Windows would delete it for good. Quorvane doesn't "
      "send it.");
}
std::string en_la_nube() {
  return idioma::pick_language_text(
      "Esta carpeta tiene archivos que están sólo en la nube: irían a la papelera de OneDrive en internet y "
      "Quorvane no podría deshacerlo. No se tocó.",
      "This folder has files that are only in the cloud: they would go to OneDrive's online recycle bin and "
      "Quorvane couldn't undo it. It wasn't touched.");
}

struct Informes {
  std::mutex m;
  std::vector<limpieza::ActionProgress> lista;
  std::function<void(const limpieza::ActionProgress&)> al_informar;
  limpieza::ProgressSink sink() {
    return [this](limpieza::ActionProgress p) {
      if (al_informar) al_informar(p);
      std::lock_guard lock(m);
      lista.push_back(std::move(p));
    };
  }
};

class Papelera : public ::testing::Test {
 protected:
  void SetUp() override {
    t.hogar_privado();
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
    limpieza::forget_recycle_bin_capacities();
    win::pruebas::limpiar_fallos();
    fs::create_directories(t.h("docs"));
  }
  void TearDown() override {
    win::pruebas::limpiar_fallos();
    win::set_free_space_for_test(nullptr);
    limpieza::forget_recycle_bin_capacities();
  }
  // A file of `tam` bytes (sparse) and its item.
  corrida::Item archivo(const std::string& nombre, std::uint64_t tam = 5) {
    const std::string h = t.h("docs/" + nombre);
    std::ofstream(h, std::ios::binary) << std::string(std::min<std::uint64_t>(tam, 5), 'x');
    if (tam > 5) fs::resize_file(h, tam);
    corrida::Item i;
    i.ruta = t.w("docs\\" + nombre);
    i.bytes = i.local = tam;
    return i;
  }
  corrida::Item carpeta(const std::string& nombre, std::uint64_t bytes) {
    fs::create_directories(t.h("docs/" + nombre));
    corrida::Item i;
    i.ruta = t.w("docs\\" + nombre);
    i.bytes = i.local = bytes;
    return i;
  }
  static corrida::Hallazgo hallazgo(std::vector<corrida::Item> items, std::string regla = "temporales") {
    corrida::Hallazgo h;
    h.regla = std::move(regla);
    h.titulo = "Prueba";
    h.accion = "papelera";
    h.items = std::move(items);
    return h;
  }
  limpieza::ActionOutcome correr(const corrida::Hallazgo& h, bool definitivo = false, Informes* inf = nullptr) {
    std::vector<std::uint64_t> todos;
    for (std::uint64_t i = 0; i < h.items.size(); ++i) todos.push_back(i);
    Informes propios;
    Informes& i = inf ? *inf : propios;
    return limpieza::run_cleanup_actions(h, todos, 7, std::nullopt, definitivo, parar, i.sink());
  }
  void valor(std::string_view nombre, std::uint32_t n) {
    auto k = win::RegCreateKeyExW(win::kHkeyCurrentUser, kClaveT, win::kKeyAllAccess);
    ASSERT_TRUE(k);
    ASSERT_EQ(win::RegSetValueExW(*k, nombre, win::kRegDword, win::reg_dword_bytes(n)), win::kErrorSuccess);
    limpieza::forget_recycle_bin_capacities();
  }
  std::string casa() const { return t.h("home/.local/share/Trash"); }
  std::size_t en_papelera() const {
    if (!fs::exists(casa() + "/info")) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(casa() + "/info"), fs::directory_iterator()));
  }
  std::string trash_list() const {
    const std::string orden =
        "env HOME='" + t.h("home") + "' XDG_DATA_HOME='" + t.h("home/.local/share") + "' trash-list 2>&1";
    return externo::salida_entera(orden);
  }
  std::atomic<bool> parar{false};
  prueba::UnidadDePrueba t;
};

TEST_F(Papelera, SentItemsShowInTrashListWithTheirPaths) {
  std::vector<corrida::Item> items = {archivo("a b.txt"), archivo("100%.txt"),
                                      archivo("\xC3\xB1"
                                              "and\xC3\xBA.txt"),
                                      carpeta("carpeta", 5)};
  std::ofstream(t.h("docs/carpeta/x")) << "12345";
  Informes inf;
  const auto r = correr(hallazgo(items), false, &inf);
  EXPECT_EQ(r.hechos, 4u);
  EXPECT_EQ(r.bytes, 20u);
  EXPECT_TRUE(r.fallidos.empty());
  ASSERT_TRUE(r.accion);
  EXPECT_EQ(r.accion->tipo, "papelera");
  EXPECT_TRUE(r.accion->se_puede_deshacer);
  std::set<std::string> hechos;
  for (const auto& i : r.accion->items) {
    hechos.insert(i.ruta);
    EXPECT_EQ(i.canonica, i.ruta);  // no link on the way
  }
  EXPECT_EQ(hechos.size(), 4u);
  const auto listado = trash_list();
  for (const char* n : {"a b.txt", "100%.txt",
                        "\xC3\xB1"
                        "and\xC3\xBA.txt",
                        "carpeta"}) {
    EXPECT_NE(listado.find(" " + t.h(std::string("docs/") + n) + "\n"), std::string::npos) << n << "\n" << listado;
    EXPECT_FALSE(fs::exists(t.h(std::string("docs/") + n)));
  }
  ASSERT_FALSE(inf.lista.empty());
  EXPECT_EQ(inf.lista.back(), (limpieza::ActionProgress{4, 4, 20, 20, "", 0, ""}));
}

TEST_F(Papelera, RefusalsOfTheBinChecks) {
  // 1 TB volume: the default capacity is 50,000,000,000 bytes.
  win::set_free_space_for_test([](const std::string&) {
    return std::optional<win::EspacioDisco>(win::EspacioDisco{1, 1'000'000'000'000, 1});
  });
  struct Caso {
    std::string nombre;
    std::function<void()> preparar;
    std::uint64_t tam;
    std::string razon;  // empty: sent
  };
  const std::vector<Caso> casos = {
      {"apagada", [&] { valor("NukeOnDelete", 1); }, 5, apagada()},
      {"maximo 0", [&] { valor("MaxCapacity", 0); }, 5, apagada()},
      {"maximo 1 MiB", [&] { valor("MaxCapacity", 1); }, 1'048'577, muy_grande()},
      {"sin maximo, demasiado", [] {}, 50'000'000'001, muy_grande()},
      {"sin maximo, justo", [] {}, 50'000'000'000, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    win::RegDeleteTreeW(win::kHkeyCurrentUser, kClaveT);
    limpieza::forget_recycle_bin_capacities();
    c.preparar();
    auto a = archivo("uno", c.tam), b = archivo("dos", c.tam);
    const auto r = correr(hallazgo({a, b}));
    if (c.razon.empty()) {
      EXPECT_EQ(r.hechos, 1u);  // the second no longer fits beside the first
      EXPECT_EQ(r.fallidos, std::vector<std::string>{b.ruta});
      fs::remove_all(casa());
    } else {
      EXPECT_EQ(r.hechos, 0u);
      EXPECT_EQ(r.fallidos, std::vector<std::string>{c.razon});  // one reason for all
      EXPECT_FALSE(r.accion);
      EXPECT_TRUE(fs::exists(t.h("docs/uno")));
      EXPECT_EQ(en_papelera(), 0u);
    }
    fs::remove(t.h("docs/uno"));
    fs::remove(t.h("docs/dos"));
  }
}

TEST_F(Papelera, DriveWithoutABinRefusesUnlessConfirmed) {
  const std::string mapa = t.h("mapa.json");
  std::ofstream(mapa) << "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"" << t.h()
                      << "\", \"tipo\": \"extraible\"}}";
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
  win::reload_drive_map();
  auto a = archivo("a");
  auto r = correr(hallazgo({a}));
  EXPECT_EQ(r.fallidos, std::vector<std::string>{sin_papelera()});
  EXPECT_TRUE(fs::exists(t.h("docs/a")));

  r = correr(hallazgo({a}), true);
  EXPECT_EQ(r.hechos, 1u);
  ASSERT_TRUE(r.accion);
  EXPECT_EQ(r.accion->tipo, "borrar");
  EXPECT_FALSE(r.accion->se_puede_deshacer);
  EXPECT_FALSE(r.accion->items[0].canonica);
  EXPECT_FALSE(fs::exists(t.h("docs/a")));
  EXPECT_EQ(en_papelera(), 0u);
}

// The protected file is real and small enough for the bin: only the
// protected-path rule keeps it out.
TEST_F(Papelera, DifferentReasonsGiveThePaths) {
  valor("MaxCapacity", 1);
  auto grande = archivo("grande", 2'000'000);
  fs::create_directories(t.h("Windows/System32"));
  std::ofstream(t.h("Windows/System32/x.dll")) << "dll";
  corrida::Item protegido;
  protegido.ruta = t.w("Windows\\System32\\x.dll");
  protegido.bytes = protegido.local = 3;
  const auto r = correr(hallazgo({grande, protegido}));
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{grande.ruta, protegido.ruta}));
  EXPECT_FALSE(r.accion);
  EXPECT_TRUE(fs::exists(t.h("Windows/System32/x.dll")));
  EXPECT_TRUE(fs::exists(t.h("docs/grande")));
}

TEST_F(Papelera, AFolderThatGrewIsRefusedEvenForGood) {
  auto c = carpeta("crece", 3);
  std::ofstream(t.h("docs/crece/a")) << "abc";
  std::ofstream(t.h("docs/crece/b")) << "nuevo";
  for (bool definitivo : {false, true}) {
    const auto r = correr(hallazgo({c}), definitivo);
    EXPECT_EQ(r.fallidos, std::vector<std::string>{c.ruta});
    EXPECT_TRUE(fs::exists(t.h("docs/crece/b")));
  }
}

TEST_F(Papelera, CloudOnlyFilesKeepAFolderOut) {
  auto c = carpeta("nube", 5);
  std::ofstream(t.h("docs/nube/x")) << "12345";
  ASSERT_EQ(win::SetFileAttributesW(c.ruta, win::kFileAttributeDirectory | win::kFileAttributePinned), 0u);
  ASSERT_EQ(win::SetFileAttributesW(c.ruta + "\\x", win::kFileAttributeRecallOnDataAccess), 0u);
  auto parcial = carpeta("parcial", 10);
  parcial.local = 4;  // part of it was never on this disk
  std::ofstream(t.h("docs/parcial/y")) << "1234";
  const auto r = correr(hallazgo({c, parcial}));
  EXPECT_EQ(r.fallidos, std::vector<std::string>{en_la_nube()});
  EXPECT_TRUE(fs::exists(t.h("docs/nube/x")));
}

TEST_F(Papelera, APlaceholderInsideAOneDriveRootKeepsTheFolderOut) {
  // The root spelled in upper case (Ñ beyond ASCII), the item as on the disk:
  // an action never matches the item's own names by case.
  fs::create_directories(t.h("docs/\xC3\xB1ube"));
  win::SetEnvironmentVariableW("OneDrive", t.w("docs\\\xC3\x91UBE"));
  escaneo::forget_cloud_roots();
  fs::create_directories(t.h("docs/\xC3\xB1ube/fotos"));
  std::ofstream(t.h("docs/\xC3\xB1ube/fotos/p.jpg")) << "12345";
  ASSERT_EQ(win::SetFileAttributesW(t.w("docs\\\xC3\xB1ube\\fotos\\p.jpg"), win::kFileAttributeRecallOnDataAccess), 0u);
  corrida::Item c;
  c.ruta = t.w("docs\\\xC3\xB1ube\\fotos");
  c.bytes = c.local = 5;
  const auto r = correr(hallazgo({c}));
  escaneo::forget_cloud_roots();
  EXPECT_EQ(r.fallidos, std::vector<std::string>{en_la_nube()});
  EXPECT_TRUE(fs::exists(t.h("docs/\xC3\xB1ube/fotos/p.jpg")));
}

TEST_F(Papelera, AFailedListCountsOnlyWhatTheBinHolds) {
  // 25 items go two by two; the second one vanishes (deleted by someone
  // else) just before its list is sent, and the bin holds an older deletion
  // of the same path.
  std::vector<corrida::Item> items;
  for (int i = 0; i < 25; ++i) items.push_back(archivo("f" + std::to_string(100 + i)));
  fs::create_directories(casa() + "/info");
  fs::create_directories(casa() + "/files");
  std::ofstream(casa() + "/files/f101") << "viejo";
  std::ofstream(casa() + "/info/f101.trashinfo")
      << "[Trash Info]\nPath=" << t.h("docs/f101") << "\nDeletionDate=2020-01-01T00:00:00\n";
  Informes inf;
  int vistos = 0;
  inf.al_informar = [&](const limpieza::ActionProgress& p) {
    if (p.actual == items[0].ruta && ++vistos == 2) fs::remove(t.h("docs/f101"));  // the batch's start
  };
  const auto r = correr(hallazgo(items), false, &inf);
  EXPECT_EQ(r.hechos, 24u);
  EXPECT_EQ(r.fallidos, std::vector<std::string>{items[1].ruta});
  const auto listado = trash_list();
  for (int i = 0; i < 25; ++i)
    if (i != 1) {
      EXPECT_NE(listado.find(" " + t.h("docs/f" + std::to_string(100 + i)) + "\n"), std::string::npos) << i;
    }
}

TEST_F(Papelera, AFailedRenameAnywhereLosesNothing) {
  std::uint64_t renombres = 0;
  for (std::uint64_t n = 1; n == 1 || n <= renombres + 1; ++n) {
    SCOPED_TRACE(n);
    fs::remove_all(casa());
    std::vector<corrida::Item> items;
    for (int i = 0; i < 30; ++i) items.push_back(archivo("g" + std::to_string(100 + i)));
    win::pruebas::limpiar_fallos();
    if (n > 1) win::pruebas::fallar_en(win::pruebas::Operacion::renombrar, n - 1, win::kErrorAccessDenied);
    const auto r = correr(hallazgo(items));
    if (n == 1) renombres = win::pruebas::llamadas(win::pruebas::Operacion::renombrar);
    std::set<std::string> hechos;
    if (r.accion)
      for (const auto& i : r.accion->items) hechos.insert(i.ruta);
    const std::set<std::string> fallidos(r.fallidos.begin(), r.fallidos.end());
    std::set<std::string> en_bin;
    for (const auto& e : win::list_trash_entries()) en_bin.insert(e.original);
    for (const auto& i : items) {
      const bool en_sitio = fs::exists(t.h("docs/" + i.ruta.substr(i.ruta.rfind('\\') + 1)));
      EXPECT_NE(en_sitio, en_bin.count(i.ruta) == 1) << i.ruta;  // one place, never both, never none
      EXPECT_EQ(hechos.count(i.ruta) == 1, !en_sitio) << i.ruta;
      EXPECT_EQ(fallidos.count(i.ruta) == 1, en_sitio) << i.ruta;
    }
    for (const auto& i : items) fs::remove(t.h("docs/" + i.ruta.substr(i.ruta.rfind('\\') + 1)));
  }
  EXPECT_GE(renombres, 30u);
}

TEST_F(Papelera, DeletionForGoodTakesReadOnlyFilesAndLeavesLinkTargets) {
  fs::create_directories(t.h("fuera"));
  std::ofstream(t.h("fuera/queda")) << "queda";
  auto c = carpeta("arbol", 0);
  fs::create_directories(t.h("docs/arbol/sub"));
  std::ofstream(t.h("docs/arbol/sub/ro")) << "1234";
  std::ofstream(t.h("docs/arbol/ro2")) << "12";
  ASSERT_EQ(win::SetFileAttributesW(c.ruta + "\\sub\\ro", win::kFileAttributeReadonly), 0u);
  ASSERT_EQ(win::SetFileAttributesW(c.ruta + "\\ro2", win::kFileAttributeReadonly), 0u);
  ASSERT_EQ(win::CreateSymbolicLinkW(c.ruta + "\\enlace", t.w("fuera")), 0u);
  c.bytes = c.local = 6;
  auto solo = archivo("solo_lectura");
  ASSERT_EQ(win::SetFileAttributesW(solo.ruta, win::kFileAttributeReadonly), 0u);
  const auto r = correr(hallazgo({c, solo}), true);
  EXPECT_EQ(r.hechos, 2u);
  EXPECT_EQ(r.bytes, 11u);
  EXPECT_TRUE(r.fallidos.empty());
  EXPECT_FALSE(fs::exists(t.h("docs/arbol")));
  EXPECT_FALSE(fs::exists(t.h("docs/solo_lectura")));
  EXPECT_EQ(t.leer("fuera/queda"), "queda");

  // A volume mounted inside is never walked into: the item fails, its files stay.
  fs::create_directories(t.h("docs/con_volumen/montado"));
  if (prueba::montar_volumen(t.h("docs/con_volumen/montado"))) {
    std::ofstream(t.h("docs/con_volumen/montado/dentro")) << "dentro";
    auto v = carpeta("con_volumen", 0);
    const auto rv = correr(hallazgo({v}), true);
    EXPECT_EQ(rv.fallidos, std::vector<std::string>{v.ruta});
    EXPECT_EQ(t.leer("docs/con_volumen/montado/dentro"), "dentro");
    prueba::desmontar(t.h("docs/con_volumen/montado"));
  }

  // Stopped before it starts: nothing goes.
  auto otra = carpeta("otra", 0);
  std::atomic<std::uint64_t> borrados{0};
  std::atomic<bool> alto{true};
  EXPECT_EQ(limpieza::delete_for_good(otra.ruta, borrados, alto), win::kErrorOperationAborted);
  EXPECT_TRUE(fs::exists(t.h("docs/otra")));
}

TEST_F(Papelera, EmptyFoldersAreRemovedUnlessFilledSince) {
  auto a = carpeta("va1", 0), b = carpeta("va2", 0), c = carpeta("llena", 0);
  std::ofstream(t.h("docs/llena/nuevo")) << "x";
  const auto r = correr(hallazgo({a, b, c}, "vacias"));
  EXPECT_EQ(r.fallidos, std::vector<std::string>{c.ruta});
  ASSERT_TRUE(r.accion);
  EXPECT_EQ(r.accion->tipo, "vacias");
  EXPECT_TRUE(r.accion->se_puede_deshacer);
  ASSERT_EQ(r.accion->items.size(), 2u);
  for (const auto& i : r.accion->items) EXPECT_EQ(i.bytes, 0u);
  EXPECT_FALSE(fs::exists(t.h("docs/va1")));
  EXPECT_FALSE(fs::exists(t.h("docs/va2")));
  EXPECT_TRUE(fs::exists(t.h("docs/llena/nuevo")));
  EXPECT_EQ(en_papelera(), 0u);
}

}  // namespace
