// The change journal a volume keeps itself ($Extend\$UsnJrnl: $Max and a
// sparse $J, as Windows lays them out, written here by the image
// generator): the layer answers the journal calls from it, record for
// record what sleuthkit's usnjls lists, and a catch-up runs from it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

#include "imagenes.h"
#include "mft/copia.h"
#include "mft/diario.h"
#include "mft/tabla.h"
#include "win/proceso.h"
#include "win/usn.h"
#include "win/volumen.h"
#include "comun/orden.h"

namespace {

constexpr std::uint64_t ID = 0x1d2a3b4c5d6e7f80ull;
constexpr std::int64_t RECORTE = 1 << 20;  // $J's first MiB was trimmed away: a hole

std::string manifiesto_con_diario(const std::string& resto) {
  return "U\t" + std::to_string(ID) + "\t" + std::to_string(RECORTE) + "\n" + resto;
}

const char* const CONTENIDO =
    "d\tDocs\nf\tDocs/a.txt\t100\nf\tDocs/b.bin\t70000\nS\tDocs/atajo\ta.txt\nl\tDocs/otro.txt\tDocs/a.txt\n"
    "t\tDocs/a.txt\t1600000000\t1500000000\nd\tMuchos\nm\tMuchos\t120\t10\nx\tDocs/otro.txt\n";

std::string salida_de(const std::string& orden) { return externo::salida_entera(orden); }

// (USN, file reference, parent reference, reason, name) of one record.
using Fila = std::tuple<std::int64_t, std::string, std::string, std::string, std::string>;

std::string referencia(std::uint64_t r) {
  return std::to_string(r & 0x0000FFFFFFFFFFFFull) + "-" + std::to_string(r >> 48);
}
std::string razones(std::uint32_t r) {
  static const std::pair<std::uint32_t, const char*> nombres[] = {
      {0x2, "DATA_EXTEND"},        {0x20, "NAMED_DATA_EXTEND"},   {0x100, "FILE_CREATE"},
      {0x200, "FILE_DELETE"},      {0x8000, "BASIC_INFO_CHANGE"}, {0x10000, "HARD_LINK_CHANGE"},
      {0x200000, "STREAM_CHANGE"}, {0x80000000u, "CLOSE"}};
  std::string s;
  for (auto [bit, nombre] : nombres) {
    if (r & bit) s += std::string(s.empty() ? "" : " ") + nombre;
  }
  return s;
}

// What usnjls -l lists of the image's journal.
std::vector<Fila> segun_usnjls(const std::string& imagen) {
  std::vector<Fila> out;
  std::istringstream in(salida_de("usnjls -l '" + imagen + "'"));
  Fila f;
  auto valor = [](const std::string& l, const char* clave) {
    std::string v = l.substr(std::strlen(clave));
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  };
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("Reference Number: ", 0) == 0) std::get<1>(f) = valor(l, "Reference Number: ");
    if (l.rfind("Parent Reference Number: ", 0) == 0) std::get<2>(f) = valor(l, "Parent Reference Number: ");
    if (l.rfind("Update Sequence Number: ", 0) == 0) std::get<0>(f) = std::stoll(valor(l, "Update Sequence Number: "));
    if (l.rfind("Reason: ", 0) == 0) std::get<3>(f) = valor(l, "Reason: ");
    if (l.rfind("Name: ", 0) == 0) {
      std::get<4>(f) = valor(l, "Name: ");
      out.push_back(f);
    }
  }
  return out;
}

class DiarioDelVolumen : public ::testing::Test {
 protected:
  prueba::Imagen img = prueba::Imagen::crear(512, 4096, 24, manifiesto_con_diario(CONTENIDO));
  void SetUp() override { img.mapear('J'); }
  void TearDown() override { mft::wait_cache_savers(); }

  std::unique_ptr<win::Dispositivo> abrir() {
    auto h = win::Dispositivo::CreateFileW("\\\\.\\J:", win::kGenericRead, 3, 0);
    EXPECT_TRUE(h);
    return h ? std::move(*h) : nullptr;
  }
  static win::UsnJournalData consultar(win::Dispositivo& v, win::CodigoError& e) {
    std::uint8_t b[80] = {};
    win::DWORD n = 0;
    e = v.DeviceIoControl(win::kFsctlQueryUsnJournal, nullptr, 0, b, sizeof b, n);
    win::UsnJournalData d;
    if (e != win::kErrorSuccess || n < 56) return d;
    std::memcpy(&d.journal_id, b, 8);
    std::memcpy(&d.first_usn, b + 8, 8);
    std::memcpy(&d.next_usn, b + 16, 8);
    std::memcpy(&d.lowest_valid_usn, b + 24, 8);
    std::memcpy(&d.max_usn, b + 32, 8);
    std::memcpy(&d.maximum_size, b + 40, 8);
    std::memcpy(&d.allocation_delta, b + 48, 8);
    return d;
  }
  static win::CodigoError leer(win::Dispositivo& v, std::int64_t desde, std::uint64_t id, std::string& respuesta,
                               std::size_t tam = 4096) {
    std::string in(40, '\0');
    std::memcpy(in.data(), &desde, 8);
    std::uint32_t mascara = 0xFFFFFFFF;
    std::memcpy(in.data() + 8, &mascara, 4);
    std::memcpy(in.data() + 32, &id, 8);
    respuesta.assign(tam, '\0');
    win::DWORD n = 0;
    auto e = v.DeviceIoControl(win::kFsctlReadUsnJournal, in.data(), in.size(), respuesta.data(), tam, n);
    respuesta.resize(n);
    return e;
  }
};

TEST_F(DiarioDelVolumen, QueryAndBatchesGiveWhatUsnjlsLists) {
  // A side file beside the image is not what a volume with its own journal answers from.
  std::ofstream(win::usn_journal_path(img.imagen), std::ios::binary)
      << win::encode_usn_file_header(win::UsnJournalData{77, 0, 64, 0});
  auto v = abrir();
  ASSERT_TRUE(v);
  win::CodigoError e;
  const auto d = consultar(*v, e);
  ASSERT_EQ(e, win::kErrorSuccess);
  EXPECT_EQ(d.journal_id, ID);
  EXPECT_EQ(d.lowest_valid_usn, RECORTE);
  EXPECT_EQ(d.first_usn, RECORTE);
  EXPECT_EQ(d.maximum_size, 32u << 20);
  EXPECT_EQ(d.allocation_delta, 8u << 20);
  // NextUsn is the size of $J as istat reports it.
  const std::string istat = salida_de("istat '" + img.imagen + "' $(ifind -n '$Extend/$UsnJrnl' '" + img.imagen + "')");
  auto at = istat.find("Name: $J");
  ASSERT_NE(at, std::string::npos) << istat;
  auto tam = istat.find("size: ", at);
  EXPECT_NE(istat.find("Sparse", at), std::string::npos);
  EXPECT_EQ(d.next_usn, std::stoll(istat.substr(tam + 6)));

  // Batches of 4 KiB from FirstUsn to NextUsn, each record as it lies in $J.
  std::vector<Fila> nuestras;
  std::int64_t usn = d.first_usn;
  int tandas = 0;
  while (usn < d.next_usn && tandas < 1000) {
    std::string r;
    ASSERT_EQ(leer(*v, usn, ID, r), win::kErrorSuccess);
    ASSERT_GE(r.size(), 8u);
    std::int64_t siguiente;
    std::memcpy(&siguiente, r.data(), 8);
    ASSERT_GT(siguiente, usn);
    for (std::size_t p = 8; p < r.size();) {
      const auto* b = reinterpret_cast<const std::uint8_t*>(r.data()) + p;
      std::uint32_t largo, razon;
      std::uint64_t ref, padre;
      std::int64_t este;
      std::memcpy(&largo, b, 4);
      std::memcpy(&ref, b + 8, 8);
      std::memcpy(&padre, b + 16, 8);
      std::memcpy(&este, b + 24, 8);
      std::memcpy(&razon, b + 40, 4);
      std::u16string nombre(reinterpret_cast<const char16_t*>(b + 60), b[56] / 2);
      nuestras.emplace_back(este, referencia(ref), referencia(padre), razones(razon), win::WideCharToMultiByte(nombre));
      p += largo;
    }
    usn = siguiente;
    ++tandas;
  }
  EXPECT_EQ(usn, d.next_usn);
  EXPECT_GT(tandas, 2);
  const auto suyas = segun_usnjls(img.imagen);
  EXPECT_GE(suyas.size(), 130u);
  EXPECT_EQ(nuestras, suyas);

  // Before the first readable record, and for another journal's id.
  std::string r;
  EXPECT_EQ(leer(*v, 8, ID, r), win::kErrorJournalEntryDeleted);
  EXPECT_EQ(leer(*v, d.first_usn, ID + 1, r), win::kErrorInvalidParameter);
  // From NextUsn: nothing, and NextUsn again.
  ASSERT_EQ(leer(*v, d.next_usn, ID, r), win::kErrorSuccess);
  ASSERT_EQ(r.size(), 8u);
  std::int64_t siguiente;
  std::memcpy(&siguiente, r.data(), 8);
  EXPECT_EQ(siguiente, d.next_usn);
}

TEST_F(DiarioDelVolumen, CatchUpRunsFromTheVolumesOwnJournal) {
  ASSERT_FALSE(std::ifstream(win::usn_journal_path(img.imagen)).good());
  std::string base = "C:" + img.carpeta + "/datos";
  std::replace(base.begin(), base.end(), '/', '\\');
  std::atomic<bool> no{false};
  auto r = mft::read_volume_or_journal('J', std::nullopt, no, nullptr);
  ASSERT_TRUE(mft::ok(r));
  ASSERT_TRUE(std::get<mft::WholeRead>(std::get<0>(r)).journal);
  EXPECT_EQ(std::get<mft::WholeRead>(std::get<0>(r)).journal->journal_id, ID);
  ASSERT_TRUE(mft::collect_volume_results(base, 'J', std::nullopt, mft::entry_from_read(std::get<0>(r)), nullptr));
  mft::wait_cache_savers();
  auto s = mft::load_journal_state(base, false, 'J');
  ASSERT_TRUE(s);

  // The generator journals every change it makes into $J.
  std::ofstream(img.carpeta + "/cambios.txt")
      << "x\tDocs/b.bin\nf\tDocs/nuevo.txt\t3000\nd\tOtra\nf\tOtra/x.bin\t9000\nx\tMuchos/f000007\n"
         "t\tMuchos/f000008\t1600000000\t1500000000\n";
  ASSERT_EQ(prueba::ejecutar(std::string(QUORVANE_BIN_DIR) + "/generar_ntfs '" + img.imagen + "' '" + img.carpeta +
                             "/cambios.txt' '" + img.carpeta + "/tras.txt'"),
            0);
  auto c = mft::read_volume_or_journal('J', s->journal, no, nullptr);
  ASSERT_TRUE(mft::ok(c));
  auto* al_dia = std::get_if<mft::CatchUp>(&std::get<0>(c));
  ASSERT_NE(al_dia, nullptr) << "fell back to a whole read";
  auto t = mft::collect_volume_results(base, 'J', s, mft::entry_from_read(std::get<0>(c)), nullptr);
  ASSERT_TRUE(t);
  EXPECT_EQ(prueba::cifras_tabla(t->records()), prueba::cifras_fls(img.imagen));
  auto entera = mft::read_volume_table('J', no, nullptr);
  ASSERT_TRUE(mft::ok(entera));
  EXPECT_EQ(prueba::nuestras_rutas(t->records()), prueba::nuestras_rutas(std::get<0>(entera)));
  EXPECT_EQ(prueba::cifras_tabla(t->records()), prueba::cifras_tabla(std::get<0>(entera)));
}

// $Extend with so many names that its index spills into index blocks: the
// journal is found there, and its records are usnjls's.
TEST_F(DiarioDelVolumen, FoundThroughTheIndexBlocksOfExtend) {
  prueba::Imagen otra = prueba::Imagen::crear(512, 4096, 16, "m\t$Extend\t60\t0\nU\t77\t8192\nf\ta.txt\t5\nd\tb\n");
  ASSERT_NE(salida_de("istat '" + otra.imagen + "' 11").find("$INDEX_ALLOCATION"), std::string::npos);
  otra.mapear('K');
  auto h = win::Dispositivo::CreateFileW("\\\\.\\K:", win::kGenericRead, 3, 0);
  ASSERT_TRUE(h);
  win::CodigoError e;
  const auto d = consultar(**h, e);
  ASSERT_EQ(e, win::kErrorSuccess);
  EXPECT_EQ(d.journal_id, 77u);
  EXPECT_EQ(d.first_usn, 8192);
  std::string r;
  ASSERT_EQ(leer(**h, 0, 77, r, 1 << 20), win::kErrorSuccess);
  std::size_t registros = 0;
  for (std::size_t p = 8; p < r.size(); ++registros) {
    std::uint32_t largo;
    std::memcpy(&largo, r.data() + p, 4);
    p += largo;
  }
  EXPECT_EQ(registros, segun_usnjls(otra.imagen).size());
  EXPECT_EQ(registros, 3u);
}

TEST_F(DiarioDelVolumen, AVolumeWithoutOneHasNoJournalUnlessASideFileStandsIn) {
  prueba::Imagen otra = prueba::Imagen::crear(512, 4096, 16, "d\tDocs\n");
  otra.mapear('K');
  auto h = win::Dispositivo::CreateFileW("\\\\.\\K:", win::kGenericRead, 3, 0);
  ASSERT_TRUE(h);
  win::CodigoError e;
  consultar(**h, e);
  EXPECT_EQ(e, win::kErrorJournalNotActive);
  std::ofstream(win::usn_journal_path(otra.imagen), std::ios::binary)
      << win::encode_usn_file_header(win::UsnJournalData{77, 0, 64, 0});
  auto h2 = win::Dispositivo::CreateFileW("\\\\.\\K:", win::kGenericRead, 3, 0);
  ASSERT_TRUE(h2);
  EXPECT_EQ(consultar(**h2, e).journal_id, 77u);
  EXPECT_EQ(e, win::kErrorSuccess);
}

}  // namespace
