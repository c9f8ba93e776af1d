#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

// What the page sends to save_expense. Every field may be missing and then takes its default.
struct ExpenseInput {
    std::int64_t id = 0;
    std::string expense_date;
    std::string category;
    std::string vendor;
    double amount = 0;
    std::string payment_method;
    std::string notes;
};

// What the page sends to save_business.
struct BusinessInput {
    std::string name;
    std::string email;
    std::string currency;
};

// One tax line of an expense: the rate in percent, the net and the tax in the business currency.
struct TaxLineInput {
    double rate = 0;
    double net = 0;
    double tax = 0;
};

// An amount paid in another currency and the rate of exchange that made it the expense's amount.
struct OriginalAmountInput {
    double amount = 0;
    std::string currency;
    double rate = 0;
};

// What the page sends as an expense's details; null or missing members are none.
struct ExpenseDetailsInput {
    std::vector<TaxLineInput> tax;
    std::optional<double> deductible;
    std::optional<OriginalAmountInput> original;
};

// One category's defaults in the tax settings.
struct TaxCategoryInput {
    std::string name;
    std::optional<double> rate;
    std::optional<double> deductible;
};

// What the page sends to save_tax_settings; the categories in the order sent.
struct TaxSettingsInput {
    std::optional<std::string> country;
    std::vector<double> rates;
    std::vector<TaxCategoryInput> categories;
};

// Decodes one command's argument object. Every failure is the full argument error:
// "invalid args `KEY` for command `NAME`: REASON".
class ArgReader {
public:
    ArgReader(std::string_view command, std::string_view args_json);

    std::expected<std::int64_t, std::string> integer(std::string_view key) const;
    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<double, std::string> number(std::string_view key) const;
    std::expected<ExpenseInput, std::string> expense(std::string_view key) const;
    // An array of ExpenseInput objects; an element's fault names its index ("... at index N").
    std::expected<std::vector<ExpenseInput>, std::string> expense_list(std::string_view key) const;
    // Whether `key` was sent with a value other than null.
    bool has(std::string_view key) const;
    // A boolean that may be missing (then false).
    std::expected<bool, std::string> optional_flag(std::string_view key) const;
    // The whole argument object (an empty object when none was sent or it could not be read), for
    // readers of their own; nothing but the text's parse error when it could not be read.
    std::expected<const nlohmann::json*, std::string> object(std::string_view key) const;
    std::expected<BusinessInput, std::string> business(std::string_view key) const;
    std::expected<ExpenseDetailsInput, std::string> expense_details(std::string_view key) const;
    // Nothing sent (all none), or an array of `count` details objects or nulls; an element's fault
    // names its index, a wrong length "expected details or null for each expense".
    std::expected<std::vector<std::optional<ExpenseDetailsInput>>, std::string> details_list(std::string_view key,
                                                                                             std::size_t count) const;
    std::expected<TaxSettingsInput, std::string> tax_settings(std::string_view key) const;

private:
    std::expected<const nlohmann::json*, std::string> required(std::string_view key) const;
    std::string error(std::string_view key, std::string_view reason) const;

    std::string command_;
    nlohmann::json root_;
    std::optional<std::string> parse_error_;
};

}  // namespace expenses
