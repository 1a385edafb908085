/** @file
  What the command found, as one tree of records, lists and values, so that
  the readable output and the JSON output carry the same content: the
  decoders build the tree, the two writers only lay it out.
**/
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bootvars {

class REPORT_VALUE {
 public:
  enum class KIND { Null, Bool, Number, Text, List, Record };
  // How a number reads in the readable output; JSON always has the value.
  enum class STYLE { Decimal, Hex, OptionNumber };

  REPORT_VALUE() = default;
  static REPORT_VALUE Null() { return {}; }
  static REPORT_VALUE Bool(bool Value);
  static REPORT_VALUE Number(uint64_t Value, STYLE Style = STYLE::Decimal, int Digits = 0);
  static REPORT_VALUE Hex(uint64_t Value, int Digits) { return Number(Value, STYLE::Hex, Digits); }
  static REPORT_VALUE Option(uint64_t Value) { return Number(Value, STYLE::OptionNumber, 4); }
  static REPORT_VALUE Text(std::string Value, bool Quoted = false);
  static REPORT_VALUE List();
  static REPORT_VALUE Record();

  // Record fields keep their order; List items too.
  REPORT_VALUE &Add(std::string Key, REPORT_VALUE Value);
  REPORT_VALUE &Push(REPORT_VALUE Value);

  KIND Kind() const { return Kind_; }
  bool Flag() const { return Flag_; }
  uint64_t Value() const { return Number_; }
  STYLE Style() const { return Style_; }
  int Digits() const { return Digits_; }
  const std::string &String() const { return Text_; }
  bool Quoted() const { return Quoted_; }
  const std::vector<REPORT_VALUE> &Items() const { return Items_; }
  const std::vector<std::pair<std::string, REPORT_VALUE>> &Fields() const { return Fields_; }
  // The field of a record, or null when there is none.
  const REPORT_VALUE *Field(const std::string &Key) const;
  REPORT_VALUE *Field(const std::string &Key);
  bool IsScalar() const { return Kind_ != KIND::List && Kind_ != KIND::Record; }

 private:
  KIND Kind_ = KIND::Null;
  bool Flag_ = false;
  uint64_t Number_ = 0;
  STYLE Style_ = STYLE::Decimal;
  int Digits_ = 0;
  std::string Text_;
  bool Quoted_ = false;
  std::vector<REPORT_VALUE> Items_;
  std::vector<std::pair<std::string, REPORT_VALUE>> Fields_;
};

// JSON, two-space indented, one trailing newline.
std::string ReportToJson(const REPORT_VALUE &Report);
// The readable form: "key: value" lines, nested records indented, lists of
// records as "- " items, lists of plain values on one line.
std::string ReportToText(const REPORT_VALUE &Report);

}  // namespace bootvars
