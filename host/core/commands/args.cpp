/*
 * Turns the JSON argument text of one command into typed inputs, or into an error text that names
 * the command and the argument key. The constructor parses the text once and keeps a parse failure
 * instead of throwing, so the failure surfaces later, from the first getter that checks for it.
 * Most getters look the key up through `required`, then hand the value to a converter or decoder.
 * Those helpers describe only the fault and its place inside the value; the getter wraps that in
 * the key and command. Optional record fields keep their initial value when absent.
 */
#include "commands/args.hpp"

#include "text/utf8.hpp"
#include "try.hpp"

#include <cmath>
#include <limits>

namespace expenses {

namespace {

using nlohmann::json;

std::string kind_of(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::string: return "string";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::array: return "sequence";
        // Parsed text can only reach this with an object, as the other JSON kinds are handled
        // above.
        default: return "map";
    }
}

std::string mismatch(const json& v, std::string_view expected) {
    return "invalid type: " + kind_of(v) + ", expected " + std::string(expected);
}

std::expected<std::int64_t, std::string> to_int64(const json& v) {
    // The library counts unsigned numbers as integers too, and its parser stores non-negative
    // literals as unsigned. So this branch takes negatives such as -5, while 5 goes to the range
    // check below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // Compared as unsigned, before the cast, so a large value cannot turn negative:
        // 9223372036854775807 passes and 9223372036854775808 is refused as an invalid value.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        return std::unexpected("invalid value: integer `" + v.dump() + "`, expected i64");
    }
    // A float is refused even when it is whole: 5.0 gives "invalid type: floating point `5.0`,
    // expected i64".
    return std::unexpected(mismatch(v, "i64"));
}

std::expected<double, std::string> to_double(const json& v) {
    // Integers are accepted as well, so an amount sent as 12 reads as 12.0. Integers beyond 2^53
    // may lose their last digits.
    if (!v.is_number()) return std::unexpected(mismatch(v, "f64"));
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::unexpected(std::string("number out of range"));
    return d;
}

std::expected<std::string, std::string> to_text(const json& v) {
    if (!v.is_string()) return std::unexpected(mismatch(v, "a string"));
    return v.get<std::string>();
}

// Reads optional field `name` of record `obj` into `out`; a present field of the wrong type fails.
template <class T, class Conv>
std::expected<void, std::string> field(const json& obj, const char* name, T& out, Conv conv) {
    auto it = obj.find(name);
    // A missing field is no error and leaves `out` untouched, so the caller's initial value
    // stands.
    if (it == obj.end()) return {};
    // Null is not treated as missing here: the converters used with this function refuse it, as in
    // "invalid type: null, expected a string at field `vendor`". Use `optional_number` where null
    // must mean none.
    auto value = conv(*it);
    if (!value) return std::unexpected(value.error() + " at field `" + name + "`");
    out = std::move(*value);
    return {};
}

}  // namespace

ArgReader::ArgReader(std::string_view command, std::string_view args_json) : command_(command) {
    // Empty text stands for a call without arguments. The parser would throw on it, so it becomes
    // an empty object and lookups report a missing key rather than a syntax error.
    if (args_json.empty()) {
        root_ = json::object();
        return;
    }
    try {
        root_ = json::parse(args_json);
    } catch (const json::exception& e) {
        // The reader quotes the bytes it stopped at, which may end inside a character.
        parse_error_ = utf8_lossy(e.what());
        // Leaves an object behind so that `root_` has a usable shape; `parse_error_` is what tells
        // this case from an empty argument object.
        root_ = json::object();
    }
}

std::string ArgReader::error(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

// The pointer refers into `root_`, so it is good only while this reader lives. A key holding null
// counts as present; it is the converter that then refuses it.
std::expected<const nlohmann::json*, std::string> ArgReader::required(std::string_view key) const {
    if (parse_error_) return std::unexpected(error(key, *parse_error_));
    if (root_.is_object()) {
        auto it = root_.find(key);
        if (it != root_.end()) return &*it;
    }
    // Also reached when the text parsed but is not an object, for example `[1]`, since then no key
    // can exist.
    return std::unexpected(error(key, "command " + command_ + " missing required key " + std::string(key)));
}

std::expected<std::int64_t, std::string> ArgReader::integer(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    // The first star opens the expected, the second follows the pointer into `root_`.
    auto n = to_int64(**v);
    if (!n) return std::unexpected(error(key, n.error()));
    return *n;
}

std::expected<std::string, std::string> ArgReader::text(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    auto s = to_text(**v);
    if (!s) return std::unexpected(error(key, s.error()));
    return s;
}

std::expected<double, std::string> ArgReader::number(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    auto n = to_double(**v);
    if (!n) return std::unexpected(error(key, n.error()));
    return *n;
}

namespace {

// The fields of one ExpenseInput object; the error is the field's fault.
std::expected<ExpenseInput, std::string> decode_expense(const json& obj) {
    if (!obj.is_object()) return std::unexpected(mismatch(obj, "struct ExpenseInput"));
    // Only types are checked: `{}` decodes to an input with its initial values, and unknown fields
    // are ignored.
    ExpenseInput in;
    std::expected<void, std::string> r;
    // The chain stops at the first failing field and leaves its fault in `r`, so one fault is
    // reported even if several fields are wrong, and the order here decides which.
    if (!(r = field(obj, "id", in.id, to_int64)) || !(r = field(obj, "expense_date", in.expense_date, to_text)) ||
        !(r = field(obj, "category", in.category, to_text)) || !(r = field(obj, "vendor", in.vendor, to_text)) ||
        !(r = field(obj, "amount", in.amount, to_double)) ||
        !(r = field(obj, "payment_method", in.payment_method, to_text)) ||
        !(r = field(obj, "notes", in.notes, to_text)))
        return std::unexpected(r.error());
    return in;
}

}  // namespace

std::expected<ExpenseInput, std::string> ArgReader::expense(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    auto in = decode_expense(**v);
    if (!in) return std::unexpected(error(key, in.error()));
    return in;
}

std::expected<std::vector<ExpenseInput>, std::string> ArgReader::expense_list(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    const json& list = **v;
    if (!list.is_array()) return std::unexpected(error(key, mismatch(list, "a sequence")));
    std::vector<ExpenseInput> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto in = decode_expense(list[i]);
        // One bad element fails the whole list. A text amount in the third expense gives "invalid
        // type: string, expected f64 at field `amount` at index 2", with the index counted from 0.
        if (!in) return std::unexpected(error(key, in.error() + " at index " + std::to_string(i)));
        out.push_back(std::move(*in));
    }
    return out;
}

// Null counts as absent here, unlike in `required`. After a parse failure the answer is simply
// false, so this cannot be used to detect one.
bool ArgReader::has(std::string_view key) const {
    if (parse_error_ || !root_.is_object()) return false;
    auto it = root_.find(key);
    return it != root_.end() && !it->is_null();
}

// Missing, null and a non-object root all read as false. Other types fail instead of being
// coerced, so 1 or "true" is an error.
std::expected<bool, std::string> ArgReader::optional_flag(std::string_view key) const {
    if (parse_error_) return std::unexpected(error(key, *parse_error_));
    if (!root_.is_object()) return false;
    auto it = root_.find(key);
    if (it == root_.end() || it->is_null()) return false;
    if (!it->is_boolean()) return std::unexpected(error(key, mismatch(*it, "a boolean")));
    return it->get<bool>();
}

// Gives the whole argument value, not the member called `key`; the key only labels a parse error.
// The root is not checked to be an object, and the pointer lives as long as the reader.
std::expected<const nlohmann::json*, std::string> ArgReader::object(std::string_view key) const {
    if (parse_error_) return std::unexpected(error(key, *parse_error_));
    return &root_;
}

std::expected<BusinessInput, std::string> ArgReader::business(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    const json& obj = **v;
    if (!obj.is_object()) return std::unexpected(error(key, mismatch(obj, "struct BusinessInput")));
    BusinessInput in;
    std::expected<void, std::string> r;
    if (!(r = field(obj, "name", in.name, to_text)) || !(r = field(obj, "email", in.email, to_text)) ||
        !(r = field(obj, "currency", in.currency, to_text)))
        return std::unexpected(error(key, r.error()));
    return in;
}

namespace {

// A number that may be missing or null (then none).
std::expected<void, std::string> optional_number(const json& obj, const char* name, std::optional<double>& out) {
    auto it = obj.find(name);
    // `out` is left alone for missing and null, so it must come in empty for the result to mean
    // none.
    if (it == obj.end() || it->is_null()) return {};
    auto value = to_double(*it);
    if (!value) return std::unexpected(value.error() + " at field `" + name + "`");
    out = *value;
    return {};
}

std::expected<TaxLineInput, std::string> decode_tax_line(const json& obj) {
    if (!obj.is_object()) return std::unexpected(mismatch(obj, "struct TaxLineInput"));
    TaxLineInput in;
    std::expected<void, std::string> r;
    if (!(r = field(obj, "rate", in.rate, to_double)) || !(r = field(obj, "net", in.net, to_double)) ||
        !(r = field(obj, "tax", in.tax, to_double)))
        return std::unexpected(r.error());
    return in;
}

std::expected<ExpenseDetailsInput, std::string> decode_details(const json& obj) {
    if (!obj.is_object()) return std::unexpected(mismatch(obj, "struct ExpenseDetailsInput"));
    ExpenseDetailsInput in;
    // Missing, null and `[]` all end as an empty tax list.
    if (auto it = obj.find("tax"); it != obj.end() && !it->is_null()) {
        if (!it->is_array()) return std::unexpected(mismatch(*it, "a sequence") + " at field `tax`");
        for (std::size_t i = 0; i < it->size(); ++i) {
            auto line = decode_tax_line((*it)[i]);
            // Faults nest from the inside out: a text rate in the second line reads "invalid type:
            // string, expected f64 at field `rate` at index 1 of field `tax`".
            if (!line) return std::unexpected(line.error() + " at index " + std::to_string(i) + " of field `tax`");
            in.tax.push_back(*line);
        }
    }
    TRY_VOID(optional_number(obj, "deductible", in.deductible));
    if (auto it = obj.find("original"); it != obj.end() && !it->is_null()) {
        if (!it->is_object())
            return std::unexpected(mismatch(*it, "struct OriginalAmountInput") + " at field `original`");
        // Filled apart and moved in only once its three fields have decoded. An empty object still
        // sets `original`, with initial values, whereas null or a missing field leaves it unset.
        OriginalAmountInput original;
        std::expected<void, std::string> r;
        if (!(r = field(*it, "amount", original.amount, to_double)) ||
            !(r = field(*it, "currency", original.currency, to_text)) ||
            !(r = field(*it, "rate", original.rate, to_double)))
            return std::unexpected(r.error() + " of field `original`");
        in.original = std::move(original);
    }
    return in;
}

std::expected<TaxSettingsInput, std::string> decode_settings(const json& obj) {
    if (!obj.is_object()) return std::unexpected(mismatch(obj, "struct TaxSettingsInput"));
    TaxSettingsInput in;
    if (auto it = obj.find("country"); it != obj.end() && !it->is_null()) {
        auto country = to_text(*it);
        if (!country) return std::unexpected(country.error() + " at field `country`");
        in.country = std::move(*country);
    }
    if (auto it = obj.find("rates"); it != obj.end() && !it->is_null()) {
        if (!it->is_array()) return std::unexpected(mismatch(*it, "a sequence") + " at field `rates`");
        for (std::size_t i = 0; i < it->size(); ++i) {
            auto rate = to_double((*it)[i]);
            if (!rate) return std::unexpected(rate.error() + " at index " + std::to_string(i) + " of field `rates`");
            in.rates.push_back(*rate);
        }
    }
    if (auto it = obj.find("categories"); it != obj.end() && !it->is_null()) {
        if (!it->is_object()) return std::unexpected(mismatch(*it, "a map") + " at field `categories`");
        // The JSON map becomes a list. The library's default object keeps its keys sorted and
        // unique, so entries come out in name order rather than in the order sent.
        for (const auto& [name, value] : it->items()) {
            if (!value.is_object())
                return std::unexpected(mismatch(value, "struct TaxCategoryInput") + " at category `" + name + "`");
            // Both numbers start as none, which `optional_number` relies on. A category given as
            // `{}` still gets an entry, with neither number set.
            TaxCategoryInput category{name, std::nullopt, std::nullopt};
            std::expected<void, std::string> r;
            if (!(r = optional_number(value, "rate", category.rate)) ||
                !(r = optional_number(value, "deductible", category.deductible)))
                return std::unexpected(r.error() + " at category `" + name + "`");
            in.categories.push_back(std::move(category));
        }
    }
    return in;
}

}  // namespace

std::expected<ExpenseDetailsInput, std::string> ArgReader::expense_details(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    auto in = decode_details(**v);
    if (!in) return std::unexpected(error(key, in.error()));
    return in;
}

std::expected<std::vector<std::optional<ExpenseDetailsInput>>, std::string> ArgReader::details_list(
    std::string_view key, std::size_t count) const {
    std::vector<std::optional<ExpenseDetailsInput>> out(count);
    // An absent or null list means no expense has details: the result still has `count` entries,
    // all empty, so callers can index it alongside the expenses.
    if (!has(key)) return out;
    // The lookup needs no end check because `has` has just found the key in an object.
    const json& list = root_.find(key).value();
    // Entries pair with expenses by position, so the length must match exactly: with `count` 3, a
    // list of 2 is refused rather than padded.
    if (!list.is_array() || list.size() != count)
        return std::unexpected(error(key, "expected details or null for each expense"));
    for (std::size_t i = 0; i < count; ++i) {
        // Null leaves the entry empty, while `{}` yields details that are present but blank.
        if (list[i].is_null()) continue;
        auto in = decode_details(list[i]);
        if (!in) return std::unexpected(error(key, in.error() + " at index " + std::to_string(i)));
        out[i] = std::move(*in);
    }
    return out;
}

std::expected<TaxSettingsInput, std::string> ArgReader::tax_settings(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    auto in = decode_settings(**v);
    if (!in) return std::unexpected(error(key, in.error()));
    return in;
}

}  // namespace expenses
