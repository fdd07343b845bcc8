#include <gtest/gtest.h>

#include "idioma/idioma.h"
#include "terminal/formato.h"

namespace {

using terminal::format_count_terminal;
using terminal::format_localized_number;
using terminal::format_size_terminal;

struct Fila {
  std::uint64_t bytes;
  const char *es, *en, *ja, *de;
};

TEST(Formato, SizesAtEveryBoundaryInFourLanguages) {
  const Fila filas[] = {
      {0, "0 bytes", "0 bytes", "0 bytes", "0 bytes"},
      {1023, "1.023 bytes", "1,023 bytes", "1,023 bytes", "1.023 bytes"},
      {1024, "1 KB", "1 KB", "1 KB", "1 KB"},
      {1536, "2 KB", "2 KB", "2 KB", "2 KB"},  // 1.5 rounds to even
      {1048575, "1024 KB", "1024 KB", "1024 KB", "1024 KB"},
      {1048576, "1 MB", "1 MB", "1 MB", "1 MB"},
      {1073741823, "1024 MB", "1024 MB", "1024 MB", "1024 MB"},
      {1073741824, "1,0 GB", "1.0 GB", "1.0 GB", "1,0 GB"},
      {107374182399ULL, "100,0 GB", "100.0 GB", "100.0 GB", "100,0 GB"},
      {107374182400ULL, "100 GB", "100 GB", "100 GB", "100 GB"},
      {1099511627775ULL, "1024 GB", "1024 GB", "1024 GB", "1024 GB"},
      {1099511627776ULL, "1,00 TB", "1.00 TB", "1.00 TB", "1,00 TB"},
      {~0ULL, "16777216,00 TB", "16777216.00 TB", "16777216.00 TB", "16777216,00 TB"},
  };
  for (const auto& f : filas) {
    for (auto [codigo, esperado] : {std::pair{"es", f.es}, {"en", f.en}, {"ja", f.ja}, {"de", f.de}}) {
      idioma::set_language(codigo);
      EXPECT_EQ(format_size_terminal(f.bytes), esperado) << f.bytes << " " << codigo;
    }
  }
  idioma::set_language("es");
}

TEST(Formato, CountsAndNumbersPerLanguage) {
  struct N {
    const char* idioma;
    std::uint64_t n;
    const char* cuenta;
    double v;
    unsigned d;
    const char* numero;
  };
  const N filas[] = {
      {"es", 1234567, "1.234.567", 12.25, 1, "12,2"},  // an exact half goes to the even digit
      {"en", 1234567, "1,234,567", 12.25, 1, "12.2"},
      {"ja", 999, "999", 12.35, 1, "12.3"},  // 12.35 is below the half in binary
      {"zh", 1000, "1,000", 0.5, 0, "0"},
      {"de", 18446744073709551615ULL, "18.446.744.073.709.551.615", 1.5, 0, "2"},
      {"pt", 100000, "100.000", 75.0, 0, "75"},
      {"fr", 12, "12", 2.675, 2, "2,67"},
      {"it", 1000000, "1.000.000", 0.05, 1, "0,1"},  // 0.05 is just above the half
  };
  for (const auto& f : filas) {
    idioma::set_language(f.idioma);
    EXPECT_EQ(format_count_terminal(f.n), f.cuenta) << f.idioma;
    EXPECT_EQ(format_localized_number(f.v, f.d), f.numero) << f.idioma << " " << f.v;
  }
  idioma::set_language("es");
}

TEST(Formato, WidthsCountCharactersNotBytes) {
  EXPECT_EQ(terminal::pad_right("Atención", 10), "Atención  ");
  EXPECT_EQ(terminal::pad_left("1,0 GB", 10), "    1,0 GB");
  EXPECT_EQ(terminal::pad_right("una etiqueta muy larga", 5), "una etiqueta muy larga");  // never cut
  EXPECT_EQ(terminal::text_width("リスクなし"), 5u);
}

}  // namespace
