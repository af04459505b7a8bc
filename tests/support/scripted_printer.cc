#include "tests/support/scripted_printer.h"

namespace tamiro::testing {

ScriptedPrinter::ScriptedPrinter() = default;
ScriptedPrinter& ScriptedPrinter::answer(std::string_view, std::string_view) { return *this; }
ScriptedPrinter& ScriptedPrinter::answer_data(std::string_view) { return *this; }
ScriptedPrinter& ScriptedPrinter::answer_raw(std::string, std::uint64_t) { return *this; }
ScriptedPrinter& ScriptedPrinter::nak() { return *this; }
ScriptedPrinter& ScriptedPrinter::silence() { return *this; }
ScriptedPrinter& ScriptedPrinter::step(ScriptStep) { return *this; }
void ScriptedPrinter::set_cts(bool) {}
void ScriptedPrinter::set_dsr(bool) {}
void ScriptedPrinter::hold_cts_low(std::uint64_t) {}
void ScriptedPrinter::drop_cts_after(int, std::uint64_t) {}
std::string ScriptedPrinter::raw() const { return {}; }
std::vector<std::string> ScriptedPrinter::texts() const { return {}; }
void ScriptedPrinter::attached(SerialLine& line) { line_ = &line; }
void ScriptedPrinter::received(std::uint8_t) {}
void ScriptedPrinter::frame_complete() {}

}  // namespace tamiro::testing
