#include "acciones/lotes.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace {

constexpr std::uint64_t MiB = 1024 * 1024, GiB = 1024 * MiB;

TEST(LotesPapelera, BatchSizesFollowTheNumberOfItems) {
  struct Caso {
    std::size_t n;
    std::size_t lotes, mayor;  // batches and the largest one, counted by hand
  };
  for (const Caso& c :
       std::vector<Caso>{{1, 1, 1}, {10, 10, 1}, {24, 24, 1}, {25, 13, 2}, {100, 20, 5}, {5000, 79, 64}}) {
    SCOPED_TRACE(c.n);
    const auto l = acciones::make_recycle_batches(std::vector<std::uint64_t>(c.n, 1000));
    ASSERT_EQ(l.size(), c.lotes);
    std::size_t mayor = 0, siguiente = 0;
    for (const auto& b : l) {
      mayor = std::max(mayor, b.size());
      for (std::size_t i : b) EXPECT_EQ(i, siguiente++);  // every item once, in order
    }
    EXPECT_EQ(mayor, c.mayor);
    EXPECT_EQ(siguiente, c.n);
  }
  EXPECT_TRUE(acciones::make_recycle_batches({}).empty());
}

TEST(LotesPapelera, BigItemsGoAlone) {
  // 48 items: at most 2 per batch. The 600 MiB file alone, the next one starts anew.
  std::vector<std::uint64_t> t(48, 1000);
  t[5] = 600 * MiB;
  t[20] = 300 * MiB;
  t[21] = 300 * MiB;  // 600 MiB together: over 512 MiB, so two batches
  t[30] = std::numeric_limits<std::uint64_t>::max();
  t[31] = 10;
  const auto l = acciones::make_recycle_batches(t);
  std::map<std::size_t, std::vector<std::size_t>> lote_de;
  for (const auto& b : l) lote_de[b.front()] = b;
  EXPECT_EQ(lote_de.at(4), (std::vector<std::size_t>{4}));
  EXPECT_EQ(lote_de.at(5), (std::vector<std::size_t>{5}));
  EXPECT_EQ(lote_de.at(6), (std::vector<std::size_t>{6, 7}));
  EXPECT_EQ(lote_de.at(20), (std::vector<std::size_t>{20}));
  EXPECT_EQ(lote_de.at(21), (std::vector<std::size_t>{21, 22}));
  EXPECT_EQ(lote_de.at(30), (std::vector<std::size_t>{30}));
  EXPECT_EQ(lote_de.at(31), (std::vector<std::size_t>{31, 32}));
}

TEST(LotesPapelera, NetworkPaths) {
  for (const char* r : {"\\\\servidor\\r\\a", "//servidor/r/a", "\\\\?\\UNC\\servidor\\r\\a", "\\\\?\\\\\\servidor\\a"})
    EXPECT_TRUE(acciones::is_network_path(r)) << r;
  for (const char* r : {"C:\\a", "\\\\?\\C:\\a", "\\a", "", "\\\\?\\"}) EXPECT_FALSE(acciones::is_network_path(r)) << r;
}

TEST(LotesPapelera, RoomIsCheckedGreedilyPerVolume) {
  // D: holds 9 GiB of a 10 GiB bin; E: has no limit; F: is two bytes short
  // of its limit, where a wrapped sum would wrongly fit.
  const std::map<std::string, acciones::Sala> salas = {
      {"d:\\", {10 * GiB, 9 * GiB}},
      {"e:\\", {0, 500 * GiB}},
      {"f:\\", {std::numeric_limits<std::uint64_t>::max() - 1, std::numeric_limits<std::uint64_t>::max() - 3}},
  };
  const std::vector<acciones::ItemSala> items = {
      {"D:\\a", 600 * MiB},         {"D:\\b", 500 * MiB},           {"D:\\c", 300 * MiB}, {"E:\\x", 900 * GiB},
      {"\\\\nas\\r\\y", 900 * GiB}, {"Z:\\sin-volumen", 900 * GiB}, {"F:\\p", 6},         {"F:\\q", 2},
  };
  std::map<std::string, int> lecturas;
  const auto r = acciones::check_recycle_bin_room(
      items,
      [](const std::string& ruta) -> std::optional<std::string> {
        if (ruta.starts_with("Z:")) return std::nullopt;
        return std::string(1, static_cast<char>(ruta[0] | 0x20)) + ":\\";
      },
      [&](const std::string& v, const std::string&) {
        ++lecturas[v];
        return salas.at(v);
      });
  EXPECT_EQ(r.caben, (std::vector<std::size_t>{0, 2, 3, 4, 5, 7}));
  EXPECT_EQ(r.rechazados, (std::vector<std::size_t>{1, 6}));
  EXPECT_EQ(lecturas, (std::map<std::string, int>{{"d:\\", 1}, {"e:\\", 1}, {"f:\\", 1}}));
}

}  // namespace
