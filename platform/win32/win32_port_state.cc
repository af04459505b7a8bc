// The state folder of the user on Windows: %LOCALAPPDATA%\tamiro; the
// second place %TEMP%\tamiro (platform/host/host_port_state.h).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "platform/host/cp850.h"
#include "platform/host/host_error.h"
#include "platform/host/host_port_state.h"
#include "platform/host/stdio_file.h"
#include "platform/win32/win32_error.h"

namespace tamiro {
namespace {

namespace fs = std::filesystem;

// %LOCALAPPDATA%, empty when the environment names none.
fs::path local_app_data() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
  // The call returns the length without the terminator, or the size it needs when the buffer is
  // too small. A value of 260 characters still fits; one of 261 returns 262 and counts as unset
  // rather than being cut short.
  if (length == 0 || length > MAX_PATH) return {};
  return fs::path(std::wstring(buffer, length));
}

// A handle's file is a reparse point (a link or a junction) or, unless
// `directory`, not a plain file.
bool refused(HANDLE handle, bool directory) {
  BY_HANDLE_FILE_INFORMATION info;
  // A handle that cannot be examined is refused too.
  if (!::GetFileInformationByHandle(handle, &info)) return true;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  return ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != directory;
}

}  // namespace

// Folds only ASCII letters, so "com1" and "COM1" share one key while bytes above 0x7F stay as they
// are.
std::string port_state_key(const std::string& device) {
  std::string key = device;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

namespace {

// The user's temporary directory, empty when the system gives none.
fs::path temporary_directory() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
  // A result above MAX_PATH + 1 is the size needed, not a length: the buffer was not filled.
  if (length == 0 || length > MAX_PATH + 1) return {};
  return fs::path(std::wstring(buffer, length));
}

// Creates the folder if needed, checks it, then opens and checks the file. Returns null with
// `problem` set on each failure. The file's handle passes to the descriptor and then to the
// stream, so each failure step closes only the outermost owner reached.
std::unique_ptr<File> open_state_in(const fs::path& directory, std::string_view name,
                                    std::string& problem) {
  const fs::path path = directory / to_wide(name);
  // Makes only the last level, so the base folder must exist. "Already exists" is also the answer
  // when a plain file has this name; the check on the opened handle below catches that.
  if (!::CreateDirectoryW(directory.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    problem = system_error(full_name(directory), last_system_error());
    return nullptr;
  }
  // Held open, without sharing its deletion, while the file is opened: the
  // folder cannot be swapped for a junction between the check and the open.
  HANDLE folder = ::CreateFileW(directory.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    problem = system_error(full_name(directory), last_system_error());
    return nullptr;
  }
  if (refused(folder, true)) {
    ::CloseHandle(folder);
    problem = system_error(full_name(directory), ERROR_CANT_ACCESS_FILE);
    return nullptr;
  }
  // An existing file keeps its content and a missing one is created empty. A link is opened as
  // itself, so the check below sees the link and not its target.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // Taken before CloseHandle, which may change the last error; it has meaning only if the open
  // failed.
  const int open_error = last_system_error();
  ::CloseHandle(folder);
  if (file == INVALID_HANDLE_VALUE) {
    problem = system_error(full_name(path), open_error);
    return nullptr;
  }
  if (refused(file, false)) {
    ::CloseHandle(file);
    problem = system_error(full_name(path), ERROR_CANT_ACCESS_FILE);
    return nullptr;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    problem = system_error(full_name(path), ERROR_OPEN_FAILED);
    return nullptr;
  }
  // "r+b" neither truncates the file nor translates line ends.
  std::FILE* stream = ::_fdopen(fd, "r+b");
  if (stream == nullptr) {
    ::_close(fd);  // closes the handle too
    problem = system_error(full_name(path), ERROR_OPEN_FAILED);
    return nullptr;
  }
  return std::make_unique<StdioFile>(stream, false);
}

}  // namespace

std::unique_ptr<File> open_user_state(std::string_view name, std::string& problem) {
  const fs::path base = local_app_data();
  if (base.empty()) {
    problem = "LOCALAPPDATA: " + system_reason(ERROR_ENVVAR_NOT_FOUND);
    return nullptr;
  }
  return open_state_in(base / L"tamiro", name, problem);
}

std::unique_ptr<File> open_second_state(std::string_view name, std::string& problem) {
  const fs::path base = temporary_directory();
  if (base.empty()) {
    problem = "TEMP: " + system_reason(ERROR_ENVVAR_NOT_FOUND);
    return nullptr;
  }
  return open_state_in(base / L"tamiro", name, problem);
}

// Deletes the ".off" marks that mark_state_warning leaves, in both places, since either may hold
// one. A failed delete is ignored: usually there is no mark.
void clear_state_warning(std::string_view name) {
  for (const fs::path& base : {local_app_data(), temporary_directory()}) {
    // An empty base would turn the path into a relative "tamiro" under the current directory.
    if (base.empty()) continue;
    const fs::path directory = base / L"tamiro";
    const DWORD attributes = ::GetFileAttributesW(directory.c_str());
    // Through a link or junction the delete would land in some other folder.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    ::DeleteFileW((directory / (to_wide(name) + L".off")).c_str());
  }
}

// Returns true only if a mark for `name` was already there: the first call creates it and returns
// false, the next returns true. The first folder that takes or already has the mark decides; the
// second place is tried only when the first is unusable. False also when no mark could be made, so
// the folders are not created here.
bool mark_state_warning(std::string_view name) {
  const fs::path bases[] = {local_app_data(), temporary_directory()};
  for (const fs::path& base : bases) {
    if (base.empty()) continue;
    const fs::path directory = base / L"tamiro";
    const DWORD attributes = ::GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    const fs::path mark = directory / (to_wide(name) + L".off");
    // CREATE_NEW tests and creates in one step, so of two processes marking the same name at once
    // only one creates the file.
    HANDLE file = ::CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      ::CloseHandle(file);
      return false;
    }
    if (::GetLastError() == ERROR_FILE_EXISTS) return true;
  }
  return false;
}

}  // namespace tamiro
