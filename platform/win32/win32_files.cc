// HostFiles on Windows: the system's own file calls.
//
// A DOS name is already a Windows name: "\" and "/" both separate
// components, a drive letter or a leading separator makes it absolute, and
// the file system matches letter case by itself. The names' bytes are code
// page 850 (what the POS application and the profile hold) and go to the
// wide calls as UTF-16, so a directory such as C:\Usuários\Caixa works.
// Failures leave "operation path: system message" in last_error().
#include <windows.h>

#include <cstdio>

#include "platform/host/cp850.h"
#include "platform/host/host_files.h"
#include "platform/host/stdio_file.h"
#include "platform/win32/win32_error.h"

namespace tamiro {
namespace {

// The name for a message: the path in code page 850.
std::string shown(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  return utf16_to_cp850(std::u16string(wide.begin(), wide.end()));
}

// Attributes a replacement keeps from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

bool write_all(HANDLE file, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD chunk =
        static_cast<DWORD>(content.size() - done > (1u << 20) ? (1u << 20) : content.size() - done);
    DWORD written = 0;
    if (!::WriteFile(file, content.data() + done, chunk, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

HostFiles::HostFiles(std::filesystem::path root) : root_(std::move(root)) {}

void HostFiles::fail(std::string_view what, int error_number) {
  last_error_ = windows_error(what, static_cast<std::uint32_t>(error_number));
  ++failures_;
}

std::filesystem::path HostFiles::resolve(std::string_view name) const {
  std::wstring wide = to_wide(name);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  std::filesystem::path path(wide);
  // An absolute name (or one with a drive or a leading separator) replaces
  // the root, as operator/ does.
  return root_.empty() ? path : root_ / path;
}

// The tests' fault hook: a failed operation reports the hook's error.
bool HostFiles::allowed(FileOperation operation, const std::filesystem::path& path) const {
  return !hook_ || hook_(operation, path) == 0;
}

std::unique_ptr<File> HostFiles::open_file(std::string_view name, FileMode mode) {
  bool text = false;
  const char* how = stdio_mode(mode, text);
  const std::filesystem::path path = resolve(name);
  if (!allowed(FileOperation::kOpen, path)) {
    fail("open " + shown(path), ERROR_OPEN_FAILED);
    return nullptr;
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A directory is never opened as a file.
    fail("open " + shown(path), ERROR_DIRECTORY);
    return nullptr;
  }
  std::FILE* stream = ::_wfopen(path.c_str(), to_wide(how).c_str());
  if (stream == nullptr) {
    // The C library keeps the system's own code of the failure.
    fail("open " + shown(path), static_cast<int>(_doserrno != 0 ? _doserrno : ERROR_OPEN_FAILED));
    return nullptr;
  }
  StdioFile::Check check;
  if (hook_) {
    check = [this, path](FileOperation operation) { return allowed(operation, path); };
  }
  return std::make_unique<StdioFile>(stream, text, nullptr, std::move(check));
}

bool HostFiles::remove_file(std::string_view name) {
  const std::filesystem::path path = resolve(name);
  if (allowed(FileOperation::kRemove, path) && ::DeleteFileW(path.c_str())) return true;
  fail("remove " + shown(path), static_cast<int>(::GetLastError()));
  return false;
}

bool HostFiles::rename_file(std::string_view from, std::string_view to) {
  const std::filesystem::path source = resolve(from);
  const std::filesystem::path target = resolve(to);
  if (allowed(FileOperation::kRename, target) &&
      ::MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  fail("rename " + shown(source) + " to " + shown(target), static_cast<int>(::GetLastError()));
  return false;
}

bool HostFiles::file_exists(std::string_view name) {
  const DWORD attributes = ::GetFileAttributesW(resolve(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool HostFiles::replace_file(std::string_view name, std::string_view content) {
  const std::filesystem::path target = resolve(name);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    fail("stat " + shown(target), static_cast<int>(::GetLastError()));
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    fail("replace " + shown(target), ERROR_DIRECTORY);
    return false;
  }
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = L".";
  // A temporary file beside the target, so the move stays on its volume.
  wchar_t temp_name[MAX_PATH];
  if (::GetTempFileNameW(directory.c_str(), L"tam", 0, temp_name) == 0) {
    fail("create a temporary file in " + shown(directory), static_cast<int>(::GetLastError()));
    return false;
  }
  const std::filesystem::path temp(temp_name);
  auto give_up = [&](std::string_view what, HANDLE file) {
    const DWORD error = ::GetLastError();
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    ::DeleteFileW(temp.c_str());
    fail(std::string(what) + " " + shown(temp), static_cast<int>(error));
    return false;
  };
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return give_up("open", file);
  if (!write_all(file, content)) return give_up("write", file);
  if (!::FlushFileBuffers(file)) return give_up("flush", file);
  if (!::CloseHandle(file)) return give_up("close", INVALID_HANDLE_VALUE);
  const DWORD kept = attributes & kKeptAttributes;
  ::SetFileAttributesW(temp.c_str(), kept & ~FILE_ATTRIBUTE_READONLY);
  // A read-only file cannot be moved over; it is replaced all the same (as
  // on Linux, where the directory decides) and stays read-only.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (!::MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(target.c_str(), attributes);
    ::DeleteFileW(temp.c_str());
    fail("rename " + shown(temp) + " to " + shown(target), static_cast<int>(error));
    return false;
  }
  if (kept & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(target.c_str(), kept);
  return true;
}

}  // namespace tamiro
