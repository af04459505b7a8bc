// What the live view (web_view.h) takes from the system it runs on: random
// bytes for its token, the listening socket's options, the calls on a
// connection's socket, the watcher's
// wake-up and change notices, and a file's identity and bytes. One body per
// system, chosen by the build: posix/view_system_posix.cc (Linux: eventfd,
// inotify, getrandom) and win32/view_system_win32.cc (Windows: an event,
// change notifications, BCryptGenRandom).
//
// A FileWatch belongs to the watcher thread that waits on it; only poke()
// may be called from other threads.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tamiro::emulator {

// Fills `out` with `size` bytes from the system's random source; false
// when it could not.
bool system_random(unsigned char* out, std::size_t size);

// The options the view's listening socket gets before it binds: an address
// just left by an earlier view can be bound again, a port another program
// listens on cannot.
void set_listening_options(socket_t sock);

// The system's reason for the last failed socket call.
std::string last_socket_error();

// The calls on one connection's socket (the system's socket headers come
// with httplib.h on both systems). socket_ready() waits up to `timeout_ms`
// for `sock` to be readable (or writable): true when it is, or has failed
// or hung up, which the next call then says. receive_bytes() and
// send_bytes() return what recv and send do (a signal in between is gone
// round; a peer gone never raises SIGPIPE).
bool socket_ready(socket_t sock, bool for_writing, int timeout_ms);
long receive_bytes(socket_t sock, char* into, std::size_t size);
long send_bytes(socket_t sock, const char* bytes, std::size_t size);
// Ends both directions (a thread waiting on the socket wakes up).
void shut_down_socket(socket_t sock);
void close_socket(socket_t sock);

class FileWatch {
 public:
  enum class Woke {
    kTimeOut,  // the wait's time went by
    kPoked,    // poke() was called
    kChanged,  // one of the files changed (the burst of changes is over)
    kOther,    // a change in the directories that is none of the files'
  };

  // Watches the directories of `files` for changes to them. Where the
  // system gives no notices, wait() still ends on poke() and on time.
  explicit FileWatch(const std::vector<std::filesystem::path>& files);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // False when the wake-up itself could not be made (`problem` says why).
  bool usable(std::string& problem) const;
  // True when changes are told; false when they are only seen by looking.
  bool notices() const;
  // Ends the wait under way, or the next one (any thread).
  void poke();
  // Waits up to `ms` milliseconds. A change is told once its burst of
  // writes is over: after `quiet_ms` without another, or `most_ms` after
  // the first.
  Woke wait(int ms, int quiet_ms, int most_ms);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// A file opened for reading, shared with its writers: its identity (which
// changes when the file is replaced), its size at open, and reads at an
// offset.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // False when the file is not there or cannot be read.
  bool open(const std::filesystem::path& path);
  std::uint64_t identity() const { return identity_; }
  std::uint64_t size() const { return size_; }
  // Reads up to `size` bytes at `offset`; how many it read (0 at the end
  // or on an error).
  std::size_t read_at(std::uint64_t offset, char* into, std::size_t size) const;

 private:
  std::intptr_t handle_ = -1;  // the system's descriptor or handle
  std::uint64_t identity_ = 0;
  std::uint64_t size_ = 0;
};

// The identity of the file at `path`, as ReadOnlyFile gives it; 0 when it
// is not there.
std::uint64_t file_identity(const std::filesystem::path& path);

}  // namespace tamiro::emulator
