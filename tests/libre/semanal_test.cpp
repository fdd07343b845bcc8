// The weekly cache selection: keys, the due test around six and a half days,
// the item match and limpieza-semanal.json, with jq as the file's witness.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "libre/semanal.h"
#include "win/unidad_de_prueba.h"

namespace libre {
namespace {

TEST(Semanal, KeysLoseBlanksAndTrailingSeparatorsOnly) {
  const std::pair<std::string, std::string> casos[] = {
      {"  C:\\Users\\ana\\AppData\\Local\\Cache\\\\ ", "C:\\Users\\ana\\AppData\\Local\\Cache"},
      {"\u3000\tD:\\Caché\u00a0", "D:\\Caché"},
      {"c:\\", "c:"},
      {"\\\\", ""},
      {"C:\\a b\\", "C:\\a b"},
  };
  for (const auto& [entrada, clave] : casos) EXPECT_EQ(weekly_cache_key(entrada), clave) << entrada;
}

TEST(Semanal, DueAfterSixAndAHalfDays) {
  const std::uint64_t ahora = 1'800'000'000;
  const WeeklyCleanupTimes t{
      {"C:\\a", ahora - 561'599}, {"C:\\b", ahora - 561'600}, {"C:\\futuro", ahora + 10}, {"C:\\d", ahora - 3'000'000}};
  // Not due / due at the edge, a stamp in the future, never stamped, an
  // entry typed with blanks and a separator finding its stamp, a repeat.
  EXPECT_EQ(due_weekly_caches({"C:\\a", "C:\\b", "C:\\futuro", "C:\\nunca", " C:\\d\\ ", "C:\\b\\"}, t, ahora),
            (std::vector<std::string>{"C:\\b", "C:\\nunca", "C:\\d", "C:\\b"}));
  // The clock set back: due only once it passed the stamp by 561,600 s.
  EXPECT_TRUE(due_weekly_caches({"C:\\futuro"}, t, ahora + 10 + 561'599).empty());
  EXPECT_EQ(due_weekly_caches({"C:\\futuro"}, t, ahora + 10 + 561'600).size(), 1u);
  EXPECT_TRUE(due_weekly_caches({}, t, ahora).empty());
}

TEST(Semanal, ItemsInsideADueCacheIgnoringCase) {
  auto item = [](std::string r) {
    corrida::Item i;
    i.ruta = std::move(r);
    return i;
  };
  const std::vector<corrida::Item> items{item("C:\\Cache"),      item("C:\\Cache\\a.tmp"), item("C:\\CacheViejo\\x"),
                                         item("c:\\cache\\B\\"), item("D:\\Otra\\y"),      item("C:\\Cach"),
                                         item("C:\\CACHÉ\\z")};
  EXPECT_EQ(match_cache_items(items, {"C:\\Cache"}), (std::vector<std::uint64_t>{0, 1, 3}));
  // A root typed in lower case still finds what the walk stored in upper case.
  EXPECT_EQ(match_cache_items(items, {"c:\\caché", "d:\\otra"}), (std::vector<std::uint64_t>{4, 6}));
  EXPECT_TRUE(match_cache_items(items, {}).empty());
  EXPECT_TRUE(match_cache_items({item("\\\\srv\\x"), item("")}, {""}).empty());
}

TEST(Semanal, TheFileReadsOnlyAsAnObjectOfWholeNumbers) {
  const std::pair<std::string, WeeklyCleanupTimes> casos[] = {
      {R"({"C:\\a":1,"D:\\b":18446744073709551615})", {{"C:\\a", 1}, {"D:\\b", 18446744073709551615ull}}},
      {" {} \n", {}},
      {R"({"C:\\a":-1})", {}},
      {R"({"C:\\a":1.5})", {}},
      {R"({"C:\\a":18446744073709551616})", {}},
      {R"({"C:\\a":"1"})", {}},
      {R"({"C:\\a":1} x)", {}},
      {R"({"C:\\a":1,"C:\\a":2})", {}},
      {"[1]", {}},
      {"", {}},
  };
  for (const auto& [texto, esperado] : casos) EXPECT_EQ(parse_weekly_cleanup_times(texto), esperado) << texto;
}

TEST(Semanal, TheFileIsCompactAndReadsBackAsWritten) {
  prueba::UnidadDePrueba u;
  u.escribir("datos/x", "");
  const WeeklyCleanupTimes t{{"C:\\Users\\ana\\Cache \"1\"", 1'800'000'000}, {"D:\\ñ", 0}};
  save_weekly_cleanup_times(u.w("datos"), t);
  EXPECT_EQ(load_weekly_cleanup_times(u.w("datos")), t);
  std::ofstream(u.h("esperado.json")) << R"({"D:\\ñ": 0, "C:\\Users\\ana\\Cache \"1\"": 1800000000})";
  const std::string orden = "jq -S . '" + u.h("datos/limpieza-semanal.json") + "' > '" + u.h("a") + "' && jq -S . '" +
                            u.h("esperado.json") + "' > '" + u.h("b") + "' && cmp -s '" + u.h("a") + "' '" + u.h("b") +
                            "'";
  EXPECT_EQ(std::system(orden.c_str()), 0);
  // Compact: one member comes out byte for byte.
  save_weekly_cleanup_times(u.w("datos"), {{"C:\\a \"1\"", 5}});
  EXPECT_EQ(u.leer("datos/limpieza-semanal.json"), R"({"C:\\a \"1\"":5})");
  // A missing file is an empty map.
  EXPECT_TRUE(load_weekly_cleanup_times(u.w("no-existe")).empty());
}

}  // namespace
}  // namespace libre
