// Path tests, buckets and small pure helpers of the walk.
#include <gtest/gtest.h>

#include "escaneo/carpetas_usuario.h"
#include "escaneo/recorrido.h"
#include "escaneo/texto.h"

namespace escaneo {
namespace {

// Runs the walk's small pure helpers over tables of inputs and expected results, mostly at the
// edges where a rule changes. Names lead to extensions and type buckets, paths to lower-case keys
// and protection answers, and processor counts with a drive's medium to a number of threads. The
// tests share no state and need no order, and most loops print the input that failed.
TEST(Texto, FileExtension) {
  struct Caso {
    const char* ruta;
    std::optional<std::string> ext;
  };
  // No extension and an empty one differ: a name without a dot, or with just a leading one, gives
  // nullopt, while "nota." gives "". Only the last component counts, so the dot in the folder a.b
  // is ignored. Lowering touches ASCII letters alone, hence "Éxt" keeps its capital.
  const Caso casos[] = {
      {"Foto.JPEG", "jpeg"},
      {"archivo.tar.gz", "gz"},
      {"README", std::nullopt},
      {".gitignore", std::nullopt},
      {"nota.", ""},
      {"C:\\a.b\\informe.final.PDF", "pdf"},
      {"C:\\dir\\", std::nullopt},
      {"C:\\x\\..", std::nullopt},
      {"C:\\x\\Ñandú.ÉXT", "Éxt"},
  };
  for (const auto& c : casos) EXPECT_EQ(file_extension(c.ruta), c.ext) << c.ruta;
}

TEST(Texto, PictureNamesAndProgramPaths) {
  EXPECT_TRUE(is_picture_name("IMG_0001.JFIF"));
  EXPECT_FALSE(is_picture_name("foto.heic"));
  EXPECT_FALSE(is_picture_name(".png"));
  struct Caso {
    const char* ruta;
    bool si;
  };
  // The folder name must match whole, so windows.old is not taken for windows, and a network path
  // does not count even with a windows folder in it.
  const Caso casos[] = {{"d:\\program files\\app\\", true}, {"c:\\windowsapps\\x\\", true},
                        {"c:\\windows.old\\", false},       {"\\\\server\\windows\\", false},
                        {"c:\\programdata\\", true},        {"c:", false}};
  for (const auto& c : casos) EXPECT_EQ(is_windows_or_program_path(c.ruta), c.si) << c.ruta;
}

TEST(Texto, KeysAndLowerCase) {
  // However many separators end the path, the key has exactly one.
  EXPECT_EQ(clave_carpeta("C:\\Users\\\\"), "c:\\users\\");
  EXPECT_EQ(clave_carpeta("C:\\"), "c:\\");
  EXPECT_EQ(minusculas("ÁRBOL Ñ İ"), "árbol ñ i̇");
  EXPECT_EQ(drive_key("C:\\Users"), "c:");
  EXPECT_EQ(drive_key("\\\\srv\\x"), "\\\\");
  EXPECT_EQ(drive_key("C"), "");
  // The key is the first two bytes, provided they do not cut a character. Here the second byte
  // opens a character that the third one completes, so the key is empty; in the next case the two
  // bytes are one whole character.
  EXPECT_EQ(drive_key("a\xC3\xA1x"), "");  // the third byte continues a character
  EXPECT_EQ(drive_key("\xC3\xA1\xC3\xA9"), "\xC3\xA1");
  // The literals are split because a hex escape takes in each hex digit that follows, and b is
  // one. Both the invalid byte and the unfinished character at the end become U+FFFD.
  EXPECT_EQ(utf8_reparado("a\xFE"
                          "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(utf8_reparado("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(utf8_reparado("ñ\xF0\x9F\x98\x80"), "ñ\xF0\x9F\x98\x80");
  // FILETIME counts units of 100 ns from 1601; the large number is the start of 1970 in those
  // units, and ten million more make one second.
  EXPECT_EQ(unix_desde_filetime(116444736000000000ULL + 10000000ULL), 1u);
  EXPECT_EQ(unix_desde_filetime(1000), 0u);  // before 1970
}

TEST(Buckets, TypeAgeSize) {
  struct Caso {
    const char* nombre;
    std::size_t cubo;
  };
  // Only the last extension decides, so archivo.tar.gz goes by gz. Names without an extension, or
  // with an unknown one, fall in bucket 11.
  const Caso casos[] = {{"foto.jpeg", 1},   {"archivo.tar.gz", 5}, {"readme", 11},        {"nota.", 11},
                        {".gitignore", 11}, {"a.crdownload", 10},  {"a.abcdefghijk", 11}, {"x.c", 7},
                        {"v.mp4", 0},       {"d.vhdx", 9},         {"b.old", 8},          {"h.parquet", 4}};
  for (const auto& c : casos) EXPECT_EQ(type_bucket(c.nombre), c.cubo) << c.nombre;
  EXPECT_EQ(age_bucket(0), 0u);
  // The limits belong to the older bucket: 2678400 seconds are 31 days and 157766400 are 1826, and
  // one second less stays in the bucket before.
  EXPECT_EQ(age_bucket(2678399), 0u);
  EXPECT_EQ(age_bucket(2678400), 1u);
  EXPECT_EQ(age_bucket(157766399), 4u);
  EXPECT_EQ(age_bucket(157766400), 5u);
  EXPECT_EQ(size_bucket(0), 0u);
  EXPECT_EQ(size_bucket(1048575), 0u);
  EXPECT_EQ(size_bucket(1048576), 1u);
  EXPECT_EQ(size_bucket(1073741824), 4u);
  EXPECT_EQ(type_labels().size(), 12u);
}

TEST(Hilos, CountsByProcessorsAndMedium) {
  // Between 4 and 24 the processor count is used as it is, and outside that range it is clamped; 0
  // is a case apart that gives 8.
  const std::pair<unsigned, unsigned> tabla[] = {{0, 8}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {13, 13}, {24, 24}, {32, 24}};
  for (auto [n, h] : tabla) EXPECT_EQ(walk_thread_count(n), h) << n;
  int preguntas = 0;
  auto penal = [&](std::string_view k) {
    ++preguntas;
    // 1 reports a rotating disk, 0 a disk that is not, and 2 gives no answer, which leaves the
    // decision to the list.
    return k == "d:" ? 1 : (k == "e:" ? 2 : 0);
  };
  // Every group is asked; the list of drives reporting a rotating disk
  // counts only where the answer is none.
  EXPECT_EQ(group_thread_count("d:", {}, 16, penal), 3u);
  EXPECT_EQ(group_thread_count("c:", {"c:"}, 16, penal), 16u);
  EXPECT_EQ(group_thread_count("e:", {}, 16, penal), 16u);
  EXPECT_EQ(group_thread_count("e:", {"e:"}, 16, penal), 3u);
  EXPECT_EQ(group_thread_count("\\\\", {}, 2, penal), 4u);
  EXPECT_EQ(preguntas, 5);
}

TEST(Hilos, TypeTotalsKeepOrderAndLength) {
  // The result is as long as the totals, not the labels, and keeps a bucket of zeros in its place.
  const auto t = make_type_totals({"a", "b", "c"}, {{5, 1}, {0, 0}});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1], (TotalTipo{"b", 0, 0}));
}

TEST(ClavesProtegidas, NormalizeSlashes) {
  struct Caso {
    const char* entrada;
    const char* clave;
  };
  // Outer spaces go, slashes turn into backslashes and the device prefixes are removed, with UNC
  // becoming a plain network path. Dots and spaces that end a component are dropped, but "." and
  // ".." stay unresolved, and a short name such as NOEXIS~1 that cannot be looked up is only
  // lowered.
  const Caso casos[] = {
      {"  C:/Users/Ana/Documents/ ", "c:\\users\\ana\\documents\\"},
      {"\\\\?\\C:\\Windows", "c:\\windows"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\.\\C:\\X", "c:\\x"},
      {"C:\\Temp.\\Log .", "c:\\temp\\log"},
      {"C:\\a\\..\\.\\b", "c:\\a\\..\\.\\b"},
      {"C:\\NOEXIS~1\\X", "c:\\noexis~1\\x"},
  };
  for (const auto& c : casos) EXPECT_EQ(normalize_slashes(c.entrada), c.clave) << c.entrada;
}

TEST(ClavesProtegidas, Matchers) {
  EXPECT_TRUE(matches_protected_prefix({"c:\\windows\\temp"}, "c:\\windows\\temp\\a"));
  // A prefix protects what lies below it, not the folder itself; a pattern, as the next cases
  // show, covers both.
  EXPECT_FALSE(matches_protected_prefix({"c:\\windows\\temp"}, "c:\\windows\\temp"));
  EXPECT_FALSE(matches_protected_prefix({"c:\\windows\\temp"}, "c:\\windows\\tempo"));
  // The pattern has no drive of its own and is matched after the one given, here as c:\windows.
  EXPECT_TRUE(matches_protected_pattern("c:", {"\\windows"}, "c:\\windows"));
  EXPECT_TRUE(matches_protected_pattern("c:", {"\\windows"}, "c:\\windows\\system32"));
  EXPECT_FALSE(matches_protected_pattern("c:", {"\\windows"}, "c:\\windowsold"));
  EXPECT_TRUE(matches_protected_pattern("c:", {"\\x\\\\"}, "c:\\x"));
  RaizNube r;
  r.prefijo = "d:\\onedrive\\";
  // Answers whether the path is the cloud root itself, that is, its prefix without the final
  // separator. The comparison is exact, so the path must already be in lower case.
  EXPECT_TRUE(strip_trailing_separators({r}, "d:\\onedrive"));
  EXPECT_FALSE(strip_trailing_separators({r}, "d:\\onedrive\\docs"));
  EXPECT_FALSE(strip_trailing_separators({r}, "D:\\OneDrive"));
}

}  // namespace
}  // namespace escaneo
