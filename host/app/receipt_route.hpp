#pragma once

#include "db/db_state.hpp"
#include "shell.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace expenses::app {

// The application origin's path prefixes under which receipts are served, "/receipt/<id>", and the
// Inbox's drafts, "/draft/<id>".
inline constexpr std::string_view kReceiptPrefix = "/receipt/";
inline constexpr std::string_view kDraftPrefix = "/draft/";

// Answers "/receipt/<id>" with the receipt's bytes and media type from the database, so the page
// shows a receipt by URL without its bytes passing through a call. An id that is not a plain
// positive number, or no receipt's, is not found. Every receipt comes with nosniff and a sandboxing
// content security policy of its own; anything but a picture as an attachment (a download).
std::expected<shell::AssetResponse, std::string> serve_receipt(DbState& db, std::string_view path);
// The same for "/draft/<id>", with the same headers: a draft is a receipt not saved yet.
std::expected<shell::AssetResponse, std::string> serve_draft(DbState& db, std::string_view path);

}  // namespace expenses::app
