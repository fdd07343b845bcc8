#pragma once
// What both JPEG readers of the layer (whole pictures and reduced ones) share:
// libjpeg's errors jump back to the reader instead of ending the process, and
// its warnings stay silent. For the layer's own files.
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include <jpeglib.h>

namespace win::jpeg {

struct ErrorJpeg {
  jpeg_error_mgr base;
  std::jmp_buf salto;
};

[[noreturn]] inline void saltar(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorJpeg*>(c->err)->salto, 1); }
inline void callar(j_common_ptr) {}
inline void callar_aviso(j_common_ptr, int) {}

// Before the reader's setjmp: a cleared decompressor whose errors land there.
inline void prepare(jpeg_decompress_struct& cinfo, ErrorJpeg& e) {
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&e.base);
  e.base.error_exit = saltar;
  e.base.output_message = callar;
  e.base.emit_message = callar_aviso;
}

// After it: the decompressor made, the library's own working memory
// (progressive coefficients) under the same limit as the picture.
inline void create(jpeg_decompress_struct& cinfo, std::uint64_t limite) {
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(limite);
}

}  // namespace win::jpeg
