// The one door to the machine.
//
// Every routine of the translator reaches the PC it runs on through
// Platform, which is two interfaces in one:
//
//   - Machine: the PC's hardware. The I/O ports of the UARTs and of the
//     interrupt controller, the BIOS data area's table of COM ports, the
//     BIOS serial service (INT 14h), interrupt vectors, the processor's
//     interrupt flag and the waits that work with it.
//   - HostServices: what the system the program runs on gives it. The
//     clock and the time of day, the console, files, a log file several
//     processes append to (the run's trace), a serial line's own state
//     file, and the reason for the last failure.
//
// Two machines implement it:
//
//   - platform/sim/simulated_pc.h: a PC with a virtual clock, a register-level
//     16550 UART on each COM port and an 8259; the far end of each serial
//     line is a device object (a scripted printer in tests, the built-in
//     emulator for [PORTAS] COMn=EMULADOR).
//   - platform/host/host_pc.h: the host machine, whose COM ports are serial
//     devices (termios) named by the profile's [PORTAS] section.
//
// Both take their services from one object (MachineOnServices, below): the
// host's (platform/host/host_system.h), of which the simulated PC replaces
// the clock, the console and the state files with its own (its files and
// log files are the host's).
//
// A Platform is owned by whoever builds the run and outlives it, and every
// File it opened. PlatformWrapper (at the end) forwards every operation to
// another machine and is the base of every decorator and test double. None of its calls throws;
// failures are reported by results, with a readable reason in last_error().
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tamiro {

// An interrupt service routine as stored in a vector: a plain function and
// the object it works on. Two handlers are the same when both parts match.
struct InterruptHandler {
  void (*routine)(void* context) = nullptr;
  void* context = nullptr;
  bool operator==(const InterruptHandler&) const = default;
};

// The host's serial devices of COM1-COM4 where the profile's [PORTAS] names
// none, as the system names them: /dev/ttyS0-3 on Linux, \\.\COM1-4 on
// Windows (each host backend gives its own).
std::array<std::string, 4> default_com_devices();

// Time of day as the DOS clock gives it.
struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// How a file is opened. Names use "\" (or "/") between components and are
// matched without regard to letter case; see Platform::open_file.
enum class FileMode {
  kReadBinary,  // "rb": bytes as they are
  kReadText,    // "r" / "rt": read_line turns a CR LF line end into "\n"
  kWrite,       // "w": create anew (emptying an older file); bytes written as given
  kReadWrite,   // "r+": an existing file, read and written with positioning
  kAppend,      // "a": created when missing, every write goes to the end
};

// An open file. Writes go out byte for byte: callers that want CR LF line
// ends write "\r\n" themselves.
class File {
 public:
  virtual ~File() = default;
  // The next byte (0-255), kEndOfFile at the end, kReadError on a failure.
  static constexpr int kEndOfFile = -1;
  static constexpr int kReadError = -2;
  virtual int read_byte() = 0;
  // Reads like fgets: at most max_chars characters, ending after a "\n".
  // In text mode a CR LF pair is read as "\n" (and counts as one character).
  // Returns false when nothing was read (end of file or error).
  virtual bool read_line(std::string& line, std::size_t max_chars) = 0;
  virtual bool write(std::string_view bytes) = 0;
  virtual long tell() = 0;
  virtual bool seek(long offset) = 0;  // from the start of the file
  // Hands what was written so far to the system; false when it could not.
  virtual bool flush() { return true; }
  // Flushes and closes; false when the data could not be written out.
  virtual bool close() = 0;
};

// A log file that several processes append to at once (the run's trace,
// shared by the tills of one shop), as HostServices::open_log_file opens
// it: appended to, never a link planted under its name.
class LogFile {
 public:
  virtual ~LogFile() = default;

  // Appends `bytes` in one write at the end of the file, so that the lines
  // of processes writing at once never interleave. False when they could
  // not be written whole.
  virtual bool append(std::string_view bytes) = 0;
  // When the file is a regular file of more than `max_bytes`, still under
  // the name it was opened by, renames it to `rotated` (replacing an older
  // one) under an exclusive lock, so that of several processes only the
  // first renames it. True when it was renamed.
  virtual bool rotate(std::uint64_t max_bytes, const std::filesystem::path& rotated) = 0;
  // The host's path it was opened by.
  virtual const std::filesystem::path& path() const = 0;
};

// The problem text of serial_port_usable() for a port number outside 0-3,
// the same on every machine (code page 850).
inline std::string no_such_port_problem(int port) {
  return "porta " + std::to_string(port) + " inexistente: NUMPORTA deve ser de 0 a 3";
}

// Where a serial line's state file is looked for (Platform::open_port_state).
enum class PortStatePlace { kFirst, kSecond };

// The PC's hardware, as the translator's routines use it.
class Machine {
 public:
  virtual ~Machine() = default;

  // --- I/O ports -----------------------------------------------------------
  // UART registers of COM1-COM4 (at the bases the port table gives) and the
  // 8259's command (0x20) and mask (0x21) ports. Other addresses read 0xFF
  // and ignore writes, like an empty bus.
  virtual std::uint8_t port_in(std::uint16_t address) = 0;
  virtual void port_out(std::uint16_t address, std::uint8_t value) = 0;

  // --- BIOS ------------------------------------------------------------------
  // Word n (0-3) of the BIOS data area's COM port table (0x40:2n): the base
  // I/O address of COM(n+1), 0 when the port is absent or n is out of range.
  virtual std::uint16_t bios_port_table(int n) = 0;
  // INT 14h with AH = function, AL = value, DX = port; returns AX.
  virtual std::uint16_t bios_serial(std::uint8_t function, std::uint8_t value,
                                    std::uint16_t port) = 0;

  // --- Serial port availability -------------------------------------------
  // Makes COM(port+1) ready for use (the host opens its device on first use)
  // and tells whether it can be used at all. When it cannot, `problem` names
  // the port, its device and the system's reason.
  virtual bool serial_port_usable(int port, std::string& problem) = 0;
  // Drops everything received on COM(port+1) and not yet read: the UART's
  // receive FIFO and holding register, and on the host what the system
  // holds for the device. Bytes still on their way arrive afterwards.
  virtual void discard_input(int port) = 0;

  // --- Interrupts ----------------------------------------------------------
  virtual InterruptHandler get_vector(std::uint8_t vector) = 0;
  virtual void set_vector(std::uint8_t vector, InterruptHandler handler) = 0;
  virtual void disable_interrupts() = 0;  // CLI
  virtual void enable_interrupts() = 0;   // STI: pending interrupts are taken now

  // --- Time ------------------------------------------------------------------
  // A wait of `ms` milliseconds that works with interrupts disabled.
  virtual void delay_ms(unsigned ms) = 0;
  // A wait until the services' monotonic_us() reads at least `deadline_us`
  // (at once when it does already); works with interrupts disabled, like
  // delay_ms. A machine whose clock is finer than a millisecond ends it when
  // due; Platform gives a stand-in that rounds the wait up to whole
  // milliseconds.
  virtual void delay_until_us(std::uint64_t deadline_us) = 0;
  // Waits at most `ms` milliseconds for a received byte to be waiting on
  // COM(port+1), ending as soon as one is. Returns the microseconds waited.
  virtual std::uint64_t wait_for_receive(int port, unsigned ms) = 0;
  // The same wait, told that `count` bytes will come before the caller has
  // anything to do with them: a machine that pays for every wake may sleep
  // through their arrival at the line's rate instead of waking for each.
  // It ends once they wait, at the latest after `ms`, and may end as soon
  // as one byte waits (this stand-in does). Returns the microseconds waited.
  virtual std::uint64_t wait_for_bytes(int port, unsigned ms, std::size_t count) {
    (void)count;
    return wait_for_receive(port, ms);
  }
};

// The services of the system the program runs on: its clock, the console,
// files, log files and a serial line's state file.
class HostServices {
 public:
  virtual ~HostServices() = default;

  // --- Clock -----------------------------------------------------------------
  virtual TimeOfDay time_of_day() = 0;
  // A monotonic clock in microseconds (virtual on the simulated PC). A
  // reading taken after an event is never earlier than the event.
  virtual std::uint64_t monotonic_us() = 0;

  // --- Console ---------------------------------------------------------------
  // Texts are code page 850 bytes.
  virtual void console_print(std::string_view text) = 0;
  virtual void console_clear() = 0;
  // Waits for one key press, read without echo and dropped. Returns at once
  // when nobody can press one (standard input is not a terminal).
  virtual void console_wait_key() = 0;

  // --- Files ----------------------------------------------------------------
  // Names are DOS names: "\" separates components, an existing component of
  // any letter case matches, and a new file gets the name as spelled. A
  // relative name lies in the working directory. nullptr when it fails.
  virtual std::unique_ptr<File> open_file(std::string_view name, FileMode mode) = 0;
  // Deletes a file; false when it could not (a missing file included).
  virtual bool remove_file(std::string_view name) = 0;
  // Renames `from` to `to`, replacing `to` in one step when it exists.
  virtual bool rename_file(std::string_view from, std::string_view to) = 0;
  virtual bool file_exists(std::string_view name) = 0;
  // Replaces the whole content of an existing file in one step: written to a
  // temporary file beside it (beside the target of a symlink), synced, and
  // renamed over it, keeping its mode and owner. Nothing is left behind on a
  // failure and the old content stays.
  virtual bool replace_file(std::string_view name, std::string_view content) = 0;

  // --- Log files --------------------------------------------------------------
  // Opens the host's file `path` (a path of the host, not a DOS name) to be
  // appended to, creating it when missing (platform/host/host_log_file.h
  // says what is refused). nullptr when it cannot be; `problem` then says
  // why, "<full name>: <system reason>".
  virtual std::unique_ptr<LogFile> open_log_file(const std::filesystem::path& path,
                                                 std::string& problem) = 0;

  // --- State of a serial line -----------------------------------------------
  // A small file of the program's own bookkeeping about the serial line of
  // COM(port+1), port 0-3, that outlives a run: the same line finds the same
  // file in the next run. It is kept where the machine keeps a user's state,
  // never among the files of the working directory; the simulated PC keeps
  // it in its root directory. Opened for reading and writing at its start,
  // made empty when missing. nullptr when the machine has no such place or
  // it cannot be opened (the reason in last_error()). kSecond asks for the
  // machine's second place for it, for when the first cannot be had or
  // written (the host: a folder of the user's own under the system's
  // temporary directory; the simulated PC has none).
  virtual std::unique_ptr<File> open_port_state(int port, PortStatePlace place) = 0;
  // Called when neither place gives the line a usable file: true when the
  // console should say so now, false when it has already been said (the
  // machine keeps a mark of it between runs where it can; without one it
  // is said on every run).
  virtual bool port_state_warning_due(int port) {
    (void)port;
    return true;
  }

  // The reason for the last failed call, of the services or of the machine
  // they serve. For files, "<full name>: <system reason>" (also after a
  // failed write or close of an open file); for a serial port, the port,
  // its device and the reason.
  virtual std::string last_error() const = 0;
};

// The PC and its services, the one door of every routine of the translator.
class Platform : public Machine, public HostServices {
 public:
  // Machine::delay_until_us on the services' clock: this stand-in rounds
  // the wait up to whole milliseconds.
  void delay_until_us(std::uint64_t deadline_us) override {
    const std::uint64_t now = monotonic_us();
    if (deadline_us > now) delay_ms(static_cast<unsigned>((deadline_us - now + 999) / 1000));
  }
};

// A machine whose services are another object's, forwarded: the base of
// both machines (their services are the host's, platform/host/host_system.h,
// or the simulated PC's own on top of them). A machine overrides what its
// services do otherwise. `services` must outlive it (it is not used while
// the machine is built or destroyed, so it may be one of the machine's own
// members).
class MachineOnServices : public Platform {
 public:
  explicit MachineOnServices(HostServices& services) : services_(services) {}

  HostServices& services() const { return services_; }

  TimeOfDay time_of_day() override { return services_.time_of_day(); }
  std::uint64_t monotonic_us() override { return services_.monotonic_us(); }
  void console_print(std::string_view text) override { services_.console_print(text); }
  void console_clear() override { services_.console_clear(); }
  void console_wait_key() override { services_.console_wait_key(); }
  std::unique_ptr<File> open_file(std::string_view name, FileMode mode) override {
    return services_.open_file(name, mode);
  }
  bool remove_file(std::string_view name) override { return services_.remove_file(name); }
  bool rename_file(std::string_view from, std::string_view to) override {
    return services_.rename_file(from, to);
  }
  bool file_exists(std::string_view name) override { return services_.file_exists(name); }
  bool replace_file(std::string_view name, std::string_view content) override {
    return services_.replace_file(name, content);
  }
  std::unique_ptr<LogFile> open_log_file(const std::filesystem::path& path,
                                         std::string& problem) override {
    return services_.open_log_file(path, problem);
  }
  std::unique_ptr<File> open_port_state(int port, PortStatePlace place) override {
    return services_.open_port_state(port, place);
  }
  bool port_state_warning_due(int port) override { return services_.port_state_warning_due(port); }
  std::string last_error() const override { return services_.last_error(); }

 private:
  HostServices& services_;
};

// A machine that forwards every operation to another one: the base of every
// decorator and test double of a machine. A subclass overrides what it
// adds to and leaves the rest forwarded, so an operation added to Platform
// is forwarded here once and never falls to a default body by mistake.
// The target must outlive the wrapper.
//
// The services are forwarded as MachineOnServices forwards them, the
// target being services too; the machine's operations are forwarded here.
class PlatformWrapper : public MachineOnServices {
 public:
  explicit PlatformWrapper(Platform& target) : MachineOnServices(target), target_(target) {}

  Platform& target() const { return target_; }

  std::uint8_t port_in(std::uint16_t address) override { return target_.port_in(address); }
  void port_out(std::uint16_t address, std::uint8_t value) override {
    target_.port_out(address, value);
  }
  std::uint16_t bios_port_table(int n) override { return target_.bios_port_table(n); }
  std::uint16_t bios_serial(std::uint8_t function, std::uint8_t value,
                            std::uint16_t port) override {
    return target_.bios_serial(function, value, port);
  }
  bool serial_port_usable(int port, std::string& problem) override {
    return target_.serial_port_usable(port, problem);
  }
  void discard_input(int port) override { target_.discard_input(port); }
  InterruptHandler get_vector(std::uint8_t vector) override { return target_.get_vector(vector); }
  void set_vector(std::uint8_t vector, InterruptHandler handler) override {
    target_.set_vector(vector, handler);
  }
  void disable_interrupts() override { target_.disable_interrupts(); }
  void enable_interrupts() override { target_.enable_interrupts(); }
  void delay_ms(unsigned ms) override { target_.delay_ms(ms); }
  void delay_until_us(std::uint64_t deadline_us) override { target_.delay_until_us(deadline_us); }
  std::uint64_t wait_for_receive(int port, unsigned ms) override {
    return target_.wait_for_receive(port, ms);
  }
  std::uint64_t wait_for_bytes(int port, unsigned ms, std::size_t count) override {
    return target_.wait_for_bytes(port, ms, count);
  }

 private:
  Platform& target_;
};

}  // namespace tamiro
