// HostSerialDevice on Windows: a COM port through the Win32 communications
// calls, in the manner of libserialport's windows.c.
//
// The device is opened with CreateFileW, share mode 0 (a second opener
// gets "access denied": retried within the lock wait, then the port counts
// as held by another run) and FILE_FLAG_OVERLAPPED, so that a wait can end
// on a byte while another is in flight. The DCB gives 9600 8N1, binary, no
// flow control by the driver (the program paces on CTS itself), no error or
// NUL handling, DTR and RTS raised as on a Linux open and then set by the
// program's modem-control writes (EscapeCommFunction). CTS, DSR, RI and DCD
// come from GetCommModemStatus; where that call fails (some USB adapters;
// wine on a pseudo-terminal answers ERROR_NOT_SUPPORTED) the device has no
// modem lines and its callers count CTS and DSR as up.
//
// Wine does not carry out share mode 0 on a serial device, so every run
// also holds a named mutex of the port ("Local\tamiro-port-\\.\COM1" with
// its "\" as "/") while the device is open: a second run waits for it
// within the same lock wait, on Windows and under wine alike.
//
// A read that must not wait asks ClearCommError how many bytes the driver
// holds and reads exactly those, with no time-outs set (an overlapped read
// with the time-outs "return what is there" never ends under wine). A wait
// for input is a one-byte ReadFile with the time-outs "return as soon as a
// byte arrives, or after N ms" (interval and multiplier MAXDWORD, constant
// N): it ends on the byte itself, never by polling. The byte it takes is
// held and handed out first by the next read_some().
#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/host/device_permission.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_error.h"
#include "platform/host/host_lock_file.h"
#include "platform/host/host_serial_device.h"
#include "platform/win32/win32_error.h"

namespace tamiro {
namespace {

// Beyond a waiting read's own time-out, how long to wait for it to come
// back before it is cancelled.
constexpr DWORD kReadGraceMs = 100;
// The end of a wait that a precise sleep covers instead of a waiting read.
constexpr std::uint64_t kPreciseTailMs = 1;

bool known_speed(unsigned baud) {
  return std::find(kStandardBaudRates.begin(), kStandardBaudRates.end(), baud) !=
         kStandardBaudRates.end();
}

// An OVERLAPPED with its own manual-reset event.
struct Overlapped {
  Overlapped() { io.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() {
    if (io.hEvent != nullptr) ::CloseHandle(io.hEvent);
  }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;
  void reset() {
    HANDLE event = io.hEvent;
    io = OVERLAPPED{};
    io.hEvent = event;
    ::ResetEvent(event);
  }
  OVERLAPPED io{};
};

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The name of the mutex that stands for `path` (case folded: COM1 and
// com1 are one port).
std::wstring port_mutex_name(const std::wstring& path) {
  std::wstring name = L"Local\\tamiro-port-";
  for (wchar_t c : path) {
    if (c == L'\\') c = L'/';
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    name.push_back(c);
  }
  return name;
}

}  // namespace

// Windows gives a COM port no owner, group or mode: there is nothing to add
// to the system's reason.

std::string HostSerialDevice::system_path(const std::string& name) {
  std::string_view text(name);
  // COM7: the device name of the port, which the "\\.\" form reaches
  // above COM9 too.
  if (text.size() > 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
      (text[2] == 'M' || text[2] == 'm') && all_digits(text.substr(3))) {
    return "\\\\.\\COM" + std::string(text.substr(3));
  }
  // A profile written for Linux names its first four serial devices:
  // here, COM1-COM4.
  constexpr std::string_view kLinuxSerial = "/dev/ttyS";
  if (text.size() == kLinuxSerial.size() + 1 &&
      text.substr(0, kLinuxSerial.size()) == kLinuxSerial && text.back() >= '0' &&
      text.back() <= '3') {
    return "\\\\.\\COM" + std::string(1, static_cast<char>(text.back() + 1));
  }
  return name;
}

std::array<std::string, 4> default_com_devices() {
  return {"\\\\.\\COM1", "\\\\.\\COM2", "\\\\.\\COM3", "\\\\.\\COM4"};
}

struct HostSerialDevice::System {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE port_mutex = nullptr;  // owned while the device is open
  // The read time-out now set: 0 none (the bytes read are there), else
  // the waiting read's constant in ms.
  DWORD read_timeout_ms = MAXDWORD;
  bool dtr = false;
  bool rts = false;
  // A byte taken by a wait and not yet handed out.
  bool held = false;
  std::uint8_t held_byte = 0;
  Overlapped read;
  Overlapped write;

  bool set_read_timeout(DWORD ms) {
    if (ms == read_timeout_ms) return true;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = ms == 0 ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = ms == 0 ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = ms;
    // Writes have no time-out of the driver's: write_byte bounds them.
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!::SetCommTimeouts(handle, &timeouts)) return false;
    read_timeout_ms = ms;
    return true;
  }

  // Starts a read into `buffer`; true when it is done (`got` set) or in
  // flight (`pending`), false when it failed.
  bool start_read(std::uint8_t* buffer, DWORD size, DWORD& got, bool& pending) {
    read.reset();
    got = 0;
    pending = false;
    if (::ReadFile(handle, buffer, size, &got, &read.io)) return true;
    if (::GetLastError() != ERROR_IO_PENDING) return false;
    pending = true;
    return true;
  }

  // Ends the read in flight: waits for it when `wait`, else cancels it.
  DWORD finish_read(bool wait) {
    DWORD got = 0;
    if (!wait) ::CancelIoEx(handle, &read.io);
    if (!::GetOverlappedResult(handle, &read.io, &got, TRUE)) return 0;
    return got;
  }
};

HostSerialDevice::HostSerialDevice() : system_(std::make_unique<System>()) {}

HostSerialDevice::~HostSerialDevice() { close_device(); }

bool HostSerialDevice::is_open() const { return system_->handle != INVALID_HANDLE_VALUE; }

void HostSerialDevice::close_device() {
  if (system_->port_mutex != nullptr) {
    ::ReleaseMutex(system_->port_mutex);
    ::CloseHandle(system_->port_mutex);
    system_->port_mutex = nullptr;
  }
  if (!is_open()) return;
  ::CancelIoEx(system_->handle, nullptr);
  ::CloseHandle(system_->handle);
  system_->handle = INVALID_HANDLE_VALUE;
  system_->read_timeout_ms = MAXDWORD;
  system_->held = false;
}

bool HostSerialDevice::open(const std::string& path, unsigned lock_wait_ms, std::string& reason) {
  close_device();
  const std::wstring name = to_wide(path);
  const std::uint64_t deadline =
      monotonic_now_ns() + static_cast<std::uint64_t>(lock_wait_ms) * 1'000'000u;
  HANDLE port_mutex = ::CreateMutexW(nullptr, FALSE, port_mutex_name(name).c_str());
  if (port_mutex == nullptr) {
    reason = system_error("CreateMutexW", last_system_error());
    return false;
  }
  // An abandoned mutex (a run that died holding it) is ours as well.
  const DWORD taken = ::WaitForSingleObject(port_mutex, lock_wait_ms);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
    ::CloseHandle(port_mutex);
    reason = kHeldByAnotherRun;
    return false;
  }
  system_->port_mutex = port_mutex;
  auto let_go = [&] {
    ::ReleaseMutex(system_->port_mutex);
    ::CloseHandle(system_->port_mutex);
    system_->port_mutex = nullptr;
  };
  // What is left of the wait after the mutex.
  const std::uint64_t now = monotonic_now_ns();
  const unsigned left_ms =
      deadline > now ? static_cast<unsigned>((deadline - now + 999'999) / 1'000'000) : 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const LockTry result = retry_while_held(left_ms, [&] {
    handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return LockTry::kTaken;
    const DWORD error = ::GetLastError();
    // Share mode 0: another run that has the port open makes this one
    // "access denied" (or a sharing violation) until it lets go.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return LockTry::kHeld;
    reason = system_reason(static_cast<int>(error));
    return LockTry::kFailed;
  });
  if (result != LockTry::kTaken) {
    if (result == LockTry::kHeld) reason = kHeldByAnotherRun;
    let_go();
    return false;
  }

  auto give_up = [&](const char* call) {
    reason = system_error(call, last_system_error());
    ::CloseHandle(handle);
    let_go();
    return false;
  };
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(handle, &dcb)) return give_up("GetCommState");
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!::SetCommState(handle, &dcb)) return give_up("SetCommState");
  system_->handle = handle;
  system_->read_timeout_ms = MAXDWORD;
  if (!system_->set_read_timeout(0)) {
    system_->handle = INVALID_HANDLE_VALUE;
    return give_up("SetCommTimeouts");
  }
  ::PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
  system_->dtr = true;
  system_->rts = true;
  system_->held = false;
  output_pending_ = true;  // what an earlier user left is not known
  DWORD status = 0;
  modem_lines_ = ::GetCommModemStatus(handle, &status) != 0;
  settings_ = LineSettings{};
  return true;
}

std::size_t HostSerialDevice::read_some(std::uint8_t* buffer, std::size_t size) {
  if (!is_open() || size == 0) return 0;
  System& s = *system_;
  std::size_t count = 0;
  if (s.held) {
    buffer[count++] = s.held_byte;
    s.held = false;
  }
  if (count == size) return count;
  DWORD errors = 0;
  COMSTAT status{};
  if (!::ClearCommError(s.handle, &errors, &status) || status.cbInQue == 0) return count;
  if (!s.set_read_timeout(0)) return count;
  const std::size_t room = size - count;
  const DWORD want = static_cast<DWORD>(status.cbInQue < room ? status.cbInQue : room);
  DWORD got = 0;
  bool pending = false;
  if (!s.start_read(buffer + count, want, got, pending)) return count;
  // The bytes are there, so the read ends at once; a driver that still
  // reports it in flight is waited for.
  if (pending) got = s.finish_read(true);
  return count + got;
}

bool HostSerialDevice::write_byte(std::uint8_t byte, unsigned timeout_ms) {
  if (!is_open()) return false;
  System& s = *system_;
  s.write.reset();
  DWORD written = 0;
  output_pending_ = true;
  if (::WriteFile(s.handle, &byte, 1, &written, &s.write.io)) return written == 1;
  if (::GetLastError() != ERROR_IO_PENDING) return false;
  if (::WaitForSingleObject(s.write.io.hEvent, timeout_ms) != WAIT_OBJECT_0) {
    // No room within the bound: the byte is dropped.
    ::CancelIoEx(s.handle, &s.write.io);
  }
  if (!::GetOverlappedResult(s.handle, &s.write.io, &written, TRUE)) return false;
  return written == 1;
}

bool HostSerialDevice::modem_lines(int& bits) const {
  bits = 0;
  if (!is_open() || !modem_lines_) return false;
  DWORD status = 0;
  if (!::GetCommModemStatus(system_->handle, &status)) return false;
  if (system_->dtr) bits |= modem::kDtr;
  if (system_->rts) bits |= modem::kRts;
  if (status & MS_CTS_ON) bits |= modem::kCts;
  if (status & MS_DSR_ON) bits |= modem::kDsr;
  if (status & MS_RING_ON) bits |= modem::kRi;
  if (status & MS_RLSD_ON) bits |= modem::kDcd;
  return true;
}

void HostSerialDevice::set_modem_line(int line, bool up) {
  if (!is_open() || !modem_lines_) return;
  if (line & modem::kDtr) {
    if (::EscapeCommFunction(system_->handle, up ? SETDTR : CLRDTR)) system_->dtr = up;
  }
  if (line & modem::kRts) {
    if (::EscapeCommFunction(system_->handle, up ? SETRTS : CLRRTS)) system_->rts = up;
  }
}

bool HostSerialDevice::apply(const LineSettings& settings) {
  if (!is_open()) return false;
  if (settings == settings_) return true;
  if (!known_speed(settings.baud)) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(system_->handle, &dcb)) return false;
  dcb.BaudRate = settings.baud;
  dcb.ByteSize = static_cast<BYTE>(settings.data_bits);
  dcb.Parity = settings.parity == 'E' ? EVENPARITY : settings.parity == 'O' ? ODDPARITY : NOPARITY;
  dcb.StopBits = settings.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  if (!::SetCommState(system_->handle, &dcb)) return false;
  settings_ = settings;
  return true;
}

bool HostSerialDevice::output_drained() {
  if (!is_open() || !output_pending_) return true;
  DWORD errors = 0;
  COMSTAT status{};
  if (!::ClearCommError(system_->handle, &errors, &status)) return true;
  if (status.cbOutQue == 0) output_pending_ = false;
  return status.cbOutQue == 0;
}

void HostSerialDevice::discard_input() {
  if (!is_open()) return;
  ::PurgeComm(system_->handle, PURGE_RXCLEAR);
  system_->held = false;
}

int HostSerialDevice::wait_for_input(HostSerialDevice* const* devices, bool* ready,
                                     std::size_t count, std::uint64_t wake_ns) {
  constexpr std::size_t kMaxDevices = MAXIMUM_WAIT_OBJECTS;
  if (count > kMaxDevices) count = kMaxDevices;
  int found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ready[i] = devices[i]->is_open() && devices[i]->system_->held;
    if (ready[i]) ++found;
  }
  if (found > 0) return found;
  const std::uint64_t now = monotonic_now_ns();
  if (now >= wake_ns) return 0;
  // The driver's time-outs count whole milliseconds and may end a little
  // late; the sender's 2 ms waits must not. So a waiting read covers the
  // whole milliseconds of the wait but the last, and a precise sleep the
  // rest; a byte that comes in that rest is found when it ends.
  const std::uint64_t left_ms = (wake_ns - now) / 1'000'000;
  if (left_ms > kPreciseTailMs) {
    const std::uint64_t read_ms = left_ms - kPreciseTailMs;
    const DWORD wait_ms = static_cast<DWORD>(read_ms < 0x7FFFFFFF ? read_ms : 0x7FFFFFFF);
    const std::uint64_t read_start = monotonic_now_ns();
    HANDLE events[kMaxDevices];
    std::size_t in_flight[kMaxDevices];
    std::size_t waiting = 0;
    for (std::size_t i = 0; i < count; ++i) {
      System& s = *devices[i]->system_;
      if (!devices[i]->is_open() || !s.set_read_timeout(wait_ms)) continue;
      DWORD got = 0;
      bool pending = false;
      if (!s.start_read(&s.held_byte, 1, got, pending) || (!pending && got == 0)) {
        // Ended at once without a byte: the other end has gone. It reads as
        // ready, so the caller finds it gives nothing and leaves it out.
        ready[i] = true;
        ++found;
      } else if (pending) {
        events[waiting] = s.read.io.hEvent;
        in_flight[waiting++] = i;
      } else {
        s.held = true;
        ready[i] = true;
        ++found;
      }
    }
    if (waiting > 0 && found == 0) {
      DWORD result = ::WaitForMultipleObjects(static_cast<DWORD>(waiting), events, FALSE,
                                              wait_ms + kReadGraceMs);
      if (result == WAIT_FAILED) found = -1;
    }
    // Every read in flight ends here: done ones give their byte, the others
    // are cancelled (a byte that came meanwhile is still kept).
    for (std::size_t k = 0; k < waiting; ++k) {
      System& s = *devices[in_flight[k]]->system_;
      const bool done = ::WaitForSingleObject(s.read.io.hEvent, 0) == WAIT_OBJECT_0;
      const DWORD got = s.finish_read(done);
      if (got == 1) s.held = true;
      // A read that ended without a byte before half its time-out also
      // means the other end has gone.
      const bool early =
          got == 0 && done && (monotonic_now_ns() - read_start) * 2 < wait_ms * 1'000'000ull;
      if (got == 1 || early) {
        ready[in_flight[k]] = true;
        if (found >= 0) ++found;
      }
    }
    if (found != 0) return found;
  }
  sleep_until_ns(wake_ns);
  for (std::size_t i = 0; i < count; ++i) {
    DWORD errors = 0;
    COMSTAT status{};
    ready[i] = devices[i]->is_open() &&
               ::ClearCommError(devices[i]->system_->handle, &errors, &status) &&
               status.cbInQue > 0;
    if (ready[i]) ++found;
  }
  return found;
}

}  // namespace tamiro
