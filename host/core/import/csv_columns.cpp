#include "import/csv_columns.hpp"

#include "import/csv_values.hpp"

#include <initializer_list>

namespace expenses {

namespace {

// Lower-case ASCII of the Latin-1 letters bank headers use (Empfänger, Libellé, Categoría, Débit).
std::string_view unaccented(std::string_view utf8_pair) {
    static constexpr std::pair<std::string_view, std::string_view> kLetters[] = {
        {"\xC3\xA0", "a"}, {"\xC3\xA1", "a"}, {"\xC3\xA2", "a"}, {"\xC3\xA4", "a"}, {"\xC3\x80", "a"},
        {"\xC3\x81", "a"}, {"\xC3\x82", "a"}, {"\xC3\x84", "a"}, {"\xC3\xA7", "c"}, {"\xC3\x87", "c"},
        {"\xC3\xA8", "e"}, {"\xC3\xA9", "e"}, {"\xC3\xAA", "e"}, {"\xC3\xAB", "e"}, {"\xC3\x88", "e"},
        {"\xC3\x89", "e"}, {"\xC3\x8A", "e"}, {"\xC3\x8B", "e"}, {"\xC3\xAC", "i"}, {"\xC3\xAD", "i"},
        {"\xC3\xAE", "i"}, {"\xC3\xAF", "i"}, {"\xC3\x8D", "i"}, {"\xC3\x8E", "i"}, {"\xC3\xB1", "n"},
        {"\xC3\x91", "n"}, {"\xC3\xB2", "o"}, {"\xC3\xB3", "o"}, {"\xC3\xB4", "o"}, {"\xC3\xB6", "o"},
        {"\xC3\x93", "o"}, {"\xC3\x94", "o"}, {"\xC3\x96", "o"}, {"\xC3\xB9", "u"}, {"\xC3\xBA", "u"},
        {"\xC3\xBB", "u"}, {"\xC3\xBC", "u"}, {"\xC3\x9A", "u"}, {"\xC3\x9B", "u"}, {"\xC3\x9C", "u"},
        {"\xC3\x9F", "ss"},
    };
    for (const auto& [from, to] : kLetters) {
        if (utf8_pair == from) return to;
    }
    return {};
}

// Each field's names, folded, best first.
const std::initializer_list<std::string_view> kDateNames = {
    "date", "booking date", "transaction date", "trans date", "posting date", "posted date", "operation date",
    "datum", "buchungstag", "buchungsdatum", "belegdatum", "transaktionsdatum",
    "date operation", "date d'operation", "date de l'operation", "date comptable",
    "fecha", "fecha operacion", "fecha de operacion", "fecha contable",
    "value date", "valuta", "valutadatum", "wertstellung", "date de valeur", "date valeur", "fecha valor"};
const std::initializer_list<std::string_view> kPayeeNames = {
    "vendor", "payee", "merchant", "merchant name", "beneficiary", "counterparty", "name",
    "empfanger", "zahlungsempfanger", "auftraggeber/empfanger", "empfanger/auftraggeber",
    "begunstigter/zahlungspflichtiger", "zahlungsempfanger/zahlungspflichtiger", "name zahlungsbeteiligter",
    "beneficiaire", "tiers", "fournisseur", "beneficiario", "comercio", "proveedor"};
const std::initializer_list<std::string_view> kDescriptionNames = {
    "description", "transaction description", "details", "beschreibung", "buchungstext", "libelle",
    "libelle operation", "libelle de l'operation", "concepto", "descripcion"};
const std::initializer_list<std::string_view> kAmountNames = {
    "amount", "transaction amount", "betrag", "umsatz", "montant", "importe", "cantidad"};
const std::initializer_list<std::string_view> kDebitNames = {
    "debit", "debits", "debit amount", "withdrawal", "withdrawals", "money out", "paid out", "outflow",
    "soll", "ausgang", "ausgaben", "belastung", "montant debit", "cargo", "cargos", "debe"};
const std::initializer_list<std::string_view> kCreditNames = {
    "credit", "credits", "credit amount", "deposit", "deposits", "money in", "paid in", "inflow",
    "haben", "eingang", "einnahmen", "gutschrift", "montant credit", "abono", "abonos", "haber", "ingreso",
    "ingresos"};
const std::initializer_list<std::string_view> kCategoryNames = {
    "category", "kategorie", "categorie", "rubrique", "categoria"};
const std::initializer_list<std::string_view> kPaymentNames = {
    "payment method", "payment type", "zahlungsart", "zahlungsmittel", "moyen de paiement", "mode de paiement",
    "metodo de pago", "forma de pago"};
const std::initializer_list<std::string_view> kNotesNames = {
    "notes", "note", "memo", "reference", "comment", "comments", "notiz", "notizen", "verwendungszweck",
    "referenz", "kommentar", "remarque", "remarques", "commentaire", "notas", "nota", "referencia",
    "observaciones"};

// The rank of `folded` in `names` (lower is better), or nothing.
std::optional<std::size_t> rank_in(std::string_view folded, std::initializer_list<std::string_view> names) {
    std::size_t rank = 0;
    for (const auto name : names) {
        if (folded == name) return rank;
        ++rank;
    }
    return std::nullopt;
}

}  // namespace

std::string fold_header(std::string_view name) {
    std::string out;
    int depth = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        std::string_view piece;
        std::size_t len = 1;
        std::string one;
        if (b == 0xC3 && i + 1 < name.size()) {
            len = 2;
            piece = unaccented(name.substr(i, 2));
        } else if (b == 0xC2 && i + 1 < name.size() && name[i + 1] == '\xA0') {
            len = 2;
            piece = " ";
        } else if (b >= 0x80) {
            one.assign(1, name[i]);
            piece = one;
        } else if (name[i] == '(') {
            ++depth;
        } else if (name[i] == ')') {
            if (depth > 0) --depth;
        } else if (name[i] == '_' || name[i] == '-' || name[i] == ' ' || name[i] == '\t') {
            piece = " ";
        } else if (name[i] == '.' || name[i] == ':' || name[i] == '*' || name[i] == '"') {
            piece = {};
        } else {
            one.assign(1, (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] - 'A' + 'a') : name[i]);
            piece = one;
        }
        i += len;
        if (depth > 0 || piece.empty()) continue;
        if (piece == " " && (out.empty() || out.back() == ' ')) continue;
        out.append(piece);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    for (const std::string_view code : {" eur", " usd", " gbp", " chf", " cad", " aud", " mxn"}) {
        if (out.size() > code.size() && out.ends_with(code)) {
            out.resize(out.size() - code.size());
            break;
        }
    }
    return out;
}

Mapping detect_mapping(const std::vector<std::string>& header) {
    std::vector<std::string> folded;
    folded.reserve(header.size());
    for (const auto& name : header) folded.push_back(fold_header(trim_white_space(name)));
    std::vector<bool> used(header.size(), false);

    const auto pick = [&](std::optional<std::size_t>& field, std::initializer_list<std::string_view> names) {
        std::optional<std::size_t> best_rank;
        for (std::size_t col = 0; col < folded.size(); ++col) {
            if (used[col]) continue;
            const auto rank = rank_in(folded[col], names);
            if (rank && (!best_rank || *rank < *best_rank)) {
                best_rank = rank;
                field = col;
            }
        }
        if (field) used[*field] = true;
    };

    Mapping m;
    pick(m.date, kDateNames);
    pick(m.amount, kAmountNames);
    if (!m.amount) {
        pick(m.debit, kDebitNames);
        pick(m.credit, kCreditNames);
    }
    pick(m.vendor, kPayeeNames);
    if (!m.vendor) pick(m.vendor, kDescriptionNames);
    pick(m.category, kCategoryNames);
    pick(m.payment_method, kPaymentNames);
    pick(m.notes, kNotesNames);
    if (!m.notes) pick(m.notes, kDescriptionNames);
    return m;
}

bool mapping_is_complete(const Mapping& mapping) {
    return mapping.date && (mapping.amount || mapping.debit || mapping.credit);
}

}  // namespace expenses
