// The container readers on hand-made bytes: every expected value is the one
// the box or element layout states by construction.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "medios/contenedor.h"

namespace {

using medios::LeerEn;

// Writes the low n bytes of v with the highest first, so be(1000, 2) gives 03 E8. Higher bytes of
// v are dropped without notice, and n may not pass 8, because the shift would then reach the width
// of the 64-bit value.
std::string be(std::uint64_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
// The 32-bit size counts its own 8 header bytes, so caja("mdat", "abc") states 11. Boxes nest by
// passing the result of one call as the payload of another.
std::string caja(std::string_view tipo, std::string_view carga) {
  return be(carga.size() + 8, 4) + std::string(tipo) + std::string(carga);
}
// Size field 1 and the 64-bit size after the type.
std::string caja64(std::string_view tipo, std::string_view carga, std::optional<std::uint64_t> tam = {}) {
  // The header here takes 16 bytes: 4 for the size field, 4 for the type and 8 for the real size.
  // Passing tam states a false size while the payload is still written whole, which is how the
  // cases build boxes that are too short or too long.
  return be(1, 4) + std::string(tipo) + be(tam.value_or(carga.size() + 16), 8) + std::string(carga);
}
// In version 0 the two times take 4 bytes each, so the time scale sits at bytes 20 to 23 of the
// box and the duration at 24 to 27, header included. The offset 28 used in the 64 KiB cases is the
// end of that duration; the 80 zeros only fill up the box.
std::string mvhd0(std::uint32_t escala, std::uint32_t duracion) {
  return caja("mvhd", std::string("\0\0\0\0", 4) + be(0, 4) + be(0, 4) + be(escala, 4) + be(duracion, 4) +
                          std::string(80, '\0'));
}
// Version 1 widens the times and the duration to 8 bytes but keeps the time scale at 4. That moves
// the scale to byte 28 and the duration to bytes 32 to 39, so a reader that ignored the version
// byte would take both from the wrong place.
std::string mvhd1(std::uint32_t escala, std::uint64_t duracion) {
  return caja("mvhd", std::string("\1\0\0\0", 4) + be(0, 8) + be(0, 8) + be(escala, 4) + be(duracion, 8) +
                          std::string(80, '\0'));
}
const std::string kFtyp = caja("ftyp", "isom\0\0\2\0isomiso2avc1mp41");

// The reader keeps a reference to b, so the string must outlive it. A read at or past the end
// gives 0 bytes and one that crosses the end gives what is left; testing desde first keeps the
// subtraction from wrapping. It never returns nullopt, so read failures are not simulated here.
LeerEn en_memoria(const std::string& b) {
  return [&b](std::uint64_t desde, char* datos, std::size_t tam) -> std::optional<std::size_t> {
    if (desde >= b.size()) return std::size_t{0};
    const auto n = std::min<std::uint64_t>(tam, b.size() - desde);
    std::copy_n(b.data() + desde, n, datos);
    return static_cast<std::size_t>(n);
  };
}
// The real length of the string is passed as the file size, which is what makes a stated box size
// count as past the end.
std::optional<double> mp4(const std::string& b) { return medios::mp4_duration(en_memoria(b), b.size()); }
bool mp4_eficiente(const std::string& b) { return medios::mp4_efficient_codec(en_memoria(b), b.size()); }

TEST(DuracionMp4, CajasYCabeceras) {
  // States 116 bytes, 16 of header and 100 of payload. The moov behind it is found only if the
  // walk takes the 64-bit size and not the 1 in the first field.
  const std::string mdat_grande = caja64("mdat", std::string(100, 'x'));
  // A free box that puts the last byte of the mvhd duration at byte 65,536 of
  // the movie payload.
  const std::string relleno_justo = caja("free", std::string(65'536 - 28 - 8, '\0'));
  // Expected seconds are duration over time scale, as in 2500 / 1000 = 2.5. A malformed size must
  // give nullopt even when a sound moov follows, since the next box can no longer be located. A
  // stated duration of 0 is a result of 0.0, whereas a time scale of 0 has no quotient. Cutting
  // the mvhd to 27 bytes removes just the last byte of its duration.
  struct Caso {
    const char* nombre;
    std::string datos;
    std::optional<double> esperado;
  } casos[] = {
      {"ftyp, mdat of 64-bit size, moov", kFtyp + mdat_grande + caja("moov", mvhd0(1000, 2500)), 2.5},
      {"moov first", kFtyp + caja("moov", mvhd0(600, 1800)) + caja("mdat", "abc"), 3.0},
      {"version 1, 90,000 and 5,400,000", kFtyp + caja("moov", mvhd1(90'000, 5'400'000)), 60.0},
      {"version 0, time scale 0", kFtyp + caja("moov", mvhd0(0, 5)), std::nullopt},
      {"version 1, time scale 0", kFtyp + caja("moov", mvhd1(0, 5)), std::nullopt},
      {"stated duration 0", kFtyp + caja("moov", mvhd0(1000, 0)), 0.0},
      {"moov of size 0 runs to the end", kFtyp + be(0, 4) + "moov" + mvhd0(1000, 4000), 4.0},
      {"moov of 64-bit size", kFtyp + caja64("moov", mvhd0(1000, 1500)), 1.5},
      {"other box of size 0 ends the walk", kFtyp + be(0, 4) + "free" + caja("moov", mvhd0(1, 1)), std::nullopt},
      {"box of size 4", kFtyp + be(4, 4) + "free" + caja("moov", mvhd0(1, 1)), std::nullopt},
      {"64-bit size 8, inside its own header", kFtyp + caja64("moov", mvhd0(1000, 2000), 8), std::nullopt},
      {"64-bit size 15", kFtyp + caja64("moov", mvhd0(1000, 2000), 15), std::nullopt},
      {"64-bit size 0", kFtyp + caja64("free", "", 0) + caja("moov", mvhd0(1, 1)), std::nullopt},
      {"box past the end of the file", kFtyp + be(1'000'000, 4) + "mdat" + caja("moov", mvhd0(1, 1)), std::nullopt},
      {"huge 64-bit size", kFtyp + caja64("mdat", "", UINT64_MAX) + caja("moov", mvhd0(1, 1)), std::nullopt},
      {"moov claims more than the file", kFtyp + be(100'000, 4) + "moov" + mvhd0(1000, 2000), std::nullopt},
      {"no moov", kFtyp + caja("mdat", "abc"), std::nullopt},
      {"fewer than 8 bytes left after a box", kFtyp + "moov", std::nullopt},
      {"moov without mvhd", kFtyp + caja("moov", caja("trak", "")), std::nullopt},
      {"moov payload of 3 bytes", kFtyp + caja("moov", "mvh"), std::nullopt},
      {"mvhd cut before its duration", kFtyp + caja("moov", mvhd0(1000, 2000).substr(0, 27)), std::nullopt},
      {"mvhd ending at 64 KiB", kFtyp + caja("moov", relleno_justo + mvhd0(1000, 7000)), 7.0},
      {"mvhd one byte past 64 KiB",
       kFtyp + caja("moov", caja("free", std::string(65'536 - 28 - 8 + 1, '\0')) + mvhd0(1000, 7000)), std::nullopt},
      {"mvhd far beyond 64 KiB", kFtyp + caja("moov", caja("free", std::string(70'000, '\0')) + mvhd0(1, 9)),
       std::nullopt},
      {"seven bytes", std::string("\0\0\0\x08moo", 7), std::nullopt},
      {"empty", "", std::nullopt},
  };
  // Comparing the optionals keeps a missing duration apart from one of 0. Exact equality works
  // because the expected quotients, such as 2.5 and 60, have exact binary forms.
  for (const auto& c : casos) EXPECT_EQ(mp4(c.datos), c.esperado) << c.nombre;
}

TEST(DuracionMp4, LaCajaSinCabeceraNoLeeFueraDeElla) {
  // A 64-bit size of 8 on a 16-byte header: the payload would wrap to 2^64 - 8
  // and the reader would take the following bytes as the movie box.
  const std::string b = kFtyp + caja64("moov", "", 8) + mvhd0(1000, 3000);
  EXPECT_FALSE(medios::find_movie_box(en_memoria(b), b.size()));
  EXPECT_FALSE(mp4(b));
  // The code is appended after the false box, so a scan that ran out of the box would find it and
  // return true.
  EXPECT_FALSE(mp4_eficiente(b + "hvc1"));
}

// Element ID 44 89, then a size byte whose top bit marks a one-byte length: 0x88 means 8 data
// bytes and 0x84 means 4. The data are the bits of the double or float, highest byte first.
std::string elemento_duracion(double v, bool ocho) {
  if (ocho) return "\x44\x89\x88" + be(std::bit_cast<std::uint64_t>(v), 8);
  return "\x44\x89\x84" + be(std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
}

TEST(DuracionMatroska, EscalaYDuracion) {
  // 9 bytes plus 20 zeros make 29, the figure subtracted in the 256 KiB case. The 11 there is the
  // whole duration element: 2 of ID, 1 of size and 8 of data.
  const std::string ebml = std::string("\x1A\x45\xDF\xA3\x84webm", 9) + std::string(20, '\0');
  const std::string escala_mil = "\x2A\xD7\xB1\x82" + be(1000, 2);
  const double inf = std::numeric_limits<double>::infinity();
  // Seconds are duration times scale over 1e9, with a scale of 1,000,000 when none is usable: 5000
  // gives 5.0, and with scale 1,000 it gives 0.005. The elements lie flat with no enclosing
  // segment, so they must be found by their ID bytes. A bad first duration is not replaced by a
  // good later one.
  struct Caso {
    const char* nombre;
    std::string datos;
    std::optional<double> esperado;
  } casos[] = {
      {"no scale, 4-byte 5,000", ebml + elemento_duracion(5000, false), 5.0},
      {"no scale, 8-byte 5,000", ebml + elemento_duracion(5000, true), 5.0},
      {"scale 1,000", ebml + escala_mil + elemento_duracion(5000, true), 0.005},
      {"scale 100,000 after the duration", ebml + elemento_duracion(3900, false) + "\x2A\xD7\xB1\x83" + be(100'000, 3),
       0.39},
      {"scale of size 0 keeps 1,000,000", ebml + "\x2A\xD7\xB1\x80" + elemento_duracion(5000, true), 5.0},
      {"scale value 0 keeps 1,000,000",
       ebml + "\x2A\xD7\xB1\x81" + std::string(1, '\0') + elemento_duracion(5000, true), 5.0},
      {"scale of 9 bytes shifts out the first",
       ebml + "\x2A\xD7\xB1\x89\xFF" + be(1000, 8) + elemento_duracion(5000, true), 0.005},
      {"scale cut by the end", ebml + elemento_duracion(5000, true) + "\x2A\xD7\xB1\x84\x01", 5.0},
      {"only the first scale counts", ebml + escala_mil + "\x2A\xD7\xB1\x81\x01" + elemento_duracion(5000, true),
       0.005},
      {"size byte 0x86", ebml + "\x44\x89\x86" + be(5000, 6), std::nullopt},
      {"only the first duration counts", ebml + "\x44\x89\x86" + be(1, 6) + elemento_duracion(5000, true),
       std::nullopt},
      {"no size byte", ebml + "\x44\x89", std::nullopt},
      {"8 data bytes cut", ebml + elemento_duracion(5000, true).substr(0, 9), std::nullopt},
      {"duration 0", ebml + elemento_duracion(0, true), std::nullopt},
      {"negative", ebml + elemento_duracion(-5000, true), std::nullopt},
      {"infinity", ebml + elemento_duracion(inf, true), std::nullopt},
      {"NaN", ebml + elemento_duracion(std::nan(""), false), std::nullopt},
      {"no duration", ebml + escala_mil, std::nullopt},
      {"duration beyond 256 KiB", ebml + std::string(262'144, '\0') + elemento_duracion(5000, true), std::nullopt},
      {"duration ending at 256 KiB", ebml + std::string(262'144 - 29 - 11, '\0') + elemento_duracion(5000, true), 5.0},
  };
  for (const auto& c : casos) {
    const auto r = medios::matroska_duration(c.datos);
    // Stops the test on a mismatch, so that *c.esperado below is read only when it holds a value.
    ASSERT_EQ(r.has_value(), c.esperado.has_value()) << c.nombre;
    if (r) {
      EXPECT_NEAR(*r, *c.esperado, 1e-12) << c.nombre;
    }
  }
  // A positive subnormal counts.
  const auto sub = medios::matroska_duration(elemento_duracion(std::numeric_limits<double>::min() / 4, true));
  // The input is 2^-1024; the default scale multiplies it by 0.001, which still leaves it above
  // the smallest subnormal, 2^-1074, so the result must not collapse to 0.
  ASSERT_TRUE(sub);
  EXPECT_GT(*sub, 0);
}

TEST(CodecEficiente, CajaDePeliculaYPrimerosBytes) {
  // Puts stsd straight inside trak, without the levels a real file has between them, so the code
  // must be found by searching the bytes of the movie box.
  const auto trak = [](std::string_view codigo) { return caja("trak", caja("stsd", std::string(codigo) + "...")); };
  // With its 8-byte header the free box takes 4,194,300 bytes, so a following "hvc1" ends exactly
  // at 4 MiB. With the extra "x" it ends one byte later and must be missed.
  const std::string cuatro_mib = std::string(4'194'304 - 8 - 4, '\0');
  // A code counts only inside moov: the same four letters in mdat are media data. Broken sizes end
  // the walk as they do for the duration, but here the answer is plain false.
  struct Caso {
    const char* nombre;
    std::string datos;
    bool eficiente;
  } casos[] = {
      {"hvc1", kFtyp + caja("moov", mvhd0(1, 1) + trak("hvc1")), true},
      {"hev1", kFtyp + caja("moov", trak("hev1")), true},
      {"av01", kFtyp + caja("moov", trak("av01")), true},
      {"vp09", kFtyp + caja("mdat", "") + caja("moov", trak("vp09")), true},
      {"dvh1", kFtyp + caja("moov", trak("dvh1")), true},
      {"dvhe", kFtyp + caja("moov", trak("dvhe")), true},
      {"avc1", kFtyp + caja("moov", trak("avc1")), false},
      {"hvc1 only in mdat", kFtyp + caja("mdat", "hvc1") + caja("moov", trak("avc1")), false},
      {"hvc1 at the end of the first 4 MiB", kFtyp + caja("moov", caja("free", cuatro_mib) + "hvc1"), true},
      {"hvc1 past the first 4 MiB", kFtyp + caja("moov", caja("free", cuatro_mib) + "xhvc1"), false},
      {"moov claims more than the file", kFtyp + be(100'000, 4) + "moov" + trak("hvc1"), false},
      {"box below 8 bytes", kFtyp + be(3, 4) + "free" + caja("moov", trak("hvc1")), false},
      {"no moov", kFtyp + caja("mdat", "hvc1"), false},
  };
  for (const auto& c : casos) EXPECT_EQ(mp4_eficiente(c.datos), c.eficiente) << c.nombre;

  const std::string cabeza(100, '\0');
  EXPECT_TRUE(medios::matroska_efficient_codec(cabeza + "V_AV1"));
  EXPECT_TRUE(medios::matroska_efficient_codec(cabeza + "V_VP9"));
  EXPECT_TRUE(medios::matroska_efficient_codec(cabeza + "V_MPEGH/ISO/HEVC"));
  EXPECT_FALSE(medios::matroska_efficient_codec(cabeza + "V_MPEG4/ISO/AVC"));
  EXPECT_FALSE(medios::matroska_efficient_codec(cabeza + "V_VP8"));
  // The five letters end at byte 65,536, the last one searched. One more zero in the next line
  // leaves "V_AV" inside the limit and the final "1" outside.
  EXPECT_TRUE(medios::matroska_efficient_codec(std::string(65'536 - 5, '\0') + "V_AV1"));
  EXPECT_FALSE(medios::matroska_efficient_codec(std::string(65'536 - 4, '\0') + "V_AV1"));
}

}  // namespace
