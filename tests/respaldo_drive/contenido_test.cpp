// Content classes by hand, and the measure against find(1) over a real tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "respaldo_drive/contenido.h"
#include "win/unidad_de_prueba.h"

namespace {

using namespace respaldo_drive;

TEST(Clases, RulesInTheirOrder) {
  // Several rows match more than one rule and fix which wins. Drive's temporary folders beat the
  // extension, a model file beats node_modules, and site-packages and .next beat .dll and .exe. A
  // .bin file is a model only with a hint in its path, so weights.bin is "otros". An extension
  // must match whole (.7zip is not .7z), and a dot in a folder name (datos.2024) gives the file
  // none.
  const std::vector<std::pair<const char*, const char*>> casos = {
      {"c:\\x\\models\\model.bin", "modelos_ia"},
      {"c:\\x\\pytorch_model.bin", "modelos_ia"},
      {"c:\\x\\weights.bin", "otros"},
      {"c:\\x\\checkpoints\\a.bin", "modelos_ia"},
      {"c:\\p\\.venv\\lib\\site-packages\\torch\\lib\\torch.dll", "python"},
      {"c:\\p\\node_modules\\m\\model.onnx", "modelos_ia"},
      {"c:\\p\\node_modules\\m\\index.js", "node"},
      {"c:\\u\\.tmp.driveupload\\123.safetensors", "temporal_drive"},
      {"c:\\u\\.tmp.drivedownload\\a.mp4", "temporal_drive"},
      {"c:\\datos.2024\\leeme", "otros"},
      {"c:\\a\\b.7z", "comprimidos"},
      {"c:\\a\\b.7zip", "otros"},
      {"c:\\m\\miniconda3\\x.txt", "python"},
      {"c:\\m\\xminiconda\\a.txt", "otros"},
      {"c:\\m\\x.pyd", "python"},
      {"c:\\r\\target\\release\\app", "compilado"},
      {"c:\\r\\.next\\a.exe", "compilado"},
      {"c:\\r\\a.exe", "programas"},
      {"c:\\r\\a.qcow2", "maquinas"},
      {"c:\\r\\a.webm", "videos"},
      {"c:\\r\\a.reapeaks", "audio"},
      {"c:\\r\\a.parquet", "datos_ia"},
      {"c:\\r\\a.gguf", "modelos_ia"},
      {"c:\\r\\sin_extension", "otros"},
  };
  for (const auto& [ruta, clase] : casos) EXPECT_EQ(classify_drive_content(ruta), clase) << ruta;
}

TEST(Clases, TotalsKeepFirstSeenOrderAndMerge) {
  TotalesClase a;
  add_to_class_totals(a, "videos", 10);
  add_to_class_totals(a, "otros", 5);
  add_to_class_totals(a, "videos", 1);
  TotalesClase b;
  add_to_class_totals(b, "audio", 7);
  add_to_class_totals(b, "otros", 2);
  // Classes known to `a` are added up in place and new ones go to the end: otros becomes 5 + 2 =
  // 7, audio is appended third, and videos keeps its 11 bytes in 2 files.
  merge_class_totals(a, b);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].clase, "videos");
  EXPECT_EQ(a[0].bytes, 11u);
  EXPECT_EQ(a[0].archivos, 2u);
  EXPECT_EQ(a[1].clase, "otros");
  EXPECT_EQ(a[1].bytes, 7u);
  EXPECT_EQ(a[2].clase, "audio");
}

class Medida : public ::testing::Test {
 protected:
  // Each call starts a new shell in the host folder of the test drive, so commands use relative
  // paths. A failed ASSERT leaves only this helper: the test itself goes on.
  void sh(const std::string& c) { ASSERT_EQ(0, ::system(("cd '" + t_.h() + "' && " + c).c_str())) << c; }
  // Sum and count of the files below a host folder, links not followed.
  std::pair<std::uint64_t, std::uint64_t> find_total(const std::string& resto) {
    // awk treats unset variables as zero, so a folder without files prints "0 0" and not an empty
    // line.
    const auto c =
        "find '" + t_.h(resto) + "' -type f -printf '%s\\n' | awk '{s+=$1; n++} END {printf \"%d %d\", s, n}'";
    FILE* p = ::popen(c.c_str(), "r");
    unsigned long long s = 0, n = 0;
    if (p) {
      if (std::fscanf(p, "%llu %llu", &s, &n) != 2) s = n = 0;
      ::pclose(p);
    }
    return {s, n};
  }
  // Gives whole seconds. Times before 1970 are negative and are passed over, and a tree with no
  // other files gives 0, which is what the measure must report as well.
  std::uint64_t find_newest(const std::string& resto) {
    const auto c = "find '" + t_.h(resto) +
                   "' -type f -printf '%T@\\n' | awk '$1 >= 0 {if ($1 > m) m = $1} END {printf \"%d\", m}'";
    FILE* p = ::popen(c.c_str(), "r");
    unsigned long long m = 0;
    if (p) {
      if (std::fscanf(p, "%llu", &m) != 1) m = 0;
      ::pclose(p);
    }
    return m;
  }
  prueba::UnidadDePrueba t_;
};

TEST_F(Medida, TotalsAgreeWithFindAndOnlyTheLargestAreKept) {
  sh("mkdir -p R/suelto_vacio");
  // Sizes grow with the index, from 1003 bytes in sub0 to 10066 in sub9 before its zips, so the
  // order by size is known: sub9 first, sub0 last.
  for (int i = 0; i < 10; ++i) {
    const auto s = "R/sub" + std::to_string(i);
    sh("mkdir -p " + s + "/hijo/nieto && truncate -s " + std::to_string((i + 1) * 1000) + " " + s + "/a.mp4" +
       " && truncate -s " + std::to_string(i * 7 + 3) + " " + s + "/hijo/nieto/m.gguf");
  }
  // Gives sub9 fourteen more children of 100 to 113 bytes. With hijo, which holds 9 * 7 + 3 = 66
  // bytes, that makes 15, and c13 is the largest.
  for (int i = 0; i < 14; ++i)
    sh("mkdir -p R/sub9/c" + std::to_string(i) + " && truncate -s " + std::to_string(100 + i) + " R/sub9/c" +
       std::to_string(i) + "/x.zip");
  sh("truncate -s 0 R/vacio.txt && truncate -s 50 R/nota.txt");
  // A link to a folder and one to a file: neither counted nor entered.
  sh("mkdir -p fuera && truncate -s 999999 fuera/grande.iso && ln -s ../fuera R/enlace && ln -s ../fuera/grande.iso R/f.iso");
  // Dated: one file before 1970 cannot raise the newest time.
  sh("touch -d '2021-03-04 05:06:07 UTC' R/sub3/a.mp4 && touch -d '1960-01-01 UTC' R/sub0/a.mp4");
  // A fixed date for all the other files makes 2021 the newest in sub3. In sub0 the 1960 file is
  // passed over, so m.gguf decides with 2020. The file added to sub1 after this keeps its creation
  // time.
  sh("find R -type f ! -path 'R/sub3/a.mp4' ! -path 'R/sub0/a.mp4' -exec touch -d '2020-01-01 UTC' {} +");
  // A name that is not valid UTF-8 is still counted.
  sh("truncate -s 11 \"R/sub1/$(printf 'mal\\377')\"");

  const auto c = measure_backed_up_folder(t_.w("R"));
  const auto [bytes, archivos] = find_total("R");
  EXPECT_TRUE(c.existe);
  EXPECT_EQ(c.bytes, bytes);
  EXPECT_EQ(c.archivos, archivos);
  ASSERT_EQ(c.sub.size(), 9u);  // 8 largest + the loose files
  EXPECT_EQ(c.sub[0].nombre, "sub9");
  // Eight folders in falling order of size run from sub9 to sub2, so sub1, sub0 and the empty
  // suelto_vacio are left out of the list but not out of the totals.
  EXPECT_EQ(c.sub[7].nombre, "sub2");
  const auto& sueltos = c.sub[8];
  // The loose files of the folder form an entry with an empty name and the folder's own path: here
  // vacio.txt with 0 bytes and nota.txt with 50.
  EXPECT_EQ(sueltos.nombre, "");
  EXPECT_EQ(sueltos.ruta, t_.w("R"));
  EXPECT_EQ(sueltos.bytes, 50u);
  EXPECT_EQ(sueltos.archivos, 2u);
  EXPECT_TRUE(sueltos.hijos.empty());
  for (const auto& s : c.sub) {
    // With an empty name, find would run over the whole of R and not over the loose files.
    if (s.nombre.empty()) continue;
    const auto [b, n] = find_total("R/" + s.nombre);
    EXPECT_EQ(s.bytes, b) << s.nombre;
    EXPECT_EQ(s.archivos, n) << s.nombre;
    EXPECT_EQ(s.modificado, find_newest("R/" + s.nombre)) << s.nombre;
  }
  EXPECT_EQ(c.sub[0].hijos.size(), 12u);  // of 15 children
  EXPECT_EQ(c.sub[0].hijos[0].nombre, "c13");
  EXPECT_TRUE(c.sub[0].hijos[0].hijos.empty());
  std::uint64_t suma = 0;
  for (const auto& k : c.clases) suma += k.bytes;
  // The classes cover the whole tree, including the folders dropped from `sub`, so their bytes
  // must add up to the total.
  EXPECT_EQ(suma, c.bytes);
  ASSERT_FALSE(c.clases.empty());
  // The ten mp4 files hold 55,000 bytes, against 1,897 for everything else.
  EXPECT_EQ(c.clases[0].clase, "videos");
}

TEST_F(Medida, OnlyOldOrNoDatesGiveZero) {
  sh("mkdir -p V/viejo && truncate -s 5 V/viejo/a && touch -d '1950-06-01 UTC' V/viejo/a && mkdir -p V/nada/x");
  const auto c = measure_backed_up_folder(t_.w("V"));
  // Folders without any bytes are still listed when there is room, and no entry for loose files
  // appears because V has none.
  ASSERT_EQ(c.sub.size(), 2u);
  for (const auto& s : c.sub) EXPECT_EQ(s.modificado, 0u) << s.nombre;
}

TEST_F(Medida, MissingFileOrUnreadableFolders) {
  // Mode 000 makes the inner folder unreadable, so its 4-byte file cannot be found.
  sh("truncate -s 10 archivo && mkdir -p cerrada/a && truncate -s 4 cerrada/a/x && chmod 000 cerrada/a");
  const auto v = measure_backed_up_folders({t_.w("no_esta"), t_.w("archivo"), t_.w("cerrada")});
  // The mode is restored before the first ASSERT, so that a failure cannot leave behind a folder
  // that an ordinary user is unable to delete.
  sh("chmod 755 cerrada/a");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FALSE(v[0].existe);
  EXPECT_FALSE(v[1].existe);
  // A path that leads to a file counts as not existing, and its 10 bytes are not reported.
  EXPECT_EQ(v[1].bytes, 0u);
  EXPECT_TRUE(v[1].sub.empty());
  EXPECT_EQ(v[2].ruta, t_.w("cerrada"));
  EXPECT_TRUE(v[2].existe);
  // Root reads folders whatever their mode, so the zero only holds for other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(v[2].bytes, 0u);
  }
  const auto j = to_json(v);
  // Compares the keys in the order in which the JSON gives them, so moving a field fails the test
  // just as renaming it does.
  EXPECT_EQ(std::vector<std::string>({"ruta", "existe", "bytes", "archivos", "clases", "sub"}), [&] {
    std::vector<std::string> k;
    for (auto it = j[2].begin(); it != j[2].end(); ++it) k.push_back(it.key());
    return k;
  }());
}

}  // namespace
