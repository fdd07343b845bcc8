#pragma once
// The elevated table-reader mode (--mft): reads each drive named on the
// command line (whole, or from the change journal when the argument carries
// the saved position) and streams frames to the analysis's pipe. It has no
// window, asks nothing and writes nothing but frames.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mft/diario.h"
#include "tubo/marcos.h"
#include "win/tuberia_nombrada.h"

namespace tubo {

inline constexpr std::string_view PIPE_PREFIX = "\\\\.\\pipe\\quorvane-mft-";

// The client end of a helper pipe: only names made by make_helper_pipe_name
// (22 to 120 bytes, then hyphens and hexadecimal digits) are opened,
// write-only, with identification-only security.
win::Resultado<std::unique_ptr<win::TuberiaCliente>> open_helper_pipe(std::string_view nombre);

// 1 to 16 hexadecimal digits of either case; no sign, no prefix.
std::optional<std::uint64_t> parse_hex_u64(std::string_view texto);

struct VolumeArgument {
  char letter = 0;  // upper case
  std::optional<mft::JournalState> saved;
};
// Nothing for an empty argument or one that does not start with a letter.
std::optional<VolumeArgument> parse_volume_argument(std::string_view arg);

using VolumeReadFn = std::function<mft::Leido<mft::VolumeReadResult>(
    char, const std::optional<mft::JournalState>&, const std::atomic<bool>&, const mft::VolumeProgress&)>;

// args: program, "--mft", pipe name, volume arguments.
void run_table_reader_mode(const std::vector<std::string>& args);
// The same loop over a given output and reader (the output may be null: the
// pipe could not be opened and nothing is read). A volume whose table or
// changes would not fit one frame (the reader's limit, which also keeps the
// length inside its 32 bits) is left out with a trace; the next still goes.
void stream_volumes(const std::vector<std::string>& volumes, std::unique_ptr<Salida> salida, const VolumeReadFn& leer,
                    std::size_t max_payload = MAX_PAYLOAD);

}  // namespace tubo
