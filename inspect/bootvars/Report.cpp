/** @file
  The report tree and its two writers (see Report.h).
**/
#include "Report.h"

#include <cstdio>

namespace bootvars {

// Like the other factories, this starts from a null value and sets just the members its kind uses;
// the rest keep their defaults.
REPORT_VALUE REPORT_VALUE::Bool(bool Value) {
  REPORT_VALUE Result;
  Result.Kind_ = KIND::Bool;
  Result.Flag_ = Value;
  return Result;
}

// Style and Digits matter to the readable output alone, and Digits only with the Hex style, where
// it is the minimum width.
REPORT_VALUE REPORT_VALUE::Number(uint64_t Value, STYLE Style, int Digits) {
  REPORT_VALUE Result;
  Result.Kind_ = KIND::Number;
  Result.Number_ = Value;
  Result.Style_ = Style;
  Result.Digits_ = Digits;
  return Result;
}

REPORT_VALUE REPORT_VALUE::Text(std::string Value, bool Quoted) {
  REPORT_VALUE Result;
  Result.Kind_ = KIND::Text;
  Result.Text_ = std::move(Value);
  Result.Quoted_ = Quoted;
  return Result;
}

REPORT_VALUE REPORT_VALUE::List() {
  REPORT_VALUE Result;
  Result.Kind_ = KIND::List;
  return Result;
}

REPORT_VALUE REPORT_VALUE::Record() {
  REPORT_VALUE Result;
  Result.Kind_ = KIND::Record;
  return Result;
}

// Keys are not checked for duplicates: a second Add of a key writes the field twice, while Field
// finds the first. Growing the vector can invalidate pointers that Field returned earlier.
REPORT_VALUE &REPORT_VALUE::Add(std::string Key, REPORT_VALUE Value) {
  Fields_.emplace_back(std::move(Key), std::move(Value));
  return *this;
}

REPORT_VALUE &REPORT_VALUE::Push(REPORT_VALUE Value) {
  Items_.push_back(std::move(Value));
  return *this;
}

const REPORT_VALUE *REPORT_VALUE::Field(const std::string &Key) const {
  for (const auto &[Name, Value] : Fields_) {
    if (Name == Key) {
      return &Value;
    }
  }
  return nullptr;
}

// Gives write access to a field in place, which AddProblem uses to extend an earlier text. The
// pointer holds until the next Add to this record.
REPORT_VALUE *REPORT_VALUE::Field(const std::string &Key) {
  for (auto &[Name, Value] : Fields_) {
    if (Name == Key) {
      return &Value;
    }
  }
  return nullptr;
}

namespace {

std::string JsonString(const std::string &Text) {
  std::string Out = "\"";
  for (unsigned char Character : Text) {
    if (Character == '"' || Character == '\\') {
      Out += '\\';
      Out += static_cast<char>(Character);
    } else if (Character < 0x20) {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\u%04x", Character);
      Out += Escape;
    } else {
      Out += static_cast<char>(Character);
    }
  }
  return Out + "\"";
}

// Writes the value where the output stands, after a key or an indent the caller has already
// written. Indent is the column of the closing bracket, and children sit two further in.
void WriteJson(const REPORT_VALUE &Value, int Indent, std::string &Out) {
  std::string Inner(Indent + 2, ' ');
  switch (Value.Kind()) {
    case REPORT_VALUE::KIND::Null: Out += "null"; return;
    case REPORT_VALUE::KIND::Bool: Out += Value.Flag() ? "true" : "false"; return;
    case REPORT_VALUE::KIND::Number: Out += std::to_string(Value.Value()); return;
    case REPORT_VALUE::KIND::Text: Out += JsonString(Value.String()); return;
    case REPORT_VALUE::KIND::List:
      if (Value.Items().empty()) {
        Out += "[]";
        return;
      }
      Out += "[\n";
      for (size_t Index = 0; Index < Value.Items().size(); Index++) {
        Out += Inner;
        WriteJson(Value.Items()[Index], Indent + 2, Out);
        // JSON allows no comma after the last item, so only a line break follows it.
        Out += Index + 1 < Value.Items().size() ? ",\n" : "\n";
      }
      Out += std::string(Indent, ' ') + "]";
      return;
    case REPORT_VALUE::KIND::Record:
      if (Value.Fields().empty()) {
        Out += "{}";
        return;
      }
      Out += "{\n";
      for (size_t Index = 0; Index < Value.Fields().size(); Index++) {
        Out += Inner + JsonString(Value.Fields()[Index].first) + ": ";
        WriteJson(Value.Fields()[Index].second, Indent + 2, Out);
        Out += Index + 1 < Value.Fields().size() ? ",\n" : "\n";
      }
      Out += std::string(Indent, ' ') + "}";
      return;
  }
}

std::string Scalar(const REPORT_VALUE &Value) {
  char Text[32];
  switch (Value.Kind()) {
    case REPORT_VALUE::KIND::Null: return "absent";
    case REPORT_VALUE::KIND::Bool: return Value.Flag() ? "yes" : "no";
    case REPORT_VALUE::KIND::Number:
      if (Value.Style() == REPORT_VALUE::STYLE::Hex) {
        // Digits pads with zeros but never shortens: 7 with 2 digits gives 0x07, and 0x123 with 2
        // digits gives 0x123.
        std::snprintf(Text, sizeof(Text), "0x%0*llX", Value.Digits(), static_cast<unsigned long long>(Value.Value()));
      } else if (Value.Style() == REPORT_VALUE::STYLE::OptionNumber) {
        std::snprintf(Text, sizeof(Text), "%04llX", static_cast<unsigned long long>(Value.Value()));
      } else {
        std::snprintf(Text, sizeof(Text), "%llu", static_cast<unsigned long long>(Value.Value()));
      }
      return Text;
    case REPORT_VALUE::KIND::Text: return Value.Quoted() ? "\"" + Value.String() + "\"" : Value.String();
    default: return "";
  }
}

// True for an empty list as well; WriteEntry deals with that case before it asks.
bool AllScalars(const REPORT_VALUE &List) {
  for (const REPORT_VALUE &Item : List.Items()) {
    if (!Item.IsScalar()) return false;
  }
  return true;
}

// Width of a list of plain values on one line; longer ones (device path
// instances, problems) get a line each.
size_t InlineLength(const REPORT_VALUE &List) {
  size_t Length = 0;
  for (const REPORT_VALUE &Item : List.Items()) {
    // The extra 1 is the space WriteEntry puts before each item. Order bytes 1 to 25 come to 9 * 2
    // + 16 * 3 = 66 and stay on one line; 25 three-digit values come to 100 and do not.
    Length += Scalar(Item).size() + 1;
  }
  return Length;
}

// Declared ahead because WriteEntry and WriteText call each other for nested records.
void WriteText(const REPORT_VALUE &Record, const std::string &Indent, std::string &Out);

// One "key: ..." entry of a record at Indent; FirstPrefix replaces the
// indent of its first line (for "- " list items).
void WriteEntry(const std::string &Key, const REPORT_VALUE &Value, const std::string &Indent,
                const std::string &FirstPrefix, std::string &Out) {
  Out += FirstPrefix + Key + ":";
  if (Value.IsScalar()) {
    Out += " " + Scalar(Value) + "\n";
  } else if (Value.Kind() == REPORT_VALUE::KIND::List && Value.Items().empty()) {
    Out += " none\n";
  } else if (Value.Kind() == REPORT_VALUE::KIND::List && AllScalars(Value) && InlineLength(Value) <= 72) {
    for (const REPORT_VALUE &Item : Value.Items()) {
      Out += " " + Scalar(Item);
    }
    Out += "\n";
  } else if (Value.Kind() == REPORT_VALUE::KIND::List) {
    Out += "\n";
    for (const REPORT_VALUE &Item : Value.Items()) {
      if (Item.IsScalar()) {
        Out += Indent + "  - " + Scalar(Item) + "\n";
      } else if (Item.Kind() == REPORT_VALUE::KIND::Record) {
        // Each field of the item; the first one carries the dash.
        for (size_t Index = 0; Index < Item.Fields().size(); Index++) {
          // Fields after the first are indented four columns, which lines them up behind the dash:
          // "  - entry: 1" is followed by "    option: 0003".
          WriteEntry(Item.Fields()[Index].first, Item.Fields()[Index].second, Indent + "    ",
                     Index == 0 ? Indent + "  - " : Indent + "    ", Out);
        }
      }
    }
  } else {
    // For an empty record the call below has no fields to write, so " none" completes the line.
    Out += Value.Fields().empty() ? " none\n" : "\n";
    WriteText(Value, Indent + "  ", Out);
  }
}

void WriteText(const REPORT_VALUE &Record, const std::string &Indent, std::string &Out) {
  for (const auto &[Key, Value] : Record.Fields()) {
    WriteEntry(Key, Value, Indent, Indent, Out);
  }
}

}  // namespace

std::string ReportToJson(const REPORT_VALUE &Report) {
  std::string Out;
  WriteJson(Report, 0, Out);
  return Out + "\n";
}

// Starts from the fields of the top value, so a report that is not a record gives an empty string.
std::string ReportToText(const REPORT_VALUE &Report) {
  std::string Out;
  WriteText(Report, "", Out);
  return Out;
}

}  // namespace bootvars
