// HostFiles on Windows: the system's own file calls.
//
// A DOS name is already a Windows name: "\" and "/" both separate
// components, a drive letter or a leading separator makes it absolute, and
// the file system matches letter case by itself. The names' bytes are code
// page 850 (what the POS application and the profile hold) and go to the
// wide calls as UTF-16, so a directory such as C:\Usuários\Caixa works.
// Failures leave the layouts of the Linux backend in last_error(): "<full
// name>: system message", and for a replacement the step that failed in
// brackets after the name. A replacement's temporary is ".NAME.XXXXXX"
// beside NAME, open without sharing while it is written; stale ones that a
// killed run left are removed by the next replacement
// (platform/host/replacement_temporary.h).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/host/cp850.h"
#include "platform/host/host_error.h"
#include "platform/host/host_files.h"
#include "platform/host/replacement_temporary.h"
#include "platform/host/stdio_file.h"
#include "platform/win32/win32_error.h"

namespace tamiro {
namespace {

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

// Removes the temporaries of `target_name` in `directory` that killed runs
// left: stale, and not held open by a live writer (which opened its own
// without sharing, so that deleting it fails).
void remove_stale_temporaries(const std::filesystem::path& directory,
                              const std::filesystem::path& target_name) {
  const std::wstring pattern = (directory / (temporary_prefix(target_name) + L"*")).native();
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::filesystem::path path = directory / entry.cFileName;
    if (stale_temporary(path, target_name)) ::DeleteFileW(path.c_str());
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

// Creates a new temporary for replacing `target_name` in `directory`, open
// for writing without sharing; INVALID_HANDLE_VALUE (the error left) when
// it cannot be made.
HANDLE create_temporary(const std::filesystem::path& directory,
                        const std::filesystem::path& target_name, std::filesystem::path& temp) {
  static constexpr wchar_t kLetters[] =
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = temporary_prefix(target_name);
    for (std::size_t i = 0; i < kTemporaryNameRandom; ++i) {
      name.push_back(kLetters[random() % (sizeof kLetters / sizeof kLetters[0] - 1)]);
    }
    temp = directory / name;
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

HostFiles::HostFiles(std::filesystem::path root) : root_(std::move(root)) {}

void HostFiles::fail(std::string_view what, int error_number) {
  last_error_ = system_error(what, error_number);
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
    fail(full_name(path), ERROR_OPEN_FAILED);
    return nullptr;
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A directory is never opened as a file.
    fail(full_name(path), ERROR_DIRECTORY);
    return nullptr;
  }
  std::FILE* stream = ::_wfopen(path.c_str(), to_wide(how).c_str());
  if (stream == nullptr) {
    // The C library keeps the system's own code of the failure.
    fail(full_name(path), static_cast<int>(_doserrno != 0 ? _doserrno : ERROR_OPEN_FAILED));
    return nullptr;
  }
  StdioFile::Check check;
  if (hook_) {
    check = [this, path](FileOperation operation) { return allowed(operation, path); };
  }
  return std::make_unique<StdioFile>(stream, text, nullptr, std::move(check));
}

std::unique_ptr<File> HostFiles::open_own_file(std::string_view name) {
  const std::filesystem::path path = resolve(name);
  if (!allowed(FileOperation::kOpen, path)) {
    fail(full_name(path), ERROR_OPEN_FAILED);
    return nullptr;
  }
  // The reparse point itself is opened, not what it points to, so that it
  // can be told and refused.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fail(full_name(path), static_cast<int>(::GetLastError()));
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  DWORD refusal = 0;
  if (!::GetFileInformationByHandle(file, &info)) {
    refusal = ::GetLastError();
  } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                                       FILE_ATTRIBUTE_DEVICE)) != 0 ||
             ::GetFileType(file) != FILE_TYPE_DISK) {
    refusal = ERROR_CANT_ACCESS_FILE;
  } else if (info.nNumberOfLinks > 1) {
    refusal = ERROR_TOO_MANY_LINKS;
  }
  if (refusal != 0) {
    ::CloseHandle(file);
    fail(full_name(path), static_cast<int>(refusal));
    return nullptr;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    fail(full_name(path), ERROR_OPEN_FAILED);
    return nullptr;
  }
  std::FILE* stream = ::_fdopen(fd, "r+b");
  if (stream == nullptr) {
    ::_close(fd);  // closes the handle too
    fail(full_name(path), ERROR_OPEN_FAILED);
    return nullptr;
  }
  return std::make_unique<StdioFile>(stream, false, nullptr);
}

bool HostFiles::remove_file(std::string_view name) {
  const std::filesystem::path path = resolve(name);
  if (allowed(FileOperation::kRemove, path) && ::DeleteFileW(path.c_str())) return true;
  fail(full_name(path), last_system_error());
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
  fail(full_name(source) + " -> " + full_name(target), last_system_error());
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
    fail(full_name(target), last_system_error());
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    fail(full_name(target), ERROR_DIRECTORY);
    return false;
  }
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = L".";
  // The temporary lies beside the target, so the move stays on its volume.
  remove_stale_temporaries(directory, target.filename());
  std::filesystem::path temp;
  HANDLE file = create_temporary(directory, target.filename(), temp);
  if (file == INVALID_HANDLE_VALUE) {
    fail(full_name(target) + " (arquivo tempor\xA0rio em " + full_name(directory) + ")",
         last_system_error());
    return false;
  }
  auto give_up = [&](std::string_view what, HANDLE open_file) {
    const int error = last_system_error();
    if (open_file != INVALID_HANDLE_VALUE) ::CloseHandle(open_file);
    ::DeleteFileW(temp.c_str());
    fail(full_name(target) + " (" + std::string(what) + " " + full_name(temp) + ")", error);
    return false;
  };
  // The tests' fault hook is asked at the same steps as on Linux: the
  // write, the flush to the disk and the move over the target.
  auto refused = [&](FileOperation operation, const std::filesystem::path& path) {
    if (allowed(operation, path)) return false;
    ::SetLastError(ERROR_WRITE_FAULT);
    return true;
  };
  if ((!content.empty() && refused(FileOperation::kWrite, temp)) || !write_all(file, content)) {
    return give_up("write", file);
  }
  if (refused(FileOperation::kSync, temp) || !::FlushFileBuffers(file)) {
    return give_up("flush", file);
  }
  if (!::CloseHandle(file)) return give_up("close", INVALID_HANDLE_VALUE);
  const DWORD kept = attributes & kKeptAttributes;
  ::SetFileAttributesW(temp.c_str(), kept & ~FILE_ATTRIBUTE_READONLY);
  // A read-only file cannot be moved over; it is replaced all the same (as
  // on Linux, where the directory decides) and stays read-only.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (refused(FileOperation::kRename, target) ||
      !::MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const int error = last_system_error();
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(target.c_str(), attributes);
    ::DeleteFileW(temp.c_str());
    fail(full_name(target) + " (rename " + full_name(temp) + ")", error);
    return false;
  }
  if (kept & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(target.c_str(), kept);
  return true;
}

}  // namespace tamiro

namespace tamiro {

std::string host_text_to_utf8(std::string_view text) { return cp850_to_utf8(text); }

std::string host_path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tamiro
