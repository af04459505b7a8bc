// The live view's system parts on Windows (emulator/web/view_system.h): an
// event wakes the watcher, change notifications on the files' directories
// tell it of writes, BCryptGenRandom gives the token.
//
// A change notification says that something in a directory changed, not
// what: every one counts as a change of the files (the view then reads
// them again, which costs little).
// First: httplib.h brings winsock2.h in before windows.h, as it must come.
#include "emulator/web/view_system.h"
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <chrono>

#include "platform/host/host_error.h"
#include "platform/win32/win32_error.h"

namespace tamiro::emulator {

bool system_random(unsigned char* out, std::size_t size) {
  return BCRYPT_SUCCESS(
      ::BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void set_listening_options(socket_t sock) {
  // On Windows SO_REUSEADDR would let a second program take the port over;
  // an exclusive address is the safe default for a listener.
  BOOL yes = TRUE;
  ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

std::string last_socket_error() { return system_reason(::WSAGetLastError()); }

bool socket_ready(socket_t sock, bool for_writing, int timeout_ms) {
  WSAPOLLFD p{};
  p.fd = sock;
  p.events = for_writing ? POLLWRNORM : POLLRDNORM;
  return ::WSAPoll(&p, 1, timeout_ms) > 0;
}

long receive_bytes(socket_t sock, char* into, std::size_t size) {
  return ::recv(sock, into, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
}

long send_bytes(socket_t sock, const char* bytes, std::size_t size) {
  return ::send(sock, bytes, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
}

void shut_down_socket(socket_t sock) { ::shutdown(sock, SD_BOTH); }

void close_socket(socket_t sock) { ::closesocket(sock); }

class FileWatch::Impl {
 public:
  explicit Impl(const std::vector<std::filesystem::path>& files) {
    wake_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wake_ == nullptr) problem_ = system_error("CreateEventW", last_system_error());
    std::vector<std::filesystem::path> dirs;
    for (const auto& file : files) {
      std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
      std::error_code error;
      std::filesystem::path full = std::filesystem::absolute(dir, error);
      if (error) continue;
      bool seen = false;
      for (const auto& d : dirs) seen |= d == full;
      if (seen) continue;
      dirs.push_back(full);
      HANDLE change = ::FindFirstChangeNotificationW(
          full.c_str(), FALSE,
          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
      if (change != INVALID_HANDLE_VALUE) changes_.push_back(change);
    }
  }

  ~Impl() {
    for (HANDLE change : changes_) ::FindCloseChangeNotification(change);
    if (wake_ != nullptr) ::CloseHandle(wake_);
  }

  bool usable(std::string& problem) const {
    problem = problem_;
    return wake_ != nullptr;
  }
  bool notices() const { return !changes_.empty(); }

  void poke() {
    if (wake_ != nullptr) ::SetEvent(wake_);
  }

  Woke wait(int ms, int quiet_ms, int most_ms) {
    std::vector<HANDLE> handles = {wake_};
    handles.insert(handles.end(), changes_.begin(), changes_.end());
    DWORD woke = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                          static_cast<DWORD>(ms));
    if (woke == WAIT_TIMEOUT) return Woke::kTimeOut;
    if (woke == WAIT_OBJECT_0) return Woke::kPoked;
    if (woke < WAIT_OBJECT_0 + 1 || woke >= WAIT_OBJECT_0 + handles.size()) return Woke::kOther;
    // Asks for the next notice, then waits for the burst to end.
    ::FindNextChangeNotification(handles[woke - WAIT_OBJECT_0]);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(most_ms);
    while (std::chrono::steady_clock::now() < until) {
      DWORD more = ::WaitForMultipleObjects(static_cast<DWORD>(changes_.size()), changes_.data(),
                                            FALSE, static_cast<DWORD>(quiet_ms));
      if (more >= WAIT_OBJECT_0 + changes_.size()) break;
      ::FindNextChangeNotification(changes_[more - WAIT_OBJECT_0]);
    }
    return Woke::kChanged;
  }

 private:
  HANDLE wake_ = nullptr;
  std::vector<HANDLE> changes_;
  std::string problem_;
};

FileWatch::FileWatch(const std::vector<std::filesystem::path>& files)
    : impl_(std::make_unique<Impl>(files)) {}
FileWatch::~FileWatch() = default;
bool FileWatch::usable(std::string& problem) const { return impl_->usable(problem); }
bool FileWatch::notices() const { return impl_->notices(); }
void FileWatch::poke() { impl_->poke(); }
FileWatch::Woke FileWatch::wait(int ms, int quiet_ms, int most_ms) {
  return impl_->wait(ms, quiet_ms, most_ms);
}

namespace {

// Opened for reading while the emulator writes, renames or removes it.
HANDLE open_shared(const std::filesystem::path& path, DWORD access) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The volume's serial number and the file's index: what an inode is on Linux.
bool identity_of(HANDLE file, std::uint64_t& identity, std::uint64_t& size) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return false;
  identity = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
             (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 48);
  if (identity == 0) identity = 1;  // 0 means "not there"
  size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return true;
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool ReadOnlyFile::open(const std::filesystem::path& path) {
  HANDLE file = open_shared(path, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!identity_of(file, identity_, size_)) {
    ::CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

std::size_t ReadOnlyFile::read_at(std::uint64_t offset, char* into, std::size_t size) const {
  if (handle_ == -1) return 0;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(size < 0x7FFFFFFF ? size : 0x7FFFFFFF);
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), into, want, &got, &at)) return 0;
  return got;
}

std::uint64_t file_identity(const std::filesystem::path& path) {
  HANDLE file = open_shared(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::uint64_t identity = 0, size = 0;
  if (!identity_of(file, identity, size)) identity = 0;
  ::CloseHandle(file);
  return identity;
}

}  // namespace tamiro::emulator
