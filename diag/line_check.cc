/*
 * Checks the serial line by sending status requests with the program's own sender and reader and
 * judging what the line recorded meanwhile. read_setup gathers the profile's values; check_line
 * opens the port, keeps the requests between INIT_COM and CLOSE_COM, and empties the line's record
 * before each one, so that read_request sees the bytes of a single exchange. The outcomes collect
 * in the result, verdict_of reduces them to one verdict, and next_step turns that into advice.
 * Report lines are laid out by labelled and handed to the caller through say as they arise.
 */
#include "diag/line_check.h"

#include <algorithm>
#include <cstdio>

#include "diag/device_access.h"
#include "front/command_file.h"
#include "front/console_report.h"
#include "front/exchange.h"
#include "front/profile.h"
#include "front/startup.h"
#include "front/trace.h"
#include "link/com_driver.h"
#include "link/port_access.h"
#include "platform/host/host_lock_file.h"
#include "util/text.h"
#include "wire/hex.h"
#include "wire/protocol.h"

namespace tamiro::diag {
namespace {

constexpr std::string_view kProfile = "TAMIRO.INI";
// The start-up read of ModoEscrita names the profile so (the same file).
constexpr std::string_view kProfileModoEscrita = "TamiRO.INI";

// How long the check listens after a reply for bytes that should not come
// (some twenty characters' time).
constexpr unsigned kAfterReplyWaitMs = 20;

// The label column of the report, and its width (a console's 80 columns
// less one, so that no line wraps on its own).
constexpr std::size_t kLabelWidth = 14;
constexpr std::size_t kReportWidth = 79;

// `text` after `label` in the label column, wrapped at spaces to
// kReportWidth columns (one byte of code page 850 is one column), the
// lines after the first indented under the text. A word longer than a line
// stays whole.
std::string labelled(std::string_view label, std::string_view text) {
  std::string out(label);
  if (out.size() < kLabelWidth) out.append(kLabelWidth - out.size(), ' ');
  std::size_t column = out.size();
  bool first_word = true;
  while (!text.empty()) {
    // Two spaces in a row give an empty word here, which still adds its own space below, so runs
    // of spaces survive inside a line.
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // The 1 is the space before the word. From column 70 a word of 8 ends at 79 and stays; a word
    // of 9 would reach 80 and wraps. The first word is exempt, since a break there would leave the
    // label alone on its line.
    if (!first_word && column + 1 + word.size() > kReportWidth) {
      out += "\n" + std::string(kLabelWidth, ' ');
      column = kLabelWidth;
    } else if (!first_word) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first_word = false;
  }
  return out;
}

// The empty label is padded to the full label column, so this text lines up under that of the item
// before it.
std::string continued(std::string_view text) { return labelled("", text); }

// Microseconds as milliseconds with `decimals` places and a decimal comma.
std::string ms(std::uint64_t us, int decimals) {
  char text[32];
  // The precision comes from the argument: 1042 us gives "1,042" with three decimals and "1,0"
  // with one.
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(us) / 1000.0);
  std::string out(text);
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

std::string seconds(std::uint64_t us) {
  char digits[32];
  // One decimal place is kept: 2500000 us reads "2,5".
  std::snprintf(digits, sizeof digits, "%.1f", static_cast<double>(us) / 1e6);
  std::string out(digits);
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // One character goes out for each byte, so positions in the text match positions in the reply.
    // Control bytes such as STX and ETX, and bytes from 0x7F up, show as dots.
    out.push_back(b >= 0x20 && b < 0x7F ? c : '.');
  }
  return out;
}

std::string port_name(int port) {
  // Ports count from 0 while the COM names count from 1: port 0 is "COM1", port 3 is "COM4". A
  // number outside that range is shown as it stands, for example "porta -2".
  return port >= 0 && port <= 3 ? "COM" + std::to_string(port + 1)
                                : "porta " + std::to_string(port);
}

// The modem lines as the modem status register gives them.
std::string modem_lines_text(std::uint8_t msr) {
  // A set bit means the line is asserted. A register value of 0x30 has the CTS and DSR bits set,
  // so those two read "alto" while DCD and RI read "baixo".
  auto line = [&](std::string_view name, std::uint8_t bit) {
    return std::string(name) + ((msr & bit) != 0 ? " alto" : " baixo");
  };
  return line("CTS", uart::UART_MSR_CTS) + ", " + line("DSR", uart::UART_MSR_DSR) + ", " +
         line("DCD", uart::UART_MSR_DCD) + ", " + line("RI", uart::UART_MSR_RI);
}

std::string outcome_text(const RequestOutcome& r) {
  using Kind = RequestOutcome::Kind;
  using Sum = RequestOutcome::Sum;
  switch (r.kind) {
    case Kind::kCtsLow:
      // The poll count is one more than kMaxNotReadyPolls in both places, so the time shown
      // matches the number of polls shown. The product is in milliseconds, and the factor 1000
      // brings it to the microseconds that seconds() takes.
      return "CTS baixo: " + std::to_string(r.bytes_sent) + " de " + std::to_string(r.frame_bytes) +
             " bytes enviados em " + std::to_string(kMaxNotReadyPolls + 1) + " consultas (" +
             seconds(std::uint64_t{kMaxNotReadyPolls + 1} * kNotReadyWaitMs * 1000) + " s)";
    case Kind::kPortLost:
      return "a porta deixou de responder: " + r.problem;
    case Kind::kSilence:
      // Nothing at all and a reply that broke off are told apart, because the first suggests a
      // dead or miswired line and the second a line that does carry bytes.
      if (r.bytes_received == 0) {
        return "sil\x88ncio: nenhum byte em " + seconds(kReplyTimeoutUs) + " s";
      }
      return "sem resposta inteira: " + std::to_string(r.bytes_received) +
             " bytes sem o fim (ETX) em " + seconds(kReplyTimeoutUs) + " s";
    case Kind::kNak:
      return "NAK em " + ms(r.reply_us, 1) +
             " ms: a impressora recusou o quadro (chegou a ela com erro)";
    // A reply needs two parts, its timing and the state of its sum, so this case leaves the switch
    // and the text is built below.
    case Kind::kReply:
      break;
  }
  std::string text = "resposta: " + std::to_string(r.reply_bytes) + " bytes em " +
                     ms(r.reply_us, 1) + " ms (o primeiro em " + ms(r.first_byte_us, 1) + " ms), ";
  switch (r.sum) {
    case Sum::kRight:
      text += "soma certa";
      break;
    case Sum::kWrong:
      text += "soma errada (a resposta soma " + hex::word(r.expected_sum) +
              ", os bytes de soma dizem " + hex::word(r.received_sum) + ")";
      break;
    case Sum::kNoCheckBytes:
      text += "sem os bytes de soma";
      break;
    case Sum::kNoFrame:
    case Sum::kNone:
      text += "sem quadro (ETX antes de STX)";
      break;
  }
  return text;
}

// The port could not be opened: why, in the verdict's terms.
Verdict port_verdict(const std::string& problem, const LineSetup& setup) {
  // The end of the message decides first: a held port is recognised by kHeldByAnotherRun closing
  // the text, so anything appended after it would turn this verdict into one of the two below. The
  // emulator has no device file whose rights could be asked about, hence the test before
  // permission_denied.
  if (std::string_view(problem).ends_with(kHeldByAnotherRun)) return Verdict::kPortInUse;
  if (!setup.emulator && permission_denied(setup.device)) return Verdict::kNoPermission;
  return Verdict::kPortNotOpened;
}

// Waits a little after a reply and takes what came meanwhile off the line;
// returns how many bytes came.
std::size_t stray_bytes(Run& run, WatchedLine& line) {
  Platform& pc = run.platform;
  const std::uint16_t base = port_base(run.link, run.IPORTA);
  pc.delay_ms(kAfterReplyWaitMs);
  if (base != 0) {
    // The bound ends the loop even when a line keeps delivering bytes without pause. The values
    // read are dropped, because the count is taken afterwards from what the watched line recorded.
    for (std::size_t i = 0; i < kMaxReplyBytes; ++i) {
      if ((pc.port_in(base + uart_port::kLsr) & uart_port::kLsrDataReady) == 0) break;
      pc.port_in(base + uart_port::kData);
    }
  }
  std::size_t count = 0;
  // Taking the bytes also empties the record; those marked as sent are left out of the count.
  for (const LineByte& b : line.take_bytes()) count += b.sent ? 0 : 1;
  return count;
}

}  // namespace

bool RequestOutcome::clean() const {
  // earlier_replies is not tested, so a request that was preceded by a late reply still counts as
  // clean when its own reply is whole and no noise came.
  return kind == Kind::kReply && sum == Sum::kRight && noise_bytes == 0;
}

LineSetup read_setup(Run& run, std::string_view log_from_environment) {
  LineSetup setup;
  setup.numporta = LEARQUIVOINI(run, kProfile, "CONFIG", "NUMPORTA");
  // The code "-4" alone does not give a reason, so the profile is opened again here and
  // failure_reason is asked straight after that open fails. When the open succeeds,
  // missing_profile stays empty.
  if (setup.numporta == "-4" && !run.platform.open_file(kProfile, FileMode::kReadText)) {
    setup.missing_profile = failure_reason(run);
  }
  setup.port = text_to_int16(setup.numporta);
  setup.modo = LEARQUIVOINI(run, kProfileModoEscrita, "Config", "ModoEscrita");
  setup.mode = text_to_int16(setup.modo);
  const MachineChoice choice = choose_machine(run);
  // The test guards the index into the four devices. For a port outside 0 to 3 the device name
  // stays empty.
  if (setup.port >= 0 && setup.port <= 3) {
    setup.device = choice.devices[static_cast<std::size_t>(setup.port)];
  }
  setup.devices = choice.devices;
  setup.emulator = choice.emulator;
  const TraceSettings trace = read_trace_settings(run, log_from_environment);
  setup.log = trace.file;
  setup.log_from_environment = !log_from_environment.empty();
  return setup;
}

RequestOutcome read_request(const std::vector<LineByte>& bytes, bool nak, bool timed_out) {
  RequestOutcome r;
  std::string received;
  std::vector<std::uint64_t> received_at;
  std::uint64_t first_sent = 0;
  std::uint64_t last_sent = 0;
  for (const LineByte& b : bytes) {
    // Received bytes go into a string and a list of times that share their indexes, so the time of
    // received[i] is received_at[i].
    if (!b.sent) {
      received.push_back(static_cast<char>(b.value));
      received_at.push_back(b.at_us);
      continue;
    }
    if (r.bytes_sent == 0) {
      first_sent = b.at_us;
    } else {
      const std::uint64_t gap = b.at_us - last_sent;
      // The second byte sent gives the first gap, and it must replace the initial 0, which would
      // otherwise win every min(). Bytes sent at 0, 1042 and 2100 us give gaps of 1042 and 1058:
      // the least is 1042, the most 1058, and send_us is 2100.
      r.least_gap_us = r.bytes_sent == 1 ? gap : std::min(r.least_gap_us, gap);
      r.most_gap_us = std::max(r.most_gap_us, gap);
    }
    last_sent = b.at_us;
    ++r.bytes_sent;
  }
  r.send_us = last_sent - first_sent;
  r.bytes_received = received.size();
  // Times after the frame's last byte; a byte that came while the frame
  // was still going out counts as at its end.
  auto after_frame = [last_sent](std::uint64_t at) { return at > last_sent ? at - last_sent : 0; };
  if (!received_at.empty()) r.first_byte_us = after_frame(received_at.front());
  // This return comes after the byte counts and gaps are filled in, since the report shows them
  // for a silent request too. The sum stays kNone. check_line also takes this path for a frame the
  // sender gave up on, and then replaces the kind.
  if (timed_out) {
    r.kind = RequestOutcome::Kind::kSilence;
    return r;
  }
  r.kind = nak ? RequestOutcome::Kind::kNak : RequestOutcome::Kind::kReply;

  // The replies in what came, as the reader takes them: each from its DC4
  // or STX to the ETX after its STX, then its two check bytes. What lies
  // before one, or after the last, is noise; the last is the frame's own,
  // an earlier one a late reply to an earlier frame.
  std::size_t at = 0;
  std::size_t noise = 0;
  bool found = false;
  std::size_t reply_begin = 0;
  std::size_t reply_end = 0;
  std::size_t nak_at = received.size();
  while (at < received.size()) {
    const auto b = static_cast<std::uint8_t>(received[at]);
    // This test sees a byte with the NAK value between replies. Inside a reply, in a check byte
    // for instance, it is jumped over together with the reply. The scan ends here, so bytes after
    // the NAK are not counted as noise.
    if (b == protocol::kNak) {
      nak_at = at;
      break;
    }
    if (b != protocol::kDc4 && b != protocol::kStx) {
      ++noise;
      ++at;
      continue;
    }
    const std::size_t stx = received.find(static_cast<char>(protocol::kStx), at);
    // When no STX was found, etx takes the same npos, so the single test below covers both a
    // missing STX and a missing ETX.
    const std::size_t etx =
        stx == std::string::npos ? stx : received.find(static_cast<char>(protocol::kEtx), stx);
    // A start without its end cannot be a reply: everything from here on is noise and the scan is
    // over.
    if (etx == std::string::npos) {
      noise += received.size() - at;
      at = received.size();
      break;
    }
    // A second complete reply makes the one before it an earlier one. The fields set below are
    // overwritten each time, so they end up describing the last reply.
    if (found) ++r.earlier_replies;
    found = true;
    r.noise_bytes += noise;
    noise = 0;
    reply_begin = at;
    // The end lies past the ETX and its two check bytes, or where the data stops. With the ETX at
    // index 5 the check bytes are at 6 and 7 and the end is 8; if 7 bytes came, the end is 7 and
    // the sum becomes kNoCheckBytes.
    reply_end = std::min(etx + 3, received.size());
    // The sum runs from the STX to the ETX, both included. A leading DC4 belongs to the reply's
    // length but not to its sum.
    const std::string_view frame(received.data() + stx, etx + 1 - stx);
    r.expected_sum = protocol::checksum(frame);
    r.reply_text = printable(frame);
    if (etx + 2 < received.size()) {
      // The high byte comes first: 0x12 then 0x34 make 0x1234. The inner casts to an unsigned byte
      // stop a negative char from spreading its sign into the other half.
      r.received_sum =
          static_cast<std::uint16_t>(static_cast<std::uint8_t>(received[etx + 1]) << 8 |
                                     static_cast<std::uint8_t>(received[etx + 2]));
      r.sum = r.received_sum == r.expected_sum ? RequestOutcome::Sum::kRight
                                               : RequestOutcome::Sum::kWrong;
    } else {
      r.sum = RequestOutcome::Sum::kNoCheckBytes;
    }
    at = reply_end;
  }
  r.noise_bytes += noise;
  // With a NAK the reply time is that of the NAK byte itself, and reply_bytes stays 0.
  if (nak_at < received.size()) {
    r.reply_us = after_frame(received_at[nak_at]);
  } else if (found) {
    r.reply_bytes = reply_end - reply_begin;
    r.reply_us = after_frame(received_at[reply_end - 1]);
  } else {
    r.sum = RequestOutcome::Sum::kNoFrame;  // an ETX before any STX
  }
  return r;
}

Verdict verdict_of(const std::vector<RequestOutcome>& requests) {
  using Kind = RequestOutcome::Kind;
  auto any = [&](auto test) { return std::any_of(requests.begin(), requests.end(), test); };
  // The tests run in order of precedence, so one bad request outweighs the good ones: two clean
  // replies and one silence give kNoAnswer, and a low CTS outranks a wrong sum.
  if (any([](const RequestOutcome& r) { return r.kind == Kind::kPortLost; })) {
    return Verdict::kPortNotOpened;
  }
  if (any([](const RequestOutcome& r) { return r.kind == Kind::kCtsLow; })) return Verdict::kCtsLow;
  if (any([](const RequestOutcome& r) { return r.kind == Kind::kSilence; })) {
    return Verdict::kNoAnswer;
  }
  // Whatever is left that is not clean lands here, so a NAK or noise around a correct reply also
  // gives kWrongSum.
  if (any([](const RequestOutcome& r) { return !r.clean(); })) return Verdict::kWrongSum;
  // With no requests the tests above all find nothing, and an empty list must not pass as a
  // working line.
  return requests.empty() ? Verdict::kNoAnswer : Verdict::kLineOk;
}

std::string_view verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::kLineOk:
      return "linha OK";
    case Verdict::kCtsLow:
      return "CTS baixo: impressora desligada, ocupada, ou cabo sem o fio CTS";
    case Verdict::kNoAnswer:
      return "sem resposta";
    case Verdict::kWrongSum:
      // The literal is split because a hex escape takes as many hex digits as follow it: joined,
      // the "d" of "do" would become part of the escape. The compiler puts the two halves together
      // again.
      return "soma errada: ru\xA1"
             "do ou velocidade errada";
    case Verdict::kPortInUse:
      return "porta em uso";
    case Verdict::kNoPermission:
      return "sem permiss\xC6o";
    case Verdict::kPortNotOpened:
      break;
  }
  return "porta n\xC6o aberta";
}

std::string next_step(Verdict verdict, const LineSetup& setup) {
  const std::string com = port_name(setup.port);
  switch (verdict) {
    case Verdict::kLineOk:
      return "a linha funciona: mande o primeiro comando, 35|17| (as marcas de estado da "
             "impressora), e confira Status.txt (006000000)";
    case Verdict::kCtsLow:
      return "ligue a impressora e espere que pare de imprimir; confira se o cabo tem o fio CTS "
             "(o RTS da impressora) e est\xA0 firme nas duas pontas; rode o tamiro-diag de novo";
    case Verdict::kNoAnswer:
      return "confira se a impressora est\xA0 ligada e em 9600 baud, se o cabo \x82 o dela (TX e "
             "RX "
             "cruzados) e se [PORTAS] " +
             com + " \x82 a porta em que o cabo est\xA0";
    case Verdict::kWrongSum:
      return "confira a velocidade da impressora (9600, 8 bits, sem paridade, 1 bit de parada), o "
             "cabo (curto, firme, longe de fontes e motores) e o adaptador USB-serial; rode o "
             "tamiro-diag de novo";
    case Verdict::kPortInUse:
      return "outro programa tem a porta (um tamiro rodando, um terminal serial): espere que "
             "termine, ou feche-o, e rode o tamiro-diag de novo";
    case Verdict::kNoPermission: {
      DeviceRights rights;
      // The detailed advice needs the device's owner, group and mode. When they cannot be read,
      // the general request to the administrator below takes its place.
      if (device_rights(setup.device, rights)) return permission_advice(rights);
      return "pe\x87"
             "a ao administrador acesso de leitura e escrita a " +
             setup.device;
    }
    case Verdict::kPortNotOpened:
      break;
  }
  // This point is reached for a port that did not open. A missing profile then explains the
  // failure better than a wrong NUMPORTA would, so it is tested first.
  if (!setup.missing_profile.empty()) {
    return "rode o tamiro-diag na pasta em que o tamiro roda, a do TAMIRO.INI";
  }
  return "confira NUMPORTA (0 a 3) e [PORTAS] " + com +
         "= no TAMIRO.INI, e se o dispositivo existe e o cabo est\xA0 ligado";
}

std::string usage_text() {
  // The upper limit is taken from kMostRequests, but the default of 3 is written out in the text,
  // so a change to kDefaultRequests has to be made here as well.
  return "Uso: tamiro-diag [-n N]\n"
         "Verifica a linha serial da impressora como o tamiro a usa: l\x88 o TAMIRO.INI da pasta\n"
         "atual, abre a porta como o tamiro (exclusiva; uma porta em uso n\xC6o \x82 tomada),\n"
         "mostra as linhas de modem, manda N pedidos de status (\"25\", s\xA2 leitura; padr\xC6o "
         "3)\n"
         "e diz o que a linha fez e o que fazer. N\xC6o grava Status.txt, Retorno.txt nem o\n"
         "perfil, e n\xC6o manda nenhum comando fiscal.\n"
         "  -n N     quantos pedidos de status (1 a " +
         std::to_string(kMostRequests) +
         ")\n"
         "  --help   este texto\n"
         "Sa\xA1"
         "da: 0 a linha funciona, 1 n\xC6o funciona, 2 uso errado.\n";
}

CheckResult check_line(Run& run, WatchedLine& line, const LineSetup& setup,
                       const MachineFacts& facts, const CheckOptions& options, const Say& say) {
  CheckResult result;
  // The run's port and mode are set before anything is opened or sent, because the open, the
  // driver and the reads of the port's registers below work on run.IPORTA.
  run.IPORTA = static_cast<std::int16_t>(setup.port);
  run.IMODOESCRITA = static_cast<std::int16_t>(setup.mode);
  const std::string com = port_name(setup.port);

  say("tamiro-diag: linha da impressora (s\xA2 pedidos de status; nada \x82 gravado)");
  if (setup.missing_profile.empty()) {
    say(labelled("Perfil:", setup.profile));
  } else {
    say(labelled("Perfil:", "n\xC6o aberto: " + setup.missing_profile));
  }
  std::string numporta = "NUMPORTA=" + setup.numporta;
  // These three texts are treated as the reader's codes for a value it did not get, so the report
  // says the key was not found instead of showing the code as if it were a setting.
  if (setup.numporta == "-2" || setup.numporta == "-3" || setup.numporta == "-4") {
    numporta = "NUMPORTA n\xC6o encontrada em [CONFIG]";
  }
  say(labelled("Porta:", com + " (" + numporta + ")"));
  if (setup.emulator) {
    say(labelled("Dispositivo:", setup.device + " (emulador embutido, rel\xA2gio virtual)"));
  } else if (!setup.device.empty()) {
    say(labelled("Dispositivo:", setup.device + " ([PORTAS] " + com + ")"));
  }
  std::string modo = "ModoEscrita=" + setup.modo;
  if (setup.modo == "-2" || setup.modo == "-3" || setup.modo == "-4") {
    modo = "ModoEscrita n\xC6o encontrada: " + std::to_string(setup.mode);
  }
  // Zero alone counts as BIOS; any other number, a negative one included, shows as "UART direta".
  say(labelled("Modo:", std::string(setup.mode == 0 ? "BIOS" : "UART direta") + " (" + modo + ")"));
  if (setup.log.empty()) {
    say(labelled("Registro:", "nenhum ([CONFIG] LOG n\xC6o est\xA0 no perfil)"));
  } else {
    say(labelled("Registro:",
                 setup.log + (setup.log_from_environment ? " (TAMIRO_LOG)" : " ([CONFIG] LOG)")));
  }

  // The port, opened as tamiro opens it.
  bool dsr_low = false;
  std::string problem = facts.emulator_problem;
  // An emulator that did not start already has its reason in problem, and the port is then not
  // tried. Otherwise serial_port_usable puts its own reason there, so the branch below can report
  // either one the same way.
  const bool usable = problem.empty() && run.platform.serial_port_usable(run.IPORTA, problem);
  if (!usable) {
    result.verdict = port_verdict(problem, setup);
    say(labelled("Abertura:", "n\xC6o abriu: " + problem));
  } else {
    say(labelled("Abertura:", "aberta, exclusiva, 9600 8N1"));
    // The driver is opened before the modem status is read, so the lines are shown with DTR and
    // RTS already raised, as the printer sees them during a request.
    INIT_COM(run.link);
    const std::uint16_t base = port_base(run.link, run.IPORTA);
    const std::uint8_t msr = run.platform.port_in(base + uart_port::kMsr);
    // An unset has_modem_lines means real lines. It has to be tested before the call, since
    // calling an empty std::function throws.
    const bool lines = !facts.has_modem_lines || facts.has_modem_lines(run.IPORTA);
    // Without modem lines this stays false, which also keeps the DSR hint at the end from
    // appearing.
    dsr_low = lines && (msr & uart::UART_MSR_DSR) == 0;
    if (!lines) {
      say(labelled("Linhas:",
                   "a linha n\xC6o tem linhas de modem (um pseudoterminal): CTS e DSR "
                   "contam como altos"));
    } else {
      say(labelled("Linhas:", modem_lines_text(msr) + " (DTR e RTS levantados)"));
    }

    // A count outside the range is brought to the nearest limit: 0 becomes 1, and 500 becomes
    // kMostRequests, which is 100.
    const int count = std::clamp(options.requests, 1, kMostRequests);
    line.take_bytes();
    for (int i = 1; i <= count; ++i) {
      const std::string label = "Pedido " + std::to_string(i) + "/" + std::to_string(count) + ":";
      // Bytes recorded before this frame are dropped, because read_request takes the first sent
      // byte it finds as the start of the frame.
      line.take_bytes();
      MONTAPROTOCOLOTORVI(run, kStatusRequest);
      RequestOutcome r;
      // Any result but 1 means the frame did not go out whole, so no reply is waited for. The
      // record is read as a time-out just to get the count of bytes sent.
      if (run.exchange.IRETORNO != 1) {
        r = read_request(line.take_bytes(), false, true);
        std::string lost;
        // Asking for the port again separates the two reasons for a failed send: a port that has
        // gone, or a printer holding CTS low.
        if (!run.platform.serial_port_usable(run.IPORTA, lost)) {
          r.kind = RequestOutcome::Kind::kPortLost;
          r.problem = lost;
        } else {
          r.kind = RequestOutcome::Kind::kCtsLow;
        }
        r.frame_bytes = kStatusRequest.size() + protocol::kFrameOverhead;
      } else {
        LERETORNOIMPRESSORATORVI(run, kPlainRead);
        const bool nak = !run.exchange.reply_timed_out && run.ACK == protocol::kNak;
        r = read_request(line.take_bytes(), nak, run.exchange.reply_timed_out);
        r.frame_bytes = kStatusRequest.size() + protocol::kFrameOverhead;
        // What comes after the reply's check bytes is noise (tamiro drops
        // it unseen before its next frame): a short wait shows it.
        if (!run.exchange.reply_timed_out) r.noise_bytes += stray_bytes(run, line);
      }
      // The sender reported success here, yet fewer bytes than the frame holds were seen on the
      // line, so the report gives the shortfall instead of the gaps.
      if (r.kind != RequestOutcome::Kind::kCtsLow && r.kind != RequestOutcome::Kind::kPortLost &&
          r.bytes_sent < r.frame_bytes) {
        // The BIOS service sends a byte only once DSR and CTS are up.
        say(labelled(label, "\"25\": s\xA2 " + std::to_string(r.bytes_sent) + " de " +
                                std::to_string(r.frame_bytes) +
                                " bytes sa\xA1ram (o servi\x87o da BIOS esperou em v\xC6o o DSR e "
                                "o CTS)"));
        say(continued(outcome_text(r)));
      } else if (r.kind != RequestOutcome::Kind::kCtsLow &&
                 r.kind != RequestOutcome::Kind::kPortLost) {
        say(labelled(label, "\"25\" enviado: " + std::to_string(r.bytes_sent) + " bytes em " +
                                ms(r.send_us, 1) + " ms (intervalos " + ms(r.least_gap_us, 3) +
                                "-" + ms(r.most_gap_us, 3) + " ms)"));
        say(continued(outcome_text(r)));
      } else {
        say(labelled(label, outcome_text(r)));
      }
      if (r.noise_bytes > 0) {
        const std::string noise =
            "ru\xA1"
            "do: ";  // a hex digit follows the escape
        say(continued(noise + std::to_string(r.noise_bytes) + " bytes fora da resposta"));
      }
      if (r.earlier_replies > 0) {
        say(continued("uma resposta atrasada a um quadro anterior veio antes e foi deixada"));
      }
      result.requests.push_back(r);
      // Silence and a lost port end the series, as a further request would probably cost another
      // full time-out or fail the same way. A low CTS or a NAK lets it go on. If silence comes at
      // request 2 of 3 the note about the others is shown; at 3 of 3 there are none left to
      // mention.
      if (r.kind == RequestOutcome::Kind::kSilence || r.kind == RequestOutcome::Kind::kPortLost) {
        if (i < count) say(continued("os outros pedidos n\xC6o foram mandados"));
        break;
      }
    }
    // The breaks above leave the loop and not the function, so the driver opened by INIT_COM is
    // closed here in those cases too.
    CLOSE_COM(run.link);
    result.verdict = verdict_of(result.requests);
  }
  say(labelled("Veredito:", verdict_text(result.verdict)));
  say(labelled("A fazer:", next_step(result.verdict, setup)));
  // The hint needs all three conditions: DSR was low when the port was opened, the mode is BIOS,
  // where DSR holds back each byte, and the line did not pass. With a good verdict a low DSR is no
  // obstacle worth mentioning.
  if (dsr_low && setup.mode == 0 && result.verdict != Verdict::kLineOk) {
    say(
        continued("no modo BIOS (ModoEscrita=0) cada byte espera tamb\x82m o DSR, que est\xA0 "
                  "baixo: confira o fio DSR do cabo, ou use ModoEscrita=1"));
  }
  return result;
}

}  // namespace tamiro::diag
