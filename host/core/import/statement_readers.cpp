/*
 * Turns the text of a bank statement in OFX, QIF, MT940 or CAMT.053 into a list of StatementLine,
 * in file order, or into one message that refuses the whole file. OFX and QIF are read in one pass
 * with a transaction held open until its end mark, MT940 is first cut into fields and then walked,
 * and CAMT.053 is read from an XML tree. Dates, amounts and rates stay text here. A fault in a
 * single MT940 or CAMT entry goes into that line's error and reading goes on. Where a line has no
 * vendor its notes move there, and ids are built from the format, the account and the bank's
 * reference.
 */
#include "import/statement_readers.hpp"

#include "import/csv_values.hpp"
#include "text/xml_reader.hpp"

#include <algorithm>
#include <optional>

namespace expenses {

namespace {

std::string unreadable(std::string_view format, std::string_view reason, std::size_t line) {
    return "This is not a readable " + std::string(format) + " file: " + std::string(reason) + " (line " +
           std::to_string(line) + ").";
}

// The lines of `text` (LF, CRLF or CR ended), each with its number.
std::vector<std::pair<std::size_t, std::string_view>> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive the result. Blank lines are kept, so the
    // numbers match those an editor shows.
    std::vector<std::pair<std::size_t, std::string_view>> out;
    std::size_t number = 1;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        out.emplace_back(number++, text.substr(0, end));
        if (end == std::string_view::npos) break;
        // CRLF counts as one break: for "a\r\nb" end is 1 and three characters go, leaving "b". A
        // break at the very end leaves nothing, so it adds no empty last line.
        text.remove_prefix(end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1));
    }
    return out;
}

// An empty string is not a number here, so a missing value does not pass as digits.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "20240304..." as "2024-03-04": OFX and CAMT dates, with whatever time follows dropped.
std::string iso_of_compact(std::string_view s) {
    s = trim_white_space(s);
    // Eight leading digits are cut up without a check of month or day, so "20240304120000" gives
    // "2024-03-04". Other text, such as "2024-03-04", comes back trimmed but otherwise as it was.
    if (s.size() >= 8 && all_digits(s.substr(0, 8)))
        return std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) + "-" + std::string(s.substr(6, 2));
    return std::string(s);
}

}  // namespace

// OFX: SGML (1.x, leaf elements not closed) and XML (2.x) alike are read as a stream of tags, each
// leaf's value the text after it.
std::expected<std::vector<StatementLine>, std::string> read_ofx(std::string_view text) {
    // The search covers the whole text, header included, and comes before any tag is read, so a
    // declaration anywhere refuses the file.
    if (text.find("<!DOCTYPE") != std::string_view::npos || text.find("<!ENTITY") != std::string_view::npos)
        return std::unexpected(std::string(kXmlDeclarations));
    const auto start = text.find("<OFX>");
    if (start == std::string_view::npos) return std::unexpected(unreadable("OFX", "it has no <OFX> element", 1));
    std::vector<StatementLine> out;
    std::optional<StatementLine> current;
    // The latest ACCTID read. It becomes part of the ids of the FITIDs after it, which keeps equal
    // FITIDs of two accounts in one file apart.
    std::string account;
    // Inside a transaction's CURRENCY (its amount is in that currency) or ORIGCURRENCY (converted).
    enum class Currency { none, own, original } currency = Currency::none;
    // The header before <OFX> is skipped, but its line breaks count, so later line numbers are
    // those of the whole file.
    std::size_t line =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
    std::size_t at = start;
    // Called at </STMTTRN>, at the next <STMTTRN> and at the end of the text, so a transaction
    // that is never closed is still kept. With none open it does nothing, which makes the repeated
    // calls harmless.
    const auto finish = [&] {
        if (!current) return;
        if (current->vendor.empty()) std::swap(current->vendor, current->notes);
        out.push_back(std::move(*current));
        // Moving the value out leaves the optional engaged. Without the reset the next finish()
        // would add a second, hollow line.
        current.reset();
    };
    while (at < text.size()) {
        const auto lt = text.find('<', at);
        if (lt == std::string_view::npos) break;
        // Breaks are counted in two stretches, up to '<' here and through '>' below, and `at` then
        // moves just past '>'. Each break is so counted once, those inside a value on the next
        // round.
        line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(at),
                                                    text.begin() + static_cast<std::ptrdiff_t>(lt), '\n'));
        const auto gt = text.find('>', lt);
        if (gt == std::string_view::npos) return std::unexpected(unreadable("OFX", "a tag is not closed", line));
        const std::string_view tag = text.substr(lt + 1, gt - lt - 1);
        // A value ends at the next '<' or at the end of the text, which serves closed and unclosed
        // leaves alike.
        const auto next = std::min(text.find('<', gt), text.size());
        const std::string_view raw_value = trim_white_space(text.substr(gt + 1, next - gt - 1));
        line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(lt),
                                                    text.begin() + static_cast<std::ptrdiff_t>(gt + 1), '\n'));
        at = gt + 1;
        if (tag.starts_with('?') || tag.starts_with('!')) continue;
        if (tag == "/STMTTRN") {
            finish();
            continue;
        }
        // CURRATE and CURSYM mean something just inside these two elements. The state remembers
        // which one is open, as it decides whether TRNAMT itself is in the foreign currency.
        if (tag == "CURRENCY" || tag == "ORIGCURRENCY") {
            currency = tag == "CURRENCY" ? Currency::own : Currency::original;
            continue;
        }
        if (tag == "/CURRENCY" || tag == "/ORIGCURRENCY") {
            currency = Currency::none;
            continue;
        }
        // Drops the closing tags of leaves, such as </NAME> in the XML form. It has to follow the
        // tests for the closing tags that matter.
        if (tag.starts_with('/')) continue;
        if (tag == "STMTTRN") {
            finish();
            current.emplace();
            current->line = line;
            continue;
        }
        // An element that holds other elements has no text before the next tag and stops here, as
        // does an empty leaf, which leaves its field unset.
        if (raw_value.empty()) continue;
        // Decoding comes after the text is cut at '<', so an escaped "&lt;" in a name cannot be
        // taken for a tag. A value that fails to decode refuses the file, even under a tag not
        // used below.
        auto value = decode_xml_text(raw_value);
        if (!value) return std::unexpected(unreadable("OFX", value.error(), line));
        if (tag == "ACCTID") account = *value;
        if (!current) continue;
        if (tag == "DTPOSTED") {
            current->date = iso_of_compact(*value);
        } else if (tag == "TRNAMT") {
            current->amount = *value;
        } else if (tag == "NAME") {
            current->vendor = *value;
        } else if (tag == "MEMO") {
            current->notes = *value;
        } else if (tag == "FITID") {
            current->id = "ofx:" + account + ":" + *value;
        } else if (tag == "CURRATE" && currency != Currency::none) {
            current->exchange_rate = *value;
        } else if (tag == "CURSYM" && currency != Currency::none) {
            current->original_currency = *value;
            // Under CURRENCY the amount is in the CURSYM currency, so this is true. Under
            // ORIGCURRENCY it has already been converted, so it is false.
            current->amount_is_original = currency == Currency::own;
        }
    }
    finish();
    return out;
}

// A line starting with '!' sets what kind of section follows. In a section of transactions a line
// is a one-letter code and its value, and '^' ends the record.
std::expected<std::vector<StatementLine>, std::string> read_qif(std::string_view text) {
    std::vector<StatementLine> out;
    std::optional<StatementLine> current;
    bool transactions = false;  // a section of bank, cash or card lines (not accounts, categories, ...)
    // Set by !Account: the lines up to the next '^' describe an account and must not be read as a
    // transaction.
    bool account_block = false;
    bool seen_header = false;
    for (const auto& [number, raw] : lines_of(text)) {
        const std::string_view l = trim_white_space(raw);
        if (l.empty()) continue;
        if (l.starts_with('!')) {
            seen_header = true;
            if (l.starts_with("!Account")) {
                account_block = true;
            } else if (l.starts_with("!Type:")) {
                const std::string_view type = trim_white_space(l.substr(6));
                // Another type turns this off again, so the records of, say, a category list are
                // passed over up to the next matching header.
                transactions =
                    type == "Bank" || type == "Cash" || type == "CCard" || type == "Oth A" || type == "Oth L";
            }
            continue;
        }
        if (!seen_header) return std::unexpected(unreadable("QIF", "it does not start with !Type:", number));
        if (l.starts_with('^')) {
            if (account_block) {
                account_block = false;
            } else if (current) {
                // Reached with a record open. A '^' in a skipped section, or a second one in a
                // row, finds none and adds nothing.
                out.push_back(std::move(*current));
            }
            current.reset();
            continue;
        }
        if (account_block || !transactions) continue;
        // A record opens at its first code line, whose number it keeps, so an empty record never
        // becomes a line.
        if (!current) {
            current.emplace();
            current->line = number;
        }
        const std::string value(trim_white_space(l.substr(1)));
        switch (l[0]) {
            case 'D': {
                // 3/ 4'24 and 03/04/2024 alike.
                std::string date;
                // "3/ 4'24" becomes "3/4/24". Which part is the day and which the month is not
                // settled here.
                for (const char c : value) {
                    if (c == '\'') {
                        date.push_back('/');
                    } else if (c != ' ') {
                        date.push_back(c);
                    }
                }
                current->date = std::move(date);
                break;
            }
            case 'T': current->amount = value; break;
            case 'U':
                // T wins over U in either order: U fills an empty amount, while a T coming later
                // overwrites it.
                if (current->amount.empty()) current->amount = value;
                break;
            case 'P': current->vendor = value; break;
            case 'M': current->notes = value; break;
            case 'L':
                if (!value.starts_with('[')) current->category = value;  // [Account]: a transfer
                break;
            // Other codes are ignored, among them those of splits (S, E, $), so a split
            // transaction stays one line with its total.
            default: break;
        }
    }
    // An empty or blank file ends up here, as the loop met no line on which to report the error.
    if (!seen_header) return std::unexpected(unreadable("QIF", "it does not start with !Type:", 1));
    // The last record may lack its '^'.
    if (current) out.push_back(std::move(*current));
    for (auto& l : out) {
        if (l.vendor.empty()) std::swap(l.vendor, l.notes);
    }
    return out;
}

namespace {

// A :86: field: German structured (?20 purpose, ?32 name), SWIFT codes (/NAME/, /REMI/) or text.
void read_mt940_details(std::string_view text, StatementLine& line) {
    // The structured form is told by three leading digits and a '?' somewhere, as in
    // "166?00TRANSFER?20INV 7?32ACME".
    if (text.size() > 3 && all_digits(text.substr(0, 3)) && text.find('?') != std::string_view::npos) {
        std::string joined;
        for (const char c : text) {
            // Breaks are removed, not turned into spaces, because they may fall inside a word or a
            // ?NN mark: "?20INVOI" and "CE 7" must join to "INVOICE 7".
            if (c != '\n' && c != '\r') joined.push_back(c);
        }
        std::string purpose, name, booking;
        for (std::size_t at = joined.find('?'); at != std::string::npos;) {
            const auto next = joined.find('?', at + 1);
            const std::string_view field =
                std::string_view(joined).substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            // Moved on before the checks below, since their `continue` would otherwise repeat the
            // same field for ever.
            at = next;
            if (field.size() < 2 || !all_digits(field.substr(0, 2))) continue;
            const int code = (field[0] - '0') * 10 + (field[1] - '0');
            const std::string_view value = field.substr(2);
            if (code == 0) booking.append(value);
            if (code >= 20 && code <= 29) purpose.append(value);
            if (code == 32 || code == 33) name.append(value);
        }
        // The vendor is the name, else the purpose, else the booking text. With name "ACME" and
        // purpose "INV 7" the purpose goes to the notes; without a name it is the vendor and is
        // not repeated in the notes.
        line.vendor = std::string(trim_white_space(name.empty() ? (purpose.empty() ? booking : purpose) : name));
        if (!name.empty() || purpose.empty()) line.notes = std::string(trim_white_space(purpose));
        return;
    }
    std::string flat;
    for (const char c : text) flat.push_back(c == '\n' || c == '\r' ? ' ' : c);
    // Takes the text from behind the code to the next '/', or to the end: "/NAME/ACME LTD/REMI/INV
    // 7" gives "ACME LTD" and "INV 7". A code that is absent gives an empty string.
    const auto code_value = [&flat](std::string_view code) -> std::string {
        const auto at = flat.find(code);
        if (at == std::string::npos) return {};
        const auto from = at + code.size();
        const auto end = flat.find('/', from);
        return std::string(trim_white_space(
            std::string_view(flat).substr(from, end == std::string::npos ? std::string::npos : end - from)));
    };
    if (flat.find("/NAME/") != std::string::npos || flat.find("/REMI/") != std::string::npos) {
        line.vendor = code_value("/NAME/");
        line.notes = code_value("/REMI/");
        if (line.vendor.empty()) std::swap(line.vendor, line.notes);
        return;
    }
    // Free text: the first line is the vendor and the remaining ones, joined by spaces, are the
    // notes.
    const auto nl = text.find('\n');
    line.vendor = std::string(trim_white_space(text.substr(0, nl)));
    if (nl != std::string_view::npos) {
        std::string rest(text.substr(nl + 1));
        std::replace(rest.begin(), rest.end(), '\n', ' ');
        line.notes = std::string(trim_white_space(rest));
    }
}

// A :61: field: YYMMDD[MMDD](C|D|RC|RD)[funds code]amount type reference[//bank reference].
void read_mt940_entry(std::string_view field, const std::string& account, StatementLine& line) {
    const std::string_view first = field.substr(0, field.find('\n'));
    std::string_view s = trim_white_space(first);
    // Quotes the whole first line, not the rest still to be read. The caller keeps the line, so
    // the error shows up against its line number.
    const auto bad = [&] { line.error = "bad :61: field " + quoted_for_error(s); };
    if (s.size() < 6 || !all_digits(s.substr(0, 6))) return bad();
    line.date =
        "20" + std::string(s.substr(0, 2)) + "-" + std::string(s.substr(2, 2)) + "-" + std::string(s.substr(4, 2));
    std::string_view rest = s.substr(6);
    // Four more digits are the optional entry date. They are dropped, as the line is dated by the
    // first six.
    if (rest.size() >= 4 && all_digits(rest.substr(0, 4))) rest.remove_prefix(4);
    bool out = false;
    if (rest.starts_with("RC") || rest.starts_with("RD")) {
        // A reversal turns the sign round: RC takes back a credit, so money goes out, and RD takes
        // back a debit, so money comes in.
        out = rest[1] == 'C';
        rest.remove_prefix(2);
    } else if (rest.starts_with('C') || rest.starts_with('D')) {
        out = rest[0] == 'D';
        rest.remove_prefix(1);
    } else {
        return bad();
    }
    // The optional funds code is looked for after the direction has been removed. In "DR12,50" the
    // D is the direction and the R this code.
    if (!rest.empty() && rest[0] >= 'A' && rest[0] <= 'Z') rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || rest[n] == ',')) ++n;
    if (n == 0) return bad();
    line.amount = (out ? "-" : "") + std::string(rest.substr(0, n));
    line.decimal_mark = ',';
    rest.remove_prefix(n);
    // The transaction type: N, F or S and three letters or digits; without one there is no reference.
    const auto alnum = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // The amount is already stored, so an entry without a type is still a good line, just one
    // without an id.
    if (rest.size() < 4 || !std::all_of(rest.begin(), rest.begin() + 4, alnum)) return;
    rest.remove_prefix(4);
    const auto slashes = rest.find("//");
    const std::string_view reference = trim_white_space(rest.substr(0, slashes));
    const std::string_view bank =
        slashes == std::string_view::npos ? std::string_view() : trim_white_space(rest.substr(slashes + 2));
    // NONREF is the standard's word for "no reference". As an id it would make unrelated entries
    // look the same, so the bank's reference is used instead.
    if (!reference.empty() && reference != "NONREF") {
        line.id = "mt940:" + account + ":" + std::string(reference);
    } else if (!bank.empty()) {
        line.id = "mt940:" + account + "://" + std::string(bank);
    }
}

}  // namespace

std::expected<std::vector<StatementLine>, std::string> read_mt940(std::string_view text) {
    // The fields: ":TAG:" at the start of a line, continued on the lines that do not start one.
    struct Field {
        std::size_t line;
        std::string tag;
        std::string value;
    };
    std::vector<Field> fields;
    for (const auto& [number, raw] : lines_of(text)) {
        std::string_view l = raw;
        // The SWIFT envelope: {1:...}{2:...}{4: before the fields, -} after them.
        if (l.starts_with("{1:")) {
            // An envelope line without a {4: block holds no fields. With one, what follows it on
            // the line is read like any other line.
            const auto body = l.find("{4:");
            if (body == std::string_view::npos) continue;
            l = l.substr(body + 3);
        }
        // These end marks would otherwise be joined to the value of the last field.
        if (l == "-}" || l == "-") continue;
        // A tag has at most four characters, as in ":60F:" where `second` is 4. A longer stretch
        // between colons counts as continued text.
        const auto second = l.size() > 3 && l[0] == ':' ? l.find(':', 1) : std::string_view::npos;
        if (second != std::string_view::npos && second <= 5) {
            fields.push_back({number, std::string(l.substr(1, second - 1)), std::string(l.substr(second + 1))});
        } else if (!fields.empty()) {
            // The break is kept as '\n', since the readers of :61: and :86: tell the first line
            // from the rest by it.
            fields.back().value.append("\n").append(l);
        } else if (!trim_white_space(l).empty()) {
            return std::unexpected(unreadable("MT940", "it does not start with a :20: field", number));
        }
    }
    if (fields.empty() || (fields.front().tag != "20" && fields.front().tag != "940"))
        return std::unexpected(
            unreadable("MT940", "it does not start with a :20: field", fields.empty() ? 1 : fields.front().line));
    std::vector<StatementLine> out;
    std::string account;
    // Set by a :61: and cleared by whatever field comes next, so an :86: after the closing
    // balance, which speaks of the whole statement, cannot overwrite the last entry.
    bool details_open = false;  // the last :61: may still take a :86:
    for (const auto& f : fields) {
        if (f.tag == "25") {
            account = std::string(trim_white_space(f.value));
        } else if (f.tag == "61") {
            StatementLine line;
            line.line = f.line;
            read_mt940_entry(f.value, account, line);
            out.push_back(std::move(line));
            details_open = true;
            // Skips the reset at the end of the loop, which would close the entry just opened.
            continue;
        } else if (f.tag == "86" && details_open && out.back().error.empty()) {
            // `out` cannot be empty here, because details_open is set just after a line is added.
            read_mt940_details(f.value, out.back());
        }
        details_open = false;
    }
    return out;
}

namespace {

// A CAMT transaction's payee (the creditor of money out, the debtor of money in) and purpose.
void read_camt_party(const XmlNode& tx, bool out_going, StatementLine& line) {
    const std::string party = out_going ? "RltdPties/Cdtr" : "RltdPties/Dbtr";
    std::string_view name = tx.text_at(party + "/Nm");
    // Versions of the standard differ: the name stands right under the party or one level down, in
    // Pty.
    if (name.empty()) name = tx.text_at(party + "/Pty/Nm");
    line.vendor = std::string(name);
    if (const XmlNode* remittance = tx.child("RmtInf")) {
        for (const XmlNode& u : remittance->children) {
            if (u.name != "Ustrd") continue;
            // Several Ustrd texts become one note: "INV 7" and "MAY" give "INV 7 MAY".
            if (!line.notes.empty()) line.notes.push_back(' ');
            line.notes.append(u.text);
        }
    }
}

// What a CAMT transaction says of another currency than the account's: the instructed amount, else
// the transaction's own amount, in a currency of its own, and the rate of the exchange.
void read_camt_currency(const XmlNode& tx, std::string_view account_currency, StatementLine& line) {
    const auto foreign = [&](const XmlNode* amount) {
        return amount && !amount->text.empty() && !amount->attribute("Ccy").empty() &&
               amount->attribute("Ccy") != account_currency;
    };
    const XmlNode* original = tx.find("AmtDtls/InstdAmt/Amt");
    // Also reached when the instructed amount is there but in the account's own currency, which
    // says nothing of an exchange.
    if (!foreign(original)) original = tx.find("AmtDtls/TxAmt/Amt");
    if (!foreign(original)) return;
    line.original_amount = original->text;
    line.original_currency = original->attribute("Ccy");
    for (const std::string_view path : {"AmtDtls/InstdAmt/CcyXchg/XchgRate", "AmtDtls/TxAmt/CcyXchg/XchgRate",
                                        "AmtDtls/CntrValAmt/CcyXchg/XchgRate"}) {
        line.exchange_rate = tx.text_at(path);
        // The first rate found wins, so the one at the instructed amount goes before the others.
        if (!line.exchange_rate.empty()) break;
    }
}

}  // namespace

// One line per entry (Ntry); a batch entry whose transactions each give their amount is one line
// per transaction, each with its own id.
std::expected<std::vector<StatementLine>, std::string> read_camt053(std::string_view text) {
    auto doc = read_xml(text);
    if (!doc) return std::unexpected(doc.error());
    const XmlNode* statements = doc->child("BkToCstmrStmt");
    if (doc->name != "Document" || !statements)
        return std::unexpected(unreadable("CAMT.053", "it has no BkToCstmrStmt element", doc->line));
    std::vector<StatementLine> out;
    for (const XmlNode& stmt : statements->children) {
        if (stmt.name != "Stmt") continue;
        std::string account(stmt.text_at("Acct/Id/IBAN"));
        if (account.empty()) account = stmt.text_at("Acct/Id/Othr/Id");
        for (const XmlNode& entry : stmt.children) {
            if (entry.name != "Ntry") continue;
            StatementLine line;
            line.line = entry.line;
            const std::string_view direction = entry.text_at("CdtDbtInd");
            const bool reversal = entry.text_at("RvslInd") == "true";
            // A reversal swaps the direction: a reversed DBIT is money in and a reversed CRDT is
            // money out.
            const bool out_going = (direction == "DBIT") != reversal;
            if (direction != "DBIT" && direction != "CRDT") {
                line.error = "no CdtDbtInd (DBIT or CRDT)";
            }
            // Sts holds the code as its own text in some versions of the standard and in a Cd
            // child in others. An entry without a status is accepted.
            const std::string_view status = entry.child("Sts") && entry.child("Sts")->children.empty()
                                                ? entry.text_at("Sts")
                                                : entry.text_at("Sts/Cd");
            // The first error stands, so a missing direction is not hidden by the status.
            if (line.error.empty() && !status.empty() && status != "BOOK") line.error = "the entry is not booked";
            const std::string_view amount = entry.text_at("Amt");
            std::string_view account_currency = entry.child("Amt") ? entry.child("Amt")->attribute("Ccy") : "";
            if (account_currency.empty()) account_currency = stmt.text_at("Acct/Ccy");
            // The sign is added to an amount that exists, so a missing one stays empty and does
            // not become a lone "-".
            if (!amount.empty()) line.amount = (out_going ? "-" : "") + std::string(amount);
            // The booking date goes before the value date, which serves where no booking date is
            // given.
            std::string_view date = entry.text_at("BookgDt/Dt");
            if (date.empty()) date = entry.text_at("BookgDt/DtTm");
            if (date.empty()) date = entry.text_at("ValDt/Dt");
            line.date = std::string(date);
            const std::string_view reference = entry.text_at("AcctSvcrRef");

            std::vector<const XmlNode*> transactions;
            // Collects across all NtryDtls of the entry. The pointers lead into `doc`, which lives
            // to the end of the function.
            for (const XmlNode& details : entry.children) {
                if (details.name != "NtryDtls") continue;
                for (const XmlNode& tx : details.children) {
                    if (tx.name == "TxDtls") transactions.push_back(&tx);
                }
            }
            // The transaction's amount in the account's currency where it gives one.
            const auto amount_of = [&](const XmlNode& tx) {
                const XmlNode* own = tx.find("AmtDtls/TxAmt/Amt");
                const std::string_view own_currency = own ? own->attribute("Ccy") : "";
                const bool foreign =
                    !own_currency.empty() && !account_currency.empty() && own_currency != account_currency;
                // TxAmt is passed over when it is in another currency and the transaction has an
                // Amt: with 50 USD there and 46 in Amt on a EUR account, the result is 46.
                if (own && !own->text.empty() && !(foreign && !tx.text_at("Amt").empty()))
                    return std::string_view(own->text);
                return tx.text_at("Amt");
            };
            // If one amount were missing, the parts would not add up to the entry, so such an
            // entry stays one line with its own total. An entry in error is not split either.
            const bool batch = line.error.empty() && transactions.size() > 1 &&
                               std::all_of(transactions.begin(), transactions.end(),
                                           [&](const XmlNode* tx) { return !amount_of(*tx).empty(); });
            if (batch) {
                for (std::size_t i = 0; i < transactions.size(); ++i) {
                    const XmlNode& tx = *transactions[i];
                    // Each part starts as a copy of the entry's line and so has its date; amount,
                    // line number, parties and id are then its own.
                    StatementLine part = line;
                    const std::string_view own_direction = tx.text_at("CdtDbtInd");
                    // A transaction without a direction takes the entry's, in which the reversal
                    // is already counted.
                    const bool part_out = own_direction.empty() ? out_going : (own_direction == "DBIT") != reversal;
                    part.amount = (part_out ? "-" : "") + std::string(amount_of(tx));
                    part.line = tx.line;
                    read_camt_party(tx, part_out, part);
                    read_camt_currency(tx, account_currency, part);
                    if (part.vendor.empty()) std::swap(part.vendor, part.notes);
                    const std::string_view own = tx.text_at("Refs/AcctSvcrRef");
                    if (!own.empty()) {
                        part.id = "camt:" + account + ":" + std::string(own);
                    } else if (!reference.empty()) {
                        // The position tells apart parts that share the entry's reference: the
                        // second of entry R5 on account A is "camt:A:R5/2".
                        part.id = "camt:" + account + ":" + std::string(reference) + "/" + std::to_string(i + 1);
                    }
                    out.push_back(std::move(part));
                }
                continue;
            }
            if (!transactions.empty()) {
                // An entry that is not split is named after its first transaction.
                read_camt_party(*transactions.front(), out_going, line);
                // One transaction's amounts are the entry's; several leave the entry's own.
                if (transactions.size() == 1) read_camt_currency(*transactions.front(), account_currency, line);
            }
            if (line.vendor.empty()) line.vendor = entry.text_at("AddtlNtryInf");
            // The notes are the last resort, after the entry's own description, so that a purpose
            // is not moved while a better vendor text exists.
            if (line.vendor.empty()) std::swap(line.vendor, line.notes);
            std::string_view id = reference;
            // The entry's reference goes first; that of its first transaction stands in when the
            // entry has none.
            if (id.empty() && !transactions.empty()) id = transactions.front()->text_at("Refs/AcctSvcrRef");
            if (!id.empty()) line.id = "camt:" + account + ":" + std::string(id);
            // Entries in error are added as well, so that they are reported and not silently lost.
            out.push_back(std::move(line));
        }
    }
    return out;
}

}  // namespace expenses
