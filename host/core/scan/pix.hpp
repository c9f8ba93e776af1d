#pragma once

// The owner of a Leptonica picture, for the scan's readers that make one.

#include <allheaders.h>

#include <memory>

namespace expenses {

struct PixFree {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixFree>;

}  // namespace expenses
