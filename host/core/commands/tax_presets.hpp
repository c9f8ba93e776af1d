#pragma once

// The countries whose tax rates the settings offer as a start; the user edits them from there.

#include "commands/dispatch.hpp"

#include <span>
#include <string_view>

namespace expenses {

struct TaxPreset {
    std::string_view country;  // ISO 3166 code
    std::string_view name;
    std::string_view tax;           // what the tax is called there
    std::span<const double> rates;  // percent, highest first, 0 last
};

std::span<const TaxPreset> tax_presets();
const TaxPreset* find_tax_preset(std::string_view country);

namespace commands {

// [{"country","name","tax","rates"}], in the table's order.
CommandResult tax_presets();

}  // namespace commands

}  // namespace expenses
