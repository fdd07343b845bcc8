// The file-layout road: entries decoded into the same records as the table's.
#include <gtest/gtest.h>

#include "mft/disco_fisico.h"
#include "sintetico.h"

namespace {

using prueba::put;

// One link of a file. A file reference keeps the record number in its low 48 bits and a sequence
// number above them. In flags, 1 marks a long name, 2 a short 8.3 one and 3 a name that serves as
// both.
struct Nombre {
  std::uint64_t padre;
  std::string nombre;
  std::uint32_t flags;
};
// Space on disk and logical length are given apart, since they need not agree. The default type
// 0x80 is $DATA.
struct Flujo {
  std::string id;
  std::uint64_t asignado, fin;
  std::uint32_t tipo = 0x80;
};

// One FILE_LAYOUT_ENTRY with its names, streams and (optionally) extra information.
std::string entrada(std::uint64_t frn, std::uint32_t atributos, std::vector<Nombre> nombres, std::vector<Flujo> flujos,
                    bool info = true, std::uint64_t creado = 0, std::uint64_t escrito = 0, std::uint32_t atr_info = 0) {
  // Offsets in the entry count from its own start, so each is stored just before its block is
  // appended, when e.size() is that offset. An absent block leaves 0. Byte 4, the distance to the
  // next entry, is left for respuesta.
  std::string e(40, '\0');
  put(e, 0, 2, 4);
  put(e, 12, atributos, 4);
  put(e, 16, frn, 8);
  if (info) {
    put(e, 32, e.size(), 4);
    std::string i(48, '\0');
    put(i, 0, prueba::ft(creado), 8);
    put(i, 16, prueba::ft(escrito), 8);
    put(i, 32, atr_info, 4);
    e += i;
  }
  if (!nombres.empty()) put(e, 24, e.size(), 4);
  for (std::size_t k = 0; k < nombres.size(); ++k) {
    std::string n(24, '\0');
    put(n, 4, nombres[k].flags, 4);
    put(n, 8, nombres[k].padre, 8);
    std::string u = prueba::u16(nombres[k].nombre);
    put(n, 16, u.size(), 4);
    n += u;
    while (n.size() % 8) n.push_back('\0');
    // Measured after the padding, so the next name starts on an 8-byte boundary; the last one
    // keeps 0, which ends the chain. "CORTO" takes 24 + 10 = 34 bytes, padded to 40.
    if (k + 1 < nombres.size()) put(n, 0, n.size(), 4);
    e += n;
  }
  if (!flujos.empty()) put(e, 28, e.size(), 4);
  for (std::size_t k = 0; k < flujos.size(); ++k) {
    std::string s(48, '\0');
    put(s, 16, flujos[k].asignado, 8);
    put(s, 24, flujos[k].fin, 8);
    put(s, 36, flujos[k].tipo, 4);
    std::string u = prueba::u16(flujos[k].id);
    // The length is in bytes, not characters: "::$DATA" gives 14.
    put(s, 44, u.size(), 4);
    s += u;
    while (s.size() % 8) s.push_back('\0');
    if (k + 1 < flujos.size()) put(s, 4, s.size(), 4);
    e += s;
  }
  return e;
}

// A QUERY_FILE_LAYOUT_OUTPUT holding the entries.
std::string respuesta(const std::vector<std::string>& es) {
  std::string r(16, '\0');
  put(r, 0, es.size(), 4);
  put(r, 4, 16, 4);
  for (std::size_t k = 0; k < es.size(); ++k) {
    std::string e = es[k];
    if (k + 1 < es.size()) put(e, 4, e.size(), 4);
    r += e;
  }
  return r;
}

// Answers FSCTL_QUERY_FILE_LAYOUT with the given batches, then ERROR_HANDLE_EOF.
class Capas : public prueba::Memoria {
 public:
  explicit Capas(std::vector<std::string> lotes) : Memoria(""), lotes_(std::move(lotes)) {}
  std::vector<std::uint32_t> flags_pedidos;
  std::vector<std::uint64_t> filtros;
  win::CodigoError DeviceIoControl(win::DWORD codigo, const void* e, std::size_t te, void* s, std::size_t ts,
                                   win::DWORD& n) override {
    n = 0;
    if (codigo != win::kFsctlQueryFileLayout || te != 32) return win::kErrorInvalidFunction;
    const auto* in = static_cast<const std::uint8_t*>(e);
    // Noted before the end-of-data check, so the request answered with ERROR_HANDLE_EOF is counted
    // too.
    flags_pedidos.push_back(in[4] | in[5] << 8);
    if (in[8] == 2) filtros.push_back(*reinterpret_cast<const std::uint64_t*>(in + 16));
    if (siguiente_ >= lotes_.size()) return win::kErrorHandleEof;
    const std::string& l = lotes_[siguiente_++];
    if (l.size() > ts) return win::kErrorMoreData;
    std::memcpy(s, l.data(), l.size());
    n = win::DWORD(l.size());
    return win::kErrorSuccess;
  }

 private:
  std::vector<std::string> lotes_;
  std::size_t siguiente_ = 0;
};

// Entry 40 has a short and a long name for the same link and gives one record, 41 lacks extra
// information, 42 has only a short name, and 43 has two links and gives two records: 1 + 1 + 1 + 2
// = 5.
TEST(Layout, EntriesBecomeTheSameRecordsAsTheTable) {
  const std::uint64_t seq = 7ull << 48;
  // The reader below owns the device; this pointer is only for looking at the recorded requests
  // and is valid while l lives.
  Capas* capas = new Capas({
      respuesta({entrada(seq | 40, 0x20, {{5 | seq, "LARGON~1.TXT", 2}, {5 | seq, "Largo nombre.txt", 1}},
                         {{"::$DATA", 8192, 5000}, {":WOFCOMPRESSEDDATA:$DATA", 4096, 1}}, true, 100, 200, 0x21),
                 entrada(41, 0x10, {{5, "Carpeta", 3}}, {}, false),
                 entrada(42, 0x20, {{5, "CORTO", 2}}, {{":otro:$DATA", 99, 99}, {"", 10, 10, 0x90}})}),
      respuesta({entrada(43, 0x20, {{40, "b", 1}, {41, "b", 1}}, {{"::$DATA", 0, 3}})}),
  });
  mft::VolumeReader l(std::unique_ptr<win::Dispositivo>(capas), 0, UINT64_MAX);
  std::atomic<bool> cancel{false};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> avisos;
  auto r = mft::enumerate_file_layout(l, cancel, [&](auto h, auto t) { avisos.emplace_back(h, t); });
  ASSERT_TRUE(mft::ok(r)) << std::get<1>(r).message();
  const auto& rs = std::get<0>(r);
  ASSERT_EQ(rs.size(), 5u);
  EXPECT_EQ(rs[0].record_number, 40u);
  EXPECT_EQ(rs[0].name, "Largo nombre.txt");
  EXPECT_EQ(rs[0].parent_number, 5u);
  EXPECT_EQ(rs[0].size, 5000u);
  // The compressed stream adds its 4096 bytes of disk space, but the size stays that of the
  // unnamed stream.
  EXPECT_EQ(rs[0].allocated, 8192u + 4096u);
  // The extra information wins over the 0x20 of the entry header. Entry 41 has none, so it keeps
  // the header's 0x10 and zero times.
  EXPECT_EQ(rs[0].attributes, 0x21u);
  EXPECT_EQ(rs[0].created, 100u);
  EXPECT_EQ(rs[0].modified, 200u);
  EXPECT_EQ(rs[1].name, "Carpeta");
  EXPECT_TRUE(rs[1].directory);
  EXPECT_EQ(rs[1].modified, 0u);
  EXPECT_EQ(rs[1].attributes, 0x10u);
  EXPECT_EQ(rs[2].name, "CORTO");
  EXPECT_EQ(rs[2].size, 0u);
  EXPECT_TRUE(rs[4].extra_link);
  // Bit 0 restarts the enumeration, so only the first request may carry it. Two batches and the
  // closing end-of-data answer make three requests.
  EXPECT_EQ(capas->flags_pedidos, (std::vector<std::uint32_t>{0x37, 0x36, 0x36}));
  EXPECT_EQ(avisos.back().first, 43u);

  std::atomic<bool> ya{true};
  mft::VolumeReader l2(std::make_unique<Capas>(std::vector<std::string>{}), 0, UINT64_MAX);
  EXPECT_EQ(std::get<1>(mft::enumerate_file_layout(l2, ya, nullptr)).message(), "lectura cancelada");
}

TEST(Layout, ChangedRecordRereadAndTruncatedAnswers) {
  Capas capas({respuesta({entrada(50 | (2ull << 48), 0x20, {{5, "x", 1}}, {})})});
  mft::LayoutWork w(capas);
  mft::Registros out;
  auto n = mft::query_changed_records(w, 50 | (2ull << 48), out);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(capas.filtros, (std::vector<std::uint64_t>{50 | (2ull << 48)}));
  auto ido = mft::query_changed_records(w, 51, out);  // gone: ERROR_HANDLE_EOF
  ASSERT_TRUE(ido);
  // A vanished record is a count of zero, not an error, and out keeps what it had.
  EXPECT_EQ(*ido, 0u);
  EXPECT_EQ(out.size(), 1u);

  // Entries cut anywhere decode without reading past what came back.
  std::string e = entrada(60, 0x20, {{5, "nombre largo", 1}, {5, "NOMBRE~1", 2}}, {{"::$DATA", 10, 10}});
  // Runs from the bare 40-byte header to the full 240 bytes. Each copy is exactly k bytes long, so
  // a memory checker can catch a read past the cut.
  for (std::size_t k = 40; k <= e.size(); ++k) {
    std::vector<std::uint8_t> copia(e.begin(), e.begin() + k);
    mft::PartialRecord p;
    mft::decode_layout_entry(copia.data(), copia.size(), p);
  }
}

}  // namespace
