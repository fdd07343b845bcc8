// Online-only marking, moves, compression and emptying the bin, judged by
// what is on disk afterwards (getfattr, du, the trash folders).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "limpieza/ejecutor.h"
#include "plataforma/programas.h"
#include "maquina.h"
#include "plataforma/raices_nube.h"
#include "win/archivos.h"
#include "win/papelera.h"
#include "win/unidad_de_prueba.h"
#include "comun/orden.h"

namespace {

namespace fs = std::filesystem;

// Errors are discarded, so a missing attribute and a missing file both come back as an empty
// string. Comparing with "" therefore checks that the attribute is not set, and says nothing about
// whether the file exists.
std::string xattr(const std::string& host, const std::string& nombre) {
  return externo::salida("getfattr --only-values --absolute-names -n " + nombre + " '" + host + "' 2>/dev/null");
}

// Measures allocated space, not length: with 4096-byte blocks a plain 10000-byte file takes 12288.
// The cut keeps the number before du's tab. If du prints nothing, stoull throws and the test fails
// instead of comparing with 0.
std::uint64_t du_bytes(const std::string& host) {
  return std::stoull(externo::salida("du -B1 '" + host + "' | cut -f1"));
}

// The action text picks which kind of work the run does. Rule and title are fixed because no test
// here checks them.
corrida::Hallazgo hallazgo(std::string accion, std::vector<corrida::Item> items) {
  corrida::Hallazgo h;
  h.regla = "prueba";
  h.titulo = "Prueba";
  h.accion = std::move(accion);
  h.items = std::move(items);
  return h;
}

// Content size and space held on disk are given apart. Some tests pass different numbers, such as
// 4 and 4096, to see which of the two the outcome reports.
corrida::Item item(const std::string& ruta, std::uint64_t bytes, std::uint64_t local) {
  corrida::Item i;
  i.ruta = ruta;
  i.bytes = bytes;
  i.local = local;
  return i;
}

// Chooses the position of each item, with no progress sink and a stop flag that stays false.
// Without items the selection is empty too, which the bin test uses to mean that no drive was
// named.
limpieza::ActionOutcome correr(const corrida::Hallazgo& h, std::optional<std::string> destino = std::nullopt) {
  std::vector<std::uint64_t> todos;
  for (std::uint64_t i = 0; i < h.items.size(); ++i) todos.push_back(i);
  std::atomic<bool> parar{false};
  return limpieza::run_cleanup_actions(h, todos, 1, destino, false, parar, {});
}

TEST(Nube, UnpinsOnlyFilesInsideACloudRoot) {
  prueba::UnidadDePrueba t;
  fs::create_directories(t.h("OneDrive/Fotos"));
  fs::create_directories(t.h("Otros"));
  t.escribir("OneDrive/Fotos/a.jpg", "aaaa");
  t.escribir("Otros/b.jpg", "bbbb");
  // The cloud root comes from this variable. The prefixes are forgotten after it is set, and again
  // after it is cleared at the end, so that no root worked out from the former value is used.
  win::SetEnvironmentVariableW("OneDrive", t.w("OneDrive"));
  plataforma::forget_cloud_root_prefixes();
  // Pinned before: the run must clear it and set unpinned, other bits kept.
  ASSERT_EQ(
      win::SetFileAttributesW(t.w("OneDrive\\Fotos\\a.jpg"), win::kFileAttributePinned | win::kFileAttributeHidden),
      win::kErrorSuccess);
  // One file under the root, one that exists outside it and one under the root that is not on
  // disk: just the first may succeed.
  auto h = hallazgo("nube", {item(t.w("OneDrive\\Fotos\\a.jpg"), 4, 4096), item(t.w("Otros\\b.jpg"), 4, 4096),
                             item(t.w("OneDrive\\falta.jpg"), 4, 4096)});
  for (int vez = 0; vez < 2; ++vez) {  // already online-only: done again
    auto r = correr(h);
    ASSERT_EQ(r.hechos, 1u);
    // The amount is the 4096 bytes given as held on disk, not the 4 bytes of content, and the
    // second pass over the same file reports it again.
    EXPECT_EQ(r.accion->items[0], (lib::ItemAccion{t.w("OneDrive\\Fotos\\a.jpg"), 4096, std::nullopt, std::nullopt}));
    EXPECT_EQ(r.fallidos, (std::vector<std::string>{t.w("Otros\\b.jpg"), t.w("OneDrive\\falta.jpg")}));
    EXPECT_TRUE(r.accion->se_puede_deshacer);
  }
  // The attribute holds the bits as decimal text. 0x80000 is pinned, 0x100000 unpinned and 0x2
  // hidden, so these checks cover one bit cleared, one set and one left alone.
  const auto bits = std::stoul(xattr(t.h("OneDrive/Fotos/a.jpg"), "user.quorvane.atributos"));
  EXPECT_EQ(bits & 0x80000, 0u);
  EXPECT_EQ(bits & 0x100000, 0x100000u);
  EXPECT_EQ(bits & 0x2, 0x2u);
  // The refused file has no stored attributes at all: it was turned down before anything was
  // written to it.
  EXPECT_EQ(xattr(t.h("Otros/b.jpg"), "user.quorvane.atributos"), "");
  win::SetEnvironmentVariableW("OneDrive", std::nullopt);
  plataforma::forget_cloud_root_prefixes();
}

// A hand-made freedesktop trash entry for a former path on a drive.
void a_la_papelera(const std::string& papelera, const std::string& nombre, const std::string& original_host,
                   const std::string& datos) {
  // The data goes under files and its record under info, with the same name plus .trashinfo. The
  // Path line is what ties an entry to a drive, since entries of several drives can share one
  // trash folder.
  fs::create_directories(papelera + "/files");
  fs::create_directories(papelera + "/info");
  std::ofstream(papelera + "/files/" + nombre, std::ios::binary) << datos;
  std::ofstream(papelera + "/info/" + nombre + ".trashinfo")
      << "[Trash Info]\nPath=" << original_host << "\nDeletionDate=2026-01-02T03:04:05\n";
}

// Counts the records, not the data files, and takes a trash without an info folder as empty.
std::size_t entradas(const std::string& papelera) {
  std::size_t n = 0;
  if (fs::exists(papelera + "/info"))
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(papelera + "/info")) ++n;
  return n;
}

TEST(Vaciar, EmptiesOnlyTheNamedDrivesThatHoldItems) {
  char plantilla[] = "/tmp/quorvane-prueba-d-XXXXXX";
  // mkdtemp replaces the X's in the array itself, so the array must be writable and is copied into
  // d only afterwards.
  ASSERT_NE(::mkdtemp(plantilla), nullptr);
  const std::string d = plantilla;
  prueba::UnidadDePrueba t('T', ",\"D\": {\"carpeta\": \"" + d + "\"}");
  t.hogar_privado();
  // The three entries share this folder: 300 and 200 bytes that came from D:, and 50 that came
  // from T:. Emptying D: must therefore go by the recorded path and not clear the whole folder.
  const std::string papelera = t.h("home/.local/share/Trash");
  a_la_papelera(papelera, "x.bin", d + "/x.bin", std::string(300, 'x'));
  a_la_papelera(papelera, "y.bin", d + "/y.bin", std::string(200, 'y'));
  a_la_papelera(papelera, "t.bin", t.h("t.bin"), std::string(50, 't'));

  // The item's path is just a label; the drives to empty come from its list. C: has no entries
  // here and is no failure, and D: is accepted with two backslashes after it.
  corrida::Item i = item("Papelera", 0, 0);
  i.unidades = {"C:", "D:\\\\"};
  auto r = correr(hallazgo("vaciar", {i}));
  ASSERT_TRUE(r.accion);
  // The outcome carries its own fixed text for the bin, not the item's path.
  EXPECT_EQ(r.accion->items[0].ruta, "Papelera de reciclaje");
  EXPECT_EQ(r.accion->items[0].bytes, 500u);  // D:'s two entries, as the fixture wrote them
  EXPECT_TRUE(r.fallidos.empty());
  EXPECT_FALSE(r.accion->se_puede_deshacer);
  // The data file must go along with its record, while T:'s file in the same folder stays.
  EXPECT_FALSE(fs::exists(papelera + "/files/x.bin"));
  EXPECT_TRUE(fs::exists(papelera + "/files/t.bin"));
  EXPECT_EQ(entradas(papelera), 1u);

  // Every named bin empty now: an entry of 0 bytes, nothing touched.
  i.unidades = {"D:"};
  r = correr(hallazgo("vaciar", {i}));
  ASSERT_TRUE(r.accion);
  EXPECT_EQ(r.accion->items[0].bytes, 0u);
  EXPECT_EQ(entradas(papelera), 1u);

  // No drive named: all of them, and an already-empty bin is no failure.
  for (int vez = 0; vez < 2; ++vez) {
    // Only T:'s entry is left by now, so the first pass reports its 50 bytes and the second
    // reports 0.
    r = correr(hallazgo("vaciar", {}));
    ASSERT_TRUE(r.accion) << vez;
    EXPECT_EQ(r.accion->items[0].bytes, vez == 0 ? 50u : 0u);
    EXPECT_TRUE(r.fallidos.empty());
    EXPECT_EQ(entradas(papelera), 0u);
  }
  // This folder lies outside the fixture's own, so it is removed by hand.
  fs::remove_all(d);
}

TEST(Vaciar, LayerAnswersEmptyAndBadRoots) {
  prueba::UnidadDePrueba t;
  t.hogar_privado();
  // At this level an empty bin is an error code, for a drive and for the empty root alike, while a
  // network root is refused as a bad argument. The cleanup run above reports an empty bin as
  // success, so the two levels differ on purpose in what these tests expect.
  EXPECT_EQ(win::SHEmptyRecycleBinW("T:\\", 7), win::kEUnexpected);
  EXPECT_EQ(win::SHEmptyRecycleBinW("", 7), win::kEUnexpected);
  EXPECT_EQ(win::SHEmptyRecycleBinW("\\\\srv\\x", 7), win::kEInvalidArg);
  a_la_papelera(t.h("home/.local/share/Trash"), "carpeta", t.h("carpeta"), "");
  // The helper can only write a plain file, so it is swapped for a folder with a file two levels
  // down. Emptying has to remove the whole tree, and takes the drive in lower case without a
  // backslash.
  fs::remove(t.h("home/.local/share/Trash/files/carpeta"));
  fs::create_directories(t.h("home/.local/share/Trash/files/carpeta/sub"));
  std::ofstream(t.h("home/.local/share/Trash/files/carpeta/sub/f")) << "f";
  EXPECT_EQ(win::SHEmptyRecycleBinW("t:", 7), win::kSOk);
  EXPECT_FALSE(fs::exists(t.h("home/.local/share/Trash/files/carpeta")));
}

class Mover : public ::testing::Test {
 protected:
  // e_ must stay declared before t: members are built in declaration order, and the text that maps
  // E: for t is made from e_.
  Mover() : e_(crear()), t('T', ",\"E\": {\"carpeta\": \"" + e_ + "\"}") {}
  ~Mover() override { fs::remove_all(e_); }
  static std::string crear() {
    char plantilla[] = "/tmp/quorvane-prueba-e-XXXXXX";
    return ::mkdtemp(plantilla) ? plantilla : "/tmp";
  }
  std::string e_;
  prueba::UnidadDePrueba t;
};

TEST_F(Mover, DestinationForms) {
  // A moved file keeps its folders under one named after the drive it left: T:\a\f0.txt becomes
  // E:\Quorvane - movido desde T\a\f0.txt.
  const std::string carpeta = e_ + "/Quorvane - movido desde T/a";
  struct Caso {
    std::string destino;
    bool movido;
  } casos[] = {{"E:", true}, {"E:\\", true}, {"e:\\\\", true}, {"E:\\Backup", false}, {"EE:", false}, {"1:", false}};
  int n = 0;
  // A drive letter and colon pass in either case, with any of the tried numbers of backslashes. A
  // folder on the drive, two letters or a digit are refused. Each round uses a new file name, f0
  // to f5, so no earlier move has taken it.
  for (const auto& c : casos) {
    fs::create_directories(t.h("a"));
    const std::string nombre = "f" + std::to_string(n++) + ".txt";
    t.escribir("a/" + nombre, "hola");
    auto r = correr(hallazgo("mover", {item(t.w("a\\" + nombre), 4, 4096)}), c.destino);
    EXPECT_EQ(r.hechos, c.movido ? 1u : 0u) << c.destino;
    EXPECT_EQ(fs::exists(carpeta + "/" + nombre), c.movido) << c.destino;
    EXPECT_EQ(fs::exists(t.h("a/" + nombre)), !c.movido) << c.destino;
    if (c.movido) {
      // The first two characters of the destination are kept as typed and the backslashes dropped,
      // so "e:" followed by two backslashes gives a path that starts with a lower-case e: and a
      // single backslash.
      EXPECT_EQ(*r.accion->items[0].destino, c.destino.substr(0, 2) + "\\Quorvane - movido desde T\\a\\" + nombre);
      EXPECT_EQ(r.accion->items[0].bytes, 4096u);
    }
  }
}

TEST_F(Mover, TakenNamesGetTheNextNumberAndNothingIsOverwritten) {
  const std::string carpeta = e_ + "/Quorvane - movido desde T/a";
  fs::create_directories(carpeta);
  std::ofstream(carpeta + "/informe.pdf") << "uno";
  std::ofstream(carpeta + "/informe (2).pdf") << "dos";
  std::ofstream(carpeta + "/.oculto") << "tres";
  fs::create_directories(t.h("a"));
  t.escribir("a/informe.pdf", "nuevo");
  t.escribir("a/.oculto", "nuevo");
  auto r = correr(hallazgo("mover", {item(t.w("a\\informe.pdf"), 5, 5), item(t.w("a\\.oculto"), 5, 5)}), "E:");
  ASSERT_EQ(r.hechos, 2u);
  // The plain name and number 2 are taken, so the file gets 3, placed before the extension. A
  // leading dot does not start an extension, so .oculto gets its number at the very end.
  EXPECT_EQ(*r.accion->items[0].destino, "E:\\Quorvane - movido desde T\\a\\informe (3).pdf");
  EXPECT_EQ(*r.accion->items[1].destino, "E:\\Quorvane - movido desde T\\a\\.oculto (2)");
  // The new content must be under the new name and the old content under the old one; a check of
  // names alone would miss an overwrite.
  std::ifstream f(carpeta + "/informe (3).pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "nuevo");
  std::ifstream g(carpeta + "/informe.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(g), {}), "uno");
}

TEST_F(Mover, RefusedItemsStayWhereTheyAre) {
  fs::create_directories(t.h("a/carpeta"));
  fs::create_directories(e_ + "/ya");
  t.escribir("a/cambiado.txt", "tamaño nuevo");
  t.escribir("a/nube.txt", "x");
  t.escribir("a/bien.txt", "x");
  std::ofstream(e_ + "/ya/en_e.txt") << "x";
  fs::create_symlink(t.h("a/bien.txt"), t.h("a/enlace.txt"));
  win::SetFileAttributesW(t.w("a\\nube.txt"), win::kFileAttributeOffline);
  // Refused in turn: a network path, a folder, a file whose 13 bytes differ from the 3 recorded,
  // an offline file, one already on E:, a missing one and a path with "..". The last two items
  // name the same file, so it can still be moved by its plain path only because the ".." form was
  // turned down.
  auto r = correr(hallazgo("mover", {item("\\\\srv\\share\\x.txt", 1, 1), item(t.w("a\\carpeta"), 0, 0),
                                     item(t.w("a\\cambiado.txt"), 3, 3), item(t.w("a\\nube.txt"), 1, 1),
                                     item("E:\\ya\\en_e.txt", 1, 1), item(t.w("a\\falta.txt"), 1, 1),
                                     item(t.w("a\\..\\a\\bien.txt"), 1, 1), item(t.w("a\\bien.txt"), 1, 1)}),
                  "E:");
  ASSERT_EQ(r.hechos, 1u);
  EXPECT_EQ(r.accion->items[0].ruta, t.w("a\\bien.txt"));
  EXPECT_EQ(r.fallidos.size(), 7u);
  EXPECT_TRUE(fs::exists(t.h("a/cambiado.txt")));
  EXPECT_TRUE(fs::exists(t.h("a/nube.txt")));
  EXPECT_TRUE(fs::exists(e_ + "/ya/en_e.txt"));
  // The file already on E: must not even leave an empty destination folder behind.
  EXPECT_FALSE(fs::exists(e_ + "/Quorvane - movido desde E"));
}

TEST(Comprimir, SavingIsWhatTheDiskSizeShrankBy) {
  prueba::UnidadDePrueba t;
  prueba::Maquina m(t);
  t.escribir("texto.txt", std::string(1 << 20, 'a'));
  std::string ruido(1 << 18, '\0');
  // A fixed seed gives the same noise on each run. Random bytes do not compress, whereas the
  // megabyte of one repeated letter does.
  std::mt19937 g(7);
  for (auto& c : ruido) c = static_cast<char>(g());
  t.escribir("ruido.bin", ruido);
  const std::uint64_t antes = du_bytes(t.h("texto.txt"));
  auto h = hallazgo("comprimir", {item(t.w("texto.txt"), 1 << 20, 1 << 20), item(t.w("ruido.bin"), 1 << 18, 1 << 18),
                                  item(t.w("falta.txt"), 1, 1)});
  auto r = correr(h);
  ASSERT_EQ(r.hechos, 1u);
  // The compressed size is kept as decimal text in this attribute. The saving is the allocated
  // size before minus this number, not the size recorded in the item.
  const std::uint64_t despues = std::stoull(xattr(t.h("texto.txt"), "user.quorvane.comprimido"));
  EXPECT_LT(despues, antes);
  EXPECT_EQ(r.accion->items[0].bytes, antes - despues);
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{t.w("ruido.bin"), t.w("falta.txt")}));
  EXPECT_EQ(xattr(t.h("ruido.bin"), "user.quorvane.comprimido"), "");  // would not shrink: left as it was
  const auto argumentos = m.llamadas().at(0).second;
  // Started in the file's held folder, given the file's own name.
  EXPECT_EQ(argumentos, (std::vector<std::string>{"/c", "/exe:lzx", "/q", "texto.txt"}));

  // Already compressed: nothing more to save.
  r = correr(hallazgo("comprimir", {item(t.w("texto.txt"), 1 << 20, 1 << 20)}));
  // A file that gets no smaller counts as failed, so a second run cannot claim the same saving
  // twice.
  EXPECT_EQ(r.hechos, 0u);
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{t.w("texto.txt")}));
  // What undo runs stores it whole again.
  EXPECT_TRUE(plataforma::run_hidden_and_wait_without_limit("compact.exe", {"/u", "/exe", "/q", t.w("texto.txt")}));
  EXPECT_EQ(xattr(t.h("texto.txt"), "user.quorvane.comprimido"), "");
  win::DWORD alto_despues = 0;
  EXPECT_EQ(win::GetCompressedFileSizeW(t.w("texto.txt"), &alto_despues), du_bytes(t.h("texto.txt")));
}

// The file's folder swapped for a link to another folder after the check
// (by the tool's own start, just before it works): the checked file is the
// one compressed, never the other folder's file of the same name.
TEST(Comprimir, AFolderSwappedForALinkAfterTheCheckRedirectsNothing) {
  prueba::UnidadDePrueba t;
  prueba::Maquina m(t);
  fs::create_directories(t.h("carpeta"));
  fs::create_directories(t.h("fuera"));
  t.escribir("carpeta/texto.txt", std::string(1 << 20, 'a'));
  t.escribir("fuera/texto.txt", std::string(1 << 20, 'a'));
  const std::string herramienta = t.h("Windows/System32/compact.exe");
  // Removed first, because writing to a link would change the file it points to. The script then
  // swaps the folder and hands over to the real test tool under the same program name; if the swap
  // fails it exits with 9 and compresses nothing.
  fs::remove(herramienta);
  std::ofstream(herramienta) << "#!/bin/bash\nmv '" << t.h("carpeta") << "' '" << t.h("carpeta.real") << "' && ln -s '"
                             << t.h("fuera") << "' '" << t.h("carpeta") << "' || exit 9\nexec -a \"$0\" '"
                             << QUORVANE_BIN_DIR << "/quorvane-herramienta' \"$@\"\n";
  // A file made by ofstream has no execute permission. The stream was a temporary, so the script
  // is closed and complete by now.
  ASSERT_EQ(::chmod(herramienta.c_str(), 0755), 0);
  auto r = correr(hallazgo("comprimir", {item(t.w("carpeta\\texto.txt"), 1 << 20, 1 << 20)}));
  EXPECT_EQ(r.hechos, 1u);
  EXPECT_EQ(xattr(t.h("fuera/texto.txt"), "user.quorvane.comprimido"), "");
  // The checked file is found under the folder's new name, and it is the one that carries the
  // mark.
  EXPECT_NE(xattr(t.h("carpeta.real/texto.txt"), "user.quorvane.comprimido"), "");
}

TEST(Comprimir, ToolThatFailsOrLiesSavesNothing) {
  prueba::UnidadDePrueba t;
  prueba::Maquina m(t);
  t.escribir("texto.txt", std::string(1 << 16, 'a'));
  const auto h = hallazgo("comprimir", {item(t.w("texto.txt"), 1 << 16, 1 << 16)});
  // Both answers are recorded, so the tool leaves the file as it is: code 0 claims a success that
  // did not happen, code 1 admits the failure. Neither may count, since the result is judged by
  // the size on disk.
  for (const char* codigo : {"0", "1"}) {
    m.respuestas(std::string(R"([{"herramienta": "compact.exe", "codigo": )") + codigo + "}]");
    auto r = correr(h);
    EXPECT_EQ(r.hechos, 0u) << codigo;
    EXPECT_EQ(r.fallidos.size(), 1u);
  }
  EXPECT_EQ(xattr(t.h("texto.txt"), "user.quorvane.comprimido"), "");
}

TEST(Comprimir, CompressedSizeFromTheLayer) {
  prueba::UnidadDePrueba t;
  t.escribir("f", std::string(10000, 'x'));
  // Starts at 9 so that the check for 0 proves the call wrote the high half.
  win::DWORD alto = 9;
  EXPECT_EQ(win::GetCompressedFileSizeW(t.w("f"), &alto), du_bytes(t.h("f")));
  EXPECT_EQ(alto, 0u);
  // 8589934593 is 2 times 4294967296 plus 1, so the high half is 2 and the low half, which is the
  // return value, is 1.
  ASSERT_EQ(::setxattr(t.h("f").c_str(), "user.quorvane.comprimido", "8589934593", 10, 0), 0);
  EXPECT_EQ(win::GetCompressedFileSizeW(t.w("f"), &alto), 1u);
  EXPECT_EQ(alto, 2u);
  // Text that is not wholly a number is ignored, and the allocated size is given as if there were
  // no attribute.
  ASSERT_EQ(::setxattr(t.h("f").c_str(), "user.quorvane.comprimido", "12x", 3, 0), 0);
  EXPECT_EQ(win::GetCompressedFileSizeW(t.w("f"), &alto), du_bytes(t.h("f")));
  EXPECT_EQ(win::GetCompressedFileSizeW(t.w("falta"), &alto), win::kInvalidFileSize);
}

}  // namespace
