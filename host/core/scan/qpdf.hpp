#pragma once

// QPDF's headers, for the scan's PDF readers. clang (the fuzz build) cannot compile QPDF 11's
// JSON.hh in C++23 (a defaulted virtual destructor of a vector of the class being defined); the
// readers never use QPDF's JSON, so under clang it is declared and not defined.
#if defined(__clang__)
#define JSON_HH
class JSON;
#endif

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
