#pragma once

#include "db/connection.hpp"

#include <cstddef>
#include <string>

namespace expenses {

// A list or an export stays within about twice the size of the file it comes from (JSON repeats
// the keys on every row). Reserving that up front keeps a 100,000-row answer from being copied
// through ever larger buffers, each copy touching fresh memory; what is reserved and never
// written costs no memory at all.
std::size_t output_size_hint(Connection& conn);

// On Linux a large buffer is offered transparent huge pages; elsewhere this does nothing.
void offer_huge_pages(const void* data, std::size_t size);

// Reserves room for a large answer of about `size` bytes.
void reserve_output(std::string& out, std::size_t size);
// Reserves room for a large answer read from `conn`'s file.
void reserve_output(std::string& out, Connection& conn);

}  // namespace expenses
