// The elevated table-reader mode: its arguments, the pipe names it accepts,
// and the frames it sends per volume.
#include <gtest/gtest.h>

#include "comun/temporal.h"
#include "marcos.h"
#include "tubo/lector.h"
#include "win/tuberia_nombrada.h"

namespace {

using prueba::marco;
using prueba::reg;

// Digits of either case are taken, but no sign, prefix or empty text. Sixteen `f` digits are the
// largest value that fits; the 17-digit case is 2^64, one more, and is refused instead of wrapping
// to 0.
TEST(ArgumentosMft, HexNumbers) {
  struct {
    const char* texto;
    std::optional<std::uint64_t> valor;
  } casos[] = {{"ffffffffffffffff", UINT64_MAX},
               {"1F", 31},
               {"0", 0},
               {"10000000000000000", std::nullopt},
               {"+1", std::nullopt},
               {"0x1", std::nullopt},
               {"", std::nullopt},
               {"-1", std::nullopt},
               {"1g", std::nullopt}};
  for (auto& c : casos) EXPECT_EQ(tubo::parse_hex_u64(c.texto), c.valor) << c.texto;
}

TEST(ArgumentosMft, VolumeArguments) {
  using J = mft::JournalState;
  // A wrong saved position does not reject the argument: the letter is kept and the position
  // dropped, so the drive is still read, only whole. The third number is signed, so
  // `7fffffffffffffff` is accepted and `8000000000000000` is not.
  struct {
    const char* arg;
    char letra;
    std::optional<J> guardado;
  } casos[] = {{"c", 'C', std::nullopt},       {"C:", 'C', std::nullopt},
               {"C=1.2.3", 'C', J{1, 2, 3}},   {"d=ABC.1f.7fffffffffffffff", 'D', J{0xabc, 0x1f, INT64_MAX}},
               {"C=1.2", 'C', std::nullopt},   {"C=1.2.3.4", 'C', std::nullopt},
               {"C=1.2.x", 'C', std::nullopt}, {"C=1.2.8000000000000000", 'C', std::nullopt},
               {"C=..", 'C', std::nullopt},    {"C:1.2.3", 'C', std::nullopt}};
  for (auto& c : casos) {
    auto v = tubo::parse_volume_argument(c.arg);
    ASSERT_TRUE(v) << c.arg;
    EXPECT_EQ(v->letter, c.letra) << c.arg;
    EXPECT_EQ(v->saved, c.guardado) << c.arg;
  }
  // Without an ASCII letter in front there is no drive to read and the argument is refused. The
  // last case is one accented letter, which takes two bytes in UTF-8.
  for (const char* malo : {"", "1", "=C", "\xc3\x91"}) EXPECT_FALSE(tubo::parse_volume_argument(malo)) << malo;
}

TEST(ArgumentosMft, PipeNamesOutsideTheFormAreRefusedWithoutOpening) {
  const std::string p(tubo::PIPE_PREFIX);
  // Refused before any open: ERROR_INVALID_NAME, never "not found".
  for (std::string malo :
       {p.substr(0, 21), p + std::string(99, 'a'), p + "12_ab", p + "12 ab", std::string("\\\\.\\pipe\\otro-mft-12")}) {
    // The error code tells the two outcomes apart: an invalid name means the form was checked and
    // nothing was opened. The cases cover a shortened prefix, one character more than the limit of
    // 98, characters outside the form and a different prefix.
    auto r = tubo::open_helper_pipe(malo);
    ASSERT_FALSE(r) << malo;
    EXPECT_EQ(r.error(), win::kErrorInvalidName) << malo;
  }
  for (std::string bueno : {p, p + std::string(98, 'a'), p + "123-00ffAB"}) {
    auto r = tubo::open_helper_pipe(bueno);
    ASSERT_FALSE(r) << bueno;  // nobody serves it
    // "Not found" proves that the name passed the check and an open was tried.
    EXPECT_EQ(r.error(), win::kErrorFileNotFound) << bueno;
  }
}

// An output that keeps what is written in a string of the test, which must outlive it.
// `stream_volumes` takes ownership of the output, so the string is how the test sees the bytes
// afterwards.
class SalidaHasta : public tubo::Salida {
 public:
  SalidaHasta(std::string& b, std::size_t limite) : b_(b), limite_(limite) {}
  win::Resultado<std::size_t> write(const void* d, std::size_t n) override {
    // A write that would pass the limit stores nothing and fails as a closed pipe does. With
    // `SIZE_MAX` as the limit the writes succeed.
    if (b_.size() + n > limite_) return win::Resultado<std::size_t>::fallo(win::kErrorNoData);
    b_.append(static_cast<const char*>(d), n);
    return n;
  }

 private:
  std::string& b_;
  std::size_t limite_;
};

// A scripted volume reader that notes each request. E fails as not NTFS, G gives three records and
// no journal position, and other letters give a catch-up when a position was saved and a whole
// read when not.
struct Lecturas {
  std::vector<std::pair<char, std::optional<mft::JournalState>>> pedidas;
  // The returned function holds `this`, so the `Lecturas` object must live until the streaming
  // ends.
  tubo::VolumeReadFn fn() {
    return [this](char l, const std::optional<mft::JournalState>& s, const std::atomic<bool>&,
                  const mft::VolumeProgress& p) -> mft::Leido<mft::VolumeReadResult> {
      pedidas.emplace_back(l, s);
      if (l == 'E') return mft::TableReadError::not_ntfs();
      if (l == 'G') {
        p(false, 2, 2);
        return mft::VolumeReadResult{
            mft::WholeRead{{reg(5, 5, ".", true), reg(30, 5, "a"), reg(31, 5, "b")}, std::nullopt}};
      }
      p(s.has_value(), 1, 2);
      if (s) {
        return mft::VolumeReadResult{mft::CatchUp{{31, 0}, 1, {reg(31, 5, "a")}, {1, 2, 99}}};
      }
      return mft::VolumeReadResult{mft::WholeRead{{reg(5, 5, ".", true)}, mft::JournalState{1, 2, 50}}};
    };
  }
};

TEST(ModoMft, FramesPerVolumeInOrder) {
  std::string b;
  Lecturas l;
  tubo::stream_volumes({"c", "1", "", "E", "D=1.2.3"}, std::make_unique<SalidaHasta>(b, SIZE_MAX), l.fn());
  // `1` and the empty argument are dropped before reading. E is asked for but fails, so it counts
  // here and yet adds no frame to the output.
  ASSERT_EQ(l.pedidas.size(), 3u);
  EXPECT_EQ(l.pedidas[0].first, 'C');
  EXPECT_EQ(l.pedidas[2].second, (mft::JournalState{1, 2, 3}));
  // Progress goes as frame 1 in a whole read and 5 in a catch-up, records as 2 and changes as 4.
  // The journal position, frame 3, follows the data it belongs to.
  const std::string esperado =
      marco(1, 'C', prueba::progreso(1, 2)) + marco(2, 'C', mft::write_records_frame({reg(5, 5, ".", true)})) +
      marco(3, 'C', tubo::journal_payload({1, 2, 50})) + marco(5, 'D', prueba::progreso(1, 2)) +
      marco(4, 'D', tubo::changed_payload(1, {31, 0}, {reg(31, 5, "a")})) +
      marco(3, 'D', tubo::journal_payload({1, 2, 99}));
  EXPECT_EQ(b, esperado);
}

TEST(ModoMft, BrokenPipeInTheMiddleOfDriveCStopsBeforeD) {
  std::string b;
  Lecturas l;
  tubo::stream_volumes({"C", "D"}, std::make_unique<SalidaHasta>(b, 30), l.fn());
  // Thirty bytes cannot hold all the frames of C, and after the failed write D is not even read.
  EXPECT_EQ(l.pedidas.size(), 1u);
}

TEST(ModoMft, VolumeTooBigForOneFrameIsLeftOutAndTheNextStillGoes) {
  std::string b;
  Lecturas l;
  prueba::poner_variable("QUORVANE_TRAZA", "1");
  testing::internal::CaptureStderr();
  // The last argument limits a frame to 100 bytes. The three records of G need 176, while the
  // single record of C fits.
  tubo::stream_volumes({"G", "C"}, std::make_unique<SalidaHasta>(b, SIZE_MAX), l.fn(), 100);
  std::string err = testing::internal::GetCapturedStderr();
  prueba::quitar_variable("QUORVANE_TRAZA");
  EXPECT_NE(err.find("la unidad G no cabe en un marco (176 bytes)"), std::string::npos) << err;
  // The progress of G had already gone out when its table turned out too big, so that frame stays
  // in the stream with no records after it.
  EXPECT_EQ(b, marco(1, 'G', prueba::progreso(2, 2)) + marco(1, 'C', prueba::progreso(1, 2)) +
                   marco(2, 'C', mft::write_records_frame({reg(5, 5, ".", true)})) +
                   marco(3, 'C', tubo::journal_payload({1, 2, 50})));
}

TEST(ModoMft, UnopenablePipeReadsNothing) {
  Lecturas l;
  tubo::stream_volumes({"C"}, nullptr, l.fn());
  EXPECT_TRUE(l.pedidas.empty());
  // The pipe name has the right form but nobody serves it, so the mode has to return without
  // reading a drive.
  tubo::run_table_reader_mode({"quorvane", "--mft", std::string(tubo::PIPE_PREFIX) + "1-ab", "C"});
}

}  // namespace

TEST(ModoMft, TableOfSeveralPiecesGoesAsOneFrameAndArrivesWhole) {
  // About 3 MB of records: written and decoded a piece at a time, yet one frame.
  std::vector<mft::VolumeTableRecord> regs;
  for (std::uint64_t i = 0; i < 40'000; ++i) regs.push_back(reg(i + 16, 5, "archivo-" + std::to_string(i)));
  // One name far longer than its neighbours makes the record sizes uneven, so pieces cannot rely
  // on a regular record length.
  regs[12'345].name = std::string(700, 'x');
  std::string b;
  tubo::stream_volumes({"C"}, std::make_unique<SalidaHasta>(b, SIZE_MAX),
                       [&](char, const std::optional<mft::JournalState>&, const std::atomic<bool>&,
                           const mft::VolumeProgress&) -> mft::Leido<mft::VolumeReadResult> {
                         // `regs` is copied into the result, which leaves the original intact for
                         // the comparisons below.
                         return mft::VolumeReadResult{mft::WholeRead{regs, mft::JournalState{1, 2, 3}}};
                       });
  EXPECT_EQ(b, marco(2, 'C', mft::write_records_frame(regs)) + marco(3, 'C', tubo::journal_payload({1, 2, 3})));
  tubo::HelperPipeState st;
  // Feeds the same bytes to the receiving side, so writer and reader are checked against each
  // other and not only against the expected frame.
  prueba::leer_bytes(st, b);
  ASSERT_EQ(st.records.size(), 1u);
  EXPECT_EQ(st.records[0].first, 'C');
  EXPECT_EQ(st.records[0].second, regs);
  EXPECT_EQ(st.entries['C'].journal, (mft::JournalState{1, 2, 3}));
}
