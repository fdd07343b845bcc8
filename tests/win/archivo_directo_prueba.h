#pragma once
// What both sides' tests of the unbuffered file share: page-aligned buffers
// and a stream of 1 MiB writes kept eight in flight.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>

#include "win/archivo_directo.h"

namespace prueba {

constexpr std::size_t kMiB = 1 << 20;

struct Memoria {
  void operator()(void* p) const { win::VirtualFree(p); }
};
using Buffer = std::unique_ptr<unsigned char, Memoria>;
inline Buffer reservar(std::size_t n) { return Buffer(static_cast<unsigned char*>(win::VirtualAlloc(n))); }

// Block i of `bloques` (1 MiB each) is written from slot i % 8 of `datos`
// (8 MiB), each slot waited for before it is used again; all are waited for
// at the end.
inline void escribir_ocho_en_vuelo(win::ArchivoDirecto& f, const unsigned char* datos, std::size_t bloques) {
  std::array<win::Evento, 8> ev;
  std::array<win::OVERLAPPED, 8> ov;
  for (std::size_t s = 0; s < 8; ++s) {
    auto e = win::CreateEventW(false);
    ASSERT_TRUE(e);
    ev[s] = std::move(*e);
    ov[s].hEvent = &ev[s];
  }
  for (std::size_t i = 0; i < bloques; ++i) {
    const std::size_t s = i % 8;
    win::DWORD n = 0;
    if (i >= 8) {
      ASSERT_EQ(f.GetOverlappedResult(ov[s], n, true), win::kErrorSuccess);
      EXPECT_EQ(n, kMiB);
      EXPECT_TRUE(ev[s].signaled());
    }
    ov[s].Offset = i * kMiB;
    ASSERT_EQ(f.WriteFile(datos + s * kMiB, kMiB, ov[s]), win::kErrorIoPending);
    EXPECT_LE(f.in_flight(), 8u);
  }
  for (auto& o : ov) {
    win::DWORD n = 0;
    ASSERT_EQ(f.GetOverlappedResult(o, n, true), win::kErrorSuccess);
  }
}

}  // namespace prueba
