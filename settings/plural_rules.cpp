// The plural rules of the interface's languages and the counted texts' choices.
#include "settings/plural_rules.h"

#include <cmath>

PluralForm EnglishPluralForm(double amount) { return std::fabs(amount) == 1.0 ? PluralForm::One : PluralForm::Other; }

PluralForm FrenchPluralForm(double amount) { return std::fabs(amount) < 2.0 ? PluralForm::One : PluralForm::Other; }

PluralForm OtherPluralForm(double) { return PluralForm::Other; }

std::wstring ChoosePluralForms(const std::wstring& pattern, const std::vector<double>& amounts, PluralRule rule) {
    std::wstring text;
    text.reserve(pattern.size());
    size_t counts = 0;  // "%d" in the text chosen so far
    // The form still open: where its "|" and "}" are, and whether its first
    // or its second half is being copied.
    size_t bar = std::wstring::npos, close = std::wstring::npos;
    for (size_t at = 0; at < pattern.size(); ++at) {
        const wchar_t c = pattern[at];
        if (c == L'%' && at + 1 < pattern.size() && pattern[at + 1] == L'd') {
            text += L"%d";
            ++at;
            ++counts;
            continue;
        }
        if (c == L'{' && close == std::wstring::npos) {
            const size_t nextBar = pattern.find(L'|', at + 1);
            const size_t nextClose = nextBar == std::wstring::npos ? nextBar : pattern.find(L'}', nextBar + 1);
            if (nextClose != std::wstring::npos && pattern.find(L'{', at + 1) > nextBar) {
                const size_t which = counts == 0 ? 0 : counts - 1;
                const double amount = which < amounts.size() ? amounts[which] : 0.0;
                bar = nextBar;
                close = nextClose;
                if (rule(amount) == PluralForm::Other) at = bar;  // copy from after the "|"
                continue;
            }
        }
        if (close != std::wstring::npos && at == bar) {  // the one form ends: skip the other
            at = close;
            bar = close = std::wstring::npos;
            continue;
        }
        if (close != std::wstring::npos && at == close) {
            bar = close = std::wstring::npos;
            continue;
        }
        text += c;
    }
    return text;
}
