// How the dialogs turn record values into control contents and back: record texts, typed numbers and
// slider positions.
#pragma once

#include "document/design_values.h"

#include "kv/design.h"
#include "kv/field_ranges.hpp"

#include <QComboBox>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara {

// A record text as shown in an edit: one character per byte (Latin-1), so every byte survives the way through
// the control and back, and 64 typed characters fill at most 64 bytes.
QString RecordText(const std::string& text);
QString RecordText(const char (&field)[KV_TEXT_SIZE]);
// A material's or group's name as a list shows it: the air and the default group, whose record names are marked
// with asterisks, in plain words.
QString ListedName(const std::string& name);
// The bytes of a typed text (characters beyond Latin-1 become "?").
std::string RecordBytes(const QString& text);
// Clears all 65 bytes of `field` and copies `text` into it, cut to 64 bytes.
void SetRecordText(char (&field)[KV_TEXT_SIZE], const QString& text);

// The general decimal form of a value: up to 15 significant digits, "." as decimal point, no trailing zeros.
QString GeneralText(double value);

// A field's range as refusals name it: "from 0.01 to 30", or with `decimals` fixed decimals "from 0.0 to 1.0".
QString RangeWords(const kv::field::TRange& range, int decimals = -1);
// Whether `value` lies within the field's range.
bool InRange(const kv::field::TRange& range, double value);

// A typed decimal number (the strict number reader) narrowed to double; nothing when it is not a number or
// lies beyond the range of double.
std::optional<double> TypedNumber(const QString& text);
// A typed whole number (no fraction, no exponent); nothing when it is not one.
std::optional<int64_t> TypedWholeNumber(const QString& text);

// The slider position nearest to `value` (ties to even), limited to minimum..maximum; NaN gives minimum.
int SliderPosition(double value, int minimum, int maximum);

// Linear amplitude factor to decibels: 20 × log10.
double Decibels(double factor);

// Fills `box` with the names of `entries` in their order, each carrying its slot index as item data, and selects
// the item of slot `selected` (none when no item carries it).
void FillSlotList(QComboBox& box, const std::vector<TNamedSlot>& entries, int32_t selected);

// Whether `name` is one of `names` in any letter case.
bool NameTaken(const std::vector<std::string>& names, const QString& name);

}  // namespace kelvara
