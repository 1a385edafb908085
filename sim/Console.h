/** @file
  The text consoles of one boot. TextOutput captures everything written
  (OutputString, SetAttribute, ClearScreen, cursor moves) and answers
  QueryMode and SetMode from a mode table. TextInput serves Simple Text
  Input and Simple Text Input Ex from a queue of injected keys: its
  WaitForKey event is signalled while a key is pending, and key
  notifications registered with RegisterKeyNotify run at TPL_CALLBACK for
  each matching injected key.
**/
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/Common.h"

namespace sim {

class Machine;

struct TextMode {
  UINTN Columns;
  UINTN Rows;
  bool Available = true;
};

struct ConsoleOperation {
  std::string Kind;  // "OutputString", "SetAttribute", "ClearScreen", "SetCursorPosition", "SetMode", ...
  std::string Text;  // UTF-8 text, or the argument values
};

class TextOutput {
 public:
  TextOutput(Machine &Owner, std::string TraceName, std::vector<TextMode> Modes);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Protocol() { return &Instance_.Protocol; }

  // Everything written this boot, and what was written since the last
  // ClearScreen.
  std::string Text() const { return Utf8(All_); }
  std::string Screen() const { return Utf8(SinceClear_); }
  const std::u16string &Text16() const { return All_; }
  const std::vector<ConsoleOperation> &Operations() const { return Operations_; }
  unsigned Clears() const { return Clears_; }
  const SIMPLE_TEXT_OUTPUT_MODE &Mode() const { return Mode_; }

 private:
  struct Instance {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
    TextOutput *Owner;
  };
  static TextOutput &From(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
  static EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Extended);
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String);
  static EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String);
  static EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode, UINTN *Columns, UINTN *Rows);
  static EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode);
  static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute);
  static EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
  static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row);
  static EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible);
  void Log(const std::string &Kind, std::string Text);
  void Clear();
  void Advance(char16_t Char);

  Machine &Machine_;
  std::string TraceName_;
  std::vector<TextMode> Modes_;
  Instance Instance_;
  SIMPLE_TEXT_OUTPUT_MODE Mode_{};
  std::u16string All_;
  std::u16string SinceClear_;
  std::vector<ConsoleOperation> Operations_;
  unsigned Clears_ = 0;
};

class TextInput {
 public:
  // TraceName prefixes the members in the call trace ("ConIn.ReadKeyStroke").
  explicit TextInput(Machine &Owner, std::string TraceName = "ConIn");
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Protocol() { return &Simple_.Protocol; }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *ProtocolEx() { return &Extended_.Protocol; }

  // A key press available at once; Unicode 0 for a scan-code key. The key
  // reports valid shift and toggle states (ShiftState adds shift keys), as
  // real keyboards do; Press(EFI_KEY_DATA) gives exact control.
  void Press(UINT16 ScanCode, CHAR16 Unicode = 0, UINT32 ShiftState = 0);
  void Press(const EFI_KEY_DATA &Key);
  // A key press arriving after Delay microseconds of virtual time.
  void PressAfter(uint64_t DelayMicroseconds, UINT16 ScanCode, CHAR16 Unicode = 0);
  size_t Pending() const { return Keys_.size(); }
  size_t Notifications() const;

 private:
  struct SimpleInstance {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
    TextInput *Owner;
  };
  struct ExInstance {
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL Protocol;
    TextInput *Owner;
  };
  struct KeyNotify {
    EFI_KEY_DATA Key;
    EFI_KEY_NOTIFY_FUNCTION Function;
    bool Active = true;
  };
  static EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN Extended);
  static EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key);
  static EFI_STATUS EFIAPI ResetEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN Extended);
  static EFI_STATUS EFIAPI ReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Key);
  static EFI_STATUS EFIAPI SetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, UINT8 *Toggle);
  static EFI_STATUS EFIAPI RegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Key,
                                             EFI_KEY_NOTIFY_FUNCTION Function, VOID **Handle);
  static EFI_STATUS EFIAPI UnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *Handle);
  static VOID EFIAPI CheckKeys(EFI_EVENT Event, VOID *Context);
  static VOID EFIAPI RunKeyNotifies(EFI_EVENT Event, VOID *Context);
  bool PopKey(EFI_KEY_DATA &Key);
  void Log(const char *Member, std::string Arguments = {});

  Machine &Machine_;
  std::string TraceName_;
  SimpleInstance Simple_;
  ExInstance Extended_;
  std::deque<EFI_KEY_DATA> Keys_;
  std::deque<std::unique_ptr<KeyNotify>> Notifies_;
  std::deque<std::pair<KeyNotify *, EFI_KEY_DATA>> DueNotifies_;
  EFI_EVENT NotifyEvent_ = nullptr;
};

}  // namespace sim
