#pragma once
// A read at a byte offset of an open descriptor, the layer's own primitive
// for images and devices: pread on Linux, ReadFile at an offset on Windows
// (the descriptor holds the HANDLE). The position of the descriptor is not
// used. Fewer bytes than asked only at the end; 0 past it.
#include <cstddef>
#include <cstdint>

#include "win/resultado.h"

namespace win::interno {

Resultado<std::size_t> read_at(int fd, void* datos, std::size_t tam, std::uint64_t desde);

}  // namespace win::interno
