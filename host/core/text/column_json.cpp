/*
 * Appends one text column as a JSON member, reading it before `out` is touched.
 */
#include "text/column_json.hpp"

#include "text/text_format.hpp"
#include "try.hpp"

namespace expenses {

std::expected<void, std::string> put_text(std::string& out, std::string_view key, const Statement& st, int col) {
    TRY(value, st.text(col));
    out.append(key);
    append_json_string(out, *value);
    return {};
}

}  // namespace expenses
