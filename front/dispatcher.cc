#include "front/dispatcher.h"

#include <array>
#include <string_view>

#include "commands/coupon_commands.h"
#include "commands/information_commands.h"
#include "commands/nonfiscal_commands.h"
#include "commands/settings_commands.h"
#include "front/command_file.h"
#include "front/exchange.h"
#include "front/exchange_files.h"
#include "front/trace.h"
#include "link/com_driver.h"
#include "registers/day_cycle.h"
#include "registers/fiscal_memory_report.h"
#include "registers/register_queries.h"
#include "registers/x_reading.h"

namespace tamiro {
namespace {

struct Command {
  int number;
  CommandHandler handler;
  const char* what;  // for the reader of this table
};

// Every number with a handler. The numbers not listed (2, 3, 4, 10, 11, 12,
// 15, 17, 24, 28, 33, 36-38, 41-55, 68, and all beyond 0-73) run none and
// reach the common tail with an empty text.
constexpr Command kCommands[] = {
    {0, command_00, "one printer command"},
    {1, answer_not_carried_out, "answered here: not carried out"},
    {5, command_05, "Z reduction"},
    {6, command_06, "one printer command"},
    {7, answer_not_carried_out, "answered here: not carried out"},
    {8, command_08, "fiscal memory reading, printed or into Retorno.txt"},
    {9, command_09, "item sale"},
    {13, command_13, "one printer command"},
    {14, command_14, "status query, then one of two printer commands"},
    {16, command_16, "a fixed printer command"},
    {18, command_18, "daylight-saving switch"},
    {19, command_19, "status request"},
    {20, command_20, "free text printed in lines"},
    {21, command_21, "one printer command, a second when the first is refused"},
    {22, command_22, "one printer command"},
    {23, command_23, "one state flag of the status reply into Retorno.txt"},
    {25, command_25, "cash withdrawal, cash supply or another non-fiscal entry"},
    {26, command_26, "tax rates query"},
    {27, command_27, "partial totalizers query"},
    {29, command_29, "one register of the printer into Retorno.txt"},
    {30, command_30, "coupon number query"},
    {31, command_31, "one printer command"},
    {32, command_32, "discount or increase"},
    {34, command_34, "one printer command with a message"},
    {35, command_35, "information request"},
    {39, answer_unsupported, "unsupported"},
    {40, command_40, "one printer command"},
    {56, command_56, "item sale, second form"},
    {57, command_57, "cheque printing"},
    {58, command_58, "currency name in the singular"},
    {59, command_59, "currency name in the plural"},
    {60, answer_unsupported, "unsupported"},
    {61, answer_unsupported, "unsupported"},
    {62, command_62, "questions about the last Z reduction"},
    {63, answer_unsupported, "unsupported"},
    {64, answer_unsupported, "unsupported"},
    {65, answer_unsupported, "unsupported"},
    {66, command_66, "one printer command"},
    {67, command_67, "free text printed in lines, second form"},
    {69, command_69, "X reading into Retorno.txt"},
    {70, answer_unsupported, "unsupported"},
    {71, answer_unsupported, "unsupported"},
    {72, command_72, "one printer command"},
    {73, answer_not_carried_out, "answered here: not carried out"},
};

// The array starts out all null, so a number without a row stays null: row 5 fills table[5], while
// table[2] is left as it was. If two rows had the same number, the later one would win.
constexpr std::array<CommandHandler, kLastCommand + 1> make_table() {
  std::array<CommandHandler, kLastCommand + 1> table{};
  for (const Command& command : kCommands) {
    table[static_cast<std::size_t>(command.number)] = command.handler;
  }
  return table;
}

// Being constexpr, the array is built during compilation, so a row with a number outside 0 to
// kLastCommand stops the build. A handler for 74 needs kLastCommand raised first.
constexpr std::array<CommandHandler, kLastCommand + 1> kHandlers = make_table();

}  // namespace

CommandHandler handler_for(int number) {
  // The range is tested before the cast, because -1 would become a huge index. Both -1 and 74 give
  // nullptr.
  if (number < 0 || number > kLastCommand) return nullptr;
  return kHandlers[static_cast<std::size_t>(number)];
}

void answer_not_carried_out(Run& run) {
  run.cFlagRetorno = 0;
  if (run.trace != nullptr) {
    run.trace->status_source("the dispatcher: this command is answered as not carried out");
  }
  CRIAARQUIVOSTATUS(run, kStatusNotDone);
}

void answer_unsupported(Run& run) {
  run.cFlagRetorno = 0;
  if (run.trace != nullptr)
    run.trace->status_source("the dispatcher: this command is not supported");
  CRIAARQUIVOSTATUS(run, kStatusUnsupported);
}

void FORMATATXTORVI(Run& run) {
  if (run.trace != nullptr) run.trace->command(run.command_text());
  run.cFlagErro = 1;
  run.cFlagRetorno = 1;
  run.cmd.fill('\0');
  run.cmd[0] = run.BUFRX[0];
  run.cmd[1] = run.BUFRX[1];
  run.cComando.clear();

  INIT_COM(run.link);

  // Two digits and "|", or a third digit at position 2.
  if (run.BUFRX[2] != '|') run.cmd[2] = run.BUFRX[2];
  std::string_view number_text(run.cmd.data());
  CommandHandler handler = handler_for(text_to_int16(number_text));
  if (handler != nullptr) handler(run);

  // Common tail.
  if (run.cFlagRetorno == 1) {
    MONTAPROTOCOLOTORVI(run, run.cComando);
    if (run.exchange.IRETORNO == 1) LERETORNOIMPRESSORATORVI(run, run.cFlagErro);
  }
  CLOSE_COM(run.link);
}

}  // namespace tamiro
