#include "superficie/marcos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>

#include "comun.h"
#include "win/entorno.h"
#include "win/tuberia_nombrada.h"

namespace {

using namespace superficie;
using prueba::le;

TEST(Marcos, GoldenBytesOfEachKind) {
  // Written out by hand from the layout: kind, u32 length, payload, little-endian.
  const std::string geo = std::string("\x01\x10\x00\x00\x00", 5) + std::string("\x64\x00\x40\x00\x00\x00\x00\x00", 8) +
                          std::string("\x00\x10\x00\x00\x00\x00\x00\x00", 8);
  EXPECT_EQ(encode_frame(1, encode_geometry({0x400064, 4096})), geo);
  const std::string blo = std::string("\x02\x19\x00\x00\x00", 5) + std::string("\x25\x00\x00\x00\x00\x00\x00\x00", 8) +
                          std::string("\x40\x42\x0f\x00\x00\x00\x00\x00", 8) + "\x03" +
                          std::string("\x00\x00\x08\x00\x00\x00\x00\x00", 8);
  const std::string b = encode_frame(2, encode_block_result({37, 1'000'000, 3, 524'288}));
  EXPECT_EQ(b, blo);
  EXPECT_EQ(b.size(), 30u);  // per block on the pipe
  EXPECT_EQ(encode_frame(3, ""), std::string("\x03\x00\x00\x00\x00", 5));
  EXPECT_EQ(encode_frame(4, "abrir-5"), std::string("\x04\x07\x00\x00\x00", 5) + "abrir-5");

  EXPECT_EQ(decode_block_result(blo.substr(5)), (BlockResult{37, 1'000'000, 3, 524'288}));
  EXPECT_EQ(decode_geometry(geo.substr(5)), (Geometry{0x400064, 4096}));
  EXPECT_FALSE(decode_block_result(blo.substr(5, 24)));
  EXPECT_FALSE(decode_block_result(blo.substr(5) + "x"));
  EXPECT_FALSE(decode_geometry(geo.substr(5, 15)));
}

class FuenteBytes : public FrameSource {
 public:
  explicit FuenteBytes(std::string b, win::DWORD pid) : bytes_(std::move(b)), pid_(pid) {}
  // After a drop the next client never comes.
  win::CodigoError connect() override { return soltado_ ? win::kErrorNoData : win::kErrorSuccess; }
  win::Resultado<std::size_t> read(void* d, std::size_t n) override {
    if (pos_ == bytes_.size()) return win::Resultado<std::size_t>::fallo(win::kErrorBrokenPipe);
    n = std::min<std::size_t>(n, std::min<std::size_t>(7, bytes_.size() - pos_));  // short reads on purpose
    std::memcpy(d, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  win::Resultado<win::DWORD> client_process_id() override { return pid_; }
  void disconnect() override { soltado_ = true; }

 private:
  bool soltado_ = false;
  std::string bytes_;
  std::size_t pos_ = 0;
  win::DWORD pid_;
};

// What the reader forwards from the bytes a client of `pid` wrote, and the running flag after.
std::vector<SurfaceFrame> leidos(const std::string& bytes, win::DWORD pid, win::DWORD permitido) {
  auto [canal, emisor] = FrameChannel::make();
  PipeReaderState st;
  st.allowed_process = permitido;
  st.allowed_known = true;
  std::atomic<bool> corriendo{true};
  read_surface_pipe(std::make_unique<FuenteBytes>(bytes, pid), st, std::move(emisor), corriendo);
  EXPECT_FALSE(corriendo.load());
  std::vector<SurfaceFrame> out;
  SurfaceFrame f;
  while (canal->receive(f, std::chrono::milliseconds(0)) == FrameChannel::Recibido::frame) out.push_back(f);
  EXPECT_EQ(canal->receive(f, std::chrono::milliseconds(0)), FrameChannel::Recibido::closed);
  return out;
}

TEST(Marcos, PipeReaderForwardsWholeFramesOnlyFromTheStartedCopy) {
  const win::DWORD yo = win::DWORD(win::GetCurrentProcessId());
  const std::string geo = encode_frame(1, encode_geometry({8 * prueba::MiB, 512}));
  const std::string blo = encode_frame(2, encode_block_result({0, 10, 1, 0}));
  const std::string largo_4096 = encode_frame(4, std::string(4096, 'x'));
  const std::string largo_4097 = std::string("\x04\x01\x10\x00\x00", 5) + std::string(4097, 'x');
  struct Caso {
    const char* que;
    std::string bytes;
    std::size_t reenviados;
  } casos[] = {
      {"whole frames", geo + blo + encode_frame(3, ""), 3},
      {"a payload of exactly 4,096 bytes", largo_4096 + blo, 2},
      {"a payload announced at 4,097 bytes", geo + largo_4097 + blo, 1},
      {"half a frame, then the client closes", geo + blo.substr(0, 12), 1},
      {"half a header", geo + blo.substr(0, 3), 1},
  };
  // The copy is played by our parent: a client from this process is the run releasing the reader.
  for (const auto& c : casos) {
    auto v = leidos(c.bytes, win::DWORD(::getppid()), win::DWORD(::getppid()));
    EXPECT_EQ(v.size(), c.reenviados) << c.que;
  }
  auto v = leidos(geo + blo, win::DWORD(::getppid()), win::DWORD(::getppid()));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].kind, 2);
  EXPECT_EQ(v[1].payload, blo.substr(5));
  // A client that is neither the copy nor below it is dropped; one from this
  // process (the release) ends the reader with nothing.
  EXPECT_TRUE(leidos(geo + blo, 1, win::DWORD(::getppid())).empty());
  EXPECT_TRUE(leidos(geo + blo, yo, win::DWORD(::getppid())).empty());
}

TEST(Marcos, ChannelClosesWhenTheLastSenderGoesAndRefusesOnceTheReceiverHas) {
  auto [canal, emisor] = FrameChannel::make();
  {
    FrameChannel::Sender otro(emisor);
    EXPECT_TRUE(otro.send({3, ""}));
  }
  SurfaceFrame f;
  EXPECT_EQ(canal->receive(f, std::chrono::milliseconds(0)), FrameChannel::Recibido::frame);
  EXPECT_EQ(canal->receive(f, std::chrono::milliseconds(0)), FrameChannel::Recibido::timeout);
  canal->drop_receiver();
  EXPECT_FALSE(emisor.send({3, ""}));
}

}  // namespace
