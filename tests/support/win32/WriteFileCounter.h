// Counts this program's WriteFile calls, with their lengths, by pointing its import of
// kernel32's WriteFile at a counting stand-in that calls the real one. The serial code is linked
// into the test program, so its calls go through that import: a test sees how many writes a
// message took, which no byte arriving at the other end can show. One counter at a time.
#pragma once

#include <windows.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace vexor::testing {

class WriteFileCounter {
 public:
  // Counts the calls made on the thread that creates the counter.
  WriteFileCounter() : slot_(ImportSlot("kernel32.dll", "WriteFile")) {
    if (slot_ == nullptr) return;
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    state.real = reinterpret_cast<WriteFileFunction>(*slot_);
    state.thread = ::GetCurrentThreadId();
    state.lengths.clear();
    Swap(reinterpret_cast<void*>(&Counting));
  }
  ~WriteFileCounter() {
    if (slot_ != nullptr) Swap(reinterpret_cast<void*>(Shared().real));
  }
  WriteFileCounter(const WriteFileCounter&) = delete;
  WriteFileCounter& operator=(const WriteFileCounter&) = delete;

  // False when the program has no such import to count through.
  bool Installed() const { return slot_ != nullptr; }

  // The length of each call so far, in order.
  std::vector<DWORD> Lengths() const {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.lengths;
  }

 private:
  using WriteFileFunction = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
  struct State {
    std::mutex mutex;
    WriteFileFunction real = nullptr;
    DWORD thread = 0;
    std::vector<DWORD> lengths;
  };
  static State& Shared() {
    static State state;
    return state;
  }

  static BOOL WINAPI Counting(HANDLE file, LPCVOID data, DWORD length, LPDWORD written,
                              LPOVERLAPPED overlapped) {
    State& state = Shared();
    WriteFileFunction real = nullptr;
    {
      std::lock_guard lock(state.mutex);
      if (::GetCurrentThreadId() == state.thread) state.lengths.push_back(length);
      real = state.real;
    }
    return real(file, data, length, written, overlapped);
  }

  // Where the program's import table holds the address of dll!function, or nullptr.
  static void** ImportSlot(const char* dll, const char* function) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
      if (::lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
      if (entry->OriginalFirstThunk == 0) continue;  // no names to find the function by
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
          return reinterpret_cast<void**>(&slots->u1.Function);
        }
      }
    }
    return nullptr;
  }

  void Swap(void* address) {
    DWORD was = 0;
    ::VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &was);
    *slot_ = address;
    ::VirtualProtect(slot_, sizeof *slot_, was, &was);
  }

  void** slot_;
};

}  // namespace vexor::testing
