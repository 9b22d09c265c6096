#pragma once

// The system's library of plain routines: separated columns, padding and thousands separators,
// the amount in Chinese capitals, conversions of text and variants, dates and the accounting
// month, folders, whole files, disk space and host addresses. All are stateless except the
// application folder that the shell sets once at start-up.
//
// Text is UTF-8; where a routine measures or cuts in bytes, it measures the GBK form.

#include "qelv/core/currency.h"
#include "qelv/core/datetime.h"
#include "qelv/core/global.h"
#include "qelv/core/variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelv {

// ---- Columns of separated text --------------------------------------------------------------

// Number of sep characters in s (the number of fields is one more).
QELV_CORE_EXPORT int GetColCount(std::string_view s, char sep);
// Field at index (from 0) without separators; empty when s has fewer fields.
QELV_CORE_EXPORT std::string GetCol(std::string_view s, int index, char sep);
// s with the field at index replaced by value; every field of the result, the last included,
// ends with sep, and fields missing before index come out empty ("a,b,c" -> "a,X,c,").
QELV_CORE_EXPORT std::string SetCol(std::string_view s, std::string_view value, int index, char sep);

// ---- Text and numbers -----------------------------------------------------------------------

enum TStrAlign { saLeft = 0, saRight = 1 };

// s cut to len GBK bytes (never splitting a character) when longer; otherwise fill (a space
// when empty) added on the left or right until the GBK length is at least len.
QELV_CORE_EXPORT std::string FillStr(std::string_view s, std::string_view fill, int len,
                                     TStrAlign align);
// The same counted in characters.
QELV_CORE_EXPORT std::string FillStrW(std::string_view s, std::string_view fill, int len,
                                      TStrAlign align);
// Every occurrence of oldText replaced, ASCII letters compared without regard to case.
QELV_CORE_EXPORT std::string ReplaceStr(std::string_view s, std::string_view oldText,
                                        std::string_view newText);
// "," between every group of three characters counted from the right.
QELV_CORE_EXPORT std::string StrAsComma(std::string_view s);
// Absolute value with two (or three) decimals, grouped, "-" in front when value < 0 (also when
// the rounded amount shows as zero).
QELV_CORE_EXPORT std::string FloatAsComma(double value, bool threeDecimals);
QELV_CORE_EXPORT std::string FloatAsComma(Currency value, bool threeDecimals);
// FloatAsComma of s read as a number (0 when it is not one).
QELV_CORE_EXPORT std::string SFloatAsComma(std::string_view s, bool threeDecimals);
// Integer part of the absolute value, grouped, "-" in front when value < 0.
QELV_CORE_EXPORT std::string IntAsComma(double value);
QELV_CORE_EXPORT std::string CommaTrim(std::string_view s);
// The amount in Chinese capitals ("壹仟零壹元整"); "零" below 0.01; above 100 000 000 000 the
// grouped figures with two decimals. Fen halves round away from zero.
QELV_CORE_EXPORT std::string FloatToCCurrency(double value);
QELV_CORE_EXPORT std::string FloatToCCurrency(Currency value);
QELV_CORE_EXPORT double DoubleMax(double a, double b);
QELV_CORE_EXPORT int IntMax(int a, int b);
// Cuts s at its first NUL byte.
QELV_CORE_EXPORT void ResizeStrLength(std::string &s);
// Text of s before the first sep (all of s when none), trimmed; with cut, s loses that text
// and the separator (s becomes empty when sep does not occur).
QELV_CORE_EXPORT std::string FetchHeadstrTrim(bool cut, std::string_view sep, std::string &s);

// ---- Conversions of configuration text ------------------------------------------------------

// "TRUE" or "1" (trimmed, any case).
QELV_CORE_EXPORT bool IntStrToBool(std::string_view s);
// Decimal, or hexadecimal after "$"; 0 when not a number.
QELV_CORE_EXPORT int IntStrToInt(std::string_view s);
QELV_CORE_EXPORT double IntStrToFloat(std::string_view s);
// Colour texts such as "$00E6EEEE" ($00BBGGRR).
QELV_CORE_EXPORT std::uint32_t IntStrToColor(std::string_view s);
// 1 for "TARIGHTJUSTIFY", 2 for "TACENTER" (any case), 0 otherwise.
QELV_CORE_EXPORT int IntStrToAlignment(std::string_view s);
QELV_CORE_EXPORT std::string BoolToStrFormat(bool b, bool asNumber);
// True exactly for "1" and "True" (case-sensitive).
QELV_CORE_EXPORT bool StrToBoolFormat(std::string_view s);

// ---- Variants -------------------------------------------------------------------------------

QELV_CORE_EXPORT bool OleVarIsStr(const Variant &v);
// Text, trimmed, of digits with at most one "." and "-" only in front.
QELV_CORE_EXPORT bool OleVarIsNum(const Variant &v);
// The number, or 0 when OleVarIsNum is false or the text does not convert ("-", ".").
QELV_CORE_EXPORT double OleVarToNum(const Variant &v);
QELV_CORE_EXPORT std::int64_t OleVarToInt(const Variant &v);
QELV_CORE_EXPORT std::string OleVarToStr(const Variant &v);

// Byte-array variants and streams of bytes.
QELV_CORE_EXPORT void VariantToStream(const Variant &v, std::string &stream);
QELV_CORE_EXPORT void StreamToVariant(const std::string &stream, Variant &v);

// ---- Dates and the accounting month ---------------------------------------------------------

QELV_CORE_EXPORT std::string IntToDate(long long n);          // 20240131 -> "2024/01/31"
QELV_CORE_EXPORT std::string IntToCDate(long long n);         // "2024年01月31日"
QELV_CORE_EXPORT std::string IntToTime(long long n);          // 83000 -> "08:30:00"
QELV_CORE_EXPORT std::string IntToCYM(long long n);           // 202401 -> "2024年01月"
QELV_CORE_EXPORT std::string DateToFormatStr(DateTime d);     // "YYYY-MM-DD"
QELV_CORE_EXPORT std::string DateTimeToFormatStr(DateTime d); // "YYYY-MM-DD hh:mm:ss"
QELV_CORE_EXPORT std::string TimeToFormatStr(DateTime d);     // "HH:MM:SS"
QELV_CORE_EXPORT std::string GetDate(DateTime d);             // "YYYYMMDD"
QELV_CORE_EXPORT std::string GetTime(DateTime d);             // "HHMMSS"
QELV_CORE_EXPORT std::string GetCurrentDate();
QELV_CORE_EXPORT std::string GetCurrentTime();
QELV_CORE_EXPORT int GetYear(DateTime d);
QELV_CORE_EXPORT int GetMonth(DateTime d);
QELV_CORE_EXPORT int GetDay(DateTime d);
// n read as yyyymmdd is a valid date.
QELV_CORE_EXPORT bool ValidDate(long long n);
QELV_CORE_EXPORT std::string GetYM(DateTime d); // "yyyymm"
QELV_CORE_EXPORT std::string GetCurrentYM();
// The month before d's month as "yyyymm" (January gives December of the year before).
QELV_CORE_EXPORT std::string GetAccountantYM(DateTime d);
QELV_CORE_EXPORT std::string GetCurrentAccountantYM();
QELV_CORE_EXPORT std::string GetCDate(DateTime d); // "YYYY年MM月DD日"
QELV_CORE_EXPORT std::string GetCurrentCDate();
QELV_CORE_EXPORT std::string GetCYM(DateTime d); // "YYYY年MM月"
QELV_CORE_EXPORT std::string GetCurrentCYM();
QELV_CORE_EXPORT std::string GetAccountantCYM(DateTime d);
QELV_CORE_EXPORT std::string GetCurrentAccountantCYM();
// First day 00:00:00 and last day 23:59:59.999 of the month "yyyymm". Throws
// std::invalid_argument when ym is not such a month.
QELV_CORE_EXPORT DateTime GetFirstDay(std::string_view ym);
QELV_CORE_EXPORT DateTime GetLastDay(std::string_view ym);
QELV_CORE_EXPORT void PreMonthOfADay(DateTime d, int &year, int &month);
QELV_CORE_EXPORT DateTime StartOfThePreMonth(DateTime d);
QELV_CORE_EXPORT DateTime EndOfThePreMonth(DateTime d);

// ---- Folders and paths ----------------------------------------------------------------------

// The application folder, ending with "/": set by the program at start-up (a command-line
// option or a folder under the user's data folder); empty until set.
QELV_CORE_EXPORT std::string AppPath();
QELV_CORE_EXPORT void SetAppPath(std::string_view folder);
// s trimmed, with "/" added when not empty and not already ending with a separator.
QELV_CORE_EXPORT std::string PutPathEnd(std::string_view s);
// Empty when the trimmed path is at most one character; a two-character path gets "/" added
// when that folder exists; otherwise the path when it is an existing folder, else empty.
QELV_CORE_EXPORT std::string ValidatePathName(std::string_view path);
// False when name holds any of \ : / * ? " < > |.
QELV_CORE_EXPORT bool ValidateFileName(std::string_view name);
// The files (not folders) of the folder path, each as folder + "/" + name, in the order the
// file system lists them; when path is not a folder, path itself (trimmed).
QELV_CORE_EXPORT void ReadFileToList(std::string_view path, std::vector<std::string> &list);

// Deletes a folder with everything in it, never following symbolic links. Refuses (result
// kDeleteRefused, nothing deleted) an empty path, the root, the application folder itself, a
// path that does not lie inside the application folder (or inside root when given) and a
// path that is itself a symbolic link. 0 on success, else an errno value.
inline constexpr int kDeleteRefused = -1;
QELV_CORE_EXPORT int DeleteDirFull(std::string_view dir);
QELV_CORE_EXPORT int DeleteDirFull(std::string_view dir, std::string_view root);

// Free and total bytes of the file system holding path; -1 when path does not exist.
QELV_CORE_EXPORT std::int64_t MDiskFree(std::string_view path);
QELV_CORE_EXPORT std::int64_t MDiskSize(std::string_view path);

// ---- Whole files ----------------------------------------------------------------------------
// The byte routines move bytes as they are; convert with text::toGbk / text::fromGbk where a
// file holds GBK text.

// Appends the bytes to the file, creating it when missing; false when it cannot be written.
QELV_CORE_EXPORT bool WriteStrToFile(std::string_view bytes, const std::string &file);
// Appends the text in GBK; ".txt" is added to the name unless it ends exactly with ".txt".
QELV_CORE_EXPORT bool WriteTextFile(std::string_view text, const std::string &file);
// s emptied, then the whole file; a missing file is reported through the notifier with
// "文件不存在！" and gives false.
QELV_CORE_EXPORT bool ReadFileToStr(const std::string &file, std::string &s);
// Empty bytes write nothing and give false; otherwise the folder chain is created, a read-only
// file made writable and the file replaced with the bytes. False on any failure.
QELV_CORE_EXPORT bool SaveStrToFile(const std::string &file, std::string_view bytes);
// A missing or unreadable file gives false and leaves s as it was.
QELV_CORE_EXPORT bool LoadFileToStr(const std::string &file, std::string &s);

// ---- Host addresses -------------------------------------------------------------------------

// The last IPv4 address the host name resolves to, dotted; empty when it does not resolve.
QELV_CORE_EXPORT std::string GetWIPByHosName(std::string_view name);
QELV_CORE_EXPORT std::string LocalIP();

// ---- Lock keys ------------------------------------------------------------------------------

// Toggle state of a lock key as the keyboards' LEDs show it: true when an LED named
// "<device>::<led>" (led "capslock", "numlock", "scrolllock") under ledsDir is lit. False when
// no keyboard has that LED.
QELV_CORE_EXPORT bool LockLedStatus(std::string_view led,
                                    const std::string &ledsDir = "/sys/class/leds");
QELV_CORE_EXPORT bool CapsLockStatus();
QELV_CORE_EXPORT bool NumLockStatus();
QELV_CORE_EXPORT bool ScrollLockStatus();

} // namespace qelv
