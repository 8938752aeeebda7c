// guardian_win32.cpp: the guardian as a process of its own, started from
// the program's folder, told over a named pipe that only the two share.
//
// The program keeps the writing end; the guardian inherits the reading end
// and a handle of the program's process. It learns of the program's end from
// either: the pipe breaks when the system closes the program's handles, and
// the process handle turns signalled even if a copy of the writing end had
// leaked into another process.
#include "towari/guardian.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "guardian_protocol.h"

namespace towari {
namespace {

// After the program has ended, what it wrote is already in the pipe: a read
// that brings nothing within this long will bring nothing.
constexpr DWORD kDrainMs = 1000;

struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  void reset(HANDLE handle = nullptr) {
    if (h) CloseHandle(h);
    h = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }
};

std::wstring GuardianPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1) + Guardian::kProgramName;
}

// A name nobody else holds: FILE_FLAG_FIRST_PIPE_INSTANCE fails on a taken one.
std::wstring PipeName() {
  static std::atomic<unsigned> counter{0};
  return L"\\\\.\\pipe\\towari-guardian-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
}

std::wstring HandleWord(HANDLE h) {
  return std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
}

// Starts the guardian with exactly these handles inherited where the system
// can limit inheritance to a list, and nothing as its standard handles (it
// must not hold a caller's output pipe open).
bool StartWith(const std::wstring& exe, std::wstring command_line, HANDLE pipe, HANDLE program,
               DWORD flags, PROCESS_INFORMATION& info) {
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;

  HANDLE inherited[2] = {pipe, program};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string storage(size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
    startup.lpAttributeList = list;
    const BOOL started =
        listed && CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                 flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.StartupInfo, &info);
    DeleteProcThreadAttributeList(list);
    if (started) return true;
  }
  // Without the list: every inheritable handle goes along. The program makes
  // this call before it has opened much.
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  return CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup.StartupInfo, &info) != FALSE;
}

// Out of the program's job where the job lets it go, so that a job that
// ends with the program (some terminals and IDEs run programs in one) does
// not end the guardian too.
bool StartProcess(const std::wstring& exe, const std::wstring& command_line, HANDLE pipe,
                  HANDLE program, PROCESS_INFORMATION& info) {
  const DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW;
  return StartWith(exe, command_line, pipe, program, flags | CREATE_BREAKAWAY_FROM_JOB, info) ||
         StartWith(exe, command_line, pipe, program, flags, info);
}

}  // namespace

struct Guardian::Channel {
  OwnedHandle pipe;   // the writing end, overlapped
  OwnedHandle event;  // signals the end of each write
};

std::unique_ptr<Guardian> Guardian::Start(Connect) {
  const std::wstring exe = GuardianPath();
  if (exe.empty() || GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;

  const std::wstring name = PipeName();
  OwnedHandle server(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024,
      0, nullptr));
  if (!server.h) return nullptr;
  // Ours at once: a single instance takes a single client, so nobody else
  // can be connected once this succeeds.
  auto channel = std::make_unique<Channel>();
  channel->pipe.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr));
  channel->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!channel->pipe.h || !channel->event.h) return nullptr;

  // Inheritable copies for the guardian only; ours stay private.
  const HANDLE self = GetCurrentProcess();
  OwnedHandle pipe_for_it, program_for_it;
  if (!DuplicateHandle(self, server.h, self, &pipe_for_it.h, 0, TRUE, DUPLICATE_SAME_ACCESS) ||
      !DuplicateHandle(self, self, self, &program_for_it.h, SYNCHRONIZE, TRUE, 0)) {
    return nullptr;
  }
  const std::wstring command_line = L"\"" + exe + L"\" --pipe " + HandleWord(pipe_for_it.h) +
                              L" --program " + HandleWord(program_for_it.h);
  PROCESS_INFORMATION info = {};
  if (!StartProcess(exe, command_line, pipe_for_it.h, program_for_it.h, info))
    return nullptr;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return std::unique_ptr<Guardian>(
      new Guardian(std::move(channel), static_cast<int>(info.dwProcessId)));
}

Guardian::Guardian(std::unique_ptr<Channel> channel, int pid)
    : channel_(std::move(channel)), pid_(pid) {}

// Closing the pipe without "Q" first has the guardian restore.
Guardian::~Guardian() = default;

// A message is in the pipe before the write it announces; a guardian that
// stops reading costs a bounded wait, then it is let go.
void Guardian::Send(const std::string& message) {
  Channel& c = *channel_;
  if (!c.pipe.h || message.empty()) return;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = c.event.h;
  DWORD written = 0;
  BOOL ok = WriteFile(c.pipe.h, message.data(), static_cast<DWORD>(message.size()), nullptr,
                      &overlapped);
  if (ok || GetLastError() == ERROR_IO_PENDING) {
    if (!ok && WaitForSingleObject(c.event.h, kSendWaitMs) != WAIT_OBJECT_0)
      CancelIoEx(c.pipe.h, &overlapped);
    ok = GetOverlappedResult(c.pipe.h, &overlapped, &written, TRUE);
  }
  if (!ok || written != message.size()) c.pipe.reset();  // gone, or stuck
}

int RunGuardian(void* pipe_handle, void* program_handle, const Guardian::Connect& connect) {
  const HANDLE pipe = pipe_handle;
  HANDLE program = program_handle;
  guardian::Watch watch;
  OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.h) return watch.GiveBack(connect);
  bool program_ended = false;
  char buffer[4096];
  for (;;) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.h;
    DWORD got = 0;
    BOOL ok = ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped);
    if (!ok && GetLastError() != ERROR_IO_PENDING) break;  // broken: the program closed it
    if (!ok) {
      DWORD w;
      if (program && !program_ended) {
        const HANDLE waits[2] = {event.h, program};
        w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (w == WAIT_OBJECT_0 + 1) {
          program_ended = true;
          w = WaitForSingleObject(event.h, kDrainMs);
        } else if (w == WAIT_FAILED) {  // not a handle to wait on: the pipe alone tells
          program = nullptr;
          w = WaitForSingleObject(event.h, INFINITE);
        }
      } else {
        w = WaitForSingleObject(event.h, program_ended ? kDrainMs : INFINITE);
      }
      if (w != WAIT_OBJECT_0) CancelIoEx(pipe, &overlapped);
    }
    ok = GetOverlappedResult(pipe, &overlapped, &got, TRUE);
    if (!ok) break;
    if (got == 0 && program_ended) break;
    watch.Take({buffer, got});
  }
  return watch.GiveBack(connect);
}

}  // namespace towari
