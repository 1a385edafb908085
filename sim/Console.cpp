/** @file
  Captured text output and injected key input.
**/
#include "sim/Console.h"

#include <algorithm>

#include "sim/Machine.h"

namespace sim {

namespace {

// Simulates a text console behind the UEFI protocol tables: output calls are recorded and move a
// modelled cursor, and keys pressed by a test are queued for the driver to read. Each table sits
// in a small struct beside a pointer to its owner, and the static members use that pointer to get
// from This back to the object. On the input side the simple and extended protocols share one key
// queue and one wait event. Press queues the key, lists the matching registrations as due and
// signals an event, whose handler RunKeyNotifies calls the registered functions.
constexpr UINT32 SHIFT_STATE_VALID = 0x80000000;
constexpr UINT8 TOGGLE_STATE_VALID = 0x80;
constexpr INT32 DEFAULT_ATTRIBUTE = 0x07;  // light grey on black

// Joins the values with commas for the trace, so column 10 and row 3 read "10,3".
std::string Numbers(std::initializer_list<UINTN> Values) {
  std::string Out;
  for (UINTN Value : Values) {
    Out += (Out.empty() ? "" : ",") + std::to_string(Value);
  }
  return Out;
}

}  // namespace

// The table points at Mode_ and the instance at this object, so the object must stay at its
// address once built. Modes needs at least one entry: mode 0 is current from the start, and the
// cursor code looks up its size without checking.
TextOutput::TextOutput(Machine &Owner, std::string TraceName, std::vector<TextMode> Modes)
    : Machine_(Owner), TraceName_(std::move(TraceName)), Modes_(std::move(Modes)) {
  Instance_.Protocol = {&Reset,        &OutputString, &TestString,        &QueryMode,    &SetMode,
                        &SetAttribute, &ClearScreen,  &SetCursorPosition, &EnableCursor, &Mode_};
  Instance_.Owner = this;
  Mode_.MaxMode = static_cast<INT32>(Modes_.size());
  Mode_.Mode = 0;
  Mode_.Attribute = DEFAULT_ATTRIBUTE;
  Mode_.CursorVisible = TRUE;
}

TextOutput &TextOutput::From(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  if (This == nullptr) {
    throw SimulationError("Simple Text Output called with a null This");
  }
  // The cast works only while the protocol table is the first member of Instance, so that both
  // share one address.
  return *reinterpret_cast<Instance *>(This)->Owner;
}

// Each call goes both to the machine-wide trace and to this console's own list. Text is moved only
// in the second step because the first still needs it.
void TextOutput::Log(const std::string &Kind, std::string Text) {
  Machine_.Record(TraceName_ + "." + Kind, Text);
  Operations_.push_back({Kind, std::move(Text)});
}

// Shared by Reset, SetMode and ClearScreen, so Clears_ counts all three. The full capture in All_
// and the colour attribute are left alone.
void TextOutput::Clear() {
  SinceClear_.clear();
  Mode_.CursorColumn = 0;
  Mode_.CursorRow = 0;
  Clears_++;
}

void TextOutput::Advance(char16_t Char) {
  const TextMode &Current = Modes_[Mode_.Mode];
  if (Char == u'\r') {
    Mode_.CursorColumn = 0;
  } else if (Char == u'\n') {
    // A line feed keeps the column; only a carriage return goes back to column 0. On the last row
    // the row number stays put, as on a screen that scrolls.
    Mode_.CursorRow = std::min<INT32>(Mode_.CursorRow + 1, static_cast<INT32>(Current.Rows) - 1);
  } else if (Char == u'\b') {
    // Backspace stops at column 0 and does not go back to the row above.
    Mode_.CursorColumn = std::max(Mode_.CursorColumn - 1, 0);
  } else if (++Mode_.CursorColumn >= static_cast<INT32>(Current.Columns)) {
    // Writing in the last column wraps at once: with 80 columns, a character at column 79 raises
    // the count to 80, which becomes column 0 of the next row.
    Mode_.CursorColumn = 0;
    Mode_.CursorRow = std::min<INT32>(Mode_.CursorRow + 1, static_cast<INT32>(Current.Rows) - 1);
  }
}

EFI_STATUS EFIAPI TextOutput::Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN) {
  TextOutput &Out = From(This);
  Out.Log("Reset", "");
  // Clear leaves the attribute as it is, so it is restored here. The current mode is kept.
  Out.Mode_.Attribute = DEFAULT_ATTRIBUTE;
  Out.Clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  TextOutput &Out = From(This);
  // A null string is refused before anything is logged, whereas TestString logs the call first and
  // shows null as empty text.
  if (String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Text(String);
  Out.Log("OutputString", Utf8(Text));
  Out.All_ += Text;
  Out.SinceClear_ += Text;
  // Mode_ is the structure the driver reads through the protocol, so the cursor must have moved
  // past the whole string before the call returns.
  for (char16_t Char : Text) {
    Out.Advance(Char);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  From(This).Log("TestString", Utf8(WideString(String)));
  return String == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode, UINTN *Columns,
                                        UINTN *Rows) {
  TextOutput &Out = From(This);
  Out.Log("QueryMode", std::to_string(Mode));
  if (Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A mode can be listed and still be unavailable. MaxMode counts such modes too, so a driver that
  // tries every number below it can meet EFI_UNSUPPORTED.
  if (Mode >= Out.Modes_.size() || !Out.Modes_[Mode].Available) {
    return EFI_UNSUPPORTED;
  }
  *Columns = Out.Modes_[Mode].Columns;
  *Rows = Out.Modes_[Mode].Rows;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode) {
  TextOutput &Out = From(This);
  Out.Log("SetMode", std::to_string(Mode));
  if (Mode >= Out.Modes_.size() || !Out.Modes_[Mode].Available) {
    return EFI_UNSUPPORTED;
  }
  // A refused mode leaves the screen untouched. An accepted one clears it, even when it is already
  // the current mode.
  Out.Mode_.Mode = static_cast<INT32>(Mode);
  Out.Clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  TextOutput &Out = From(This);
  Out.Log("SetAttribute", Hex(Attribute));
  // A text attribute has four foreground bits and three background bits, so 0x7F is the highest
  // value accepted.
  if (Attribute > 0x7F) {
    return EFI_UNSUPPORTED;
  }
  Out.Mode_.Attribute = static_cast<INT32>(Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  TextOutput &Out = From(This);
  Out.Log("ClearScreen", "");
  Out.Clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  TextOutput &Out = From(This);
  Out.Log("SetCursorPosition", Numbers({Column, Row}));
  const TextMode &Current = Out.Modes_[Out.Mode_.Mode];
  // Positions count from 0: in an 80 by 25 mode the last valid one is 79,24. Testing before the
  // casts below also keeps large values from being cut down to valid ones.
  if (Column >= Current.Columns || Row >= Current.Rows) {
    return EFI_UNSUPPORTED;
  }
  Out.Mode_.CursorColumn = static_cast<INT32>(Column);
  Out.Mode_.CursorRow = static_cast<INT32>(Row);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextOutput::EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  TextOutput &Out = From(This);
  Out.Log("EnableCursor", std::to_string(Visible));
  Out.Mode_.CursorVisible = Visible;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Input.
// ---------------------------------------------------------------------------

TextInput::TextInput(Machine &Owner, std::string TraceName) : Machine_(Owner), TraceName_(std::move(TraceName)) {
  Simple_.Owner = this;
  Extended_.Owner = this;
  EFI_EVENT WaitForKey = nullptr;
  // Both tables below hold a copy of this event handle, so it has to be created before they are
  // filled.
  Machine_.Events().Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, &CheckKeys, this, nullptr, &WaitForKey);
  Machine_.Events().Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &RunKeyNotifies, this, nullptr, &NotifyEvent_);
  Simple_.Protocol = {&Reset, &ReadKeyStroke, WaitForKey};
  Extended_.Protocol = {&ResetEx, &ReadKeyStrokeEx, WaitForKey, &SetState, &RegisterKeyNotify, &UnregisterKeyNotify};
}

// The wait event's notification: signalled while a key is pending.
VOID EFIAPI TextInput::CheckKeys(EFI_EVENT Event, VOID *Context) {
  auto *Input = static_cast<TextInput *>(Context);
  if (!Input->Keys_.empty()) {
    // The key stays queued; only a read call removes it.
    Input->Machine_.Events().Signal(Event);
  }
}

VOID EFIAPI TextInput::RunKeyNotifies(EFI_EVENT, VOID *Context) {
  auto *Input = static_cast<TextInput *>(Context);
  while (!Input->DueNotifies_.empty()) {
    // The entry is copied and removed before the call, so the function may press further keys
    // without disturbing it; entries added that way are handled by this same loop. The function
    // gets the address of a local copy, which is valid only during the call.
    auto [Notify, Key] = Input->DueNotifies_.front();
    Input->DueNotifies_.pop_front();
    // The registration may have been withdrawn after the key was pressed, so it is tested again
    // here.
    if (Notify->Active) {
      Notify->Function(&Key);
    }
  }
}

void TextInput::Press(const EFI_KEY_DATA &Key) {
  // The key is queued whether or not a registration matches, so a key that triggers a notification
  // can still be read afterwards.
  Keys_.push_back(Key);
  bool Any = false;
  for (auto &Notify : Notifies_) {
    const EFI_KEY_DATA &Wanted = Notify->Key;
    // As keyboard drivers match: a registered shift or toggle state of 0
    // matches any; another value must be the key's exactly.
    bool Matches = Notify->Active && Wanted.Key.ScanCode == Key.Key.ScanCode &&
                   Wanted.Key.UnicodeChar == Key.Key.UnicodeChar &&
                   (Wanted.KeyState.KeyShiftState == 0 || Wanted.KeyState.KeyShiftState == Key.KeyState.KeyShiftState) &&
                   (Wanted.KeyState.KeyToggleState == 0 || Wanted.KeyState.KeyToggleState == Key.KeyState.KeyToggleState);
    if (Matches) {
      // Every matching registration gets its own entry, in order of registration. The plain
      // pointer stays good because each record is allocated separately and unregistering does not
      // free it.
      DueNotifies_.emplace_back(Notify.get(), Key);
      Any = true;
    }
  }
  // One signal is enough for several matches, since the handler empties the whole list.
  if (Any) {
    Machine_.Events().Signal(NotifyEvent_);
  }
}

// A keyboard that reports its shift and toggle states, as USB and PS/2
// keyboards do.
void TextInput::Press(UINT16 ScanCode, CHAR16 Unicode, UINT32 ShiftState) {
  EFI_KEY_DATA Key{};
  Key.Key = {ScanCode, Unicode};
  // The valid bit makes "no shift key" a value of its own, 0x80000000. A registration for exactly
  // that value matches only unshifted presses, while one for 0 matches any shift state.
  Key.KeyState.KeyShiftState = SHIFT_STATE_VALID | ShiftState;
  Key.KeyState.KeyToggleState = TOGGLE_STATE_VALID;
  Press(Key);
}

void TextInput::PressAfter(uint64_t DelayMicroseconds, UINT16 ScanCode, CHAR16 Unicode) {
  // The factor turns microseconds into nanoseconds, so 5 becomes 5000. Matching happens when the
  // key arrives, against the registrations of that moment. The action holds this object's address,
  // so the object must still exist by then.
  Machine_.Events().Schedule(DelayMicroseconds * 1000, [this, ScanCode, Unicode] { Press(ScanCode, Unicode); });
}

size_t TextInput::Notifications() const {
  // Withdrawn registrations stay in the list, so its size would count too many.
  return std::count_if(Notifies_.begin(), Notifies_.end(), [](const auto &Notify) { return Notify->Active; });
}

void TextInput::Log(const char *Member, std::string Arguments) {
  Machine_.Record(TraceName_ + "." + Member, std::move(Arguments));
}

// Hands out the oldest key first and leaves Key unchanged when none is pending. A key read through
// one protocol is gone for the other.
bool TextInput::PopKey(EFI_KEY_DATA &Key) {
  if (Keys_.empty()) {
    return false;
  }
  Key = Keys_.front();
  Keys_.pop_front();
  return true;
}

EFI_STATUS EFIAPI TextInput::Reset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN) {
  reinterpret_cast<SimpleInstance *>(This)->Owner->Log("Reset");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  TextInput &Input = *reinterpret_cast<SimpleInstance *>(This)->Owner;
  // Logged before any check, so polls that find no key appear in the trace as well.
  Input.Log("ReadKeyStroke");
  EFI_KEY_DATA Data{};
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Input.PopKey(Data)) {
    return EFI_NOT_READY;
  }
  *Key = Data.Key;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::ResetEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN) {
  reinterpret_cast<ExInstance *>(This)->Owner->Log("ResetEx");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::ReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Key) {
  TextInput &Input = *reinterpret_cast<ExInstance *>(This)->Owner;
  Input.Log("ReadKeyStrokeEx");
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Input.PopKey(*Key) ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS EFIAPI TextInput::SetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, UINT8 *Toggle) {
  reinterpret_cast<ExInstance *>(This)->Owner->Log("SetState");
  // Only the pointer is checked; the requested toggle state is not stored and does not affect
  // later keys.
  return Toggle == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::RegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Key,
                                               EFI_KEY_NOTIFY_FUNCTION Function, VOID **Handle) {
  TextInput &Input = *reinterpret_cast<ExInstance *>(This)->Owner;
  if (Key == nullptr || Function == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Input.Log("RegisterKeyNotify", "scan=" + Hex(Key->Key.ScanCode) + " char=" + Hex(Key->Key.UnicodeChar) +
                                     " shift=" + Hex(Key->KeyState.KeyShiftState));
  // The handle is the record's address. Each record has its own allocation, so handles stay valid
  // when the vector grows, and registering the same key twice gives two independent handles.
  Input.Notifies_.push_back(std::make_unique<KeyNotify>(KeyNotify{*Key, Function}));
  *Handle = Input.Notifies_.back().get();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInput::UnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *Handle) {
  TextInput &Input = *reinterpret_cast<ExInstance *>(This)->Owner;
  Input.Log("UnregisterKeyNotify");
  for (auto &Notify : Input.Notifies_) {
    // The handle is only compared, never followed, so an unknown or null one simply matches
    // nothing. Withdrawing the same handle twice fails the second time.
    if (Notify.get() == Handle && Notify->Active) {
      // The record is marked rather than erased because DueNotifies_ may still point at it.
      Notify->Active = false;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace sim
