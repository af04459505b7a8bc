// The reply reader on the simulated line: a frame goes out, and the
// printer answers it with the input's bytes as they stand (first byte: the
// read's flag, checked when odd). The stored reply must keep its shape and
// bounds whatever arrives.
#include <cstddef>
#include <cstdint>

#include "front/exchange.h"
#include "front/run.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/sim/simulated_pc.h"
#include "wire/protocol.h"

using namespace tamiro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char flag = (data[0] & 1) != 0 ? kCheckedRead : kPlainRead;
  std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto& dir = fuzz::fresh_directory();
  fuzz::FuzzPrinter printer({reply});
  SimulatedPc pc(dir);
  pc.attach(0, printer);
  {
    Run run(pc);
    run.IMODOESCRITA = static_cast<std::int16_t>((data[0] >> 1) & 1);
    MONTAPROTOCOLOTORVI(run, "25");
    if (run.exchange.IRETORNO == 1) {
      LERETORNOIMPRESSORATORVI(run, flag);
      if (run.exchange.reply_length >= run.exchange.CRETORNOIMPRESSORA.size()) {
        fuzz::finding("the reply filled its buffer without a terminator");
      }
      // Positions the handlers read are taken through the bounded accessor.
      run.reply_at(8, 2);
      run.reply_at(1370, 100);
    }
  }
  pc.detach(0);
  return 0;
}
