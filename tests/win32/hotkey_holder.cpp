// hotkey_holder.cpp: another program that holds a hot key, for the tests of
// a key that is taken.
//
//   towari_hotkey_holder MODIFIERS VIRTUAL_KEY
//
// Registers the hot key (RegisterHotKey's modifier bits and virtual-key
// code, in decimal), writes "ready 1\n" (or "ready 0\n" when it could not),
// and runs until it is terminated.
#include <windows.h>

#include <cstdlib>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (__argc < 3) return 2;
  const UINT mods = static_cast<UINT>(std::atoi(__argv[1]));
  const UINT vk = static_cast<UINT>(std::atoi(__argv[2]));
  const bool held = RegisterHotKey(nullptr, 1, mods, vk) != FALSE;
  const std::string ready = held ? "ready 1\n" : "ready 0\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), ready.data(), static_cast<DWORD>(ready.size()), &written,
            nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
  }
  return 0;
}
