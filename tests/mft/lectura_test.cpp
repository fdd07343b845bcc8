// Raw reads: bounds, the transfer-cap step-down, error texts, the reading thread.
#include <gtest/gtest.h>

#include <thread>

#include "mft/lectura.h"
#include "sintetico.h"

namespace {

using win::DispositivoConFallos;

// The reader owns the device and fallos only points into it, so the pointer must not be used after
// the reader is gone.
struct ConFallos {
  DispositivoConFallos* fallos;
  mft::VolumeReader lector;
};

// Byte i of the first MiB is i * 7 modulo 256, so a test can work out what any position should
// hold; from there up to tam the device reads as zeros. base and limite go straight to the reader.
ConFallos lector_con_fallos(std::uint64_t tam, std::uint64_t base = 0, std::uint64_t limite = UINT64_MAX) {
  std::string datos(1 << 20, '\0');
  for (std::size_t i = 0; i < datos.size(); ++i) datos[i] = char(i * 7);
  auto f = std::make_unique<DispositivoConFallos>(std::make_unique<prueba::Memoria>(datos, tam));
  auto* p = f.get();
  return {p, mft::VolumeReader(std::move(f), base, limite)};
}

TEST(ReadVolumeAt, LimitsAndPositions) {
  // With a limit of 8192, 4096 + 4096 ends exactly on it and passes, while starting at 4097 ends
  // one byte beyond and is refused.
  auto [f, lector] = lector_con_fallos(1 << 20, 0, 8192);
  mft::AlignedBuffer b(8192);
  EXPECT_FALSE(mft::read_volume_at(lector, 4096, b.data(), 4096));
  auto fuera = mft::read_volume_at(lector, 4097, b.data(), 4096);
  ASSERT_TRUE(fuera);
  EXPECT_EQ(fuera->text, "lectura fuera del volumen");
  EXPECT_EQ(f->lecturas.size(), 1u);  // the refused read never reached the device

  auto [f2, abierto] = lector_con_fallos(1 << 20);
  // Position plus length wraps around 64 bits here, so a plain comparison of the sum would see a
  // small end. It must still count as outside the volume.
  auto desborde = mft::read_volume_at(abierto, UINT64_MAX - 100, b.data(), 4096);
  ASSERT_TRUE(desborde);
  EXPECT_EQ(desborde->text, "lectura fuera del volumen");
  // This sum does not wrap and there is no limit to hit, but 2^63 is one more than a signed 64-bit
  // file position can hold.
  auto enorme = mft::read_volume_at(abierto, 1ull << 63, b.data(), 4096);
  ASSERT_TRUE(enorme);
  EXPECT_EQ(enorme->text, "posición enorme");
  // Only 4096 of the 8192 bytes exist, so a partial read is reported as end of file instead of
  // success.
  auto corto = mft::read_volume_at(abierto, (1 << 20) - 4096, b.data(), 8192);
  ASSERT_TRUE(corto);
  EXPECT_EQ(corto->code, win::kErrorHandleEof);

  // The base is added on the device; an unaligned destination goes through a bounce buffer.
  auto [f3, desplazado] = lector_con_fallos(1 << 20, 4096);
  std::string destino(4097, '\0');
  ASSERT_FALSE(mft::read_volume_exact(desplazado, 0, destino.data() + 1, 4096));
  EXPECT_EQ(destino[1], char(4096 * 7));
  // 4097 * 7 = 28679, whose low byte is 7: a value the zero-filled destination could not have had
  // beforehand.
  EXPECT_EQ(destino[2], char(4097 * 7));
}

TEST(ReadVolumeAt, TransferCapStepsDownOnRefusal) {
  for (win::DWORD codigo : {win::kErrorInvalidParameter, win::kErrorNotSupported, win::kErrorNoSystemResources,
                            win::kErrorInvalidUserBuffer}) {
    auto [f, lector] = lector_con_fallos(16 << 20);
    f->tope_transferencia = 65536;
    f->codigo_tope = codigo;
    mft::AlignedBuffer b(8 << 20);
    ASSERT_FALSE(mft::read_volume_at(lector, 4096, b.data(), b.size())) << codigo;
    // The 8 MiB and 1 MiB attempts are refused, then 64 KiB is accepted and kept: 8 MiB / 64 KiB =
    // 128 further reads.
    ASSERT_EQ(f->lecturas.size(), 2u + 128u);
    EXPECT_EQ(f->lecturas[0], std::size_t(8 << 20));
    EXPECT_EQ(f->lecturas[1], std::size_t(1 << 20));
    EXPECT_EQ(f->lecturas[2], 65536u);
    EXPECT_EQ(b.data()[0], std::uint8_t(4096 * 7));
    // Checks the second 64 KiB chunk, which would be wrong if the destination or the position
    // failed to advance between reads.
    EXPECT_EQ(b.data()[65536 + 3], std::uint8_t((4096 + 65536 + 3) * 7));
  }
  auto [f, lector] = lector_con_fallos(16 << 20);
  // Below the smallest step of 4096, so stepping down ends in an error that names the last size
  // tried.
  f->tope_transferencia = 1024;
  mft::AlignedBuffer b(8192);
  auto e = mft::read_volume_at(lector, 8192, b.data(), b.size());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text, win::format_os_error(87) + " [posición 8192, pedido 4096 bytes, tope 4096]");

  // Any other code fails at once, with where it happened.
  auto [g, otro] = lector_con_fallos(16 << 20);
  // The bad byte lies inside the 8192..16384 request. The text still shows the starting cap of 1
  // GiB, which proves that no smaller read was tried.
  g->fallos.push_back({12288, 12289, win::kErrorCrc});
  auto crc = mft::read_volume_at(otro, 8192, b.data(), b.size());
  ASSERT_TRUE(crc);
  EXPECT_EQ(crc->code, win::kErrorCrc);
  EXPECT_EQ(crc->text, win::format_os_error(23) + " [posición 8192, pedido 8192 bytes, tope 1073741824]");
}

// Runs the reading thread over a plan and collects what the calling side sees.
struct Recibido {
  std::vector<std::size_t> usados;
  bool error = false;
};
// Plays the calling side: takes filled buffers, notes their sizes and gives them back so that the
// thread can go on. parar_tras leaves the loop after that many pieces with the last buffer still
// held.
Recibido correr(const std::vector<mft::ReadPiece>& plan, mft::VolumeReader& lector, const std::atomic<bool>& cancel,
                std::size_t parar_tras = SIZE_MAX) {
  mft::PieceChannels c;
  for (int i = 0; i < 3; ++i) c.pool.emplace_back(4096 * 4);
  std::thread t([&] { mft::mft_worker_loop(plan, cancel, lector, c); });
  Recibido r;
  while (auto m = c.take_filled()) {
    if (m->error) {
      r.error = true;
      continue;
    }
    r.usados.push_back(m->used);
    if (r.usados.size() == parar_tras) break;
    c.give_back(std::move(m->buffer));
  }
  // Must come before the join. After an early stop the thread may be waiting for a free buffer,
  // and only closing the channels lets it end.
  c.close_all();
  t.join();
  return r;
}

TEST(WorkerLoop, OrderErrorsSparseAndCancel) {
  // The second piece is sparse. Four pieces against three buffers mean the thread cannot finish
  // unless buffers come back.
  std::vector<mft::ReadPiece> plan = {{true, 0, 4096}, {false, 0, 8192}, {true, 8192, 4096}, {true, 16384, 4096}};
  std::atomic<bool> cancel{false};
  {
    auto [f, lector] = lector_con_fallos(1 << 20);
    auto r = correr(plan, lector, cancel);
    EXPECT_EQ(r.usados, (std::vector<std::size_t>{4096, 8192, 4096, 4096}));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(f->lecturas.size(), 3u);  // the sparse piece touches nothing
  }
  {
    auto [f, lector] = lector_con_fallos(1 << 20);
    f->fallos.push_back({8192, 8193, win::kErrorCrc});
    auto r = correr(plan, lector, cancel);
    // The two pieces before the bad one still arrive, in plan order, ahead of the error.
    EXPECT_EQ(r.usados, (std::vector<std::size_t>{4096, 8192}));
    EXPECT_TRUE(r.error);
    EXPECT_EQ(f->lecturas.size(), 2u);  // nothing after the failed piece
  }
  {
    auto [f, lector] = lector_con_fallos(1 << 20);
    auto r = correr(plan, lector, cancel, 1);  // the caller stops early: the thread still ends
    EXPECT_EQ(r.usados.size(), 1u);
  }
  {
    auto [f, lector] = lector_con_fallos(1 << 20);
    std::atomic<bool> ya{true};
    // Cancelled before the thread starts, so it must end without touching the device.
    auto r = correr(plan, lector, ya);
    EXPECT_TRUE(r.usados.empty());
    EXPECT_TRUE(f->lecturas.empty());
  }
}

}  // namespace
