// Title normalisation: the expected texts are written out by hand from the
// folding table and the noise words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "medios/titulos.h"

namespace {

TEST(TituloMedio, Normalizacion) {
  struct Caso {
    std::string entrada, esperado;
  } casos[] = {
      {"Mi Canción (Copia) 1080p", "mi cancion"},
      {"Película_Final_v2", "pelicula v2"},
      {"ÉTÉ 2019", "ete 2019"},
      {"Ação", "ação"},
      {"Serie 01", "serie"},
      {"Serie 02", "serie"},
      {"Agent 007", "agent 007"},
      {"Track 7 a", "track a"},
      {"x265", ""},
      {"WEB-DL", "dl"},
      {"1080p HEVC 01", ""},
      {"movie1080p", "movie1080p"},
      {"Cópia del viaje", "del viaje"},
      {"Mi viaje 1080p", "mi viaje"},
      {"Mi viaje (copia) 720p", "mi viaje"},
      {"Viaje a Roma 01", "viaje a roma"},
      // à…ü fold; ã å æ ç ð õ ø ý ÿ stay; ÷ is no letter.
      {"àáâä èéêë ìíîï ñ òóôö ùúûü", "aaaa eeee iiii n oooo uuuu"},
      {"ãåæçðõøýÿ", "ãåæçðõøýÿ"},
      {"a÷b", "a b"},
      {"ÀÑÜ", "anu"},
      // Full lower-case mapping: İ becomes i and a combining dot, which is
      // not a letter; a final capital sigma becomes the final sigma.
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
      {"İstanbul", "i stanbul"},
      {"  --Hola...Mundo!!  ", "hola mundo"},
      {"日本の歌 ٣", "日本の歌 ٣"},
      {"", ""},
      {"Final Final copy", ""},
      {"hd2 4k 4K UHD", "hd2"},
      {std::string("caf\xC3") + "\xFF" + "s", "caf s"},
      {std::string("a\0b", 3), "a b"},
  };
  for (const auto& c : casos) EXPECT_EQ(medios::normalize_media_title(c.entrada), c.esperado) << c.entrada;
}

// The grouping key keeps the numbers a title is told apart by and drops only
// a copy's marker; a title of generic words and numbers gives no key.
TEST(TituloMedio, ClaveDeAgrupar) {
  struct Caso {
    std::string entrada, esperado;
  } casos[] = {
      {"Tema 1", "tema 1"},
      {"Tema 14", "tema 14"},
      {"01 - Tema 1", "1 tema 1"},
      {"Serie 01", "serie 1"},
      {"Serie 02", "serie 2"},
      {"Agent 007", "agent 7"},
      {"Mi viaje 1080p", "mi viaje"},
      {"Mi viaje (copia) 720p", "mi viaje"},
      {"Mi viaje - copia (2)", "mi viaje"},
      {"Mi viaje (2)", "mi viaje"},
      {"Mi viaje [1] (3) ", "mi viaje"},
      {"Mi viaje copia 2", "mi viaje"},
      {"Mi viaje copy 12", "mi viaje"},
      {"Mi viaje (123)", "mi viaje 123"},  // no copy marker of Windows
      {"Mi viaje ()", "mi viaje"},
      {"ÉTÉ 2019", "ete 2019"},
      {"Track 01", ""},
      {"Pista 3", ""},
      {"Unknown - Track 12 (1)", ""},
      {"Sin título 4", ""},
      {"Track 01 Intro", "track 1 intro"},
      {"1080p HEVC 01", ""},
      {"", ""},
      {"(2)", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(medios::media_title_key(c.entrada), c.esperado) << c.entrada;
}

TEST(TituloMedio, FiltroDePalabras) {
  const auto w = medios::media_noise_word_filter("  el  99 007 hevc  v2 x265 a 2160p");
  EXPECT_EQ(w, (std::vector<std::string_view>{"el", "007", "v2", "a"}));
  EXPECT_TRUE(medios::media_noise_word_filter("").empty());
  EXPECT_TRUE(medios::media_noise_word_filter("   ").empty());
}

}  // namespace
