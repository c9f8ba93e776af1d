/*
 * Holds a fixed table of countries with the name of their tax and its rates, and offers it three
 * ways: as a span, by lookup on the country code, and as a JSON array. All three read the same
 * constant table, so an entry added there shows up in each of them. Nothing here touches the
 * database or changes at run time.
 */
#include "commands/tax_presets.hpp"

#include "text/text_format.hpp"

#include <array>

namespace expenses {

namespace {

// Standard, reduced and zero rates as in force at the end of 2026; a business checks them
// against its own goods when it picks the country.
constexpr double kDE[] = {19, 7, 0};
constexpr double kAT[] = {20, 13, 10, 0};
// Rates are percents, not fractions, listed from highest to lowest with 0 last. A value such as
// 8.1 has no exact double; rate_units in tax_money.cpp rounds it to 81000, so rates compare
// reliably in those units rather than as doubles.
constexpr double kCH[] = {8.1, 3.8, 2.6, 0};
constexpr double kFR[] = {20, 10, 5.5, 2.1, 0};
constexpr double kBE[] = {21, 12, 6, 0};
constexpr double kNL[] = {21, 9, 0};
constexpr double kLU[] = {17, 14, 8, 3, 0};
constexpr double kIE[] = {23, 13.5, 9, 4.8, 0};
constexpr double kES[] = {21, 10, 4, 0};
constexpr double kPT[] = {23, 13, 6, 0};
constexpr double kIT[] = {22, 10, 5, 4, 0};
constexpr double kPL[] = {23, 8, 5, 0};
constexpr double kSE[] = {25, 12, 6, 0};
constexpr double kDK[] = {25, 0};
constexpr double kFI[] = {25.5, 13.5, 10, 0};
constexpr double kGB[] = {20, 5, 0};
constexpr double kAU[] = {10, 0};
constexpr double kNZ[] = {15, 0};
// GST alone, and the HST of the provinces that levy it.
constexpr double kCA[] = {15, 14, 13, 5, 0};
constexpr double kZA[] = {15, 0};
constexpr double kNG[] = {7.5, 0};
constexpr double kKE[] = {16, 8, 0};
// Since 2026 the NHIL and GETFund levies (2.5 % each) are input tax beside the 15 % VAT: 20 % in
// all on a receipt.
constexpr double kGH[] = {20, 15, 0};
constexpr double kIN[] = {40, 18, 5, 0};
constexpr double kMX[] = {16, 8, 0};
constexpr double kPH[] = {12, 0};
constexpr double kJP[] = {10, 8, 0};

// The array's length is deduced from the entries, so adding a country needs its rate array above
// and one line here. The order here is the order of the JSON answer. Keep each code unique: the
// lookup stops at the first match and a second entry would never be found.
constexpr std::array kPresets = {
    TaxPreset{"DE", "Germany", "VAT", kDE},
    TaxPreset{"AT", "Austria", "VAT", kAT},
    TaxPreset{"CH", "Switzerland", "VAT", kCH},
    TaxPreset{"FR", "France", "VAT", kFR},
    TaxPreset{"BE", "Belgium", "VAT", kBE},
    TaxPreset{"NL", "Netherlands", "VAT", kNL},
    TaxPreset{"LU", "Luxembourg", "VAT", kLU},
    TaxPreset{"IE", "Ireland", "VAT", kIE},
    TaxPreset{"ES", "Spain", "VAT", kES},
    TaxPreset{"PT", "Portugal", "VAT", kPT},
    TaxPreset{"IT", "Italy", "VAT", kIT},
    TaxPreset{"PL", "Poland", "VAT", kPL},
    TaxPreset{"SE", "Sweden", "VAT", kSE},
    TaxPreset{"DK", "Denmark", "VAT", kDK},
    TaxPreset{"FI", "Finland", "VAT", kFI},
    TaxPreset{"GB", "United Kingdom", "VAT", kGB},
    TaxPreset{"AU", "Australia", "GST", kAU},
    TaxPreset{"NZ", "New Zealand", "GST", kNZ},
    TaxPreset{"CA", "Canada", "GST/HST", kCA},
    TaxPreset{"ZA", "South Africa", "VAT", kZA},
    TaxPreset{"NG", "Nigeria", "VAT", kNG},
    TaxPreset{"KE", "Kenya", "VAT", kKE},
    TaxPreset{"GH", "Ghana", "VAT", kGH},
    TaxPreset{"IN", "India", "GST", kIN},
    TaxPreset{"MX", "Mexico", "IVA", kMX},
    TaxPreset{"PH", "Philippines", "VAT", kPH},
    TaxPreset{"JP", "Japan", "Consumption tax", kJP},
};

}  // namespace

// The table has static storage, so the span, and the pointers find_tax_preset returns, stay valid
// for the whole run.
std::span<const TaxPreset> tax_presets() { return kPresets; }

const TaxPreset* find_tax_preset(std::string_view country) {
    for (const TaxPreset& preset : kPresets) {
        // The match is exact and case-sensitive: "DE" finds Germany, "de" falls through to
        // nullptr, which the caller must check for.
        if (preset.country == country) return &preset;
    }
    return nullptr;
}

CommandResult commands::tax_presets() {
    std::string out = "[";
    // Qualified because plain tax_presets would name this command itself inside its own body.
    for (const TaxPreset& preset : expenses::tax_presets()) {
        // The text starts as the bracket alone, so a length above 1 means an object is already
        // there and needs a comma after it.
        if (out.size() > 1) out.push_back(',');
        out.append("{\"country\":");
        append_json_string(out, preset.country);
        out.append(",\"name\":");
        append_json_string(out, preset.name);
        out.append(",\"tax\":");
        append_json_string(out, preset.tax);
        out.append(",\"rates\":[");
        for (std::size_t i = 0; i < preset.rates.size(); ++i) {
            if (i) out.push_back(',');
            append_json_number(out, preset.rates[i]);
        }
        out.append("]}");
    }
    out.push_back(']');
    return out;
}

}  // namespace expenses
