// Every call into the object model inside one guard: it reports damaged
// input by throwing, and what it throws becomes the error's text.
#pragma once

#include <qpdf/QPDFExc.hh>

#include <exception>

#include "pdf/page_tree.h"

namespace quorvane_lib::pdf {

template <class F>
auto guarded(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const QPDFExc& e) {
    return PdfError{e.what(), e.getErrorCode() == qpdf_e_password};
  } catch (const std::exception& e) {
    return PdfError{e.what()};
  } catch (...) {
    return PdfError{"unknown failure of the PDF object model"};
  }
}

}  // namespace quorvane_lib::pdf
