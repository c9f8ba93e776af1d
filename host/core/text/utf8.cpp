/*
 * Checks, repairs, converts and lower-cases UTF-8 held as plain bytes, and finds the white space
 * at its ends. One scanner, find_bad, serves both the error text and the lossy copy, so the two
 * agree on where a bad sequence begins and ends. The scanner, the white space test and the
 * lower-casing share the lead-byte rules of sequence_length. No state is kept between calls, and a
 * trimmed view still points into the caller's bytes.
 */
#include "text/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace expenses {

namespace {

struct Bad {
    std::size_t at;       // index of the first byte of the bad sequence
    std::size_t length;   // bytes of it that are certainly wrong; 0 when the input ended inside it
};

// Second-byte range of a multi-byte sequence, by its lead byte (excludes overlongs and surrogates).
bool second_ok(unsigned char lead, unsigned char b) {
    // The lead must already have passed sequence_length. After 0xE0 a second byte below 0xA0 would
    // spell a value that fits two bytes (E0 9F BF is U+07FF), and 0xF0 has the like limit for
    // values that fit three. After 0xED, 0xA0 would begin the surrogates at U+D800; after 0xF4,
    // 0x90 would begin at U+110000, past the last code point.
    switch (lead) {
        case 0xE0: return b >= 0xA0 && b <= 0xBF;
        case 0xED: return b >= 0x80 && b <= 0x9F;
        case 0xF0: return b >= 0x90 && b <= 0xBF;
        case 0xF4: return b >= 0x80 && b <= 0x8F;
        default: return b >= 0x80 && b <= 0xBF;
    }
}

// Gives the length a lead byte promises, or 0 for a byte that cannot start a sequence: a
// continuation byte (0x80 to 0xBF), 0xC0 and 0xC1, which could only spell ASCII the long way, and
// 0xF5 and up, which would pass U+10FFFF.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Scans from `from`, which must lie on a sequence boundary, and returns an index counted from the
// start of `s`. For E2 82 41 the length is 2, so a caller resumes at the 0x41, which may be a good
// character; for E2 82 at the end of the input it is 0.
std::optional<Bad> find_bad(std::string_view s, std::size_t from) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = from;
    while (i < n) {
        // Most stored text is ASCII: skip it eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The fast loop can stop exactly at the end, as with 8 or 16 ASCII bytes; without this
        // test the next read would pass it.
        if (i >= n) break;
        const unsigned char lead = p[i];
        const std::size_t len = sequence_length(lead);
        if (len == 1) { ++i; continue; }
        if (len == 0) return Bad{i, 1};
        if (i + 1 >= n) return Bad{i, 0};
        if (!second_ok(lead, p[i + 1])) return Bad{i, 1};
        for (std::size_t k = 2; k < len; ++k) {
            if (i + k >= n) return Bad{i, 0};
            if ((p[i + k] & 0xC0) != 0x80) return Bad{i, k};
        }
        i += len;
    }
    return std::nullopt;
}

// Unicode 17's one-to-one lower-case mappings above ASCII (those of JavaScript's toLowerCase that
// give one code point), as runs: every `step`-th code point from `first` to `last` maps to itself
// plus `delta` (Latin's upper and lower letters alternate, so most runs step by 2).
struct LowerRun {
    char32_t first, last;
    std::int32_t delta;
    std::uint32_t step;
};
constexpr LowerRun kLowerRuns[] = {
    {0xC0, 0xD6, 32, 1},         {0xD8, 0xDE, 32, 1},         {0x100, 0x12E, 1, 2},        {0x132, 0x136, 1, 2},
    {0x139, 0x147, 1, 2},        {0x14A, 0x176, 1, 2},        {0x178, 0x178, -121, 1},     {0x179, 0x17D, 1, 2},
    {0x181, 0x181, 210, 1},      {0x182, 0x184, 1, 2},        {0x186, 0x186, 206, 1},      {0x187, 0x187, 1, 1},
    {0x189, 0x18A, 205, 1},      {0x18B, 0x18B, 1, 1},        {0x18E, 0x18E, 79, 1},       {0x18F, 0x18F, 202, 1},
    {0x190, 0x190, 203, 1},      {0x191, 0x191, 1, 1},        {0x193, 0x193, 205, 1},      {0x194, 0x194, 207, 1},
    {0x196, 0x196, 211, 1},      {0x197, 0x197, 209, 1},      {0x198, 0x198, 1, 1},        {0x19C, 0x19C, 211, 1},
    {0x19D, 0x19D, 213, 1},      {0x19F, 0x19F, 214, 1},      {0x1A0, 0x1A4, 1, 2},        {0x1A6, 0x1A6, 218, 1},
    {0x1A7, 0x1A7, 1, 1},        {0x1A9, 0x1A9, 218, 1},      {0x1AC, 0x1AC, 1, 1},        {0x1AE, 0x1AE, 218, 1},
    {0x1AF, 0x1AF, 1, 1},        {0x1B1, 0x1B2, 217, 1},      {0x1B3, 0x1B5, 1, 2},        {0x1B7, 0x1B7, 219, 1},
    {0x1B8, 0x1B8, 1, 1},        {0x1BC, 0x1BC, 1, 1},        {0x1C4, 0x1C4, 2, 1},        {0x1C5, 0x1C5, 1, 1},
    {0x1C7, 0x1C7, 2, 1},        {0x1C8, 0x1C8, 1, 1},        {0x1CA, 0x1CA, 2, 1},        {0x1CB, 0x1DB, 1, 2},
    {0x1DE, 0x1EE, 1, 2},        {0x1F1, 0x1F1, 2, 1},        {0x1F2, 0x1F4, 1, 2},        {0x1F6, 0x1F6, -97, 1},
    {0x1F7, 0x1F7, -56, 1},      {0x1F8, 0x21E, 1, 2},        {0x220, 0x220, -130, 1},     {0x222, 0x232, 1, 2},
    {0x23A, 0x23A, 10795, 1},    {0x23B, 0x23B, 1, 1},        {0x23D, 0x23D, -163, 1},     {0x23E, 0x23E, 10792, 1},
    {0x241, 0x241, 1, 1},        {0x243, 0x243, -195, 1},     {0x244, 0x244, 69, 1},       {0x245, 0x245, 71, 1},
    {0x246, 0x24E, 1, 2},        {0x370, 0x372, 1, 2},        {0x376, 0x376, 1, 1},        {0x37F, 0x37F, 116, 1},
    {0x386, 0x386, 38, 1},       {0x388, 0x38A, 37, 1},       {0x38C, 0x38C, 64, 1},       {0x38E, 0x38F, 63, 1},
    {0x391, 0x3A1, 32, 1},       {0x3A3, 0x3AB, 32, 1},       {0x3C2, 0x3C2, 1, 1},        {0x3CF, 0x3CF, 8, 1},
    {0x3D8, 0x3EE, 1, 2},        {0x3F4, 0x3F4, -60, 1},      {0x3F7, 0x3F7, 1, 1},        {0x3F9, 0x3F9, -7, 1},
    {0x3FA, 0x3FA, 1, 1},        {0x3FD, 0x3FF, -130, 1},     {0x400, 0x40F, 80, 1},       {0x410, 0x42F, 32, 1},
    {0x460, 0x480, 1, 2},        {0x48A, 0x4BE, 1, 2},        {0x4C0, 0x4C0, 15, 1},       {0x4C1, 0x4CD, 1, 2},
    {0x4D0, 0x52E, 1, 2},        {0x531, 0x556, 48, 1},       {0x10A0, 0x10C5, 7264, 1},   {0x10C7, 0x10C7, 7264, 1},
    {0x10CD, 0x10CD, 7264, 1},   {0x13A0, 0x13EF, 38864, 1},  {0x13F0, 0x13F5, 8, 1},      {0x1C89, 0x1C89, 1, 1},
    {0x1C90, 0x1CBA, -3008, 1},  {0x1CBD, 0x1CBF, -3008, 1},  {0x1E00, 0x1E94, 1, 2},      {0x1E9E, 0x1E9E, -7615, 1},
    {0x1EA0, 0x1EFE, 1, 2},      {0x1F08, 0x1F0F, -8, 1},     {0x1F18, 0x1F1D, -8, 1},     {0x1F28, 0x1F2F, -8, 1},
    {0x1F38, 0x1F3F, -8, 1},     {0x1F48, 0x1F4D, -8, 1},     {0x1F59, 0x1F5F, -8, 2},     {0x1F68, 0x1F6F, -8, 1},
    {0x1F88, 0x1F8F, -8, 1},     {0x1F98, 0x1F9F, -8, 1},     {0x1FA8, 0x1FAF, -8, 1},     {0x1FB8, 0x1FB9, -8, 1},
    {0x1FBA, 0x1FBB, -74, 1},    {0x1FBC, 0x1FBC, -9, 1},     {0x1FC8, 0x1FCB, -86, 1},    {0x1FCC, 0x1FCC, -9, 1},
    {0x1FD8, 0x1FD9, -8, 1},     {0x1FDA, 0x1FDB, -100, 1},   {0x1FE8, 0x1FE9, -8, 1},     {0x1FEA, 0x1FEB, -112, 1},
    {0x1FEC, 0x1FEC, -7, 1},     {0x1FF8, 0x1FF9, -128, 1},   {0x1FFA, 0x1FFB, -126, 1},   {0x1FFC, 0x1FFC, -9, 1},
    {0x2126, 0x2126, -7517, 1},  {0x212A, 0x212A, -8383, 1},  {0x212B, 0x212B, -8262, 1},  {0x2132, 0x2132, 28, 1},
    {0x2160, 0x216F, 16, 1},     {0x2183, 0x2183, 1, 1},      {0x24B6, 0x24CF, 26, 1},     {0x2C00, 0x2C2F, 48, 1},
    {0x2C60, 0x2C60, 1, 1},      {0x2C62, 0x2C62, -10743, 1}, {0x2C63, 0x2C63, -3814, 1},  {0x2C64, 0x2C64, -10727, 1},
    {0x2C67, 0x2C6B, 1, 2},      {0x2C6D, 0x2C6D, -10780, 1}, {0x2C6E, 0x2C6E, -10749, 1}, {0x2C6F, 0x2C6F, -10783, 1},
    {0x2C70, 0x2C70, -10782, 1}, {0x2C72, 0x2C72, 1, 1},      {0x2C75, 0x2C75, 1, 1},      {0x2C7E, 0x2C7F, -10815, 1},
    {0x2C80, 0x2CE2, 1, 2},      {0x2CEB, 0x2CED, 1, 2},      {0x2CF2, 0x2CF2, 1, 1},      {0xA640, 0xA66C, 1, 2},
    {0xA680, 0xA69A, 1, 2},      {0xA722, 0xA72E, 1, 2},      {0xA732, 0xA76E, 1, 2},      {0xA779, 0xA77B, 1, 2},
    {0xA77D, 0xA77D, -35332, 1}, {0xA77E, 0xA786, 1, 2},      {0xA78B, 0xA78B, 1, 1},      {0xA78D, 0xA78D, -42280, 1},
    {0xA790, 0xA792, 1, 2},      {0xA796, 0xA7A8, 1, 2},      {0xA7AA, 0xA7AA, -42308, 1}, {0xA7AB, 0xA7AB, -42319, 1},
    {0xA7AC, 0xA7AC, -42315, 1}, {0xA7AD, 0xA7AD, -42305, 1}, {0xA7AE, 0xA7AE, -42308, 1}, {0xA7B0, 0xA7B0, -42258, 1},
    {0xA7B1, 0xA7B1, -42282, 1}, {0xA7B2, 0xA7B2, -42261, 1}, {0xA7B3, 0xA7B3, 928, 1},    {0xA7B4, 0xA7C2, 1, 2},
    {0xA7C4, 0xA7C4, -48, 1},    {0xA7C5, 0xA7C5, -42307, 1}, {0xA7C6, 0xA7C6, -35384, 1}, {0xA7C7, 0xA7C9, 1, 2},
    {0xA7CB, 0xA7CB, -42343, 1}, {0xA7CC, 0xA7DA, 1, 2},      {0xA7DC, 0xA7DC, -42561, 1}, {0xA7F5, 0xA7F5, 1, 1},
    {0xFF21, 0xFF3A, 32, 1},     {0x10400, 0x10427, 40, 1},   {0x104B0, 0x104D3, 40, 1},   {0x10570, 0x1057A, 39, 1},
    {0x1057C, 0x1058A, 39, 1},   {0x1058C, 0x10592, 39, 1},   {0x10594, 0x10595, 39, 1},   {0x10C80, 0x10CB2, 64, 1},
    {0x10D50, 0x10D65, 32, 1},   {0x118A0, 0x118BF, 32, 1},   {0x16E40, 0x16E5F, 32, 1},   {0x16EA0, 0x16EB8, 27, 1},
    {0x1E900, 0x1E921, 34, 1},
};

// Finds the last run that starts at or before `cp` by binary search, so kLowerRuns must stay
// sorted by `first`, without overlaps. 0x100 is in the run 0x100 to 0x12E and becomes 0x101; 0x101
// lies one past the start, fails the step test and stays. ASCII comes before the first run and is
// returned unchanged, so its capitals are the caller's to handle.
char32_t lower_code_point(char32_t cp) {
    if (cp == 0x130) return U'i';
    const auto* after = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                                         [](char32_t c, const LowerRun& run) { return c < run.first; });
    if (after == std::begin(kLowerRuns)) return cp;
    const LowerRun& run = *std::prev(after);
    if (cp > run.last || (cp - run.first) % run.step != 0) return cp;
    // The sum is signed because some deltas are negative: 0x178 is 376, and 376 - 121 gives 255,
    // U+00FF.
    return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run.delta);
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view s) {
    auto bad = find_bad(s, 0);
    if (!bad) return std::nullopt;
    if (bad->length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(bad->at);
    return "invalid utf-8 sequence of " + std::to_string(bad->length) + " bytes from index " +
           std::to_string(bad->at);
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // Each round copies the good stretch before a bad sequence, adds one U+FFFD (EF BF BD) and
    // resumes right after it. For 'a', FF, 'b' the scan stops at 1 with length 1, resumes at 2 and
    // leaves the 'b' to the last append. A cut-off ending becomes a single U+FFFD, whatever its
    // size.
    while (auto bad = find_bad(s, i)) {
        out.append(s.substr(i, bad->at - i));
        out.append("\xEF\xBF\xBD");
        i = bad->length == 0 ? s.size() : bad->at + bad->length;
    }
    if (i < s.size()) out.append(s.substr(i));
    return out;
}

bool is_all_white_space(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t len = sequence_length(p[i]);
        // A byte that cannot lead, or a sequence that runs past the end, counts as not white
        // space, which also keeps the reads below inside `s`. Continuation bytes are not checked,
        // so the text must be valid.
        if (len == 0 || i + len > s.size()) return false;
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
        // E3 80 80 gives 3, then 0xC0, then 0x3000.
        char32_t cp = len == 1 ? p[i] : p[i] & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        i += len;
        // white_space_at_front holds this same set as UTF-8 bytes, so a change to one list belongs
        // in the other too.
        const bool ws = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                        (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                        cp == 0x205F || cp == 0x3000;
        if (!ws) return false;
    }
    return true;
}

void lower_case_into(std::string_view text, std::string& out) {
    // Emptied before `text` is read, so `text` must not be a view of `out`. The size reserved is
    // not a limit, since a letter can change length: U+023A takes two bytes and its lower case
    // U+2C65 three, while U+212A takes three and becomes a plain k. Offsets in the result
    // therefore need not match those in `text`.
    out.clear();
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Most receipt text is ASCII: eight letters at a time, each capital's 0x20 bit set where the
        // byte is from 'A' (0x41) to 'Z' (0x5A); no byte's sum carries into the next.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL) break;
            // Adding 0x3F raises the top bit from 'A' on (0x41 + 0x3F = 0x80); adding 0x25 raises
            // it only past 'Z' (0x5A + 0x25 = 0x7F, 0x5B + 0x25 = 0x80). A byte with the first and
            // not the second is a capital, and its top bit moved right by 2 is 0x20.
            const std::uint64_t from_a = word + 0x3F3F3F3F3F3F3F3FULL;
            const std::uint64_t past_z = word + 0x2525252525252525ULL;
            word |= (from_a & ~past_z & 0x8080808080808080ULL) >> 2;
            out.append(reinterpret_cast<const char*>(&word), 8);
            i += 8;
        }
        if (i >= n) break;
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead + 32 : lead));
            ++i;
            continue;
        }
        const std::size_t len = sequence_length(lead);
        bool whole = len > 1 && i + len <= n && second_ok(lead, p[i + 1]);
        for (std::size_t k = 2; whole && k < len; ++k) whole = (p[i + k] & 0xC0) == 0x80;
        // Just the lead byte is copied and the scan resumes at the next one, so a good character
        // after a broken lead is still lower-cased.
        if (!whole) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        char32_t cp = lead & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        const char32_t lower = lower_code_point(cp);
        if (lower == cp)
            out.append(text.substr(i, len));
        else
            append_utf8(out, lower);
        i += len;
    }
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string windows_1252_to_utf8(std::string_view s) {
    // 0x80 to 0x9F: the printable characters Windows put where ISO 8859-1 has C1 controls.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
            continue;
        }
        // From 0xA0 up the byte is its own code point: 0xE9 is U+00E9 and becomes C3 A9. Table
        // values fit 16 bits and none is a surrogate, so three bytes are enough: 0x80 becomes
        // U+20AC, E2 82 AC.
        const char32_t cp = b < 0xA0 ? kHigh[b - 0x80] : b;
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

std::size_t white_space_at_front(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    if (s.size() >= 2 && b0 == 0xC2 && (s[1] == '\xA0' || s[1] == '\x85')) return 2;
    if (s.size() >= 3) {
        const std::string_view three = s.substr(0, 3);
        if (three == "\xE1\x9A\x80" || three == "\xE2\x81\x9F" || three == "\xE3\x80\x80") return 3;
        const auto b2 = static_cast<unsigned char>(s[2]);
        // E2 80 80 to E2 80 8A are U+2000 to U+200A; A8, A9 and AF in the last place are U+2028,
        // U+2029 and U+202F. The lower bound on b2 keeps an ASCII byte from passing the first
        // comparison.
        if (b0 == 0xE2 && s[1] == '\x80' && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) && b2 >= 0x80)
            return 3;
    }
    return 0;
}

std::size_t white_space_at_back(std::string_view s) {
    // Tries the last one, two and three bytes, the sizes white space can have. The match must fill
    // the whole tail: for " A" the two-byte tail starts with a space, but the result 1 is not 2,
    // so the A is kept.
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        if (white_space_at_front(s.substr(s.size() - len)) == len) return len;
    }
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = white_space_at_front(text)) text.remove_prefix(n);
    while (const std::size_t n = white_space_at_back(text)) text.remove_suffix(n);
    return text;
}

}  // namespace expenses
