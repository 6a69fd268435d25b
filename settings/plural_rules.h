#pragma once
// Which form of a counted word each language takes for an amount, and the
// counted texts that carry both forms of their words: "%d {episode|episodes}".
// No Win32; any thread.
#include <string>
#include <vector>

enum class PluralForm { One, Other };
using PluralRule = PluralForm (*)(double amount);

// English: the one form for 1 and -1; 0 and every other amount take the other.
PluralForm EnglishPluralForm(double amount);
// French: the one form below 2 (0, 1, 1.5 and their negatives), the other
// from 2 on.
PluralForm FrenchPluralForm(double amount);
// Always the other form: the text a count pattern shows where no count is
// known, its entry in the text tables.
PluralForm OtherPluralForm(double amount);

// `pattern` with each choice "{one|other}" replaced by the form `rule` gives
// for the choice's count: the count of the nearest "%d" before it in the text
// as chosen so far, or the first count when no "%d" comes before (a unit
// spoken after a number, " {degré|degrés}", has only that one). A choice may
// hold "%d" itself ("{Pasted %d item|%d items pasted}"). Counts missing from
// `amounts` count as 0; a "{" without its "|" and "}" stays as written. The
// "%d" stay for the caller to fill. The patterns are the program's own
// texts, not outside input.
std::wstring ChoosePluralForms(const std::wstring& pattern, const std::vector<double>& amounts, PluralRule rule);
