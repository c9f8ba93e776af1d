/*
 * Guesses which column of a bank's CSV export holds the date, the money, the payee and the other
 * fields. Headers are folded to plain lower-case text and looked up in ranked lists of names,
 * while the sample values of each column are counted by what they look like. The fields are then
 * filled one after another, and a column taken for one is closed to those that follow, so the
 * order of the steps matters. Where no name fits, the date, the amount, the direction and the
 * payee can still be found from the values alone.
 */
#include "import/csv_columns.hpp"

#include "import/csv_values.hpp"

#include <initializer_list>
#include <unordered_set>

namespace expenses {

namespace {

// Lower-case ASCII of the Latin-1 letters bank headers use (Empfänger, Libellé, Categoría, Débit).
std::string_view unaccented(std::string_view utf8_pair) {
    // Both cases of a letter map to the same lower-case text, because fold_header lowers only
    // ASCII itself. The sharp s is the one entry that yields two letters.
    static constexpr std::pair<std::string_view, std::string_view> kLetters[] = {
        {"\xC3\xA0", "a"}, {"\xC3\xA1", "a"}, {"\xC3\xA2", "a"}, {"\xC3\xA4", "a"}, {"\xC3\x80", "a"},
        {"\xC3\x81", "a"}, {"\xC3\x82", "a"}, {"\xC3\x84", "a"}, {"\xC3\xA7", "c"}, {"\xC3\x87", "c"},
        {"\xC3\xA8", "e"}, {"\xC3\xA9", "e"}, {"\xC3\xAA", "e"}, {"\xC3\xAB", "e"}, {"\xC3\x88", "e"},
        {"\xC3\x89", "e"}, {"\xC3\x8A", "e"}, {"\xC3\x8B", "e"}, {"\xC3\xAC", "i"}, {"\xC3\xAD", "i"},
        {"\xC3\xAE", "i"}, {"\xC3\xAF", "i"}, {"\xC3\x8D", "i"}, {"\xC3\x8E", "i"}, {"\xC3\xB1", "n"},
        {"\xC3\x91", "n"}, {"\xC3\xB2", "o"}, {"\xC3\xB3", "o"}, {"\xC3\xB4", "o"}, {"\xC3\xB6", "o"},
        {"\xC3\x93", "o"}, {"\xC3\x94", "o"}, {"\xC3\x96", "o"}, {"\xC3\xB9", "u"}, {"\xC3\xBA", "u"},
        {"\xC3\xBB", "u"}, {"\xC3\xBC", "u"}, {"\xC3\x9A", "u"}, {"\xC3\x9B", "u"}, {"\xC3\x9C", "u"},
        {"\xC3\xA3", "a"}, {"\xC3\x83", "a"}, {"\xC3\xB5", "o"}, {"\xC3\x95", "o"}, {"\xC3\x99", "u"},
        {"\xC3\x92", "o"}, {"\xC3\x8C", "i"},
        {"\xC3\x9F", "ss"},
    };
    for (const auto& [from, to] : kLetters) {
        if (utf8_pair == from) return to;
    }
    // A pair that is not in the table gives an empty text, which fold_header drops from the name.
    return {};
}

// Each field's names, folded, best first: English, German, French, Spanish, Italian, Dutch, Portuguese.
// clang-format off
const std::initializer_list<std::string_view> kDateNames = {
    "date", "booking date", "transaction date", "trans date", "posting date", "posted date", "post date",
    "operation date", "started date", "date started", "completed date", "date completed", "created",
    "datum", "buchungstag", "buchungsdatum", "buchung", "belegdatum", "transaktionsdatum",
    "date operation", "date d'operation", "date de l'operation", "date comptable", "date de comptabilisation",
    "fecha", "fecha operacion", "fecha de operacion", "fecha contable",
    "data", "data operazione", "data contabile", "data registrazione",
    "boekdatum", "transactiedatum", "data movimento", "data lancamento", "data de lancamento",
    "data do movimento", "data transacao", "dateop", "date op", "data mov", "data movimentacao",
    "value date", "valuta", "valutadatum", "wertstellung", "date de valeur", "date valeur", "fecha valor",
    "fvalor", "f valor", "data valuta", "rentedatum", "data valor", "wert"};
// Names that say whom the money went to; trusted over what the values look like.
const std::initializer_list<std::string_view> kPayeeNames = {
    "vendor", "payee", "merchant", "merchant name", "beneficiary", "counterparty", "counter party",
    "partner name", "beneficiary name", "supplierfound", "name", "payee name", "recipient", "other party",
    "payer/payee", "payee/payer",
    "empfanger", "zahlungsempfanger", "auftraggeber/empfanger", "empfanger/auftraggeber",
    "begunstigter/zahlungspflichtiger", "beguenstigter/zahlungspflichtiger",
    "zahlungsempfanger/zahlungspflichtiger", "name zahlungsbeteiligter", "zahlungsempfangerin",
    "begunstigter / auftraggeber", "auftraggeber / begunstigter", "auftraggeber", "begunstigter",
    "beneficiaire", "tiers", "fournisseur", "beneficiario", "ordenante", "beneficiario/ordenante", "comercio",
    "proveedor", "ordenante/beneficiario", "nombre", "esercente", "controparte", "naam tegenpartij",
    "tegenpartij", "naam", "favorecido", "comerciante", "zahlungspflichtiger"};
// Names of a column that says what the line was: often the payee, sometimes a booking type.
const std::initializer_list<std::string_view> kDescriptionNames = {
    "description", "transaction description", "details", "beschreibung", "buchungstext", "libelle",
    "libelle operation", "libelle de l'operation", "libelle simplifie", "libelle court", "label", "title",
    "narrative", "particulars", "transaction details", "concepto", "descripcion", "detalle", "operazione",
    "descrizione", "descrizione operazione", "naam / omschrijving", "omschrijving", "descricao", "descritivo",
    "historico"};
// The position is the preference: in a file with both "Gross" and "Amount", "amount" (rank 0)
// beats "gross" (rank 2), wherever the columns stand.
const std::initializer_list<std::string_view> kAmountNames = {
    "amount", "transaction amount", "gross", "value", "amt", "betrag", "umsatz", "brutto", "montant",
    "montant brut", "montant operation", "montant de l'operation",
    "importe", "cantidad", "importo", "bedrag", "valor", "montante", "lordo"};
const std::initializer_list<std::string_view> kDebitNames = {
    "debit", "debits", "debit amount", "withdrawal", "withdrawals", "money out", "paid out", "outflow",
    "soll", "ausgang", "ausgaben", "belastung", "montant debit", "cargo", "cargos", "debe", "uscite",
    "addebiti", "dare", "debito", "saida", "saidas"};
const std::initializer_list<std::string_view> kCreditNames = {
    "credit", "credits", "credit amount", "deposit", "deposits", "money in", "paid in", "inflow",
    "haben", "eingang", "einnahmen", "gutschrift", "montant credit", "abono", "abonos", "haber", "ingreso",
    "ingresos", "entrate", "accrediti", "avere", "credito", "entrada", "entradas"};
const std::initializer_list<std::string_view> kFeeNames = {
    "fee", "fees", "gebuhr", "gebuhren", "entgelt", "frais", "comision", "comisiones", "commissione",
    "commissioni", "kosten", "taxa", "tarifa"};
const std::initializer_list<std::string_view> kDirectionNames = {
    "af bij", "af/bij", "debit/credit", "credit/debit", "d/c", "c/d", "dr/cr", "cr/dr", "soll/haben", "s/h",
    "umsatztyp", "direction", "cdtdbtind", "debit credit", "sens", "segno", "tipo movimiento"};
const std::initializer_list<std::string_view> kCategoryNames = {
    "category", "spending category", "kategorie", "categorie", "rubrique", "categoria"};
const std::initializer_list<std::string_view> kPaymentNames = {
    "payment method", "payment type", "zahlungsart", "zahlungsmittel", "moyen de paiement", "mode de paiement",
    "metodo de pago", "forma de pago", "metodo di pagamento", "betaalmethode", "metodo de pagamento"};
// This list serves twice: for the notes, and before that for the payee when no payee or
// description column fits.
const std::initializer_list<std::string_view> kNotesNames = {
    "notes", "note", "memo", "reference", "payment reference", "comment", "comments", "notes and #tags",
    "notiz", "notizen", "verwendungszweck", "referenz", "kommentar", "remarque", "remarques", "commentaire",
    "notas", "nota", "referencia", "observaciones", "causale", "riferimento", "mededelingen", "omschrijving 1",
    "betalingskenmerk", "observacoes", "purpose", "zweck", "extended details", "additional info",
    "detail de l'ecriture", "comentario", "motivo", "descrizione completa"};
// A line's tax and its rate, its amount before tax, and what it was in the currency it was paid in.
const std::initializer_list<std::string_view> kTaxNames = {
    "vat", "vat amount", "tax", "tax amount", "sales tax", "gst", "gst amount", "hst", "tax paid",
    "mwst", "mwst betrag", "mehrwertsteuer", "ust", "ust betrag", "umsatzsteuer", "umsatzsteuerbetrag", "steuer",
    "steuerbetrag", "vorsteuer", "tva", "montant tva", "montant de tva", "montant de la tva", "iva", "importe iva",
    "cuota iva", "cuota de iva", "importo iva", "imposta", "btw", "btw bedrag", "bedrag btw", "valor iva",
    "valor do iva", "montante iva"};
const std::initializer_list<std::string_view> kTaxRateNames = {
    "vat rate", "tax rate", "vat %", "tax %", "% vat", "gst rate", "rate of vat", "mwst satz", "mwst %", "% mwst",
    "ust satz", "ust %", "steuersatz", "umsatzsteuersatz", "mehrwertsteuersatz", "taux tva", "taux de tva",
    "taux de la tva", "tva %", "tipo iva", "tipo de iva", "iva %", "% iva", "tipo impositivo", "aliquota iva",
    "aliquota", "btw tarief", "btw %", "btw percentage", "taxa iva", "taxa de iva"};
const std::initializer_list<std::string_view> kNetNames = {
    "net", "net amount", "amount net", "net value", "subtotal", "amount excl vat", "amount excluding vat",
    "excl vat", "netto", "nettobetrag", "betrag netto", "netto betrag", "montant ht", "ht", "montant hors taxe",
    "montant hors taxes", "hors taxe", "neto", "importe neto", "base imponible", "imponibile", "importo netto",
    "netto bedrag", "bedrag excl btw", "valor liquido", "valor sem iva", "base tributavel"};
const std::initializer_list<std::string_view> kOriginalAmountNames = {
    "original amount", "foreign amount", "amount in foreign currency", "foreign currency amount", "fx amount",
    "original transaction amount", "amount in original currency", "originalbetrag", "ursprungsbetrag",
    "betrag in fremdwahrung", "fremdwahrungsbetrag", "betrag fremdwahrung", "betrag originalwahrung",
    "montant en devise", "montant devise", "montant en devises", "montant d'origine", "montant original",
    "importe original", "importe en divisa", "importe divisa", "importe moneda original", "importo originale",
    "importo in valuta", "importo valuta", "oorspronkelijk bedrag", "bedrag vreemde valuta",
    "bedrag in vreemde valuta", "valor original", "valor moeda original", "valor na moeda original",
    "montante original"};
const std::initializer_list<std::string_view> kOriginalCurrencyNames = {
    "original currency", "foreign currency", "transaction currency", "currency", "currency code", "ccy",
    "originalwahrung", "fremdwahrung", "wahrung", "devise", "devise d'origine", "monnaie", "moneda original",
    "divisa", "moneda", "valuta originale", "vreemde valuta", "valuta", "munt", "moeda original", "moeda"};
const std::initializer_list<std::string_view> kExchangeRateNames = {
    "exchange rate", "fx rate", "conversion rate", "currency rate", "rate", "wechselkurs", "umrechnungskurs",
    "devisenkurs", "kurs", "taux de change", "cours de change", "cours", "tipo de cambio", "tasa de cambio",
    "cambio", "tasso di cambio", "cambio applicato", "wisselkoers", "koers", "taxa de cambio", "cambio aplicado"};

// clang-format on

// The rank of `folded` in `names` (lower is better), or nothing.
std::optional<std::size_t> rank_in(std::string_view folded, std::initializer_list<std::string_view> names) {
    std::size_t rank = 0;
    for (const auto name : names) {
        // Only the whole name matches, never a part of it. A name added to a list must therefore
        // be spelled as fold_header leaves it: lower case, without accents, dots or colons, and
        // with a blank for "-" and "_". "MwSt.-Satz" is found as "mwst satz".
        if (folded == name) return rank;
        ++rank;
    }
    return std::nullopt;
}

// What a column's first values look like.
struct ColumnValues {
    // `lines` counts every sample record, `filled` those with text in this column, and the other
    // counts are taken among the filled ones. One value may add to several counts. `lines` at 0
    // means there was no sample, which the checks in detect_mapping treat as no objection.
    std::size_t lines = 0, filled = 0, dates = 0, distinct = 0, accounts = 0, directions = 0, direction_words = 0;
    std::size_t amounts = 0, marked = 0, negative = 0;  // amounts; with a decimal mark; below 0

    // A handful of texts repeated: booking types ("KARTENZAHLUNG", "CARD_PAYMENT"), not payees.
    bool few_distinct() const { return filled >= 3 && distinct * 3 <= filled; }
};

// An IBAN or account number: one word, mostly digits.
bool looks_like_account(std::string_view text) {
    // A text with a blank in it is no account here, so an IBAN written in groups of four does not
    // count.
    if (text.size() < 8 || text.find(' ') != std::string_view::npos) return false;
    std::size_t digits = 0;
    for (const char c : text) digits += c >= '0' && c <= '9';
    // Half the bytes are enough: "AB12CD34" has 4 digits of 8 and counts, "KARTE123" has 3 of 8
    // and does not.
    return digits * 2 >= text.size();
}

// Gathers the counts for one column over the whole sample. The kinds are tested independently of
// each other, and the caller weighs them against `filled`, so blank cells speak neither for nor
// against a kind.
ColumnValues look_at(std::span<const std::vector<std::string>> sample, std::size_t col) {
    ColumnValues v;
    // Holds views of the sample's strings, not copies, so those strings must stay alive and
    // unchanged during the call.
    std::unordered_set<std::string_view> seen;
    for (const auto& record : sample) {
        ++v.lines;
        // A record shorter than the header still counts as a line; its missing cell is treated
        // like an empty one.
        if (col >= record.size()) continue;
        const std::string_view text = trim_white_space(record[col]);
        if (text.empty()) continue;
        ++v.filled;
        if (!read_date(text).bad()) ++v.dates;
        if (looks_like_account(text)) ++v.accounts;
        if (direction_is_out(text)) ++v.directions;
        if (const auto amount = read_amount(text, '.')) {
            ++v.amounts;
            v.marked += decimal_mark_of(text).has_value();
            v.negative += *amount < 0;
        }
        if (direction_is_out(text, true)) ++v.direction_words;
        seen.insert(text);
    }
    // Texts are compared exactly, so "Shop" and "SHOP" are two distinct values.
    v.distinct = seen.size();
    return v;
}

}  // namespace

// Turns a header into the form the name lists use, in one pass over its bytes and then two trims
// at the end. " Booking_Date:" becomes "booking date", and "Débit (EUR)" becomes "debit". A header
// made only of punctuation or of text in parentheses becomes empty and matches no name.
std::string fold_header(std::string_view name) {
    std::string out;
    int depth = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        std::string_view piece;
        std::size_t len = 1;
        // `piece` is only a view, so a single byte needs storage that lives until the append at
        // the end of the round.
        std::string one;
        // Both bytes of the letter are consumed together. A lone lead byte at the very end of the
        // name falls through to the branch for other non-ASCII bytes.
        if (b == 0xC3 && i + 1 < name.size()) {
            len = 2;
            piece = unaccented(name.substr(i, 2));
        } else if (b == 0xC2 && i + 1 < name.size() && name[i + 1] == '\xA0') {
            len = 2;
            piece = " ";
        } else if (b >= 0x80) {
            // Other non-ASCII bytes pass through one at a time, unchanged. That keeps the three
            // bytes of "€" together in the output, where the currency endings below look for them.
            one.assign(1, name[i]);
            piece = one;
        } else if (name[i] == '(') {
            ++depth;
        } else if (name[i] == ')') {
            // A closing parenthesis without an opening one is ignored, so the depth cannot fall
            // below 0 and hide later text. An opening one that is never closed drops the rest:
            // "Betrag (EUR" gives "betrag".
            if (depth > 0) --depth;
        } else if (name[i] == '_' || name[i] == '-' || name[i] == ' ' || name[i] == '\t') {
            piece = " ";
        } else if (name[i] == '.' || name[i] == ':' || name[i] == '*' || name[i] == '"') {
            // These vanish without leaving a blank: "Trans. Date" gives "trans date", and
            // "F.Valor" gives "fvalor", which the date names list in that form.
            piece = {};
        } else {
            one.assign(1, (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] - 'A' + 'a') : name[i]);
            piece = one;
        }
        i += len;
        if (depth > 0 || piece.empty()) continue;
        // Runs of blanks shrink to one and leading ones are dropped. This also closes the gap a
        // parenthesis leaves: "Amount (EUR) total" gives "amount total".
        if (piece == " " && (out.empty() || out.back() == ' ')) continue;
        out.append(piece);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // "Umsatz in EUR", "Montant opération en euro", "Betrag in €".
    for (const std::string_view code : {" euros", " euro", " eur", " usd", " gbp", " chf", " cad", " aud", " mxn",
                                        " \xE2\x82\xAC", " $", " \xC2\xA3"}) {
        // Each code begins with a blank, so it is cut only as a word of its own, and a header that
        // is just "EUR" stays "eur".
        if (out.size() > code.size() && out.ends_with(code)) {
            out.resize(out.size() - code.size());
            for (const std::string_view word : {" in", " en"}) {
                // "umsatz in eur" loses 4 bytes and then the 3 of " in", which leaves "umsatz".
                // The small word goes only after a currency was cut; elsewhere it belongs to the
                // name.
                if (out.size() > word.size() && out.ends_with(word)) out.resize(out.size() - word.size());
            }
            // One currency at most is cut from a name.
            break;
        }
    }
    return out;
}

// Answers column numbers of `header`; a field for which nothing fits stays empty. With an empty
// sample the names alone decide: every check on values lets the column pass, and the searches that
// go by values alone find nothing. Moving a step changes which field gets a column that several
// could claim.
Mapping detect_mapping(const std::vector<std::string>& header, std::span<const std::vector<std::string>> sample) {
    std::vector<std::string> folded;
    folded.reserve(header.size());
    for (const auto& name : header) folded.push_back(fold_header(trim_white_space(name)));
    std::vector<bool> used(header.size(), false);
    std::vector<ColumnValues> values;
    values.reserve(header.size());
    // One entry per header column, under the same index as `folded` and `used`. Cells beyond the
    // header's width are not looked at.
    for (std::size_t col = 0; col < header.size(); ++col) values.push_back(look_at(sample, col));

    // The best-named free column that `fits`, from `names`.
    const auto best = [&](std::initializer_list<std::string_view> names, auto fits) {
        std::optional<std::size_t> found, best_rank;
        for (std::size_t col = 0; col < folded.size(); ++col) {
            // The values are checked before the name, so a well-named column with unsuitable
            // content gives way to a lesser name whose content fits.
            if (used[col] || !fits(values[col])) continue;
            const auto rank = rank_in(folded[col], names);
            // Strictly lower, so of two columns with the same name the left one wins.
            if (rank && (!best_rank || *rank < *best_rank)) {
                best_rank = rank;
                found = col;
            }
        }
        return found;
    };
    const auto take = [&](std::optional<std::size_t>& field, std::optional<std::size_t> col) {
        // Finding nothing leaves the field and `used` as they were, so the result of a search can
        // be passed in unchecked.
        if (col) {
            field = col;
            used[*col] = true;
        }
    };
    const auto any = [](const ColumnValues&) { return true; };
    // One readable date is enough for a column named as a date, and an empty column passes as
    // well. The search without a name further down is stricter.
    const auto dates = [](const ColumnValues& v) { return v.filled == 0 || v.dates > 0; };
    const auto filled = [](const ColumnValues& v) { return v.filled > 0 || v.lines == 0; };
    // A payee's name: there, and not an account number.
    const auto payee_like = [](const ColumnValues& v) {
        // Fewer than half may look like accounts: with 4 filled cells, 1 account passes and 2 do
        // not. A column that is empty throughout the sample is refused, which lets the next name
        // have its turn.
        return v.lines == 0 || (v.filled > 0 && v.accounts * 2 < v.filled);
    };
    // Many different texts: names, not a handful of booking types.
    const auto names_like = [](const ColumnValues& v) { return v.lines == 0 || !v.few_distinct(); };

    Mapping m;
    take(m.date, best(kDateNames, dates));
    if (!m.date) {
        // No column is named as a date: the first one whose every value is one.
        for (std::size_t col = 0; col < values.size() && !m.date; ++col) {
            // Blank cells do not count against the column, but a column with nothing in it is no
            // candidate.
            if (!used[col] && values[col].filled > 0 && values[col].dates == values[col].filled) take(m.date, col);
        }
    }
    take(m.amount, best(kAmountNames, any));
    // An amount column settles the money, and debit and credit columns beside it are then not
    // mapped. Without one, either of the two may be found alone.
    if (!m.amount) {
        take(m.debit, best(kDebitNames, any));
        take(m.credit, best(kCreditNames, any));
    }
    // Before any column is taken for what its values look like: a tax column holds amounts too.
    const auto amounts = [](const ColumnValues& v) { return v.amounts == v.filled; };
    take(m.tax, best(kTaxNames, amounts));
    take(m.tax_rate, best(kTaxRateNames, any));
    take(m.net, best(kNetNames, amounts));
    take(m.original_amount, best(kOriginalAmountNames, amounts));
    // The lists for these two hold bare names such as "currency" and "rate". They are looked up
    // only beside an original amount; otherwise such columns stay free.
    if (m.original_amount) {
        take(m.original_currency, best(kOriginalCurrencyNames, any));
        take(m.exchange_rate, best(kExchangeRateNames, amounts));
    }
    if (!m.amount && !m.debit && !m.credit) {
        // No column is named for the money: one of amounts only, a signed one before the others (a
        // balance is seldom below 0).
        std::optional<std::size_t> signed_col, any_col;
        for (std::size_t col = 0; col < values.size(); ++col) {
            const ColumnValues& v = values[col];
            // At least one value needs a decimal mark, which keeps out columns of whole numbers
            // such as running numbers. A column whose values all read as dates too is also passed
            // over.
            if (used[col] || v.filled == 0 || v.amounts < v.filled || v.marked == 0 || v.dates == v.filled) continue;
            if (!any_col) any_col = col;
            // If column 3 holds only positive amounts and column 4 has a "-9.90", any_col is 3 and
            // signed_col is 4, and column 4 is taken.
            if (!signed_col && v.negative > 0) signed_col = col;
        }
        take(m.amount, signed_col ? signed_col : any_col);
    }
    take(m.fee, best(kFeeNames, any));
    // Separate debit and credit columns already tell the direction by where the amount stands, so
    // it is looked for only with a single amount column.
    if (m.amount) {
        // The name is not enough here: one filled value that does not read as a direction rules
        // the column out, and so does a column that is empty in the sample.
        take(m.direction, best(kDirectionNames, [](const ColumnValues& v) {
                 return v.lines == 0 || (v.filled > 0 && v.directions == v.filled);
             }));
        for (std::size_t col = 0; col < values.size() && !m.direction; ++col) {
            // Without a name to go by, this uses the count that look_at made with the second
            // argument set to true, and again every filled value must agree.
            if (!used[col] && values[col].filled > 0 && values[col].direction_words == values[col].filled)
                take(m.direction, col);
        }
    }
    // The payee is sought in falling order of trust: payee names, descriptions with varied texts,
    // notes, descriptions of whatever content, and last the values alone. Each step runs only
    // while the field is still empty.
    take(m.vendor, best(kPayeeNames, payee_like));
    // With 9 filled cells, 3 distinct texts are too few (9 <= 9) and 4 are enough (12 > 9). Below
    // 3 filled cells the sample is too small to judge, and the column passes.
    if (!m.vendor) take(m.vendor, best(kDescriptionNames, names_like));
    // A purpose or memo column names the payee when nothing better does.
    if (!m.vendor) take(m.vendor, best(kNotesNames, filled));
    if (!m.vendor) take(m.vendor, best(kDescriptionNames, any));
    if (!m.vendor) {
        // No column is named for the payee: the text of most different values.
        std::optional<std::size_t> found;
        for (std::size_t col = 0; col < values.size(); ++col) {
            const ColumnValues& v = values[col];
            // A single date or amount is enough to rule a column out, as are accounts in half of
            // its filled cells.
            if (used[col] || v.filled == 0 || v.dates > 0 || v.amounts > 0 || v.accounts * 2 >= v.filled) continue;
            // On a tie the left column stays.
            if (!found || v.distinct > values[*found].distinct) found = col;
        }
        take(m.vendor, found);
    }
    take(m.category, best(kCategoryNames, any));
    take(m.payment_method, best(kPaymentNames, any));
    // A notes column that already serves as the payee is used up, so this finds another one or
    // none.
    take(m.notes, best(kNotesNames, any));
    // A description that was not needed for the payee is kept as notes: with "Payee" and
    // "Description" in the header, the first becomes the vendor and the second the notes.
    if (!m.notes) take(m.notes, best(kDescriptionNames, any));
    return m;
}

// The least an import needs: a date and some column of money. The payee may be missing. The tests
// ask whether a column was found, not for its number, so column 0 counts.
bool mapping_is_complete(const Mapping& mapping) {
    return mapping.date && (mapping.amount || mapping.debit || mapping.credit);
}

}  // namespace expenses
