#pragma once

#include <expected>
#include <utility>

// Propagates the error of an expected-returning expression out of the enclosing function, whose
// return type must be a std::expected with the same error type.
#define TRY(var, expr)                                        \
    auto var = (expr);                                        \
    if (!var) return std::unexpected(std::move(var.error()))
#define TRY_VOID(expr)                                        \
    if (auto tried_ = (expr); !tried_) return std::unexpected(std::move(tried_.error()))
