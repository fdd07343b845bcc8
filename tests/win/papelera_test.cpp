#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "win/archivos.h"
#include "win/entorno.h"
#include "win/papelera.h"
#include "win/unidad_de_prueba.h"

namespace {

namespace fs = std::filesystem;

// The drive T: with a home of its own, so the home trash lies inside it.
class Papelera : public ::testing::Test {
 protected:
  void SetUp() override { t.hogar_privado(); }
  std::string casa() const { return t.h("home/.local/share/Trash"); }
  // An info file and, unless told, its file, as a trash keeps them.
  void entrada(const std::string& papelera, const std::string& nombre, const std::string& ruta, std::uint64_t bytes,
               bool con_archivo = true) {
    fs::create_directories(papelera + "/info");
    fs::create_directories(papelera + "/files");
    std::ofstream(papelera + "/info/" + nombre + ".trashinfo")
        << "[Trash Info]\nPath=" << ruta << "\nDeletionDate=2026-01-02T03:04:05\n";
    if (!con_archivo) return;
    const std::string archivo = papelera + "/files/" + nombre;
    std::ofstream{archivo};
    fs::resize_file(archivo, bytes);
  }
  win::SHQUERYRBINFO consulta(std::string_view raiz, win::HRESULT esperado = win::kSOk) {
    win::SHQUERYRBINFO q;
    EXPECT_EQ(win::SHQueryRecycleBinW(raiz, q), esperado) << raiz;
    return q;
  }
  prueba::UnidadDePrueba t;
};

TEST_F(Papelera, EntriesCountOnTheDriveOfTheirFormerPath) {
  entrada(casa(), "a", t.h("docs/a.txt"), 1000);
  entrada(casa(), "b%20c", t.h("docs/b%20c.txt"), 24);        // percent-encoded path
  entrada(casa(), "perdido", t.h("docs/perdido"), 0, false);  // info without its file
  entrada(casa(), "de-c", "/no-mapeada/x", 5000);             // former path on C: (the host root)
  // The drive's own trash keeps paths relative to the drive's folder.
  entrada(t.h(".Trash-" + std::to_string(::getuid())), "d", "sub/d.bin", 300);
  // A folder counts with everything below it.
  fs::create_directories(casa() + "/files/carpeta/sub");
  std::ofstream(casa() + "/files/carpeta/sub/x") << "12345";
  std::ofstream(casa() + "/info/carpeta.trashinfo") << "[Trash Info]\nPath=" << t.h("carpeta") << "\n";
  struct stat st1 {
  }, st2{};
  ::lstat((casa() + "/files/carpeta").c_str(), &st1);
  ::lstat((casa() + "/files/carpeta/sub").c_str(), &st2);
  const auto carpeta = static_cast<std::int64_t>(st1.st_size + st2.st_size + 5);

  for (std::string_view raiz : {"T:\\", "t:", "T:\\docs\\"}) {
    const auto q = consulta(raiz);
    EXPECT_EQ(q.i64Size, 1000 + 24 + 300 + carpeta) << raiz;
    EXPECT_EQ(q.i64NumItems, 4) << raiz;
  }
  const auto todas = consulta("");
  EXPECT_GE(todas.i64NumItems, 5);
  EXPECT_GE(todas.i64Size, 1000 + 24 + 300 + carpeta + 5000);
}

// A bin big enough to be read on several threads: every entry once, with its
// own size, path and date (dates as `date` reads them, across many minutes).
// Info files without their items: listed apart from the entries, and one
// is removed only while it is still the file listed and its item missing.
TEST_F(Papelera, InfoFilesWithoutTheirItemsAndTheirRemoval) {
  entrada(casa(), "a", t.h("docs/a.txt"), 10);
  entrada(casa(), "sola", t.h("docs/sola.txt"), 0, false);
  entrada(casa(), "cambiada", t.h("docs/cambiada.txt"), 0, false);
  entrada(casa(), "vuelta", t.h("docs/vuelta.txt"), 0, false);
  entrada(t.h(".Trash-" + std::to_string(::getuid())), "d", "sub/d.bin", 0, false);
  std::map<std::string, win::EntradaPapelera> solas;
  for (auto& e : win::list_trash_info_without_item()) solas[e.nombre] = e;
  ASSERT_EQ(solas.size(), 4u);
  EXPECT_EQ(solas["sola"].original, t.w("docs\\sola.txt"));
  EXPECT_EQ(solas["d"].original, t.w("sub\\d.bin"));
  EXPECT_EQ(solas["sola"].fecha, solas["d"].fecha);
  EXPECT_NE(solas["sola"].fecha, 0);
  // Since the listing: another path written in it, its item put there.
  entrada(casa(), "cambiada", t.h("docs/otra.txt"), 0, false);
  std::ofstream(casa() + "/files/vuelta");
  EXPECT_EQ(win::remove_trash_info_without_item(solas["cambiada"]), win::kErrorFileNotFound);
  EXPECT_EQ(win::remove_trash_info_without_item(solas["vuelta"]), win::kErrorAlreadyExists);
  auto otra_fecha = solas["sola"];
  otra_fecha.fecha -= 3600;
  EXPECT_EQ(win::remove_trash_info_without_item(otra_fecha), win::kErrorFileNotFound);
  EXPECT_EQ(win::remove_trash_info_without_item(solas["sola"]), win::kErrorSuccess);
  EXPECT_EQ(win::remove_trash_info_without_item(solas["d"]), win::kErrorSuccess);
  std::vector<std::string> quedan;
  for (const auto& n : fs::directory_iterator(casa() + "/info")) quedan.push_back(n.path().filename().string());
  std::sort(quedan.begin(), quedan.end());
  EXPECT_EQ(quedan, (std::vector<std::string>{"a.trashinfo", "cambiada.trashinfo", "vuelta.trashinfo"}));
  EXPECT_FALSE(fs::exists(t.h(".Trash-" + std::to_string(::getuid()) + "/info/d.trashinfo")));
}

TEST_F(Papelera, AFullBinIsListedWhole) {
  constexpr int kEntradas = 6000;
  fs::create_directories(casa() + "/info");
  fs::create_directories(casa() + "/files");
  auto fecha = [](int k) {
    char b[32];
    std::snprintf(b, sizeof b, "2025-%02d-%02dT%02d:%02d:%02d", 1 + k % 12, 1 + k % 28, k % 24, k % 60, (k * 7) % 60);
    return std::string(b);
  };
  for (int k = 0; k < kEntradas; ++k) {
    const std::string n = "e" + std::to_string(k);
    std::ofstream(casa() + "/info/" + n + ".trashinfo")
        << "[Trash Info]\nPath=" << t.h("viejos/" + n) << "\nDeletionDate=" << fecha(k) << "\n";
    std::ofstream(casa() + "/files/" + n) << std::string(static_cast<std::size_t>(k % 97), 'x');
  }
  std::map<std::string, const win::EntradaPapelera*> vistas;
  const auto lista = win::list_trash_entries();
  for (const auto& e : lista) {
    if (e.papelera == casa()) {
      EXPECT_TRUE(vistas.emplace(e.nombre, &e).second) << e.nombre;
    }
  }
  ASSERT_EQ(vistas.size(), static_cast<std::size_t>(kEntradas));
  for (int k = 0; k < kEntradas; ++k) {
    const auto& e = *vistas.at("e" + std::to_string(k));
    EXPECT_EQ(e.bytes, static_cast<std::uint64_t>(k % 97));
    EXPECT_EQ(e.original, t.w("viejos\\e" + std::to_string(k)));
    EXPECT_EQ(e.unidad, 'T');
  }
  for (int k : {0, 1, 59, 60, 61, 1234, kEntradas - 1}) {
    std::string segundos;
    if (FILE* p = ::popen(("date -d '" + fecha(k) + "' +%s").c_str(), "r")) {
      char b[64];
      while (std::fgets(b, sizeof b, p)) segundos += b;
      ::pclose(p);
    }
    EXPECT_EQ(vistas.at("e" + std::to_string(k))->fecha, std::stoll(segundos)) << fecha(k);
  }
}

// A deep path of non-ASCII names makes an info file of many KiB: it is read whole.
TEST_F(Papelera, ALongEscapedPathIsReadWhole) {
  std::string nombre, escapado;
  for (int k = 0; k < 1500; ++k) {
    nombre += "\xC3\xB1";
    escapado += "%C3%B1";
  }
  fs::create_directories(casa() + "/info");
  fs::create_directories(casa() + "/files");
  std::ofstream(casa() + "/info/largo.trashinfo")
      << "[Trash Info]\nPath=" << t.h() << "/" << escapado << "\nDeletionDate=2026-01-02T03:04:05\n";
  std::ofstream(casa() + "/files/largo") << "x";
  const auto lista = win::list_trash_entries();
  const auto e = std::find_if(lista.begin(), lista.end(), [](const auto& x) { return x.nombre == "largo"; });
  ASSERT_NE(e, lista.end());
  EXPECT_GT(escapado.size(), 8192u);
  EXPECT_EQ(e->original, t.w(nombre));
  EXPECT_GT(e->fecha, 0);
}

TEST_F(Papelera, BadQueriesAndBadInfoFiles) {
  win::SHQUERYRBINFO q;
  q.cbSize = 20;
  EXPECT_EQ(win::SHQueryRecycleBinW("T:\\", q), win::kEInvalidArg);
  consulta("\\\\servidor\\recurso", win::kEInvalidArg);
  consulta("T", win::kEInvalidArg);
  // No Path line, a Path outside its section, garbage: on no drive, never counted.
  fs::create_directories(casa() + "/info");
  fs::create_directories(casa() + "/files");
  for (const char* n : {"x", "y", "z"}) std::ofstream(casa() + "/files/" + n) << "abc";
  std::ofstream(casa() + "/info/x.trashinfo") << "[Trash Info]\nDeletionDate=1\n";
  std::ofstream(casa() + "/info/y.trashinfo") << "Path=" << t.h("y") << "\n[Otra]\n";
  std::ofstream(casa() + "/info/z.trashinfo") << std::string(1 << 20, '\xff');
  const auto r = consulta("T:\\");
  EXPECT_EQ(r.i64Size, 0);
  EXPECT_EQ(r.i64NumItems, 0);
}

// The folders that hold the bin are listed as the drive's "$Recycle.Bin",
// hidden and system; look-alikes keep their names.
TEST_F(Papelera, TheFoldersHoldingTheBinAreListedAsTheRecycleBin) {
  const std::string uid = std::to_string(::getuid());
  for (const auto& c : {".Trash-" + uid, std::string(".Trash"), std::string("docs/.Trash"), std::string("docs/Trash"),
                        ".Trash-" + std::to_string(::getuid() + 1), std::string("home/.local/share/Trash")})
    fs::create_directories(t.h(c));
  ::chmod(t.h(".Trash").c_str(), 01777);  // sticky: a shared trash; docs/.Trash is not
  auto listado = [](const std::string& carpeta) {
    std::map<std::string, bool> r;  // name -> hidden and system
    auto h = win::FindFirstFileExW(carpeta);
    EXPECT_TRUE(h) << carpeta;
    win::WIN32_FIND_DATAW d;
    constexpr auto oculta = win::kFileAttributeHidden | win::kFileAttributeSystem;
    while (h && h->FindNextFileW(d))
      if (d.cFileName != "home" && d.cFileName != "docs") r[d.cFileName] = (d.dwFileAttributes & oculta) == oculta;
    return r;
  };
  // Two names of one listing may both be the bin, as Windows shows one per drive.
  auto raiz = listado(t.w());
  EXPECT_EQ(raiz,
            (std::map<std::string, bool>{{"$Recycle.Bin", true}, {".Trash-" + std::to_string(::getuid() + 1), false}}));
  EXPECT_EQ(listado(t.w("home\\.local\\share")), (std::map<std::string, bool>{{"$Recycle.Bin", true}}));
  EXPECT_EQ(listado(t.w("docs")), (std::map<std::string, bool>{{".Trash", false}, {"Trash", false}}));
}

}  // namespace
